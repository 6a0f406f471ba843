#ifndef SPRITECUT_H
#define SPRITECUT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Cutting a frame (W by H tiles of a sheet) into hardware sprites of the sizes a display shows.
//
// A cover of a frame is a set of sprites, each of a listed size, placed on the frame's tile grid
// without overlap, that holds every non-empty tile. A sprite may hold empty tiles and may reach
// past the frame's right or bottom edge (those tiles count as empty, and as tiles of the sprite),
// never past its left or top edge; the non-empty tiles of one sprite take one palette. A cover is
// listed by top-left tile in reading order, which is the order its sprites' tiles go into the tile
// data.
//
// The cover chosen has the fewest sprites; of those, the fewest tiles; of those, the one whose list
// comes first: at the first place two lists differ, the sprite whose top-left tile comes first in
// reading order wins, or with the same top-left tile, the size listed first.
//
// Frames of up to 8 by 8 tiles get that cover, proven. The frame is first split into parts that no
// sprite can join, not even over empty tiles (they are covered apart, and their lists merged);
// a part that one sprite can hold gets the least such sprite. Any other part is searched over its
// tiles in reading order, deciding at each whether a sprite starts there, and of which size (in
// the order of the list), or none: every cover is met exactly once, in the order of the lists, and
// a tile that still needs a cover once it is passed can never get one, since no later sprite
// reaches back up or left. The search only leaves out branches that cannot beat the best cover
// known (the first found keeps a tie):
//  - sprites that a smaller listed size, placed inside them, could replace holding the same
//    non-empty tiles: swapping them gives a cover with fewer tiles;
//  - branches whose cost so far plus a lower bound reaches the best cost: tiles still to cover that
//    no one sprite still possible can hold two of need a sprite each, and every tile still to
//    cover is a tile;
//  - states met before (the same tile, the same sprites reaching into the rest) whose cost to
//    finish is known, or known to be at least as much.
// A search that branches on more states than a limit gives up (unproven() counts those): it keeps
// the best cover it knew, or knowing none, reports the frame blocked at the furthest tile it got
// to. No frame met in testing came near the default limit.
//
// Larger frames are cut in windows: the grid of the size of largest area (the first listed of
// those), anchored at the frame's top left, is grouped into windows of as many of its cells as fit
// in 8 by 8 tiles, and each window gets the cover above as a frame of its own whose sprites may
// reach past its right or bottom edge only where that is the frame's. Each window's share of the
// grid is one of its covers, so the joined cover never has more sprites or tiles than that grid's
// cut (when each of its cells keeps to one palette), nor more sprites than non-empty tiles. When a
// window has no cover of its own, the whole frame is searched for any cover instead, each tile in
// reading order trying the sizes of largest area first.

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

// Cuts frames into covers as the comment above describes. It remembers the covers of the windows
// it has cut (by their empty tiles and which tiles share a palette, whatever the palettes'
// numbers), so that an equal frame or window costs a lookup.
class SpriteCutter
{
public:
    // The states one search may branch on before it gives up: about a tenth of a second.
    static constexpr std::int64_t DefaultLimit = 1000000;

    // The sizes as parseSpriteSizes() accepts them: at least one, each 1 to 8 each way, no two
    // alike. A limit below the default is for tests.
    explicit SpriteCutter(std::vector<SpriteSize> sizes, std::int64_t limit = DefaultLimit);
    ~SpriteCutter();
    SpriteCutter(const SpriteCutter &) = delete;
    SpriteCutter &operator=(const SpriteCutter &) = delete;

    // The cover of a frame of width by height tiles (each 1 to 32), in sprites; cells holds width *
    // height values in reading order: -1 for an empty tile, else the tile's palette, 0 to 15. A
    // frame with no non-empty tile has no sprite. False when there is no cover, with blocked (if
    // given) at the first non-empty tile, as an index into cells, such that the non-empty tiles up
    // to it in reading order have no cover together; false with blocked at -1 for arguments outside
    // these rules.
    bool cut(int width, int height, const std::vector<int> &cells, std::vector<Sprite> &sprites,
             int *blocked = nullptr);

    // States the searches have branched on so far; frames and windows answered from memory, or by
    // one sprite, cost none.
    std::int64_t work() const;

    // Searches so far that gave up at the limit: their covers are not proven the least, or their
    // frames not proven to have none.
    std::int64_t unproven() const;

private:
    struct Engine;
    std::unique_ptr<Engine> engine;
};

// Reads a list of sprite sizes such as "1x1,2x2,4x4": sizes WxH, each from 1 to 8 tiles, comma
// separated, no blanks, no two alike. False with why when the word is not such a list.
bool parseSpriteSizes(const char *word, std::vector<SpriteSize> &sizes, std::string &why);

#endif
