#ifndef SPRITECUT_H
#define SPRITECUT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Cutting a frame (W by H tiles of a sheet) into hardware sprites of the sizes a display shows.
//
// A cover is a set of sprites, each of a listed size, placed on the frame's tile grid without
// overlap, that holds every non-empty tile; a sprite may hold empty tiles and may reach past the
// frame's right or bottom edge (those tiles are empty), never past its left or top edge. The
// non-empty tiles of one sprite all take one palette. Covers are listed by top-left tile in
// reading order, which is the order the sprites' tiles go into the tile data.
//
// The cover chosen has the fewest sprites; of those, the fewest tiles (every tile of every sprite,
// past the edges too); of those, the one whose list comes first: at the first place two lists
// differ, the sprite whose top-left tile comes first in reading order, or, with the same top-left
// tile, the size listed first.
//
// Frames of up to 8 by 8 tiles get that cover, found by an exhaustive search that prunes only what
// cannot win: over the tiles in reading order it decides at each whether a sprite starts there,
// and of which size; a tile that needs a cover and is passed can never be covered later. Branches
// end when a lower bound on what they still need (tiles that no one sprite can hold two of, each
// a sprite of its own; every non-empty tile a tile) reaches the best cover found so far, or when a
// state reached before (the same tile, the same sprites reaching into the rest of the frame) is
// known to need as much.
//
// Larger frames are cut in windows: the grid of the listed size of largest area (the first listed
// of several), anchored at the frame's top left, is grouped into windows of as many of its cells
// as fit in 8 by 8 tiles, and each window gets the cover above as a frame of its own whose sprites
// may reach past its right or bottom edge only where that is the frame's. The windows' covers,
// joined, have no more sprites than the frame's non-empty tiles, and never more sprites or tiles
// than the frame cut on that grid (when that cut keeps one palette a sprite), since each window's
// share of the grid is one of its covers. When a window has no cover of its own, the whole frame
// is searched for any cover: at each tile in reading order the largest sizes first.

// A sprite size, in tiles, 1 to 8 each way.
struct SpriteSize
{
    int width = 1;
    int height = 1;
};

// A sprite of a cover: its top-left tile in the frame's grid and its size, an index into the sizes
// the cutter was made with.
struct Sprite
{
    int x = 0;
    int y = 0;
    int size = 0;
};

// Cuts frames into covers as the comment above describes. It remembers the covers of earlier
// frames and windows (by their empty tiles and which tiles share a palette, whatever the palettes'
// numbers), so an equal one costs a lookup.
class SpriteCutter
{
public:
    // The sizes as parseSpriteSizes() accepts them: at least one, each 1 to 8 each way, no two alike.
    explicit SpriteCutter(std::vector<SpriteSize> sizes);
    ~SpriteCutter();
    SpriteCutter(const SpriteCutter &) = delete;
    SpriteCutter &operator=(const SpriteCutter &) = delete;

    // The cover of a frame of width by height tiles (each 1 to 32); cells holds width * height
    // values in reading order: -1 for an empty tile, else the tile's palette, 0 to 15. A frame with
    // no non-empty tile has no sprite. False when there is no cover, with blocked (if given) set to
    // the first non-empty tile, as an index into cells, such that the non-empty tiles up to it in
    // reading order have no cover together; false with blocked at -1 for arguments outside those
    // rules.
    bool cut(int width, int height, const std::vector<int> &cells, std::vector<Sprite> &sprites,
             int *blocked = nullptr);

    // The sizes the cutter was made with.
    const std::vector<SpriteSize> &sizes() const;

    // The size the cut of a larger frame groups in windows: of largest area, the first listed.
    int gridSize() const;

    // States the searches have decided since the cutter was made (frames and windows answered from
    // memory cost none): the work of the cuts, for the benchmark.
    std::int64_t work() const;

private:
    struct Engine;
    std::unique_ptr<Engine> engine;
};

// Reads a list of sprite sizes such as "1x1,2x2,4x4": sizes WxH, each from 1 to 8 tiles, comma
// separated, no blanks, no two alike. False with why when the word is none of that.
bool parseSpriteSizes(const char *word, std::vector<SpriteSize> &sizes, std::string &why);

#endif
