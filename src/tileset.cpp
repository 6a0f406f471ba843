#include "tileset.h"

#include <algorithm>
#include <cstring>

TileSet::TileSet(TileMode mode, bool unique, bool flips, BlockShape shape)
    : mode(mode), tileBytes(Layout::tileBytes(mode)), unique(unique || flips), flips(flips), shape(shape),
      blockBytes(shape.cells() * Layout::tileBytes(mode))
{ }

void TileSet::prepare(const uchar *records, int count, std::vector<uchar> &variants, std::vector<quint32> &keys) const
{
    const int tries = flips ? 4 : 1, cells = shape.cells();
    variants.resize(size_t(count) * size_t(tries) * size_t(blockBytes));
    keys.resize(size_t(count));
    for (int b = 0; b < count; ++b) {
        const uchar *block = records + size_t(b) * size_t(blockBytes);
        uchar *out = variants.data() + size_t(b) * size_t(tries) * size_t(blockBytes);
        std::memcpy(out, block, size_t(blockBytes));
        quint32 key = hashOfBytes(block, size_t(blockBytes));
        for (int v = 1; v < tries; ++v) {
            uchar *variant = out + v * blockBytes;
            // Position i of the mirrored block holds the tile of the mirrored position, mirrored.
            if (cells == 1)
                Layout::mirrorTile(mode, block, v & 1, v & 2, variant);
            else
                for (int i = 0; i < cells; ++i)
                    Layout::mirrorTile(mode, block + shape.mirrored(i, v & 1, v & 2) * tileBytes, v & 1, v & 2,
                                       variant + i * tileBytes);
            key = std::min(key, hashOfBytes(variant, size_t(blockBytes)));
        }
        keys[size_t(b)] = key;
    }
}

std::optional<TileSet::Ref> TileSet::match(const uchar *blockVariants, quint32 key) const
{
    // Blocks under one key lie along the probe in the order they came, so the first that matches
    // a variant is the earliest to; one that matches only mirrored may still lose to a later one
    // that matches as it is, when the given tiles hold a block and its mirror image.
    const int tries = flips ? 4 : 1;
    std::optional<Ref> best;
    int bestVariant = tries;
    index.find(key, [&](int first) {
        const uchar *stored = data.data() + size_t(first) * size_t(tileBytes);
        for (int v = 0; v < bestVariant; ++v) {
            if (std::memcmp(stored, blockVariants + v * blockBytes, size_t(blockBytes)) == 0) {
                best = Ref{ first, bool(v & 1), bool(v & 2) };
                bestVariant = v;
                break;
            }
        }
        return bestVariant == 0;
    });
    return best;
}

void TileSet::addGiven(const uchar *records, int tiles)
{
    const int blocks = unique ? tiles / shape.cells() : 0;
    prepare(records, blocks, variants, keys);
    for (int b = 0; b < blocks; ++b)
        index.insert(keys[size_t(b)], size() + b * shape.cells());
    data.insert(data.end(), records, records + size_t(tiles) * size_t(tileBytes));
}

void TileSet::add(const uchar *records, int count, Ref *refs)
{
    if (!unique) {
        for (int b = 0; b < count; ++b)
            refs[b] = { size() + b * shape.cells(), false, false };
        data.insert(data.end(), records, records + size_t(count) * size_t(blockBytes));
        return;
    }
    index.reserve(size_t(count)); // no bucket moves while the blocks are looked up
    prepare(records, count, variants, keys);
    for (int b = 0; b < count; ++b)
        index.prefetch(keys[size_t(b)]);

    const int tries = flips ? 4 : 1;
    for (int b = 0; b < count; ++b) {
        const uchar *blockVariants = variants.data() + size_t(b) * size_t(tries) * size_t(blockBytes);
        if (const std::optional<Ref> found = match(blockVariants, keys[size_t(b)])) {
            ++reused;
            mirrored += found->mirrorX || found->mirrorY;
            refs[b] = *found;
            continue;
        }
        refs[b] = { size(), false, false };
        index.insert(keys[size_t(b)], size());
        data.insert(data.end(), blockVariants, blockVariants + blockBytes);
    }
}

std::optional<TileSet::Ref> TileSet::find(const uchar *records) const
{
    if (!unique)
        return std::nullopt;
    std::vector<uchar> blockVariants;
    std::vector<quint32> blockKeys;
    prepare(records, 1, blockVariants, blockKeys);
    return match(blockVariants.data(), blockKeys[0]);
}
