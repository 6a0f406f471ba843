#ifndef PICTURESET_H
#define PICTURESET_H

#include "admission.h"
#include "fit.h"
#include "paletteplan.h"
#include "spritecut.h"
#include "result.h"
#include "tilecolors.h"
#include "tilemap.h"
#include "tileset.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

class QImage;

// What a conversion does beyond the tile data and the palette of its pictures; the defaults do
// nothing more.
struct ConvertOptions
{
    bool unique = false; // the tile data holds each distinct tile (or block) once
    bool flips = false;  // as unique, and a tile may be an earlier one mirrored
    int tileBase = 0;    // the maps' first tile number
    int paletteBase = 0; // added to the palette number in the maps' entries
    // 0: every picture indexed with 4 or 16 colours, all with the same palette words. 1 to 16: any
    // picture, in up to that many palettes of 16 words (4 in FourColor): the fixed palettes, then
    // palettes built from the colours of the tiles that fit none of them.
    int palettes = 0;
    ColorRules colors;                               // how pixels become words
    std::vector<std::vector<quint16>> givenPalettes; // fixed palettes, given: no picture keeps its own
    QByteArray givenTiles;                           // records that come first in the tile data
    std::optional<BlockShape> blocks;                // cells taken in blocks of the map's grid
    // With palettes: colours that the palettes cannot hold exactly are fitted into them, at a
    // loss, rather than refused (Fit). A run that converts exactly is the same with it.
    bool fit = false;
    Fit::Dither dither = Fit::Dither::None;
    // The threads the fit may work on, as Fit::Request::threads; the result is the same whatever
    // the number. A list that runs lines side by side gives each fit one.
    int fitThreads = 0;
    // With blocks: each block is a frame, cut into sprites of these sizes (SpriteCutter); the tile
    // data holds each sprite's tiles, one after another, and the result its sprite table.
    std::vector<SpriteSize> sprites;
};

// The engine of every conversion: pictures taken in one at a time and let go of, their tiles into
// one tile data, their colours into one palette file, a map of each. A single picture is a set of
// one. finish() leaves the ConversionResult that every output is written from.
//
// A picture either keeps its own colour table and indexes (without palettes: always, and all the
// tables must give the same palette words; with palettes: an indexed table that fits one palette,
// none of its entries transparent but entry 0, when no palettes are given), which is then a fixed
// palette; or its tiles are matched by colour: each tile takes the first fixed palette that holds
// all its colours (with unique, the first under which it is a duplicate of an earlier tile, when
// one is), and the colour sets of the tiles that fit none are packed into palettes after the
// fixed ones (PalettePlan). Cells are taken picture after picture, each in reading order (with
// blocks, block after block of its map's grid), and distinct tiles are found across the whole set.
class PictureSet
{
public:
    // maps: maps are written, so their limits hold and tiles may take several palettes. pictures:
    // how many the set will take; the tiles of a single picture that keeps its table, without
    // unique, are not kept but encoded again from it as the tile data is written, so that memory
    // stays flat however large it is.
    PictureSet(TileMode mode, bool rotate, const ConvertOptions &options, bool maps, int pictures = 1);
    ~PictureSet();
    PictureSet(const PictureSet &) = delete;
    PictureSet &operator=(const PictureSet &) = delete;

    // Takes in the next picture; false, after its lines, when it is refused.
    bool add(const QImage &picture, const PictureName &name);

    // After the last picture: the palettes planned, every tile found, the limits checked; false
    // after the lines that say why not.
    bool finish();

    // After finish(): what the conversion made.
    ConversionResult &result() { return made; }

private:
    struct Picture;
    struct Pending;

    // Takes in a picture that keeps its table, its tiles in the given palette.
    void addOwn(const QImage &image, std::unique_ptr<Picture> picture, int palette);

    // The palette words of a picture's table, in slot order, Transparent for a clear entry (or
    // one of the zero colour).
    std::vector<quint16> tableWords(const QImage &picture) const;

    // Whether a picture, with palettes, keeps its table.
    bool keepsTable(const QImage &picture) const;

    // Whether the pictures keep their own table, which they all share (without palettes).
    bool ownTable() const { return options.palettes == 0 && options.givenPalettes.empty(); }

    // Takes the cells first to first + count (in take order) of a picture: records holds its cells
    // first to first + count in reading order, which are the same cells. They take palette, or
    // each its own when paletteOfCell is given (indexed by cell).
    void takeCells(const uchar *records, int first, int count, Picture &picture, int palette,
                   const int *paletteOfCell = nullptr);

    // Takes count units (blocks) of records into the tile set: the cells of picture that they
    // show (in take order) get their map entries, each in its palette; refs, when given, gets how
    // each unit was taken.
    void take(const uchar *records, int count, Picture &picture, const int *cells, const int *paletteOf,
              TileSet::Ref *refs = nullptr);

    // The fixed palettes that hold the colour set of a colour tile from slot start on, in order.
    const std::vector<int> &fixedFor(int colorTile, int start);

    // The tiles a refusal names, as (picture, cell, colour tile), by pictures in reading order.
    using Cells = std::vector<std::tuple<int, int, int>>;

    // Plans the palettes of the queued colour tiles; false, with what does not fit and the tiles
    // to name, when they do not.
    bool planPalettes(PalettePlan::Misfit &misfit, Cells &cells);

    // The lines that say what does not fit, and which tiles.
    void refuse(const PalettePlan::Misfit &misfit, const Cells &cells) const;

    // The palettes a fit may fill, the given ones included; 0 when not even the given palettes fit
    // in the maps' palette numbers.
    int fitBudget() const;

    // Fits the colours of every picture into the palettes allowed (Fit), and takes the fitted
    // tiles in place of whatever was taken or queued; false when fitBudget() is 0.
    bool fitColors();

    // With sprites: cuts every frame of every picture (the cells kept by take()) into sprites,
    // lays their tiles out in the tile data and makes the sprite table; false after the line that
    // says which frame has no cover.
    bool cutSprites();

    // The record of a colour tile in a palette, from slot start on.
    void encodeColorTile(int colorTile, int palette, int start, uchar *out) const;

    // Takes the queued cells, once the palettes are known.
    void drain();

    // Fills in the result from what the set holds.
    void makeResult();

    // Starts the palettes and the tiles afresh from the given ones alone.
    void startWithGiven();

    // Tiles given with the run.
    int givenTileCount() const;

    // Tiles of the tile data: the sprites' once cut, else the given, kept and streamed ones.
    qint64 tileCount() const;

    TileMode mode;
    bool rotate;
    ConvertOptions options;
    bool maps;
    bool streamOne;    // a single picture that keeps its table may be streamed
    int numColors = 0; // without palettes: the size of the pictures' table
    std::vector<std::unique_ptr<Picture>> pictures;
    std::unique_ptr<TileColors> tileColors;
    PalettePlan plan;
    std::unique_ptr<TileSet> tileSet;
    std::vector<Pending> pending;      // cells waiting for the palettes, in take order
    std::vector<uchar> pendingRecords; // the records of the waiting cells that keep their table
    qint64 streamed = 0;               // tiles of streamed pictures
    std::vector<Fit::Picture> fitPictures; // with fit: every picture's pixels, until it is known whether they fit
    // Filled in as the set finishes: the fit's error once fitted, the sprites and their tile data
    // (given tiles first) once cut, the rest by makeResult().
    ConversionResult made;
};

#endif
