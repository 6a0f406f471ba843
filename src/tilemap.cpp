/*
 * Lists the picture's cells in the order a block run takes them, turning each map position back
 * into a picture cell through sourceCell.
 */
#include "tilemap.h"

namespace TileMap {

std::vector<int> blockOrder(int tilesAcross, int tilesDown, bool rotate, const BlockShape &shape)
{
    const int across = width(tilesAcross, tilesDown, rotate), down = rotate ? tilesAcross : tilesDown;
    if (across % shape.width != 0 || down % shape.height != 0)
        return {};
    std::vector<int> order;
    order.reserve(size_t(across) * size_t(down));
    for (int by = 0; by < down; by += shape.height) {
        for (int bx = 0; bx < across; bx += shape.width) {
            for (int i = 0; i < shape.cells(); ++i) {
                // For a 2x3 shape, i = 4 is x 0, y 2 row by row, or x 1, y 1 column by column.
                const int x = shape.columns ? i / shape.height : i % shape.width;
                const int y = shape.columns ? i % shape.height : i / shape.width;
                order.push_back(sourceCell((by + y) * across + bx + x, tilesAcross, tilesDown, rotate));
            }
        }
    }
    return order;
}

} // namespace TileMap
