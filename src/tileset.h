#ifndef TILESET_H
#define TILESET_H

#include "hashindex.h"
#include "layout.h"
#include "tilemap.h"

#include <optional>
#include <vector>

// The tile data of a run: the tiles given first, then the tiles of its blocks (single cells unless
// a shape says otherwise). With unique, a block equal to an earlier one, tile for tile, reuses its
// tiles; with flips, also a block that is an earlier one mirrored as a whole. Any other block adds
// all its tiles, so a block's tiles are always consecutive. Blocks are found through a hash of
// their records: a block and its three mirror images share one key, so each costs one probe
// however many there are.
class TileSet
{
public:
    // How a block shows an earlier one: that block's first tile, and the mirroring.
    struct Ref
    {
        int tile = 0;
        bool mirrorX = false; // mirrored left to right
        bool mirrorY = false; // mirrored top to bottom
    };

    TileSet(TileMode mode, bool unique, bool flips, BlockShape shape = {});

    // Tiles that come before any block, kept as they are, duplicates included (records one after
    // another, tileBytes(mode) each). With unique, each whole block of them (in order) may be
    // matched like a block of the run's own.
    void addGiven(const uchar *records, int tiles);

    // The next count blocks, their records one after another in each block's cell order: refs gets,
    // for each, the earlier block it matches, tried as it is, then left-right, top-bottom and
    // both, the first match winning (and of several blocks that match, the first); or else the
    // block's own tiles, appended. Without unique every block is appended. The lookups of the
    // blocks are made together.
    void add(const uchar *records, int count, Ref *refs);

    // Counts a block that its caller knows to match as ref, without looking it up again.
    void reuse(const Ref &ref)
    {
        ++reused;
        mirrored += ref.mirrorX || ref.mirrorY;
    }

    // The earlier block that a block of records would match, as add() matches; nothing is added.
    std::optional<Ref> find(const uchar *records) const;

    // The tile that the cell at position i of a block shows, for the block's ref.
    int tileAt(const Ref &ref, int i) const { return ref.tile + shape.mirrored(i, ref.mirrorX, ref.mirrorY); }

    // Room for more tiles, when their number is known ahead.
    void reserve(int tiles) { data.reserve(data.size() + size_t(tiles) * size_t(tileBytes)); }

    // Cells a block holds.
    int blockCells() const { return shape.cells(); }

    // Tiles so far, given ones included.
    int size() const { return int(data.size()) / tileBytes; }

    // Blocks so far that reused an earlier block, and those of them that show it mirrored.
    int reusedBlocks() const { return reused; }
    int mirroredBlocks() const { return mirrored; }

    // The records of the tiles, one after another.
    const std::vector<uchar> &records() const { return data; }

    // Hands over the records; the set is left without tiles.
    std::vector<uchar> takeRecords()
    {
        std::vector<uchar> taken;
        taken.swap(data);
        return taken;
    }

private:
    // Each of count blocks as it is and (with flips) mirrored three ways, into variants, and the
    // key of each: with flips the least hash of the four.
    void prepare(const uchar *records, int count, std::vector<uchar> &variants, std::vector<quint32> &keys) const;

    // The first earlier block that matches one of a block's variants, as add() describes.
    std::optional<Ref> match(const uchar *variants, quint32 key) const;

    TileMode mode;
    int tileBytes;
    bool unique;
    bool flips;
    BlockShape shape;
    int blockBytes;
    int reused = 0;
    int mirrored = 0;
    std::vector<uchar> data;
    HashIndex index;             // every block under its key, by its first tile
    std::vector<uchar> variants; // of the blocks being added: each as it is and mirrored
    std::vector<quint32> keys;   // of the blocks being added
};

#endif
