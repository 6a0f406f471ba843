// Sprite sheets cut into sprites (--sprites, --sprite-table): worked examples whose tables are
// written out by hand, sheets drawn back from their tables by the tests' own reference and by the
// view, and the command lines refused.
#include "expect.h"
#include "pictures.h"
#include "reference.h"

#include <QImage>
#include <QRandomGenerator>

namespace {

// An indexed sheet of 16 colours (index 0 transparent, as an artist's sheet keeps it) of frames
// laid out in the map's grid (turned back into the picture when turned), frameAcross by frameDown
// tiles each: every tile of a frame empty (index 0) with a chance of one in two, else random
// indexes, a frame now and then empty or a copy of an earlier frame, as it is or mirrored.
QImage spriteSheet(QRandomGenerator &random, int framesAcross, int framesDown, int frameAcross, int frameDown,
                   bool turned)
{
    const int frameWidth = 8 * frameAcross, frameHeight = 8 * frameDown;
    const int gridWidth = framesAcross * frameWidth, gridHeight = framesDown * frameHeight;
    QList<uchar> grid(qsizetype(gridWidth) * gridHeight, 0);
    QList<QList<uchar>> frames;
    for (int f = 0; f < framesAcross * framesDown; ++f) {
        QList<uchar> frame(frameWidth * frameHeight, 0);
        const int kind = random.bounded(8);
        if (kind >= 2 && !frames.isEmpty() && kind < 4) {
            const QList<uchar> &earlier = frames[random.bounded(int(frames.size()))];
            const bool mirrorX = kind == 3 || random.bounded(2), mirrorY = kind == 3 && random.bounded(2);
            for (int y = 0; y < frameHeight; ++y)
                for (int x = 0; x < frameWidth; ++x)
                    frame[y * frameWidth + x] = earlier[(mirrorY ? frameHeight - 1 - y : y) * frameWidth
                                                        + (mirrorX ? frameWidth - 1 - x : x)];
        } else if (kind != 1) {
            for (int ty = 0; ty < frameDown; ++ty)
                for (int tx = 0; tx < frameAcross; ++tx)
                    if (random.bounded(2))
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x)
                                frame[(8 * ty + y) * frameWidth + 8 * tx + x] = uchar(random.bounded(16));
        }
        frames << frame;
        const int fx = f % framesAcross, fy = f / framesAcross;
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < frameWidth; ++x)
                grid[(fy * frameHeight + y) * gridWidth + fx * frameWidth + x] = frame[y * frameWidth + x];
    }
    // Turned clockwise, picture pixel (a, b) lands on grid pixel (gridWidth - 1 - b, a).
    const int width = turned ? gridHeight : gridWidth, height = turned ? gridWidth : gridHeight;
    QImage image = indexedImage(width, height, 16, [](int, int) { return 0; });
    QList<QRgb> table = image.colorTable();
    table[0] = qRgba(0, 0, 0, 0);
    image.setColorTable(table);
    for (int b = 0; b < height; ++b)
        for (int a = 0; a < width; ++a)
            image.scanLine(b)[a] = turned ? grid[a * gridWidth + gridWidth - 1 - b] : grid[b * gridWidth + a];
    return image;
}

// The sizes of a SIZES word, as the reference draws them.
QList<QSize> sizesOf(const QString &word)
{
    QList<QSize> sizes;
    for (const QString &size : word.split(','))
        sizes << QSize(size.section('x', 0, 0).toInt(), size.section('x', 1, 1).toInt());
    return sizes;
}

// The words of a table, as a test writes them out.
QByteArray words(const QList<int> &values)
{
    QList<quint16> list;
    for (int value : values)
        list << quint16(value);
    return Reference::wordBytes(list);
}

// A map entry with the palette 0.
int entry(int tile, bool mirrorX = false, bool mirrorY = false)
{
    return (tile & 0x1FF) | ((tile >> 9) & 1) << 13 | int(mirrorX) << 14 | int(mirrorY) << 15;
}

} // namespace

class TestSprites : public ToolTest
{
    Q_OBJECT

private slots:
    void workedExamples_data();
    void workedExamples();
    void drawnBack_data();
    void drawnBack();
    void spritesNameTheirPalettes();
    void fittedWithinTheTable();
    void emptyIsTransparent_data();
    void emptyIsTransparent();
    void refused_data();
    void refused();
};

void TestSprites::workedExamples_data()
{
    // Each frame's tiles, rows split by '/': '#' a tile, '.' empty; after '<' or '^' the first frame
    // mirrored left to right or top to bottom, its tiles where the rows say.
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QString>("sizes");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<int>("tiles");
    QTest::addColumn<QByteArray>("lines"); // what the cut did, as the run says it

    // Fewest sprites first: one 2x2 and the corner alone, not a 2x2 and two 1x1.
    QTest::newRow("an L") << QStringList{ "#./#./##" } << "1x1,2x2" << QStringList()
                          << words({ 2, 0, 0, 0, entry(0), 0, 8, 1, entry(1) }) << 5
                          << QByteArray("Sprites (1 Frame, 2 Sprites of 5 Tiles, 1 Tile skipped as empty) ...\n");
    // Two covers of three tall sprites and six tiles: the first whose sprites come first in
    // reading order.
    QTest::newRow("tall sprites") << QStringList{ "#./.#/#." } << "1x2" << QStringList()
                                  << words({ 3, 0, 0, 0, entry(0), 8, 0, 0, entry(2), 0, 16, 0, entry(4) }) << 6
                                  << QByteArray("Sprites (1 Frame, 3 Sprites of 6 Tiles, 1 Tile skipped as empty) "
                                                "...\n");
    QTest::newRow("an empty frame keeps its place")
            << QStringList{ "##/##", "../..", "#./.." } << "1x1,2x2" << QStringList()
            << words({ 1, 0, 0, 1, entry(0), 0, 1, 0, 0, 0, entry(4) }) << 5
            << QByteArray("Sprites (3 Frames, 2 Sprites of 5 Tiles, 7 Tiles skipped as empty) ...\n");
    QTest::newRow("a frame mirrored, with --flips")
            << QStringList{ "##/#.", "<##/.#" } << "2x2" << QStringList{ "--flips" }
            << words({ 1, 0, 0, 0, entry(0), 1, 0, 0, 0, entry(0, true) }) << 4
            << QByteArray("Sprites (2 Frames, 2 Sprites of 8 Tiles, 0 Tiles skipped as empty) ...\n"
                          "Unique Sprites (1 of 2, 1 found mirrored) ...\n");
    QTest::newRow("a frame mirrored, without --unique")
            << QStringList{ "##/#.", "<##/.#" } << "2x2" << QStringList()
            << words({ 1, 0, 0, 0, entry(0), 1, 0, 0, 0, entry(4) }) << 8
            << QByteArray("Sprites (2 Frames, 2 Sprites of 8 Tiles, 0 Tiles skipped as empty) ...\n");
    QTest::newRow("a frame mirrored top to bottom, with --flips")
            << QStringList{ "##/#.", "^#./##" } << "2x2" << QStringList{ "--flips" }
            << words({ 1, 0, 0, 0, entry(0), 1, 0, 0, 0, entry(0, false, true) }) << 4
            << QByteArray("Sprites (2 Frames, 2 Sprites of 8 Tiles, 0 Tiles skipped as empty) ...\n"
                          "Unique Sprites (1 of 2, 1 found mirrored) ...\n");
    QTest::newRow("an equal frame reuses its sprites")
            << QStringList{ "#./.#", "#./.#" } << "1x1" << QStringList()
            << words({ 2, 0, 0, 0, entry(0), 8, 8, 0, entry(1), 2, 0, 0, 0, entry(0), 8, 8, 0, entry(1) }) << 2
            << QByteArray("Sprites (2 Frames, 4 Sprites of 4 Tiles, 4 Tiles skipped as empty) ...\n");
}

// Frames of 2x3 (or 2x2) tiles drawn as the examples say, each tile of its own pixels: the table
// written out by hand, and the tile data each sprite's tiles in turn, empty ones included.
void TestSprites::workedExamples()
{
    QFETCH(QStringList, frames);
    QFETCH(QString, sizes);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, table);
    QFETCH(int, tiles);
    QFETCH(QByteArray, lines);

    const int down = int(frames.front().count('/')) + 1;
    // A tile's pixels: index 1 to 15 by where it stands, so that no two tiles are alike, nor
    // any tile a mirror image of another but where a frame is made a mirror image on purpose.
    QImage sheet = indexedImage(16 * int(frames.size()), 8 * down, 16, [&](int x, int y) {
        const int frame = x / 16, tx = x / 8 % 2, ty = y / 8;
        const QString &spec = frames[frame];
        const bool leftRight = spec.startsWith('<'), topBottom = spec.startsWith('^');
        const QString row = spec.mid(leftRight || topBottom).section('/', ty, ty);
        if (row[tx] != '#')
            return 0;
        const int px = leftRight ? 7 - x % 8 : x % 8, py = topBottom ? 7 - y % 8 : y % 8;
        const int standX = leftRight ? 1 - tx : tx, standY = topBottom ? down - 1 - ty : ty;
        return 1 + (px + 3 * py + 5 * standX + 7 * standY) % 15;
    });
    QList<QRgb> colors = sheet.colorTable();
    colors[0] = qRgba(0, 0, 0, 0);
    sheet.setColorTable(colors);
    QVERIFY(sheet.save(path("sheet.png")));
    const Result result = runTool(dir(), QStringList{ "-l", "--block", "2x" + QString::number(down), "--sprites", sizes,
                                                      "--sprite-table", "s.tab" }
                                                 + options + QStringList{ "sheet.png", "s.bin", "s.pal" });
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QCOMPARE(readFile(path("s.tab")).toHex(' '), table.toHex(' '));
    QCOMPARE(readFile(path("s.bin")).size(), tiles * 32);
    const QByteArray image = "Convert Image (" + QByteArray::number(2 * frames.size()) + "x"
            + QByteArray::number(down) + " Tiles without rotation) ...\n";
    QCOMPARE(result.out, "Convert Colors (16 of 16)...\n" + image + lines + "Done ...\n");
}

void TestSprites::drawnBack_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("sizes");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<quint32>("seed");

    quint32 seed = 1;
    for (const char *mode : { "-l", "-pr", "-4" }) {
        QTest::addRow("%s, 1x1,2x2,4x4, --flips", mode)
                << mode << "1x1,2x2,4x4" << QStringList{ "--flips" } << QSize(4, 4) << seed++;
        QTest::addRow("%s, 1x2, 2x3 frames", mode) << mode << "1x2" << QStringList() << QSize(2, 3) << seed++;
        QTest::addRow("%s, six sizes, 8x8 frames, --unique --columns", mode)
                << mode << "1x1,2x1,1x2,2x2,4x4,8x8" << QStringList{ "--unique", "--columns" } << QSize(8, 8) << seed++;
        QTest::addRow("%s, 2x2 alone, 3x2 frames, bases", mode)
                << mode << "2x2" << QStringList{ "--flips", "--tile-base", "100", "--palette-base", "3" } << QSize(3, 2)
                << seed++;
    }
    QTest::newRow("-p, 12x10 frames, cut in windows") << "-p" << "1x1,2x2,4x4" << QStringList() << QSize(12, 10) << seed++;
}

// Random sheets, turned or not: every frame drawn back from the table by the reference is the
// frame, pixel for pixel, its empty tiles aside; no sprite reaches left of or above its frame, no
// two overlap, and no frame has more sprites than non-empty tiles. The view draws the same.
void TestSprites::drawnBack()
{
    QFETCH(QString, mode);
    QFETCH(QString, sizes);
    QFETCH(QStringList, options);
    QFETCH(QSize, frame);
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    const bool rotate = mode.endsWith('r');
    const int framesAcross = 3, framesDown = 2;
    const QImage sheet = spriteSheet(random, framesAcross, framesDown, frame.width(), frame.height(), rotate);
    QVERIFY(sheet.save(path("sheet.png")));
    const QString block = QString("%1x%2").arg(frame.width()).arg(frame.height());
    const QStringList args{ mode, "--block", block, "--sprites", sizes, "--sprite-table", "s.tab", "--map", "s.map" };
    const Result result = runTool(dir(), args + options + QStringList{ "sheet.png", "s.bin", "s.pal" });
    QCOMPARE(result.err, mode.startsWith("-4") ? fourColorWarning("sheet.png", sheet) : QByteArray());
    QCOMPARE(result.status, 0);

    const TileMode tileMode = Reference::modeOf(mode);
    const int tileBase = options.contains("--tile-base") ? 100 : 0, paletteBase = options.contains("--palette-base") ? 3 : 0;
    const QByteArray tiles = readFile(path("s.bin"));
    const QList<QList<Reference::SpriteEntry>> frames = Reference::spriteFrames(readFile(path("s.tab")));
    QCOMPARE(frames.size(), framesAcross * framesDown);
    const int gridWidth = 8 * framesAcross * frame.width(), kept = tileMode == FourColor ? 3 : 15;
    for (int f = 0; f < frames.size(); ++f) {
        const QList<Reference::Pixel> pixels =
                Reference::spriteFramePixels(tiles, frames[f], tileMode, sizesOf(sizes), options.contains("--columns"),
                                             frame.width(), frame.height(), tileBase, paletteBase);
        int nonEmpty = 0;
        for (int ty = 0; ty < frame.height(); ++ty) {
            for (int tx = 0; tx < frame.width(); ++tx) {
                bool empty = true;
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x) {
                        // The frame's pixel in the map's grid, and where the picture holds it.
                        const int gx = (f % framesAcross) * 8 * frame.width() + 8 * tx + x;
                        const int gy = (f / framesAcross) * 8 * frame.height() + 8 * ty + y;
                        const int index = rotate ? sheet.pixelIndex(gy, gridWidth - 1 - gx) : sheet.pixelIndex(gx, gy);
                        empty &= index == 0;
                        const Reference::Pixel pixel = pixels[(8 * ty + y) * 8 * frame.width() + 8 * tx + x];
                        const QString where = QString("frame %1, pixel %2,%3").arg(f).arg(8 * tx + x).arg(8 * ty + y);
                        QVERIFY2(pixel.palette >= 0 || index == 0, qPrintable(where + " drawn by no sprite"));
                        QVERIFY2(pixel.palette < 0 || (pixel.palette == 0 && pixel.index == (index & kept)),
                                 qPrintable(where));
                    }
                }
                nonEmpty += !empty;
            }
        }
        QVERIFY2(frames[f].size() <= nonEmpty, qPrintable(QString("frame %1: more sprites than tiles").arg(f)));
        for (const Reference::SpriteEntry &sprite : frames[f])
            QVERIFY(sprite.x >= 0 && sprite.y >= 0 && sprite.x % 8 == 0 && sprite.y % 8 == 0);
    }

    QStringList view{ mode, "--sprites", sizes, "--sprite-table", "s.tab", "--block", block, "-w",
                      QString::number(framesAcross) };
    if (options.contains("--columns"))
        view << "--columns";
    if (tileBase)
        view << "--tile-base" << "100" << "--palette-base" << "3";
    const Result drawn = runProgram(viewer, dir(), view + QStringList{ "s.bin", "s.pal", "v.png" });
    QVERIFY2(drawn.status == 0, drawn.err);
    // The map of the sheet names, for every cell a sprite holds, the tile of the sprite that shows
    // it, mirrored as the sprite is; the view draws the sheet from it.
    QStringList map{ mode, "--map", "s.map", "-w", QString::number(gridWidth / 8), "--block", block };
    if (options.contains("--columns"))
        map << "--columns";
    if (tileBase)
        map << "--tile-base" << "100" << "--palette-base" << "3";
    const Result mapped = runProgram(viewer, dir(), map + QStringList{ "s.bin", "s.pal", "m.png" });
    QVERIFY2(mapped.status == 0, mapped.err);
    for (const char *name : { "v.png", "m.png" }) {
        const QImage picture(path(name));
        QCOMPARE(picture.size(), QSize(sheet.width() / 8 * 8, sheet.height() / 8 * 8));
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (sheet.pixelIndex(x, y) != 0)
                    QVERIFY2(picture.pixelIndex(x, y) % 16 == (sheet.pixelIndex(x, y) & kept),
                             qPrintable(QString("%1 pixel %2,%3").arg(name).arg(x).arg(y)));
    }
}

// A sheet of true colour whose frames need two palettes: each sprite's entry names the palette
// its tiles take, so every opaque pixel drawn back from the table is its own colour.
void TestSprites::spritesNameTheirPalettes()
{
    // Frame 0 in reds, frame 1 in greens, 12 of each: together more than a palette holds. The
    // frames' right halves are transparent.
    const QImage sheet = trueColorImage(32, 16, [](int x, int y) {
        const int level = 10 + 20 * ((x + 2 * y) % 12);
        if (x % 16 >= 8)
            return qRgba(0, 0, 0, 0);
        return x < 16 ? qRgb(level, 0, 0) : qRgb(0, level, 0);
    });
    QVERIFY(sheet.save(path("sheet.png")));
    const Result result = runTool(dir(), { "-p", "--palettes", "2", "--block", "2x2", "--sprites", "1x1,1x2",
                                           "--sprite-table", "s.tab", "--palette-base", "5", "sheet.png", "s.bin",
                                           "s.pal" });
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    const QByteArray palette = readFile(path("s.pal")), tiles = readFile(path("s.bin"));
    const QList<quint16> stored = Reference::words(palette);
    const QList<QList<Reference::SpriteEntry>> frames = Reference::spriteFrames(readFile(path("s.tab")));
    QCOMPARE(frames.size(), 2);
    for (int f = 0; f < 2; ++f) {
        const QList<Reference::Pixel> pixels =
                Reference::spriteFramePixels(tiles, frames[f], Planar, { QSize(1, 1), QSize(1, 2) }, false, 2, 2, 0, 5);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QRgb source = sheet.pixel(16 * f + x, y);
                const Reference::Pixel pixel = pixels[y * 16 + x];
                if (qAlpha(source) < 128)
                    continue;
                const int at = 2 * (16 * pixel.palette + pixel.index);
                QVERIFY2(pixel.palette >= 0 && at + 1 < palette.size(), qPrintable(QString("frame %1").arg(f)));
                QCOMPARE(int(stored[at / 2]), int(Reference::paletteWord(source)));
            }
        }
    }
}

// Colours fitted for a sprite table keep to the palette numbers its entries can name: from palette
// base 14, two palettes however many --palettes allows.
void TestSprites::fittedWithinTheTable()
{
    const QImage sheet = trueColorImage(32, 16, [](int x, int y) { return qRgb(8 * x, 16 * y, 4 * (x + y)); });
    QVERIFY(sheet.save(path("sheet.png")));
    const Result result = runTool(dir(), { "-p", "--palettes", "4", "--fit", "--palette-base", "14", "--block", "2x2",
                                           "--sprites", "1x1,2x2", "--sprite-table", "s.tab", "sheet.png", "s.bin",
                                           "s.pal" });
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QVERIFY(readFile(path("s.pal")).size() <= 2 * 32);
    for (const QList<Reference::SpriteEntry> &frame : Reference::spriteFrames(readFile(path("s.tab"))))
        for (const Reference::SpriteEntry &sprite : frame)
            QVERIFY((sprite.entry >> 9 & 0xF) >= 14);
}

void TestSprites::emptyIsTransparent_data()
{
    QTest::addColumn<bool>("transparent"); // the black tile's pixels clear, or opaque black
    QTest::addColumn<int>("sprites");

    QTest::newRow("a tile of slot 0 that is black") << false << 2;
    QTest::newRow("a tile of slot 0 that is transparent") << true << 1;
}

// A tile is empty when its pixels are transparent, not when they take slot 0: in a picture without
// transparency slot 0 of a given palette is a colour like any other, and its tiles need sprites.
void TestSprites::emptyIsTransparent()
{
    QFETCH(bool, transparent);
    QFETCH(int, sprites);

    const QImage sheet = trueColorImage(16, 8, [&](int x, int y) {
        return x < 8 ? (transparent ? qRgba(0, 0, 0, 0) : qRgb(0, 0, 0)) : qRgb(17 * (1 + (x + y) % 7), 0, 0);
    });
    QVERIFY(sheet.save(path("sheet.png")));
    QByteArray hex = "000000\n";
    for (int i = 1; i < 8; ++i)
        hex += QByteArray::number(17 * i, 16).rightJustified(2, '0') + "0000\n";
    writeFile(path("p.hex"), hex);
    const Result result = runTool(dir(), { "-p", "--palette-in", "p.hex", "--block", "2x1", "--sprites", "1x1",
                                           "--sprite-table", "s.tab", "sheet.png", "s.bin", "s.pal" });
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    const QList<QList<Reference::SpriteEntry>> frames = Reference::spriteFrames(readFile(path("s.tab")));
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.front().size(), sprites);
}

void TestSprites::refused_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");

    const QStringList names{ "sheet.png", "s.bin", "s.pal" };
    QTest::newRow("a size of 9") << "kestrine" << QStringList{ "-l", "--block", "2x2", "--sprites", "1x9" } + names
                                 << 255 << QByteArray();
    QTest::newRow("a size twice") << "kestrine"
                                  << QStringList{ "-l", "--block", "2x2", "--sprites", "2x2,2x2" } + names << 255
                                  << QByteArray();
    QTest::newRow("no size") << "kestrine" << QStringList{ "-l", "--block", "2x2", "--sprites", "" } + names << 255
                             << QByteArray();
    QTest::newRow("without --block")
            << "kestrine" << QStringList{ "-l", "--sprites", "1x1" } + names << 255
            << QByteArray("kestrine: --sprites cuts each frame into sprites, and --block WxH says what a frame is: it "
                          "needs --block\n");
    QTest::newRow("a table without sprites")
            << "kestrine" << QStringList{ "-l", "--block", "2x2", "--sprite-table", "s.tab" } + names << 255
            << QByteArray("kestrine: --sprite-table needs --sprites: without them there is no sprite to list\n");
    QTest::newRow("frames that are not whole blocks")
            << "kestrine" << QStringList{ "-l", "--block", "3x2", "--sprites", "1x1" } + names << 253
            << QByteArray("Kestrine: 'sheet.png' is 4x2 cells, not whole blocks of 3x2!\n");
    QTest::newRow("two palettes side by side, no 1x1")
            << "kestrine"
            << QStringList{ "-l", "--palettes", "2", "--block", "2x2", "--sprites", "2x2", "--sprite-table", "s.tab",
                            "colors.png", "s.bin", "s.pal" }
            << 253
            << QByteArray("Kestrine: 'colors.png' frame 0 has no cover of sprites 2x2 that keeps each sprite in one "
                          "palette, up to its tile (0, 0)!\n");
    QTest::newRow("the view: sizes without a table")
            << "kestrine-view" << QStringList{ "-l", "--sprites", "1x1", "t.bin", "p.pal", "v.png" } << 255
            << QByteArray("kestrine-view: --sprites and --sprite-table go together: the table names its sprites' "
                          "sizes by their place in SIZES\n");
    QTest::newRow("the view: an outline without sprites")
            << "kestrine-view" << QStringList{ "-l", "--outline", "t.bin", "p.pal", "v.png" } << 255
            << QByteArray("kestrine-view: --outline draws the rectangles of sprites: it needs --sprites\n");
    QTest::newRow("the view: a table's size beyond SIZES")
            << "kestrine-view"
            << QStringList{ "-l", "--sprites", "1x1", "--sprite-table", "big.tab", "t.bin", "p.pal", "v.png" } << 253
            << QByteArray("kestrine-view: spriteTable 'big.tab' names size 1 in frame 0, sprite 0, beyond the 1 sizes "
                          "of --sprites!\n");
    // Untrusted tables: every word checked against the files before anything is drawn.
    const auto table = [](const char *name, const char *why) {
        return "kestrine-view: spriteTable '" + QByteArray(name) + "' " + why + "!\n";
    };
    const QStringList view{ "-l", "--sprites", "1x1,2x2", "--sprite-table" };
    QTest::newRow("the view: a sprite left of its frame")
            << "kestrine-view" << view + QStringList{ "left.tab", "t.bin", "p.pal", "v.png" } << 253
            << table("left.tab", "places frame 0, sprite 0 at (-8, 0), outside its frame");
    QTest::newRow("the view: a sprite whose tiles pass the data")
            << "kestrine-view" << view + QStringList{ "tiles.tab", "t.bin", "p.pal", "v.png" } << 253
            << table("tiles.tab", "names tile 0 in frame 0, sprite 0, whose 4 tiles reach beyond the 1 tiles of the "
                                  "tile data from tile base 0");
    QTest::newRow("the view: a palette past the file")
            << "kestrine-view" << view + QStringList{ "palette.tab", "t.bin", "p.pal", "v.png" } << 253
            << table("palette.tab", "names palette 3 in frame 0, sprite 0, beyond the 1 of the palette file from "
                                    "palette base 0");
    QTest::newRow("the view: an odd byte")
            << "kestrine-view" << view + QStringList{ "odd.tab", "t.bin", "p.pal", "v.png" } << 253
            << table("odd.tab", "has 3 bytes, not whole 16-bit words");
    QTest::newRow("the view: a table cut short")
            << "kestrine-view"
            << QStringList{ "-l", "--sprites", "1x1", "--sprite-table", "cut.tab", "t.bin", "p.pal", "v.png" } << 253
            << QByteArray("kestrine-view: spriteTable 'cut.tab' ends within frame 0: its 2 sprites need 16 bytes, and "
                          "8 are left!\n");
}

// Size lists, frames and tables that do not go together are refused, every file as it was.
void TestSprites::refused()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, err);

    QVERIFY(indexedImage(32, 16, 16, [](int x, int y) { return (x + y) % 16; }).save(path("sheet.png")));
    // Two tiles side by side in two colours of their own, more than one palette holds together.
    QVERIFY(trueColorImage(16, 16, [](int x, int y) {
                const int level = 10 + 20 * ((x + y) % 12);
                return x < 8 ? qRgb(level, 0, 0) : qRgb(0, level, 0);
            }).save(path("colors.png")));
    writeFile(path("t.bin"), QByteArray(32, 1));
    writeFile(path("p.pal"), Reference::wordBytes({ 0x000, 0xFFF }, 16));
    writeFile(path("big.tab"), words({ 1, 0, 0, 1, 0 }));
    writeFile(path("cut.tab"), words({ 2, 0, 0, 0, 0 }));
    writeFile(path("left.tab"), words({ 1, 0xFFF8, 0, 0, 0 }));
    writeFile(path("tiles.tab"), words({ 1, 0, 0, 1, 0 }));
    writeFile(path("palette.tab"), words({ 1, 0, 0, 0, 3 << 9 }));
    writeFile(path("odd.tab"), QByteArray("\x01\x00\x00", 3));
    // A size list's own reason follows the line's start.
    Refusal refusal = err.isEmpty() ? Refusal(status,
                                              "kestrine: --sprites takes sizes WxH from 1x1 to 8x8, comma separated, "
                                              "not '" + args[4].toUtf8() + "': ",
                                              Refusal::OneLine)
                                    : Refusal(status, err);
    if (status == 255)
        refusal.printing(usageOf(program == "kestrine" ? tool : viewer));
    expectRefusal(program == "kestrine" ? tool : viewer, dir(), args, refusal);
}

QTEST_GUILESS_MAIN(TestSprites)
#include "tst_sprites.moc"
