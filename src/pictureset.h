#ifndef PICTURESET_H
#define PICTURESET_H

#include "admission.h"
#include "tilecolors.h"
#include "tilemap.h"
#include "tileset.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QImage;

// The plain run's palette line, "Convert Colors (4 of 16)...": written words of a table's.
void reportTable(int written, int tableSize);

// What a conversion does beyond the tile data and the palette of one picture; the defaults do
// nothing more.
struct SetOptions
{
    bool unique = false; // the tile data holds each distinct tile (or block) once
    bool flips = false;  // as unique, and a tile may be an earlier one mirrored
    int tileBase = 0;    // the maps' first tile number
    int paletteBase = 0; // added to the palette number in the maps' entries
    bool maps = false;   // maps are written: their limits hold, and more than one palette may be
    // 0: every picture indexed with 4 or 16 colours, all with the same palette words. 1 to 16: any
    // picture, in up to that many palettes of 16 words (4 in FourColor): the fixed palettes, then
    // palettes built from the colours of the tiles that fit none of them.
    int palettes = 0;
    ColorRules colors;                               // how pixels become words
    std::vector<std::vector<quint16>> givenPalettes; // fixed palettes, given: no picture keeps its own
    QByteArray givenTiles;                           // records that come first in the tile data
    std::optional<BlockShape> blocks;                // cells taken in blocks of the map's grid
    // Without unique, the tiles of a picture that keeps its table are not kept but written by
    // writeStreamed() from the picture, which must still be there: memory stays flat.
    bool streamTiles = false;
};

// Pictures converted together into one tile data, one palette file and a map each. Pictures are
// read one at a time and let go of: the set keeps their tiles, colour sets and maps.
//
// A picture either keeps its own colour table and indexes (without palettes: always, and all the
// tables must give the same palette words; with palettes: an indexed table that fits one palette,
// none of its entries transparent but entry 0, when no palettes are given), which is then a fixed
// palette; or its tiles are matched by colour: each tile takes the first fixed palette that holds
// all its colours (with unique, the first under which it is a duplicate of an earlier tile, when
// one is), and the colour sets of the tiles that fit none are packed into palettes after the
// fixed ones. Cells are taken picture after picture, each in reading order (with blocks, block
// after block of its map's grid), and distinct tiles are found across the whole set.
class PictureSet
{
public:
    PictureSet(TileMode mode, bool rotate, const SetOptions &options);
    ~PictureSet();
    PictureSet(const PictureSet &) = delete;
    PictureSet &operator=(const PictureSet &) = delete;

    // Takes in the next picture; false, after its lines, when it is refused.
    bool add(const QImage &picture, const PictureName &name);

    // After the last picture: the palettes built, every tile found, the limits checked; false
    // after the lines that say why not.
    bool finish();

    // After finish(): the palettes and the distinct colours they hold.
    int paletteCount() const;
    int colorCount() const { return colors; }

    // Whether the pictures keep their own table, which they all share (without palettes): the
    // palette file holds its words as the plain run writes them, and tableSize() has its size.
    bool ownTable() const { return options.palettes == 0 && options.givenPalettes.empty(); }
    int tableSize() const { return numColors; }

    // After finish(), the outputs, each false when its stream failed: the palette file; the tile
    // data, the tiles that streamTiles leaves out encoded again from image (the one picture of
    // such a set); a picture's map, its entries in the map's order.
    bool writePalettes(QDataStream &stream) const;
    bool writeTiles(QDataStream &stream, const QImage *image = nullptr) const;
    bool writeMap(int picture, QDataStream &stream) const;

    // Tiles in all, the streamed ones too.
    qint64 tileCount() const { return tileSet->size() + streamed; }

    // Pictures, and all their cells.
    int pictureCount() const { return int(pictures.size()); }
    qint64 cellCount() const;

    // The progress lines on stdout, after finish(): "Convert Colors (...)..." for the palettes,
    // "Unique Tiles (...) ..." (or Blocks) when distinct tiles are found, and a map's name and size.
    void reportColors() const;
    void reportTiles() const;
    void reportMap(int picture, const char *name) const;

    // A picture's map size in cells.
    int mapWidth(int picture) const;
    int mapHeight(int picture) const;

private:
    struct Picture;
    struct Pending;
    class Palettes;

    // Takes in a picture that keeps its table, its tiles in the given palette.
    void addOwn(const QImage &image, std::unique_ptr<Picture> picture, int palette);

    // The palette words of a picture's table, in slot order, Transparent for a clear entry (or
    // one of the zero colour).
    std::vector<quint16> tableWords(const QImage &picture) const;

    // Whether a picture, with palettes, keeps its table.
    bool keepsTable(const QImage &picture) const;

    // Encodes a picture a band of tile rows at a time (a row, a row of blocks, or for a turned
    // picture in blocks the whole of it) and hands band(records, first, count) each band: its
    // cells first to first + count in reading order, which are the next cells taken.
    void encodeBands(const QImage &image, const Picture &picture,
                     const std::function<void(const uchar *, int, int)> &band) const;

    // Takes the cells first to first + count (in take order) of a picture that keeps its table,
    // in one palette: records holds its cells first to first + count in reading order, which are
    // the same cells.
    void takeCells(const uchar *records, int first, int count, Picture &picture, int palette);

    // Takes count units (blocks) of records into the tile set: the cells of picture that they
    // show (in take order) get their map entries, each in its palette; refs, when given, gets how
    // each unit was taken.
    void take(const uchar *records, int count, Picture &picture, const int *cells, const int *paletteOf,
              TileSet::Ref *refs = nullptr);

    // The fixed palettes that hold a colour set from slot start on, in order.
    const std::vector<int> &fixedFor(int set, int start);

    // Places the queued colour tiles: fixed palettes, limits, the rest packed; false after lines.
    bool buildPalettes();

    // The record of a colour tile in a palette, from slot start on.
    void encodeColorTile(int colorTile, int palette, int start, uchar *out) const;

    // Takes the queued cells, once the palettes are known.
    void drain();

    // A reason line for each of the tiles (picture and cell), at most ListedTiles, then one that
    // says how many more; what says what is wrong with a tile.
    void listTiles(const std::vector<std::pair<int, int>> &tiles,
                   const std::function<std::string(int picture, int cell)> &what) const;

    TileMode mode;
    bool rotate;
    SetOptions options;
    int paletteSize;   // words a palette: 16, or 4 in FourColor
    int numColors = 0; // without palettes: the size of the pictures' table
    std::vector<std::unique_ptr<Picture>> pictures;
    std::unique_ptr<TileColors> tileColors;
    std::unique_ptr<Palettes> palettes;
    std::unique_ptr<TileSet> tileSet;
    std::vector<Pending> pending;             // cells waiting for the palettes, in take order
    std::vector<uchar> pendingRecords;        // the records of the waiting cells that keep their table
    std::vector<std::vector<int>> fixedOfSet; // fixedFor() of each set and start, once known
    std::vector<char> fixedKnown;
    std::vector<int> builtOfSet; // the built palette of each set that needs one
    std::vector<quint16> words;
    int colors = 0;
    qint64 streamed = 0; // tiles of streamed pictures
};

#endif
