#ifndef SPRITELAYOUT_H
#define SPRITELAYOUT_H

#include "layout.h"
#include "result.h"
#include "spritecut.h"
#include "tilemap.h"

#include <string>
#include <unordered_map>
#include <vector>

// The tile data and the sprite table of frames cut into sprites. Each frame is cut (SpriteCutter)
// and each of its sprites' tiles go into the tile data one after another, row by row in the sprite
// (column by column when the frame's shape says so), empty ones and those past the frame's edge
// included; with unique a sprite whose tiles equal an earlier sprite's of its size reuses them,
// with flips also one that is an earlier sprite mirrored as a whole; a frame equal to an earlier
// frame reuses all its sprites. Prints nothing.
class SpriteLayout
{
public:
    // The run's layout, sizes and frame shape (the blocks of the map's grid); the map entries name
    // tiles from tileBase and palettes from paletteBase; tiles are the given tiles, first in the data.
    SpriteLayout(TileMode mode, const std::vector<SpriteSize> &sizes, const BlockShape &frame, bool unique, bool flips,
                 int tileBase, int paletteBase, std::vector<uchar> tiles);

    // Cuts the next frame and lays it out. records: each cell's record in the frame's reading
    // order; cells: for each, -1 when empty, else its palette. entries gets each cell's map entry,
    // or -1 for one no sprite holds. False when no cover fits, with blocked at the first cell (in
    // the frame's reading order) up to which the non-empty tiles have none.
    bool add(const std::vector<const uchar *> &records, const std::vector<int> &cells, std::vector<int> &entries,
             int &blocked);

    // The number of an all-empty tile in the tile data: the first there is, or one more at its end.
    int emptyTile();

    // What the frames so far came to, with the sprite table.
    const ConversionResult::Sprites &facts() const { return sprites; }

    // The tile data: the given tiles, then the sprites'.
    std::vector<uchar> takeTiles() { return std::move(data); }

private:
    // A frame cut before: its table words and the map entry of each cell.
    struct Cut
    {
        std::vector<quint16> words;
        std::vector<int> entries;
        int tiles = 0;
    };

    // Lays out one sprite of a frame; returns its entry, and puts the entries of the cells it
    // holds into cut.
    quint16 place(const Sprite &sprite, const std::vector<const uchar *> &records, const std::vector<int> &cells,
                  Cut &cut);

    TileMode mode;
    int tileBytes;
    std::vector<SpriteSize> sizes;
    BlockShape frame;
    bool unique, flips;
    int tileBase, paletteBase;
    SpriteCutter cutter;
    std::vector<uchar> data;
    std::vector<uchar> empty; // one tile's record of slot 0 everywhere
    std::unordered_map<std::string, int> stored;  // sprites whose tiles are in the data: by size and tiles, the first tile
    std::unordered_map<std::string, Cut> frames;  // frames cut so far, by their cells' records and palettes
    ConversionResult::Sprites sprites;
    std::vector<uchar> tiles, variant; // of the sprite being placed
    std::vector<Sprite> cover;
};

#endif
