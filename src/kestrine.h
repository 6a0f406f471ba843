#ifndef KESTRINE_H
#define KESTRINE_H

#include "pictureset.h"

class QDataStream;
class QImage;

// Converts one picture into 8x8 tile data and a 12-bit RGB palette, and on request a map, on
// streams it is handed: the steps of a conversion one at a time, for callers that hold the picture
// and the streams themselves. Borrows the picture and the streams; the caller keeps them alive and
// owns them. The picture is a set of one (PictureSet), its outputs written by the writers every
// conversion uses.
class Kestrine
{
public:
    // options: what the run does beyond the plain tile data and palette; mapStream: where the map
    // goes, or null for none; name: the picture as reason lines name it (none: no reason lines).
    Kestrine(QImage *image, QDataStream *paletteStream, QDataStream *pictureStream, TileMode mode, bool rotate,
             const ConvertOptions &options = {}, QDataStream *mapStream = nullptr, const PictureName &name = {});
    ~Kestrine();

    // True when the picture is 8-bit indexed with 4 or 16 colours and at least 8x8 (with
    // palettes: any picture of at least 8x8 whose tiles fit them), and its tiles fit the map
    // asked for; otherwise prints the reason on stderr and returns false. Writes nothing:
    // palettes and distinct tiles are found here, so that every limit is known in time.
    bool readImage();

    // Writes the palette (4 words in FourColor, else one per colour), or the palettes built;
    // false when the stream failed.
    bool convertColors();

    // Writes every whole tile, row by row (or each distinct tile once); false for an unknown mode
    // or a failed stream. Called before readImage(), it writes the picture's whole tiles as they are.
    bool convertImage();

    // Writes the map, if one was asked for; false when the stream failed.
    bool convertMap();

private:
    QImage *image;
    QDataStream *pictureStream;
    QDataStream *paletteStream;
    QDataStream *mapStream;
    PictureName name;
    PictureSet set;
    // Before readImage(): the picture's whole tiles as they are, in the layout, as the tile data of
    // a plain run holds them.
    ConversionResult early;
    bool read = false;

    const ConversionResult &result() { return read ? set.result() : early; }
};

#endif
