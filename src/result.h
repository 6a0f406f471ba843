#ifndef RESULT_H
#define RESULT_H

#include "layout.h"
#include "tilemap.h"

#include <QByteArray>
#include <QImage>

#include <optional>
#include <string>
#include <vector>

// What a conversion made, for the writers of its outputs: the tile data, the palettes, a map of
// each picture, and the facts about them. Every output file is written from it.
struct ConversionResult
{
    TileMode mode = Linear;
    bool rotate = false;
    bool setForm = false; // the pictures came as a set (--maps): the lines count pictures

    // A picture of the run.
    struct Picture
    {
        std::string word;            // as the lines name it; empty for a picture converted in process
        int across = 0, down = 0;    // whole cells
        std::optional<QByteArray> mapWord; // its map's file, as the lines name it
        int mapWidth = 0, mapHeight = 0;   // its map's size in cells (turned with the tiles)
        std::vector<quint16> map;          // the map's entries in the map's order, when it has a map
    };

    // The tile data: the records of the given and kept tiles, then the streamed pictures'.
    std::vector<uchar> records;
    // Pictures whose tiles are not kept but encoded again as the tile data is written, after the
    // kept records: each of their cells its own tile, in take order (in blocks as blocks say).
    // Memory stays flat.
    std::vector<QImage> streamed;
    qint64 tileCount = 0; // tiles in the tile data, given and streamed ones included
    int givenTiles = 0;

    // How the tiles were taken, for the line that tells distinct tiles.
    bool unique = false;
    bool flips = false;
    std::optional<BlockShape> blocks;
    int reusedBlocks = 0;   // blocks (or tiles) that showed an earlier one
    int mirroredBlocks = 0; // of them, those mirrored

    // The palette file's words, one after another, and what they are.
    std::vector<quint16> paletteWords;
    bool ownTable = false; // the pictures keep the table they share: words as the plain run writes them
    int paletteCount = 0;
    int colorCount = 0; // distinct colours the palettes hold
    int givenPalettes = 0;

    int tileBase = 0;
    int paletteBase = 0;

    // With colours fitted into the palettes at a loss: how far the shown pictures are from their
    // sources.
    struct FitError
    {
        qint64 changedPixels = 0; // opaque pixels shown in another colour than their nearest 12-bit one
        double squaredError = 0;  // over the opaque pixels and red, green and blue, against c * 17
        qint64 opaquePixels = 0;
    };
    std::optional<FitError> fit;

    // With sprites: every frame cut into sprites of the sizes the run names, and the table that
    // says where they stand.
    struct Sprites
    {
        int frames = 0;
        int sprites = 0;     // in all the frames
        int distinct = 0;    // sprites whose tiles went into the tile data
        int mirrored = 0;    // of the others, those that show an earlier sprite mirrored
        int tiles = 0;       // tiles the sprites hold in the frames, empty ones and those past the edge included
        int skipped = 0;     // empty tiles of the frames that no sprite holds
        std::vector<quint16> table; // the sprite table file's words
    };
    std::optional<Sprites> sprites;

    std::vector<Picture> pictures;

    qint64 cellCount() const
    {
        qint64 cells = 0;
        for (const Picture &picture : pictures)
            cells += qint64(picture.across) * picture.down;
        return cells;
    }
};

#endif
