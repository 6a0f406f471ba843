#ifndef REFERENCE_H
#define REFERENCE_H

// The output files worked out by their plain rules, apart from src/, so that the two can disagree:
// one pixelIndex call a pixel, rows merged with shifts, tiles compared one by one in a list.

#include "layout.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QtEndian>

#include <array>
#include <cstdlib>
#include <functional>

namespace Reference {

// The layout a command-line word names by its letter: "-l" and "-lr" linear, "p" planar, "-4r"
// four-colour.
inline TileMode modeOf(const QString &word)
{
    return word.contains('l') ? Linear : word.contains('p') ? Planar : FourColor;
}

// The bytes of a tile's record: 8 rows of 4 bytes, of 2 in four-colour mode.
inline int tileBytes(TileMode mode)
{
    return mode == FourColor ? 16 : 32;
}

// The slots of a palette: 16, or 4 in four-colour mode.
inline int paletteSize(TileMode mode)
{
    return mode == FourColor ? 4 : 16;
}

// The picture cell, in reading order, that entry i of the map of a picture of tilesAcross by
// tilesDown cells shows. A turned map is the picture turned clockwise, tilesDown cells wide: its
// cell (x, y) shows the picture's cell (y, tilesDown - 1 - x).
inline int shownCell(int i, int tilesAcross, int tilesDown, bool rotate)
{
    if (!rotate)
        return i;
    const int x = i % tilesDown, y = i / tilesDown;
    return (tilesDown - 1 - x) * tilesAcross + y;
}

// The tile number a map entry names: its low 9 bits, and bit 13 as the tenth.
inline int entryTile(quint16 entry)
{
    return (entry & 0x1FF) | ((entry >> 13) & 1) << 9;
}

// The 64 indexes of a tile, row by row from the top.
using Tile = std::array<int, 64>;

// The tile of cell (tx, ty), raw indexes as the picture holds them.
inline Tile tileAt(const QImage &image, int tx, int ty)
{
    Tile tile;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            tile[size_t(8 * y + x)] = image.pixelIndex(8 * tx + x, 8 * ty + y);
    return tile;
}

// A quarter turn clockwise: the source's top row becomes the right-hand column.
inline Tile turned(const Tile &tile)
{
    Tile out;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            out[size_t(8 * y + x)] = tile[size_t(8 * (7 - x) + y)];
    return out;
}

inline Tile mirrored(const Tile &tile, bool leftRight, bool topBottom)
{
    Tile out;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            out[size_t(8 * y + x)] = tile[size_t(8 * (topBottom ? 7 - y : y) + (leftRight ? 7 - x : x))];
    return out;
}

// A tile's record: each row merged into a 32-bit value with shifts and written little-endian.
inline QByteArray record(const Tile &tile, TileMode mode)
{
    QByteArray out;
    for (int r = 0; r < 8; ++r) {
        quint32 row = 0;
        for (int i = 0; i < 8; ++i) {
            quint32 p = quint32(tile[size_t(8 * r + i)]);
            if (mode == Linear) {
                row |= (p & 0xF) << (4 * (7 - i)); // past 15 an index keeps its low nibble
            } else if (mode == Planar) {
                row |= (((p & 1) << 7) | ((p & 2) << 14) | ((p & 4) << 21) | ((p & 8) << 28)) >> i;
            } else {
                p &= 3;
                row |= (((p & 1) << 7) | ((p & 2) << 14)) >> i;
            }
        }
        char bytes[4];
        qToLittleEndian(mode == Linear ? qbswap(row) : row, bytes);
        out += QByteArray(bytes, mode == FourColor ? 2 : 4);
    }
    return out;
}

// The tile data of every whole tile in reading order, each turned when rotate is set.
inline QByteArray tiles(const QImage &image, TileMode mode, bool rotate)
{
    QByteArray out;
    for (int ty = 0; ty < image.height() / 8; ++ty)
        for (int tx = 0; tx < image.width() / 8; ++tx)
            out += record(rotate ? turned(tileAt(image, tx, ty)) : tileAt(image, tx, ty), mode);
    return out;
}

// 16-bit words as palette and map files hold them, little-endian, padded with zero words to size.
inline QByteArray wordBytes(QList<quint16> words, int size = 0)
{
    if (words.size() < size)
        words.resize(size, 0);
    QByteArray out;
    for (quint16 word : words)
        out += char(word & 0xFF), out += char(word >> 8);
    return out;
}

// The little-endian 16-bit words of a palette, map or sprite table file, the inverse of
// wordBytes(); a last odd byte is left out.
inline QList<quint16> words(const QByteArray &bytes)
{
    QList<quint16> out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out << quint16(uchar(bytes[i]) | uchar(bytes[i + 1]) << 8);
    return out;
}

// A colour's palette word 0x0RGB: the top four bits of each channel.
inline quint16 paletteWord(QRgb c)
{
    return quint16((qRed(c) >> 4) << 8 | (qGreen(c) >> 4) << 4 | qBlue(c) >> 4);
}

// The palette file of the first count colours.
inline QByteArray palette(const QList<QRgb> &colors, int count)
{
    QList<quint16> words;
    for (int i = 0; i < count; ++i)
        words << paletteWord(colors.at(i));
    return wordBytes(words);
}

// A record's 64 indexes, the inverse of record().
inline Tile decoded(const QByteArray &record, TileMode mode)
{
    Tile tile;
    const int rowBytes = mode == FourColor ? 2 : 4;
    for (int r = 0; r < 8; ++r) {
        for (int i = 0; i < 8; ++i) {
            int p = 0;
            if (mode == Linear) {
                p = (uchar(record[rowBytes * r + i / 2]) >> (i % 2 ? 0 : 4)) & 0xF;
            } else {
                for (int k = 0; k < rowBytes; ++k)
                    p |= ((uchar(record[rowBytes * r + k]) >> (7 - i)) & 1) << k;
            }
            tile[size_t(8 * r + i)] = p;
        }
    }
    return tile;
}

// A tile turned back: the inverse of turned().
inline Tile unturned(const Tile &tile)
{
    return turned(turned(turned(tile)));
}

// The indexed picture image with its first cell changed so that its tile data in mode (turned
// with rotate) starts with start: the record that start begins, zeros after it.
inline QImage withFirstRecord(QImage image, const QByteArray &start, TileMode mode, bool rotate)
{
    QByteArray bytes = start.left(tileBytes(mode));
    bytes.append(QByteArray(tileBytes(mode) - bytes.size(), 0));
    const Tile tile = rotate ? unturned(decoded(bytes, mode)) : decoded(bytes, mode);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y, uint(tile[size_t(8 * y + x)]));
    return image;
}

// A pixel as the files describe it: the palette its cell names and its index there.
struct Pixel
{
    int palette = -1, index = -1;
};

// The palette and index of every pixel of a picture's whole tiles, row by row, decoded cell by
// cell: the map's entry names the tile, its mirror bits and its palette; the tile data gives the
// index. A turned map is turned back; a cell that names a tile the data lacks is left at -1.
inline QList<Pixel> decodedPixels(const QByteArray &tiles, const QByteArray &map, TileMode mode, bool rotate,
                                  int tilesAcross, int tilesDown, int tileBase, int paletteBase)
{
    const int recordBytes = tileBytes(mode);
    QList<Pixel> pixels(8 * tilesAcross * 8 * tilesDown);
    for (int i = 0; i < tilesAcross * tilesDown; ++i) {
        const int entry = uchar(map[2 * i]) | uchar(map[2 * i + 1]) << 8;
        const int tile = entryTile(quint16(entry)) - tileBase;
        const int pal = ((entry >> 9) & 0xF) - paletteBase;
        if (tile < 0 || (tile + 1) * recordBytes > tiles.size())
            continue;
        Tile indexes = mirrored(decoded(tiles.mid(tile * recordBytes, recordBytes), mode), entry & 0x4000,
                                entry & 0x8000);
        if (rotate)
            indexes = unturned(indexes);
        const int cell = shownCell(i, tilesAcross, tilesDown, rotate);
        const int cx = cell % tilesAcross, cy = cell / tilesAcross;
        for (int py = 0; py < 8; ++py)
            for (int px = 0; px < 8; ++px)
                pixels[(8 * cy + py) * 8 * tilesAcross + 8 * cx + px] = { pal, indexes[size_t(8 * py + px)] };
    }
    return pixels;
}

// The 12-bit word of every pixel of a picture's whole tiles as the files describe it: the index
// decodedPixels finds, in the palette its cell names. -1 for an index that names slot 0 of a
// picture with transparency (transparent), -2 for a place the files lack.
inline QList<int> decodedWords(const QByteArray &tiles, const QByteArray &palette, const QByteArray &map, TileMode mode,
                               bool rotate, int tilesAcross, int tilesDown, int tileBase, int paletteBase,
                               bool transparency)
{
    QList<int> words;
    for (const Pixel &pixel : decodedPixels(tiles, map, mode, rotate, tilesAcross, tilesDown, tileBase, paletteBase)) {
        const int at = 2 * (pixel.palette * paletteSize(mode) + pixel.index);
        if (pixel.index < 0 || pixel.palette < 0 || at + 1 >= palette.size())
            words << -2;
        else
            words << (transparency && pixel.index == 0 ? -1 : uchar(palette[at]) | uchar(palette[at + 1]) << 8);
    }
    return words;
}

// The colour a palette word 0x0RGB shows on the display: each 4-bit channel c as c * 17, from 0
// to 255. Bits above the 12 are not a colour's.
inline QRgb shownColor(quint16 word)
{
    return qRgb(((word >> 8) & 0xF) * 17, ((word >> 4) & 0xF) * 17, (word & 0xF) * 17);
}

// The squared distance, over red, green and blue, from a colour to the one a palette word shows.
inline int shownDistance(QRgb c, quint16 word)
{
    const QRgb shown = shownColor(word);
    const int r = qRed(c) - qRed(shown), g = qGreen(c) - qGreen(shown), b = qBlue(c) - qBlue(shown);
    return r * r + g * g + b * b;
}

// A colour as the 12-bit palette keeps it and the view shows it: each channel's top nibble times 17.
inline QRgb widened(QRgb c)
{
    return shownColor(paletteWord(c));
}

// What a conversion with a map asks for.
struct MapRequest
{
    bool unique = false;
    bool flips = false;
    int tileBase = 0;
    int paletteBase = 0;
    QList<QByteArray> given; // records that come first in the tile data, kept as they are
};

struct TilesAndMaps
{
    QByteArray tiles;
    QList<QByteArray> maps; // one a picture
    int distinct = 0, mirrored = 0;
};

// Tile data and maps of indexed pictures converted together: the given tiles first, then cells
// picture after picture, each in reading order; distinct tiles kept in one list that starts with
// the given ones and searched from its start, as they are, then left-right, top-bottom and both.
// Without unique, a cell's number is its place in the tile data. The map of a turned picture is
// the picture turned as a whole. distinct counts the tiles added after the given ones.
inline TilesAndMaps tilesAndMaps(const QList<QImage> &images, TileMode mode, bool rotate, const MapRequest &request)
{
    TilesAndMaps out;
    QList<QByteArray> list = request.given;
    for (const QImage &image : images) {
        const int across = image.width() / 8, down = image.height() / 8;
        QList<quint16> entries; // of the cells in reading order
        for (int ty = 0; ty < down; ++ty) {
            for (int tx = 0; tx < across; ++tx) {
                const Tile tile = rotate ? turned(tileAt(image, tx, ty)) : tileAt(image, tx, ty);
                int number = -1;
                bool mirrorX = false, mirrorY = false;
                if (request.unique || request.flips) {
                    const int tries = request.flips ? 4 : 1;
                    for (int t = 0; t < tries && number < 0; ++t) {
                        mirrorX = t == 1 || t == 3;
                        mirrorY = t >= 2;
                        number = int(list.indexOf(record(mirrored(tile, mirrorX, mirrorY), mode)));
                    }
                    if (number >= 0 && (mirrorX || mirrorY))
                        ++out.mirrored;
                }
                if (number < 0) {
                    mirrorX = mirrorY = false;
                    number = int(list.size());
                    list << record(tile, mode);
                }
                const int n = request.tileBase + number;
                entries << quint16((n & 0x1FF) | request.paletteBase << 9 | (n >> 9) << 13 | mirrorX << 14
                                   | mirrorY << 15);
            }
        }
        QList<quint16> map;
        for (int i = 0; i < across * down; ++i)
            map << entries[shownCell(i, across, down, rotate)];
        out.maps << wordBytes(map);
    }
    for (const QByteArray &r : list)
        out.tiles += r;
    out.distinct = int(list.size() - request.given.size());
    return out;
}

struct TilesAndMap
{
    QByteArray tiles, map;
    int distinct = 0, mirrored = 0;
};

// Tile data and map of an indexed picture: tilesAndMaps of the picture alone.
inline TilesAndMap tilesAndMap(const QImage &image, TileMode mode, bool rotate, const MapRequest &request)
{
    const TilesAndMaps all = tilesAndMaps({ image }, mode, rotate, request);
    return { all.tiles, all.maps.front(), all.distinct, all.mirrored };
}

// What a conversion in blocks asks for: the shape, the order of cells inside a block, the map's
// options, and tiles given first.
struct BlockRequest : MapRequest
{
    int width = 1;
    int height = 1;
    bool columns = false;
};

// What converting in blocks gives, and how many blocks were added and reused.
struct BlockTilesAndMaps
{
    QByteArray tiles;
    QList<QByteArray> maps; // of each picture, its entries in take order: block after block
    int added = 0;          // blocks that added their tiles
    int reused = 0;         // blocks that reused an earlier one
    int mirrored = 0;       // of those, the ones that show it mirrored
};

// Tile data and maps of indexed pictures converted together, taken one after another in blocks of
// each one's map grid (the picture turned as a whole with rotate), the blocks in reading order,
// each block's cells row by row or column by column. A block is a list of records; earlier blocks
// (the given tiles cut into whole blocks, then every block that added its tiles) are kept in a
// list and searched from its start for the block as it is, then mirrored as a whole left-right,
// top-bottom and both.
inline BlockTilesAndMaps blockTilesAndMaps(const QList<QImage> &images, TileMode mode, bool rotate,
                                           const BlockRequest &request)
{
    const int w = request.width, h = request.height, cells = w * h;
    const bool unique = request.unique || request.flips;
    // The cell at column x, row y of a block, as its position in the block's order.
    const auto position = [&](int x, int y) { return request.columns ? x * h + y : y * w + x; };

    BlockTilesAndMaps out;
    QList<QList<QByteArray>> stored; // earlier blocks, as lists of records
    QList<int> firstTile;            // the number of each one's first tile
    QList<QByteArray> data = request.given;
    for (qsizetype first = 0; unique && first + cells <= request.given.size(); first += cells) {
        stored << request.given.mid(first, cells);
        firstTile << int(first);
    }
    for (const QImage &image : images) {
        const int across = image.width() / 8, down = image.height() / 8;
        const int gridWidth = rotate ? down : across, gridHeight = rotate ? across : down;
        // The tile at column x, row y of the map's grid.
        const auto gridTile = [&](int x, int y) {
            return rotate ? turned(tileAt(image, y, down - 1 - x)) : tileAt(image, x, y);
        };
        QList<quint16> entries;
        for (int by = 0; by < gridHeight / h; ++by) {
            for (int bx = 0; bx < gridWidth / w; ++bx) {
                // The block as it is, and mirrored as a whole: each position holds the tile of the
                // mirrored position, mirrored.
                QList<QList<QByteArray>> variants(4, QList<QByteArray>(cells));
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        for (int v = 0; v < 4; ++v) {
                            const bool mx = v & 1, my = v & 2;
                            const Tile tile = gridTile(bx * w + (mx ? w - 1 - x : x), by * h + (my ? h - 1 - y : y));
                            variants[v][position(x, y)] = record(mirrored(tile, mx, my), mode);
                        }
                    }
                }
                int match = -1, variant = 0;
                const int tries = request.flips ? 4 : unique ? 1 : 0;
                for (int v = 0; v < tries && match < 0; ++v) {
                    match = int(stored.indexOf(variants[v]));
                    variant = v;
                }
                if (match < 0) {
                    variant = 0;
                    firstTile << int(data.size());
                    if (unique)
                        stored << variants[0];
                    match = int(firstTile.size()) - 1;
                    data += variants[0];
                    ++out.added;
                } else {
                    ++out.reused;
                    out.mirrored += variant != 0;
                }
                const bool mx = variant & 1, my = variant & 2;
                for (int i = 0; i < cells; ++i) {
                    const int x = request.columns ? i / h : i % w, y = request.columns ? i % h : i / w;
                    const int tile = request.tileBase + firstTile[match]
                            + position(mx ? w - 1 - x : x, my ? h - 1 - y : y);
                    entries << quint16((tile & 0x1FF) | request.paletteBase << 9 | (tile >> 9) << 13 | mx << 14
                                       | my << 15);
                }
            }
        }
        out.maps << wordBytes(entries);
    }
    for (const QByteArray &r : data)
        out.tiles += r;
    return out;
}

// The channel level nearest to c of the 16 levels k * step (17 for 8 bits a channel, 4369 for 16),
// found by trying them all.
inline int nearestLevel(int c, int step)
{
    int best = 0;
    for (int k = 1; k < 16; ++k)
        if (std::abs(c - k * step) < std::abs(c - best * step))
            best = k;
    return best;
}

// A colour's palette word with each channel rounded to its nearest level.
inline quint16 roundedWord(QRgb c)
{
    return quint16(nearestLevel(qRed(c), 17) << 8 | nearestLevel(qGreen(c), 17) << 4 | nearestLevel(qBlue(c), 17));
}

// A sprite as a sprite table lists it: its offset in pixels from its frame's top left, its size
// (an index into the sizes of the run) and its map entry.
struct SpriteEntry
{
    int x = 0, y = 0, size = 0;
    quint16 entry = 0;
};

// The frames of a sprite table: for each, its sprites; empty when the words do not make whole
// frames.
inline QList<QList<SpriteEntry>> spriteFrames(const QByteArray &table)
{
    QList<QList<SpriteEntry>> frames;
    const QList<quint16> word = words(table);
    for (qsizetype at = 0; at < word.size();) {
        const int count = word[at++];
        if (at + 4 * count > word.size())
            return {};
        QList<SpriteEntry> &frame = frames.emplaceBack();
        for (int s = 0; s < count; ++s, at += 4)
            frame << SpriteEntry{ qint16(word[at]), qint16(word[at + 1]), word[at + 2], word[at + 3] };
    }
    return frames;
}

// The pixels of a frame of width by height tiles as its sprites draw it, row by row, from the
// tiles of the tile data: each sprite's tiles one after another from the one its entry names (row
// by row in the sprite, column by column with columns), the sprite mirrored as a whole as its
// entry says. A place no sprite draws is left at palette -1; a pixel two sprites draw fails the
// test; pixels past the frame's right or bottom edge are left out. sizes: width and height of each
// size, in tiles.
inline QList<Pixel> spriteFramePixels(const QByteArray &tiles, const QList<SpriteEntry> &sprites, TileMode mode,
                                      const QList<QSize> &sizes, bool columns, int width, int height, int tileBase,
                                      int paletteBase)
{
    QList<Pixel> pixels(8 * width * 8 * height);
    const int bytes = tileBytes(mode);
    for (const SpriteEntry &sprite : sprites) {
        const QSize size = sizes[sprite.size];
        const bool mirrorX = sprite.entry & 0x4000, mirrorY = sprite.entry & 0x8000;
        for (int sy = 0; sy < size.height(); ++sy) {
            for (int sx = 0; sx < size.width(); ++sx) {
                // The tile drawn here is the one stored at the mirrored place, mirrored.
                const int mx = mirrorX ? size.width() - 1 - sx : sx, my = mirrorY ? size.height() - 1 - sy : sy;
                const int tile = entryTile(sprite.entry) - tileBase + (columns ? mx * size.height() + my : my * size.width() + mx);
                const Tile indexes = mirrored(decoded(tiles.mid(tile * bytes, bytes), mode), mirrorX, mirrorY);
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        const int px = sprite.x + 8 * sx + x, py = sprite.y + 8 * sy + y;
                        if (px >= 8 * width || py >= 8 * height)
                            continue;
                        Pixel &pixel = pixels[py * 8 * width + px];
                        if (pixel.palette >= 0)
                            qFatal("two sprites draw pixel %d,%d", px, py);
                        pixel = { ((sprite.entry >> 9) & 0xF) - paletteBase, indexes[size_t(8 * y + x)] };
                    }
                }
            }
        }
    }
    return pixels;
}

} // namespace Reference

#endif
