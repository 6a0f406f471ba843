#ifndef KESTRINE_H
#define KESTRINE_H

#include "admission.h"
#include "layout.h"
#include "pictureset.h"

#include <memory>

class QDataStream;
class QImage;

// What a conversion does beyond the tile data and the palette; the defaults do nothing more. The
// options it shares with a set of pictures are told there.
struct ConvertOptions : SetOptions
{
    QDataStream *mapStream = nullptr; // write a tile map there (little-endian, like the others)
    const char *mapName = "";         // the map as its line names it
    PictureName picture;              // the picture as the lines about it name it
};

// Converts an indexed picture into 8x8 tile data and a 12-bit RGB palette, and on request a map.
// Borrows the picture and the streams; the caller keeps them alive and owns them. Beyond the
// plain run (any option but the turn), the picture is converted as a set of one picture.
class Kestrine
{
public:
    Kestrine(QImage *image, QDataStream *paletteStream, QDataStream *pictureStream, TileMode mode, bool rotate,
             const ConvertOptions &options = {});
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
    // or a failed stream.
    bool convertImage();

    // Writes the map, if one was asked for, after a line with its name and size; false when the
    // stream failed.
    bool convertMap();

private:
    // True when the run asks for more than the plain tile data and palette.
    bool convertsAsSet() const;

    QImage *image;
    QDataStream *pictureStream;
    QDataStream *paletteStream;
    int numColors = 0;
    bool rotate;
    TileMode mode;
    ConvertOptions options;
    std::unique_ptr<PictureSet> set; // beyond the plain run
};

#endif
