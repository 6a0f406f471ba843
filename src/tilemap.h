#ifndef TILEMAP_H
#define TILEMAP_H

#include <QtGlobal>

#include <vector>

// The shape of the blocks that cells are taken in: width by height cells, each block's cells row
// by row, or column by column. The plain run takes single cells.
struct BlockShape
{
    int width = 1;
    int height = 1;
    bool columns = false;

    int cells() const { return width * height; }

    // The position, in a block's cell order, of the cell at column x and row y of the block.
    int position(int x, int y) const { return columns ? x * height + y : y * width + x; }

    // The position that position i takes in the block mirrored left to right and/or top to bottom.
    int mirrored(int i, bool mirrorX, bool mirrorY) const
    {
        const int x = columns ? i / height : i % width, y = columns ? i % height : i / width;
        return position(mirrorX ? width - 1 - x : x, mirrorY ? height - 1 - y : y);
    }
};

// Tile maps: one 16-bit little-endian entry a cell, cells left to right, rows top to bottom.
namespace TileMap {

// Tile numbers have 10 bits, palette numbers 4.
constexpr int MaxTiles = 1024;
constexpr int MaxPalettes = 16;

// An entry: tile bits 0-8 in bits 0-8, the palette in bits 9-12, tile bit 9 in bit 13, mirrored
// left to right in bit 14, top to bottom in bit 15.
constexpr quint16 entry(int tile, int palette, bool mirrorX, bool mirrorY)
{
    return quint16((tile & 0x1FF) | (palette & 0xF) << 9 | ((tile >> 9) & 1) << 13 | int(mirrorX) << 14
                   | int(mirrorY) << 15);
}

// What an entry says.
struct Cell
{
    int tile;
    int palette;
    bool mirrorX;
    bool mirrorY;
};

constexpr Cell cell(quint16 entry)
{
    return { (entry & 0x1FF) | ((entry >> 13) & 1) << 9, (entry >> 9) & 0xF, bool(entry & 0x4000),
             bool(entry & 0x8000) };
}

// Cells across the map of a picture of tilesAcross by tilesDown cells: with rotate the map shows
// the picture turned a quarter turn clockwise, as its turned tiles do.
constexpr int width(int tilesAcross, int tilesDown, bool rotate)
{
    return rotate ? tilesDown : tilesAcross;
}

// The picture's cell (numbered in reading order) that map cell i shows: with rotate, map cell
// (x, y) shows picture cell (y, tilesDown - 1 - x).
constexpr int sourceCell(int i, int tilesAcross, int tilesDown, bool rotate)
{
    return rotate ? (tilesDown - 1 - i % tilesDown) * tilesAcross + i / tilesDown : i;
}

// The picture's cells (numbered in reading order) in the order a run with blocks takes them: the
// blocks of the map's grid in reading order, each block's cells in the shape's order. Empty when
// the grid is not whole blocks across and down.
std::vector<int> blockOrder(int tilesAcross, int tilesDown, bool rotate, const BlockShape &shape);

} // namespace TileMap

#endif
