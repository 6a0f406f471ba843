#ifndef PICTURES_H
#define PICTURES_H

// Pictures built in code: indexed pictures from an index function or at random, and files built
// byte by byte for the shapes that no writer produces on purpose (cut files, lying headers, pixel
// indexes beyond the colour table).

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRandomGenerator>
#include <QRgb>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <functional>
#include <numeric>

// The rows of a randomised test: a column "seed" holding 1 to count, one row each, named after
// it; the test builds its pictures from a generator of that seed, the same on every machine.
inline void addSeedRows(quint32 count)
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= count; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

using IndexAt = std::function<int(int x, int y)>;

inline QList<QRgb> colorTable(int colors)
{
    QList<QRgb> table;
    for (int i = 0; i < colors; ++i)
        table << qRgb(i * 16, 255 - i * 16, (i * 5 % 16) * 16);
    return table;
}

// An 8-bit indexed picture whose raw pixel bytes come from index(x, y), values beyond the table
// included, with colourTable(colors).
inline QImage indexedImage(int width, int height, int colors, const IndexAt &index)
{
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable(colorTable(colors));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar(index(x, y));
    return image;
}

// An 8-bit indexed picture with `colors` random opaque colours in its table and random pixel
// indexes below `indexes`, which may reach beyond the table.
inline QImage randomIndexedImage(QRandomGenerator &random, int width, int height, int colors, int indexes)
{
    QImage image(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < colors; ++i)
        table << (0xFF000000 | random.bounded(0x1000000));
    image.setColorTable(table);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.scanLine(y)[x] = uchar(random.bounded(indexes));
    return image;
}

// Tiles of random indexes below `indexes`, 64 a tile, row by row.
using TilePool = QList<std::array<uchar, 64>>;

inline TilePool tilePool(QRandomGenerator &random, int poolSize, int indexes)
{
    TilePool pool(poolSize);
    for (auto &tile : pool)
        for (uchar &p : tile)
            p = uchar(random.bounded(indexes));
    return pool;
}

// Fills every whole cell of an indexed picture with a tile of the pool, each placed as it is or
// mirrored left-right, top-bottom or both, at random; the strip past the last whole cell is left.
inline void paintFromPool(QRandomGenerator &random, QImage &image, const TilePool &pool)
{
    for (int ty = 0; ty < image.height() / 8; ++ty) {
        for (int tx = 0; tx < image.width() / 8; ++tx) {
            const auto &tile = pool[random.bounded(int(pool.size()))];
            const bool mirrorX = random.bounded(2), mirrorY = random.bounded(2);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    image.scanLine(8 * ty
                                   + y)[8 * tx + x] = tile[size_t(8 * (mirrorY ? 7 - y : y) + (mirrorX ? 7 - x : x))];
        }
    }
}

// A picture whose cells are tiles from a pool of poolSize random tiles (indexes below `indexes`),
// placed as paintFromPool places them; a strip of up to 7 pixels right and below that no whole
// tile reaches. The colour table has `colors` random entries.
inline QImage pooledImage(QRandomGenerator &random, int tilesAcross, int tilesDown, int colors, int indexes,
                          int poolSize)
{
    const TilePool pool = tilePool(random, poolSize, indexes);
    const int width = 8 * tilesAcross + random.bounded(8);
    const int height = 8 * tilesDown + random.bounded(8);
    QImage image = randomIndexedImage(random, width, height, colors, indexes);
    paintFromPool(random, image, pool);
    return image;
}

// The screens of one level: a picture of each size in cells (with a strip as pooledImage's), all
// with one colour table of `colors` random entries and their cells from one pool of poolSize
// tiles, so that a tile recurs across screens, as it is or mirrored.
inline QList<QImage> pooledScreens(QRandomGenerator &random, const QList<QSize> &cells, int colors, int indexes,
                                   int poolSize)
{
    const TilePool pool = tilePool(random, poolSize, indexes);
    QList<QImage> screens;
    for (const QSize &size : cells) {
        QImage screen = randomIndexedImage(random, 8 * size.width() + random.bounded(8),
                                           8 * size.height() + random.bounded(8), colors, indexes);
        if (!screens.isEmpty())
            screen.setColorTable(screens.front().colorTable());
        paintFromPool(random, screen, pool);
        screens << screen;
    }
    return screens;
}

// An indexed picture whose map grid (the picture turned a quarter turn clockwise as a whole when
// turned is set, as the map of a turned run lays it out) is framesAcross by framesDown frames of
// frameAcross by frameDown cells, each a frame from a pool of poolSize random frames (indexes
// below `indexes`) placed as it is or mirrored as a whole left-right, top-bottom or both, at
// random; a strip of up to 7 pixels right and below that no whole tile reaches. The colour table
// has `colors` random entries.
inline QImage framedImage(QRandomGenerator &random, int framesAcross, int framesDown, int frameAcross, int frameDown,
                          int colors, int indexes, int poolSize, bool turned)
{
    const int frameWidth = 8 * frameAcross, frameHeight = 8 * frameDown;
    QList<QList<uchar>> pool(poolSize);
    for (auto &frame : pool)
        for (int i = 0; i < frameWidth * frameHeight; ++i)
            frame << uchar(random.bounded(indexes));
    const int gridWidth = framesAcross * frameWidth, gridHeight = framesDown * frameHeight;
    QList<uchar> grid(qsizetype(gridWidth) * gridHeight);
    for (int fy = 0; fy < framesDown; ++fy) {
        for (int fx = 0; fx < framesAcross; ++fx) {
            const auto &frame = pool[random.bounded(poolSize)];
            const bool mirrorX = random.bounded(2), mirrorY = random.bounded(2);
            for (int y = 0; y < frameHeight; ++y)
                for (int x = 0; x < frameWidth; ++x)
                    grid[(fy * frameHeight + y) * gridWidth + fx * frameWidth + x] =
                            frame[(mirrorY ? frameHeight - 1 - y : y) * frameWidth
                                  + (mirrorX ? frameWidth - 1 - x : x)];
        }
    }
    // Turned clockwise, picture pixel (a, b) lands on grid pixel (gridWidth - 1 - b, a).
    const int width = turned ? gridHeight : gridWidth, height = turned ? gridWidth : gridHeight;
    QImage image = randomIndexedImage(random, width + random.bounded(8), height + random.bounded(8), colors, indexes);
    for (int b = 0; b < height; ++b)
        for (int a = 0; a < width; ++a)
            image.scanLine(b)[a] = turned ? grid[a * gridWidth + gridWidth - 1 - b] : grid[b * gridWidth + a];
    return image;
}

using ColorAt = std::function<QRgb(int x, int y)>;

// A true-colour picture with alpha whose pixels come from color(x, y).
inline QImage trueColorImage(int width, int height, const ColorAt &color)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, color(x, y));
    return image;
}

// `palettes` random palettes of `colors` colours each, one after another: 12-bit colours, none
// shared, their low bits at random (only the top four of each channel count).
inline QList<QRgb> drawnPalettes(QRandomGenerator &random, int palettes, int colors)
{
    QList<QRgb> all;
    QList<int> words = QList<int>(4096);
    std::iota(words.begin(), words.end(), 0);
    std::shuffle(words.begin(), words.end(), random);
    for (int i = 0; i < palettes * colors; ++i) {
        const int w = words[i];
        all << qRgb((w >> 8) * 16 + random.bounded(16), ((w >> 4) & 0xF) * 16 + random.bounded(16),
                    (w & 0xF) * 16 + random.bounded(16));
    }
    return all;
}

// A true-colour picture drawn from palettes of colors colours each (drawnPalettes'): every tile
// uses a random part of one palette, and with transparency some pixels are transparent. The
// picture fits in those palettes, of colors (+1) slots.
inline QImage drawnImage(QRandomGenerator &random, const QList<QRgb> &palettes, int colors, int tilesAcross,
                         int tilesDown, bool transparency)
{
    QImage image(8 * tilesAcross + random.bounded(8), 8 * tilesDown + random.bounded(8), QImage::Format_ARGB32);
    image.fill(qRgba(0, 0, 0, 0));
    for (int ty = 0; ty < tilesDown; ++ty) {
        for (int tx = 0; tx < tilesAcross; ++tx) {
            const int palette = random.bounded(int(palettes.size()) / colors);
            const int used = random.bounded(1, colors + 1);
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const bool clear = transparency && random.bounded(8) == 0;
                    image.setPixel(8 * tx + x, 8 * ty + y,
                                   clear ? qRgba(random.bounded(256), 0, 0, random.bounded(128))
                                         : palettes[palette * colors + random.bounded(used)]);
                }
            }
        }
    }
    return image;
}

// A true-colour picture drawn from `palettes` random palettes of `colors` colours each, as
// drawnImage draws it.
inline QImage paletteDrawnImage(QRandomGenerator &random, int tilesAcross, int tilesDown, int palettes, int colors,
                                bool transparency)
{
    return drawnImage(random, drawnPalettes(random, palettes, colors), colors, tilesAcross, tilesDown, transparency);
}

inline void putLe32(QByteArray &bytes, int at, quint32 value)
{
    qToLittleEndian(value, bytes.data() + at);
}
inline void putLe16(QByteArray &bytes, int at, quint16 value)
{
    qToLittleEndian(value, bytes.data() + at);
}

enum BmpCompression { Uncompressed = 0, Rle8 = 1, Rle4 = 2 };

// Offset of the pixel data in every BMP made here: file header, 40-byte info header, colour table.
inline int bmpPixelOffset(int colors)
{
    return 14 + 40 + 4 * colors;
}

// A BMP with a 40-byte info header, bottom row first. The run-length streams use runs of one
// pixel (two in RLE4), end every row with an end-of-line mark and replace the last by the
// end-of-bitmap mark, as common writers do.
inline QByteArray bmp(int width, int height, int bits, int colors, const IndexAt &index,
                      BmpCompression compression = Uncompressed)
{
    QByteArray data;
    for (int y = height - 1; y >= 0; --y) {
        if (compression == Rle8) {
            for (int x = 0; x < width; ++x)
                data += char(1), data += char(index(x, y));
            data += QByteArray("\0\0", 2);
        } else if (compression == Rle4) {
            for (int x = 0; x < width; x += 2) {
                const int second = x + 1 < width ? index(x + 1, y) : 0;
                data += char(x + 1 < width ? 2 : 1), data += char(index(x, y) << 4 | second);
            }
            data += QByteArray("\0\0", 2);
        } else {
            QByteArray row((width * bits + 31) / 32 * 4, 0);
            for (int x = 0; x < width; ++x) {
                const int bit = x * bits;
                row[bit / 8] = char(row[bit / 8] | index(x, y) << (8 - bits - bit % 8));
            }
            data += row;
        }
    }
    if (compression != Uncompressed)
        data[data.size() - 1] = 1;

    QByteArray file(bmpPixelOffset(colors), 0);
    file[0] = 'B';
    file[1] = 'M';
    putLe32(file, 2, quint32(file.size() + data.size()));
    putLe32(file, 10, quint32(bmpPixelOffset(colors)));
    putLe32(file, 14, 40);
    putLe32(file, 18, quint32(width));
    putLe32(file, 22, quint32(height));
    putLe16(file, 26, 1);
    putLe16(file, 28, quint16(bits));
    putLe32(file, 30, quint32(compression));
    putLe32(file, 34, quint32(data.size()));
    putLe32(file, 46, quint32(colors)); // the colour-count field
    const QList<QRgb> table = colorTable(colors);
    for (int i = 0; i < colors; ++i)
        putLe32(file, 54 + 4 * i, table[i] & 0xFFFFFF);
    return file + data;
}

// The CRC-32 of bytes, as PNG and zip check their data.
inline quint32 crc32(const QByteArray &bytes)
{
    static const auto crcTable = [] {
        std::array<quint32, 256> table{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return table;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes)
        crc = crcTable[(crc ^ uchar(c)) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

inline QByteArray pngChunk(const char *kind, const QByteArray &data)
{
    const QByteArray body = kind + data;
    QByteArray out(4, 0);
    qToBigEndian(quint32(data.size()), out.data());
    out += body;
    out += QByteArray(4, 0);
    qToBigEndian(crc32(body), out.data() + out.size() - 4);
    return out;
}

// A palette PNG of 4-bit pixels with a colour table of `colors` entries; the pixels may name
// entries the table lacks. claimedWidth/claimedHeight, when set, go into the header instead of
// the real size.
inline QByteArray png4(int width, int height, int colors, const IndexAt &index, int claimedWidth = 0,
                       int claimedHeight = 0)
{
    QByteArray raw;
    for (int y = 0; y < height; ++y) {
        raw += char(0); // no filter
        for (int x = 0; x < width; x += 2)
            raw += char(index(x, y) << 4 | (x + 1 < width ? index(x + 1, y) : 0));
    }
    QByteArray header(13, 0);
    qToBigEndian(quint32(claimedWidth ? claimedWidth : width), header.data());
    qToBigEndian(quint32(claimedHeight ? claimedHeight : height), header.data() + 4);
    header[8] = 4; // bit depth
    header[9] = 3; // palette
    QByteArray palette;
    for (QRgb c : colorTable(colors))
        palette += char(qRed(c)), palette += char(qGreen(c)), palette += char(qBlue(c));
    return "\x89PNG\r\n\x1a\n" + pngChunk("IHDR", header) + pngChunk("PLTE", palette)
            + pngChunk("IDAT", qCompress(raw).mid(4)) + pngChunk("IEND", {});
}

// The file that Qt's writer for format ("PNG", "BMP", "JPEG", "XPM") makes of image.
inline QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A GIF of version "87a" or "89a" with a 4-colour table, which Qt has no writer for. Its code
// stream starts afresh after every two pixels, so that every code is 3 bits wide.
inline QByteArray gif(const char *version, int width, int height, const IndexAt &index)
{
    QByteArray file = QByteArray("GIF") + version;
    QByteArray screen(7, 0);
    putLe16(screen, 0, quint16(width));
    putLe16(screen, 2, quint16(height));
    screen[4] = char(0x81); // a global table of 4 entries
    file += screen;
    for (QRgb c : colorTable(4))
        file += char(qRed(c)), file += char(qGreen(c)), file += char(qBlue(c));
    QByteArray descriptor(10, 0);
    descriptor[0] = ',';
    putLe16(descriptor, 5, quint16(width));
    putLe16(descriptor, 7, quint16(height));
    file += descriptor;

    constexpr int clear = 4, end = 5;
    QByteArray codes;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](int code) {
        bits |= quint32(code) << count;
        for (count += 3; count >= 8; count -= 8, bits >>= 8)
            codes += char(bits & 0xFF);
    };
    for (int i = 0; i < width * height; ++i) {
        if (i % 2 == 0)
            put(clear);
        put(index(i % width, i / width) % 4);
    }
    put(end);
    if (count > 0)
        codes += char(bits & 0xFF);
    file += char(2); // the smallest code size
    for (int at = 0; at < codes.size(); at += 255)
        file += char(qMin<qsizetype>(255, codes.size() - at)) + codes.mid(at, 255);
    return file + QByteArray("\0;", 2);
}

#endif
