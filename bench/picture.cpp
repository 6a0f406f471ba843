// Writes deterministic PNGs for bench/run.
//   kestrine_picture WIDTH HEIGHT COLORS OUTPUT.png [POOL [PALETTES]]
//     without POOL: a busy indexed picture with COLORS table, almost every tile distinct;
//     with POOL: an indexed picture of POOL random tiles placed at random, half of them mirrored;
//     with PALETTES too: an RGBA picture of the same kind, each tile drawn from one of PALETTES
//     random palettes of COLORS table, about one pixel in ten transparent.
//   kestrine_picture --frames WIDTH HEIGHT COLORS OUTPUT.png POOL FRAMEWIDTH FRAMEHEIGHT
//     an indexed picture of frames of FRAMEWIDTH x FRAMEHEIGHT cells, each one of POOL random
//     frames placed as a whole, half of them mirrored as a whole: a sheet of sprites.
//   kestrine_picture --characters WIDTH HEIGHT COLORS OUTPUT.png POOL FRAMEWIDTH FRAMEHEIGHT
//     the same with characters for frames: each pool frame's cells empty (index 0, transparent)
//     but those of a blob of its own size and place, whose pixels are random and now and then 0.
//   kestrine_picture --characters WIDTH HEIGHT COLORS OUTPUT.png POOL FRAMEWIDTH FRAMEHEIGHT PALETTES
//     the same as an RGBA picture: index 0 transparent, the rest of a cell a colour of one of
//     PALETTES random palettes of COLORS - 1 colours, a frame's top, middle and bottom thirds
//     each in a palette of their own (a head, a body, legs), so that a cut needs several sprites.
//   kestrine_picture --set COUNT WIDTH HEIGHT COLORS POOL PALETTES FOLDER
//     the screens of a level, FOLDER/1.png to COUNT.png: every cell a tile of one pool of POOL
//     random tiles, placed at random, some mirrored. PALETTES 0: indexed, one table of COLORS
//     table. Otherwise RGBA: the same screens, each pool tile coloured by one of PALETTES
//     palettes of COLORS - 1 table, its index 0 transparent.
#include <QImage>
#include <QList>
#include <QSet>

#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <vector>

namespace {

// xorshift64: the same picture on every machine.
struct Random
{
    quint64 state;
    quint64 next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    int below(int n) { return int(next() % quint64(n)); }
};

QList<QRgb> colorTable(int colors)
{
    QList<QRgb> table;
    for (int i = 0; i < colors; ++i)
        table << qRgb(i * 255 / (colors - 1), (i * 7 % colors) * 255 / (colors - 1), 255 - i * 255 / (colors - 1));
    return table;
}

// Stripes and blobs with noise on top: busy enough that decoding is real work.
QImage busy(int width, int height, int colors, Random &random)
{
    QImage image(width, height, QImage::Format_Indexed8);
    if (image.isNull())
        return image;
    image.setColorTable(colorTable(colors));
    for (int y = 0; y < height; ++y) {
        uchar *line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const quint64 state = random.next();
            const int shape = ((x >> 3) * (y >> 4) + (x >> 5) + (y >> 2)) >> 2;
            const int noise = (state & 0x7) == 0 ? int((state >> 8) % quint64(colors)) : 0;
            line[x] = uchar((shape + noise) % colors);
        }
    }
    return image;
}

using Pool = QList<std::array<uchar, 64>>;

// Fills every whole cell of a picture with a tile of the pool placed at random, about half of
// them mirrored one way or both; pixel(t, index) is the pixel a pool tile's index stands for, as
// the picture's format holds it (an index, or an ARGB colour).
void place(QImage &image, const Pool &pool, Random &random, const std::function<uint(int t, int index)> &pixel)
{
    const bool indexed = image.format() == QImage::Format_Indexed8;
    for (int ty = 0; ty < image.height() / 8; ++ty) {
        for (int tx = 0; tx < image.width() / 8; ++tx) {
            const int t = random.below(int(pool.size()));
            const int flip = random.below(2) ? 0 : random.below(4);
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const int sx = flip & 1 ? 7 - x : x, sy = flip & 2 ? 7 - y : y;
                    const uint value = pixel(t, pool[t][size_t(8 * sy + sx)]);
                    if (indexed)
                        image.scanLine(8 * ty + y)[8 * tx + x] = uchar(value);
                    else
                        reinterpret_cast<QRgb *>(image.scanLine(8 * ty + y))[8 * tx + x] = value;
                }
            }
        }
    }
}

// Tiles from a pool placed at random, half of them mirrored one way or both. With palettes, each
// pool tile has a palette of its own and the picture is true colour with alpha.
QImage pooled(int width, int height, int colors, int poolSize, int palettes, Random &random)
{
    Pool pool(poolSize);
    QList<int> paletteOf(poolSize);
    for (int t = 0; t < poolSize; ++t) {
        for (uchar &p : pool[t])
            p = uchar(random.below(colors));
        paletteOf[t] = palettes ? random.below(palettes) : 0;
    }
    QList<QRgb> table;
    for (int i = 0; i < std::max(palettes, 1) * colors; ++i)
        table << (palettes ? qRgb(random.below(256), random.below(256), random.below(256)) : colorTable(colors)[i]);
    QImage image(width, height, palettes ? QImage::Format_ARGB32 : QImage::Format_Indexed8);
    if (image.isNull())
        return image;
    if (!palettes)
        image.setColorTable(table);
    image.fill(0);
    // Index 0 of every pool tile's palette stands for a transparent pixel.
    place(image, pool, random, [&](int t, int p) {
        return !palettes ? uint(p) : p % 10 == 0 ? 0u : table[paletteOf[t] * colors + p];
    });
    return image;
}

// The screens of kestrine_picture --set. The pool and the placement come from one generator and
// the palettes from another, so that the indexed and the RGBA screens show the same tiles.
bool writeScreens(int count, int width, int height, int colors, int poolSize, int palettes, const QString &folder)
{
    Random random{ 0x243F6A8885A308D3ull ^ (quint64(width) << 32) ^ quint64(height) ^ quint64(colors) << 8
                   ^ quint64(poolSize) << 16 };
    Random paint{ 0x13198A2E03707344ull ^ quint64(palettes) };
    Pool pool(poolSize);
    for (auto &tile : pool)
        for (uchar &p : tile)
            p = uchar(random.below(colors));
    // Colours whose 12-bit words all differ, so that no two palettes share one.
    QList<QRgb> table;
    QSet<int> words;
    while (table.size() < palettes * (colors - 1)) {
        const int word = paint.below(4096);
        if (words.contains(word))
            continue;
        words.insert(word);
        table << qRgb((word >> 8) * 17, (word >> 4 & 0xF) * 17, (word & 0xF) * 17);
    }
    QList<int> paletteOf(poolSize);
    for (int &palette : paletteOf)
        palette = palettes ? paint.below(palettes) : 0;
    for (int i = 1; i <= count; ++i) {
        QImage screen(width, height, palettes ? QImage::Format_ARGB32 : QImage::Format_Indexed8);
        if (!palettes)
            screen.setColorTable(colorTable(colors));
        screen.fill(0);
        place(screen, pool, random, [&](int t, int p) {
            return !palettes ? uint(p) : p == 0 ? 0u : table[paletteOf[t] * (colors - 1) + p - 1];
        });
        const QString name = folder + "/" + QString::number(i) + ".png";
        if (!screen.save(name, "PNG")) {
            std::cerr << "cannot write " << name.toStdString() << std::endl;
            return false;
        }
    }
    return true;
}

} // namespace

// A sheet of frames of frameWidth x frameHeight cells from a pool of random frames, each placed as
// it is or mirrored as a whole: its cells in mirrored places, each tile mirrored.
QImage frames(int width, int height, int colors, int poolSize, int frameWidth, int frameHeight, Random &random,
              bool characters = false, int palettes = 0)
{
    const int cells = frameWidth * frameHeight;
    std::vector<Pool> pool(static_cast<size_t>(poolSize), Pool(cells));
    for (Pool &frame : pool) {
        // A character: the cells of an ellipse somewhere in the frame, the rest empty. Drawn for
        // characters alone, so that the other sheets stay the pictures they always were.
        double rx = 1, ry = 1, ox = 0.5, oy = 0.5;
        if (characters) {
            rx = 0.25 + random.below(100) / 400.0;
            ry = 0.3 + random.below(100) / 300.0;
            ox = 0.5 + (random.below(100) - 50) / 400.0;
            oy = 0.5 + (random.below(100) - 50) / 400.0;
        }
        for (int c = 0; c < cells; ++c) {
            const double dx = ((c % frameWidth) + 0.5) / frameWidth - ox, dy = ((c / frameWidth) + 0.5) / frameHeight - oy;
            const bool inside = !characters || dx * dx / (rx * rx) + dy * dy / (ry * ry) <= 1;
            for (uchar &p : frame[size_t(c)])
                p = !inside ? 0 : characters && random.below(8) == 0 ? 0 : uchar(characters ? 1 + random.below(colors - 1) : random.below(colors));
        }
    }
    // With palettes, each pool frame's thirds take three palettes in turn, and colours are 12-bit
    // words, so that the tool's palettes hold them exactly.
    std::vector<QList<QRgb>> tables;
    for (int p = 0; p < palettes; ++p) {
        QList<QRgb> table{ qRgba(0, 0, 0, 0) };
        for (int i = 1; i < colors; ++i)
            table << qRgb(17 * random.below(16), 17 * random.below(16), 17 * random.below(16));
        tables.push_back(table);
    }
    QImage image(width, height, palettes ? QImage::Format_ARGB32 : QImage::Format_Indexed8);
    if (image.isNull())
        return image;
    if (!palettes) {
        image.setColorTable(colorTable(colors));
        image.fill(0);
    } else {
        image.fill(Qt::transparent);
    }
    for (int fy = 0; fy + frameHeight <= height / 8; fy += frameHeight) {
        for (int fx = 0; fx + frameWidth <= width / 8; fx += frameWidth) {
            const int chosen = random.below(poolSize);
            const Pool &frame = pool[size_t(chosen)];
            const int flip = random.below(2) ? 0 : random.below(4);
            for (int cy = 0; cy < frameHeight; ++cy) {
                for (int cx = 0; cx < frameWidth; ++cx) {
                    const int sx = flip & 1 ? frameWidth - 1 - cx : cx, sy = flip & 2 ? frameHeight - 1 - cy : cy;
                    const auto &tile = frame[size_t(sy * frameWidth + sx)];
                    for (int y = 0; y < 8; ++y) {
                        for (int x = 0; x < 8; ++x) {
                            const uchar index = tile[size_t(8 * (flip & 2 ? 7 - y : y) + (flip & 1 ? 7 - x : x))];
                            if (!palettes) {
                                image.scanLine(8 * (fy + cy) + y)[8 * (fx + cx) + x] = index;
                            } else {
                                const QList<QRgb> &table = tables[size_t((3 * chosen + 3 * sy / frameHeight) % palettes)];
                                reinterpret_cast<QRgb *>(image.scanLine(8 * (fy + cy) + y))[8 * (fx + cx) + x] =
                                        table[index];
                            }
                        }
                    }
                }
            }
        }
    }
    return image;
}

int main(int argc, char **argv)
{
    const bool characters = argc > 1 && std::strcmp(argv[1], "--characters") == 0;
    if ((argc == 9 && std::strcmp(argv[1], "--frames") == 0) || (characters && (argc == 9 || argc == 10))) {
        const int width = std::atoi(argv[2]), height = std::atoi(argv[3]), colors = std::atoi(argv[4]);
        const int poolSize = std::atoi(argv[6]), frameWidth = std::atoi(argv[7]), frameHeight = std::atoi(argv[8]);
        const int palettes = argc == 10 ? std::atoi(argv[9]) : 0;
        if (width < 8 || height < 8 || colors < 2 || colors > 16 || poolSize < 1 || frameWidth < 1 || frameHeight < 1
            || palettes < 0 || palettes > 16) {
            std::cerr << "need at least 8x8, 2 to 16 colours, a pool of a frame or more, frames of a cell or more "
                         "and up to 16 palettes"
                      << std::endl;
            return 1;
        }
        Random random{ 0xA4093822299F31D0ull ^ (quint64(width) << 32) ^ quint64(height) ^ quint64(poolSize) << 16 };
        const QImage image = frames(width, height, colors, poolSize, frameWidth, frameHeight, random, characters, palettes);
        if (image.isNull() || !image.save(QString::fromLocal8Bit(argv[5]), "PNG")) {
            std::cerr << "cannot make " << argv[5] << std::endl;
            return 1;
        }
        return 0;
    }
    if (argc == 9 && std::strcmp(argv[1], "--set") == 0) {
        const int count = std::atoi(argv[2]), width = std::atoi(argv[3]), height = std::atoi(argv[4]);
        const int colors = std::atoi(argv[5]), poolSize = std::atoi(argv[6]), palettes = std::atoi(argv[7]);
        if (count < 1 || width < 8 || height < 8 || colors < 2 || colors > 16 || poolSize < 1 || palettes < 0
            || palettes > 16) {
            std::cerr << "need a picture or more, at least 8x8, 2 to 16 table, a pool of a tile or more and up to "
                         "16 palettes"
                      << std::endl;
            return 1;
        }
        return writeScreens(count, width, height, colors, poolSize, palettes, QString::fromLocal8Bit(argv[8])) ? 0 : 1;
    }
    if (argc < 5 || argc > 7) {
        std::cerr << "usage: kestrine_picture WIDTH HEIGHT COLORS OUTPUT.png [POOL [PALETTES]]" << std::endl;
        std::cerr << "       kestrine_picture {--frames|--characters} WIDTH HEIGHT COLORS OUTPUT.png POOL FRAMEWIDTH "
                     "FRAMEHEIGHT"
                  << std::endl;
        std::cerr << "       kestrine_picture --characters WIDTH HEIGHT COLORS OUTPUT.png POOL FRAMEWIDTH FRAMEHEIGHT "
                     "PALETTES"
                  << std::endl;
        std::cerr << "       kestrine_picture --set COUNT WIDTH HEIGHT COLORS POOL PALETTES FOLDER" << std::endl;
        return 1;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), colors = std::atoi(argv[3]);
    const int poolSize = argc > 5 ? std::atoi(argv[5]) : 0, palettes = argc > 6 ? std::atoi(argv[6]) : 0;
    if (width < 8 || height < 8 || colors < 2 || colors > 16 || (argc > 5 && poolSize < 1) || palettes < 0) {
        std::cerr << "need at least 8x8, 2 to 16 table and a pool of at least one tile" << std::endl;
        return 1;
    }
    Random random{ 0x9E3779B97F4A7C15ull ^ (quint64(width) << 32) ^ quint64(height) ^ quint64(colors)
                   ^ quint64(poolSize) << 16 ^ quint64(palettes) << 24 };
    const QImage image = poolSize ? pooled(width, height, colors, poolSize, palettes, random)
                                  : busy(width, height, colors, random);
    if (image.isNull()) {
        std::cerr << "out of memory" << std::endl;
        return 1;
    }
    if (!image.save(QString::fromLocal8Bit(argv[4]), "PNG")) {
        std::cerr << "cannot write " << argv[4] << std::endl;
        return 1;
    }
    return 0;
}
