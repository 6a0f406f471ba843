#ifndef TILESET_H
#define TILESET_H

#include "hashindex.h"
#include "layout.h"

#include <vector>

// The distinct tiles of a picture in order of first appearance, found through a hash of their
// records: each cell costs a few lookups however many tiles there are.
class TileSet
{
public:
    // How a cell shows a tile of the set.
    struct Ref
    {
        int tile = 0;
        bool mirrorX = false; // mirrored left to right
        bool mirrorY = false; // mirrored top to bottom
    };

    // flips: a tile may also be an earlier one mirrored left-right, top-bottom or both.
    TileSet(TileMode mode, bool flips);

    // The tiles of the next count cells (a tile row), their records (tileBytes(mode) bytes each,
    // in file order) one after another: for each, the earlier tile it matches, tried as it is,
    // then left-right, top-bottom and both (the first match wins), or else a new tile at the
    // end of the set. The lookups of the cells are made together.
    void add(const uchar *records, int count, Ref *refs);

    // Distinct tiles so far.
    int size() const { return int(data.size()) / tileBytes; }

    // Cells so far that show a tile mirrored.
    int mirroredCells() const { return mirrored; }

    // The records of the distinct tiles, one after another, in order of first appearance.
    const std::vector<uchar> &records() const { return data; }

private:
    TileMode mode;
    int tileBytes;
    bool flips;
    int mirrored = 0;
    std::vector<uchar> data;
    // Tiles under a key: with flips, the least hash of their mirror images.
    HashIndex index;
    std::vector<uchar> variants; // of the cells being added: each as it is and mirrored
    std::vector<quint32> keys;   // of the cells being added
};

#endif
