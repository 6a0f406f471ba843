/*
 * Lays out frames as sprites. add() keys each frame by its cells' records and palettes and cuts an
 * unseen one with the SpriteCutter. place() then copies each sprite's tiles into the tile data,
 * reusing an earlier sprite's tiles when unique or flips allows. The finished Cut keeps the
 * frame's table words and map entries, so a repeated frame only replays them. emptyTile() finds or
 * appends an all-empty tile in the same data.
 */
#include "spritelayout.h"

#include <algorithm>
#include <cstring>

namespace {

// The key of a sprite's tiles among those of its size.
std::string spriteKey(int size, const uchar *tiles, size_t bytes)
{
    // The size index is part of the key, so equal bytes in sprites of different sizes never match.
    return std::to_string(size) + ':' + std::string(reinterpret_cast<const char *>(tiles), bytes);
}

} // namespace

// flips turns unique on as well, since mirrored matches are looked up only among sprites stored
// for reuse.
SpriteLayout::SpriteLayout(TileMode mode, const std::vector<SpriteSize> &sizes, const BlockShape &frame, bool unique,
                           bool flips, int tileBase, int paletteBase, std::vector<uchar> tiles)
    : mode(mode), tileBytes(Layout::tileBytes(mode)), sizes(sizes), frame(frame), unique(unique || flips),
      flips(flips), tileBase(tileBase), paletteBase(paletteBase), cutter(sizes), data(std::move(tiles)),
      empty(size_t(tileBytes), 0)
{ }

bool SpriteLayout::add(const std::vector<const uchar *> &records, const std::vector<int> &cells,
                       std::vector<int> &entries, int &blocked)
{
    // Each cell's record is followed by its palette (or -1) as one byte, so frames with equal
    // tiles but different palettes are cut and laid out apart.
    std::string key;
    key.reserve(records.size() * size_t(tileBytes + 1));
    for (size_t i = 0; i < records.size(); ++i) {
        key.append(reinterpret_cast<const char *>(records[i]), size_t(tileBytes));
        key += char(cells[i]);
    }
    // Counted before the lookup, so a frame that fails to cut is counted too.
    ++sprites.frames;
    auto found = frames.find(key);
    if (found == frames.end()) {
        // On failure nothing has gone into the data or the cache, and blocked is as the cutter set
        // it.
        if (!cutter.cut(frame.width, frame.height, cells, cover, &blocked))
            return false;
        Cut cut;
        // Cells no sprite holds keep -1; place() fills in the rest.
        cut.entries.assign(size_t(frame.cells()), -1);
        // A frame's table is its sprite count, then four words a sprite: pixel x and y (8 a tile,
        // so tile (2,1) gives 16, 8), the size index, and the entry of its first tile.
        cut.words.push_back(quint16(cover.size()));
        for (const Sprite &sprite : cover) {
            const quint16 entry = place(sprite, records, cells, cut);
            for (quint16 word : { quint16(8 * sprite.x), quint16(8 * sprite.y), quint16(sprite.size), entry })
                cut.words.push_back(word);
        }
        found = frames.emplace(std::move(key), std::move(cut)).first;
    }
    // An equal frame has all the sprites of the first, and adds none of its tiles.
    const Cut &cut = found->second;
    // tiles counts every tile of each sprite, empty and past-edge ones included.
    sprites.sprites += cut.words.front();
    sprites.tiles += cut.tiles;
    sprites.table.insert(sprites.table.end(), cut.words.begin(), cut.words.end());
    sprites.skipped += int(std::count(cut.entries.begin(), cut.entries.end(), -1));
    entries = cut.entries;
    return true;
}

quint16 SpriteLayout::place(const Sprite &sprite, const std::vector<const uchar *> &records,
                            const std::vector<int> &cells, Cut &cut)
{
    const SpriteSize &size = sizes[size_t(sprite.size)];
    const BlockShape shape{ size.width, size.height, frame.columns };
    const size_t bytes = size_t(shape.cells()) * size_t(tileBytes);
    const auto cellAt = [&](int i) { // the frame cell at place i of the sprite, or -1 past its edge
        const int x = sprite.x + (frame.columns ? i / size.height : i % size.width);
        const int y = sprite.y + (frame.columns ? i % size.height : i / size.width);
        return x < frame.width && y < frame.height ? y * frame.width + x : -1;
    };
    tiles.resize(bytes);
    // The cutter gives the non-empty tiles of a sprite one palette, so the last one seen sets it.
    int palette = 0;
    for (int i = 0; i < shape.cells(); ++i) {
        const int at = cellAt(i);
        std::memcpy(tiles.data() + size_t(i) * size_t(tileBytes), at >= 0 ? records[size_t(at)] : empty.data(),
                    size_t(tileBytes));
        if (at >= 0 && cells[size_t(at)] >= 0)
            palette = cells[size_t(at)];
    }
    // An earlier sprite of the size with these tiles, as they are or mirrored.
    int first = -1;
    bool mirrorX = false, mirrorY = false;
    // Tries the tiles as they are (v 0), then, with flips, mirrored across x (1), y (2) and both
    // (3), stopping at the first match. Without unique, nothing is looked up.
    for (int v = 0; v < (flips ? 4 : unique ? 1 : 0) && first < 0; ++v) {
        variant.resize(bytes);
        for (int i = 0; i < shape.cells(); ++i)
            Layout::mirrorTile(mode, tiles.data() + size_t(shape.mirrored(i, v & 1, v & 2)) * size_t(tileBytes), v & 1,
                               v & 2, variant.data() + size_t(i) * size_t(tileBytes));
        const auto match = stored.find(spriteKey(sprite.size, variant.data(), bytes));
        if (match != stored.end()) {
            first = match->second;
            mirrorX = v & 1;
            mirrorY = v & 2;
        }
    }
    if (first >= 0) {
        sprites.mirrored += mirrorX || mirrorY;
    } else {
        // New tiles start at the data's current tile count, after the given tiles. Only their
        // unmirrored form is stored; mirrored matches come from the loop above.
        first = int(data.size() / size_t(tileBytes));
        data.insert(data.end(), tiles.begin(), tiles.end());
        if (unique)
            stored.emplace(spriteKey(sprite.size, tiles.data(), bytes), first);
        ++sprites.distinct;
    }
    // Each held cell names the stored tile that, mirrored as the sprite is, shows at its place.
    // Past-edge places take room in the data but get no entry.
    for (int i = 0; i < shape.cells(); ++i)
        if (const int at = cellAt(i); at >= 0)
            cut.entries[size_t(at)] = TileMap::entry(tileBase + first + shape.mirrored(i, mirrorX, mirrorY),
                                                     paletteBase + palette, mirrorX, mirrorY);
    cut.tiles += shape.cells();
    return TileMap::entry(tileBase + first, paletteBase + palette, mirrorX, mirrorY);
}

int SpriteLayout::emptyTile()
{
    // Checks whole tiles only. The index is into the data, without tileBase.
    for (size_t t = 0; (t + 1) * size_t(tileBytes) <= data.size(); ++t)
        if (std::equal(empty.begin(), empty.end(), data.begin() + qsizetype(t) * tileBytes))
            return int(t);
    data.insert(data.end(), empty.begin(), empty.end());
    return int(data.size() / size_t(tileBytes)) - 1;
}
