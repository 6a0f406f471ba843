// Tiles taken in blocks of the map's grid (--block, --columns): worked examples, the plain run
// against 1x1 blocks, random frames against the reference, and both tools end to end.
#include "expect.h"
#include "inmemory.h"
#include "pictures.h"
#include "reference.h"

#include <QRandomGenerator>
#include <QTest>

Q_DECLARE_METATYPE(TileMode)

namespace {

// Each layout's name in a row's name, and its letter on a command line.
const char *const modeNames[] = { "linear", "planar", "four-colour" };
const char *const modeLetters[] = { "-l", "-p", "-4" };

// Bytes written as hex digits, blanks between them allowed.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The tile a word of a worked example stands for: "5" holds index 5 in its top-left pixel and 0
// elsewhere, so that no two tiles and no mirror images are alike; "5h", "5v" and "5b" are it
// mirrored left-right, top-bottom and both; "5:1" is it with every index 8 higher, the same
// indexes in the second half of a 16-colour table.
Reference::Tile markedTile(const QString &word)
{
    const QStringList parts = word.split(':');
    QString value = parts[0];
    bool mirrorX = false, mirrorY = false;
    if (value.endsWith('h') || value.endsWith('v') || value.endsWith('b')) {
        mirrorX = !value.endsWith('v');
        mirrorY = !value.endsWith('h');
        value.chop(1);
    }
    Reference::Tile tile{};
    tile[0] = value.toInt();
    tile = Reference::mirrored(tile, mirrorX, mirrorY);
    if (parts.size() > 1)
        for (int &p : tile)
            p += 8;
    return tile;
}

// A 16-colour picture of marked tiles: rows of cells split by '/', cells by blanks.
QImage picture(const char *cells)
{
    const QStringList rows = QString(cells).split('/');
    QList<QStringList> grid;
    for (const QString &row : rows)
        grid << row.split(' ', Qt::SkipEmptyParts);
    QImage image = indexedImage(8 * int(grid[0].size()), 8 * int(grid.size()), 16, [](int, int) { return 0; });
    for (int ty = 0; ty < grid.size(); ++ty) {
        for (int tx = 0; tx < grid[ty].size(); ++tx) {
            const Reference::Tile tile = markedTile(grid[ty][tx]);
            for (int i = 0; i < 64; ++i)
                image.setPixel(8 * tx + i % 8, 8 * ty + i / 8, uint(tile[size_t(i)]));
        }
    }
    return image;
}

// The records of marked tiles listed one after another, each turned with rotate.
QByteArray records(const char *tiles, TileMode mode, bool rotate = false)
{
    QByteArray out;
    for (const QString &word : QString(tiles).split(' ', Qt::SkipEmptyParts)) {
        const Reference::Tile tile = markedTile(word);
        out += Reference::record(rotate ? Reference::turned(tile) : tile, mode);
    }
    return out;
}

// Options that take the cells in blocks of width by height, reusing them as asked.
ConvertOptions inBlocks(int width, int height, bool columns = false, bool unique = false, bool flips = false)
{
    ConvertOptions options;
    options.blocks = BlockShape{ width, height, columns };
    options.unique = unique;
    options.flips = flips;
    return options;
}

// What the console shows after "Convert Image (...) ...": the line on reuse, if any.
QByteArray afterImageLine(const std::string &out)
{
    const size_t at = out.find(" rotation) ...\n");
    return at == std::string::npos ? QByteArray("<no image line>") : QByteArray::fromStdString(out.substr(at + 15));
}

// The picture's whole tiles in the colours the 12-bit palette gives them, against a view: empty,
// or the first pixel that differs.
QString viewDifference(const QImage &view, const QImage &source)
{
    const QSize whole(source.width() / 8 * 8, source.height() / 8 * 8);
    if (view.size() != whole)
        return QString("view of %1x%2, not %3x%4")
                .arg(view.width())
                .arg(view.height())
                .arg(whole.width())
                .arg(whole.height());
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            if (view.pixel(x, y) != Reference::widened(source.pixel(x, y)))
                return QString("pixel %1,%2 differs").arg(x).arg(y);
    return {};
}

} // namespace

class TestBlocks : public ToolTest
{
    Q_OBJECT

private slots:
    void workedExamples_data();
    void workedExamples();
    void oneByOne_data();
    void oneByOne();
    void matchesReference_data();
    void matchesReference();
    void viewRoundTrip_data();
    void viewRoundTrip();
    void blocksInASet_data();
    void blocksInASet();
    void refused_data();
    void refused();
    void badCommandLines_data();
    void badCommandLines();
};

void TestBlocks::workedExamples_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<TileMode>("mode");
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<ConvertOptions>("options");
    QTest::addColumn<QByteArray>("tiles");
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<QByteArray>("line"); // after "Convert Image", if any

    const QByteArray eight = hex("0000 0100 0200 0300 0400 0500 0600 0700");
    QTest::newRow("2x2, row by row") << picture("1 2 3 4 / 5 6 7 8") << Linear << false << inBlocks(2, 2)
                                     << records("1 2 5 6 3 4 7 8", Linear) << eight << QByteArray();
    QTest::newRow("2x2, column by column") << picture("1 2 3 4 / 5 6 7 8") << Planar << false << inBlocks(2, 2, true)
                                           << records("1 5 2 6 3 7 4 8", Planar) << eight << QByteArray();
    QTest::newRow("1x2 for tall sprites: each top tile, then the one under it")
            << picture("1 2 3 / 4 5 6") << Planar << false << inBlocks(1, 2) << records("1 4 2 5 3 6", Planar)
            << hex("0000 0100 0200 0300 0400 0500") << QByteArray();
    QTest::newRow("4 colour, 1x2") << picture("1 2 / 3 1h") << FourColor << false << inBlocks(1, 2)
                                   << records("1 3 2 1h", FourColor) << hex("0000 0100 0200 0300") << QByteArray();
    // The map's grid of a turned picture is the picture turned clockwise: rows 7 5 3 1 and 8 6 4 2.
    QTest::newRow("turned: blocks of the turned grid")
            << picture("1 2 / 3 4 / 5 6 / 7 8") << Linear << true << inBlocks(2, 2)
            << records("7 5 8 6 3 1 4 2", Linear, true) << eight << QByteArray();

    QTest::newRow("a frame repeated reuses its tiles")
            << picture("1 2 5 6 1 2 / 3 4 7 8 3 4") << Linear << false << inBlocks(2, 2, false, true)
            << records("1 2 3 4 5 6 7 8", Linear) << hex("0000 0100 0200 0300 0400 0500 0600 0700 0000 0100 0200 0300")
            << QByteArray("Unique Blocks (2 of 3 Blocks of 2x2 Tiles, 1 reused) ...\n");
    // Each cell of the mirrored block names the tile at the mirrored place, mirrored.
    const QByteArray oneMirrored = "Unique Blocks (1 of 2 Blocks of 2x2 Tiles, 1 reused, 1 of them mirrored) ...\n";
    QTest::newRow("mirrored left to right as a whole")
            << picture("1 2 2h 1h / 3 4 4h 3h") << Linear << false << inBlocks(2, 2, false, false, true)
            << records("1 2 3 4", Linear) << hex("0000 0100 0200 0300 0140 0040 0340 0240") << oneMirrored;
    QTest::newRow("mirrored left to right, column by column")
            << picture("1 2 2h 1h / 3 4 4h 3h") << Planar << false << inBlocks(2, 2, true, false, true)
            << records("1 3 2 4", Planar) << hex("0000 0100 0200 0300 0240 0340 0040 0140") << oneMirrored;
    QTest::newRow("mirrored top to bottom as a whole")
            << picture("1 2 3v 4v / 3 4 1v 2v") << Linear << false << inBlocks(2, 2, false, false, true)
            << records("1 2 3 4", Linear) << hex("0000 0100 0200 0300 0280 0380 0080 0180") << oneMirrored;
    QTest::newRow("mirrored both ways as a whole")
            << picture("1 2 4b 3b / 3 4 2b 1b") << FourColor << false << inBlocks(2, 2, false, false, true)
            << records("1 2 3 4", FourColor) << hex("0000 0100 0200 0300 03C0 02C0 01C0 00C0") << oneMirrored;
    // [1v 1h] is [1 1b] mirrored left to right and top to bottom alike: left to right is tried first.
    QTest::newRow("left to right is tried before top to bottom")
            << picture("1 1b 1v 1h") << Planar << false << inBlocks(2, 1, false, false, true) << records("1 1b", Planar)
            << hex("0000 0100 0140 0040")
            << QByteArray("Unique Blocks (1 of 2 Blocks of 2x1 Tiles, 1 reused, 1 of them mirrored) ...\n");
    QTest::newRow("without --flips a mirrored block adds its tiles")
            << picture("1 2 2h 1h") << Linear << false << inBlocks(2, 1, false, true) << records("1 2 2h 1h", Linear)
            << hex("0000 0100 0200 0300") << QByteArray("Unique Blocks (2 of 2 Blocks of 2x1 Tiles, 0 reused) ...\n");
    // Three of its tiles are tiles of the first block, but the block is no mirror of it as a whole.
    QTest::newRow("any other block adds all its tiles, consecutive")
            << picture("1 2 2h 1 / 3 4 3 4") << Linear << false << inBlocks(2, 2, false, false, true)
            << records("1 2 3 4 2h 1 3 4", Linear) << eight
            << QByteArray("Unique Blocks (2 of 2 Blocks of 2x2 Tiles, 0 reused, 0 of them mirrored) ...\n");

    ConvertOptions bases = inBlocks(2, 2, false, true);
    bases.tileBase = 100;
    bases.paletteBase = 3;
    QTest::newRow("tile base and palette base")
            << picture("1 2 1 2 / 3 4 3 4") << Planar << false << bases << records("1 2 3 4", Planar)
            << hex("6406 6506 6606 6706 6406 6506 6606 6706")
            << QByteArray("Unique Blocks (1 of 2 Blocks of 2x2 Tiles, 1 reused) ...\n");

    // The same indexes in the second half of the table: under the second palette, the same block.
    ConvertOptions swap = inBlocks(1, 2, false, true);
    const QList<QRgb> table = colorTable(16);
    for (int half = 0; half < 2; ++half) {
        std::vector<quint16> words;
        for (int i = 0; i < 8; ++i)
            words.push_back(Reference::paletteWord(table[8 * half + i]));
        swap.givenPalettes.push_back(words);
    }
    QTest::newRow("palette-swapped") << picture("1 1:1 / 2 2:1") << Linear << false << swap << records("1 2", Linear)
                                     << hex("0000 0100 0002 0102")
                                     << QByteArray("Unique Blocks (1 of 2 Blocks of 1x2 Tiles, 1 reused) ...\n");

    ConvertOptions given = inBlocks(2, 2, false, false, true);
    given.givenTiles = records("1 2 3 4 5", Planar);
    QTest::newRow("a block of given tiles is reused")
            << picture("1 2 2h 1h / 3 4 4h 3h") << Planar << false << given << records("1 2 3 4 5", Planar)
            << hex("0000 0100 0200 0300 0140 0040 0340 0240")
            << QByteArray("Unique Blocks (0 of 2 Blocks of 2x2 Tiles, 2 reused, 1 of them mirrored, after 5 given) "
                          "...\n");
}

// Tile data and maps written out by hand.
void TestBlocks::workedExamples()
{
    QFETCH(QImage, image);
    QFETCH(TileMode, mode);
    QFETCH(bool, rotate);
    QFETCH(ConvertOptions, options);
    QFETCH(QByteArray, tiles);
    QFETCH(QByteArray, map);
    QFETCH(QByteArray, line);

    Run run(image, mode, rotate, options, true);
    CaughtConsole console;
    QVERIFY2(run.all(), console.err.str().c_str());
    QCOMPARE(run.tiles.toHex(' '), tiles.toHex(' '));
    QCOMPARE(run.map.toHex(' '), map.toHex(' '));
    QCOMPARE(afterImageLine(console.out.str()), line);
    QCOMPARE(QString::fromStdString(console.err.str()), QString());
}

void TestBlocks::oneByOne_data()
{
    QTest::addColumn<TileMode>("mode");
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<bool>("palettes"); // a true-colour picture in palettes built from its colours
    QTest::addColumn<bool>("unique");
    QTest::addColumn<bool>("flips");
    QTest::addColumn<quint32>("seed");

    quint32 seed = 1;
    for (TileMode mode : { Linear, Planar, FourColor })
        for (bool rotate : { false, true })
            for (bool palettes : { false, true })
                for (const auto &[unique, flips] : { std::pair{ false, false }, { true, false }, { false, true } })
                    QTest::addRow("%s%s%s%s", modeNames[mode], rotate ? ", turned" : "",
                                  palettes ? ", palettes built" : "",
                                  flips            ? ", --flips"
                                          : unique ? ", --unique"
                                                   : "")
                            << mode << rotate << palettes << unique << flips << seed++;
}

// 1x1 blocks are the plain run byte for byte, console lines too; turned, the plain run keeps the
// picture's order in the tile data while blocks follow the map's (as the reference does), and
// the palettes and every pixel's colour are the same.
void TestBlocks::oneByOne()
{
    QFETCH(TileMode, mode);
    QFETCH(bool, rotate);
    QFETCH(bool, palettes);
    QFETCH(bool, unique);
    QFETCH(bool, flips);
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    const int across = random.bounded(1, 9), down = random.bounded(1, 9);
    const QImage image = palettes
            ? paletteDrawnImage(random, across, down, 3, mode == FourColor ? 3 : 15, seed % 2)
            : pooledImage(random, across, down, 16, mode == FourColor ? 4 : 16, random.bounded(1, 6));
    ConvertOptions options;
    options.unique = unique;
    options.flips = flips;
    options.palettes = palettes ? 3 : 0;
    options.tileBase = random.bounded(900);
    options.paletteBase = random.bounded(10);
    ConvertOptions blocks = options;
    blocks.blocks = BlockShape{ 1, 1, bool(seed % 2) };

    Run plain(image, mode, rotate, options, true), oneByOne(image, mode, rotate, blocks, true);
    CaughtConsole plainConsole;
    QVERIFY(plain.all());
    const std::string plainOut = plainConsole.out.str();
    CaughtConsole blockConsole;
    QVERIFY(oneByOne.all());
    QCOMPARE(oneByOne.palette.toHex(' '), plain.palette.toHex(' '));
    if (!rotate) {
        QCOMPARE(QString::fromStdString(blockConsole.out.str()), QString::fromStdString(plainOut));
        QCOMPARE(oneByOne.tiles.toHex(' '), plain.tiles.toHex(' '));
        QCOMPARE(oneByOne.map.toHex(' '), plain.map.toHex(' '));
        return;
    }
    const QList<int> plainWords = Reference::decodedWords(plain.tiles, plain.palette, plain.map, mode, rotate, across,
                                                          down, options.tileBase, options.paletteBase, false);
    QCOMPARE(Reference::decodedWords(oneByOne.tiles, oneByOne.palette, oneByOne.map, mode, rotate, across, down,
                                     options.tileBase, options.paletteBase, false),
             plainWords);
    if (!palettes) {
        Reference::BlockRequest request;
        request.unique = unique;
        request.flips = flips;
        request.tileBase = options.tileBase;
        request.paletteBase = options.paletteBase;
        const Reference::BlockTilesAndMaps expected = Reference::blockTilesAndMaps({ image }, mode, rotate, request);
        QCOMPARE(oneByOne.tiles.toHex(' '), expected.tiles.toHex(' '));
        QCOMPARE(oneByOne.map.toHex(' '), expected.maps[0].toHex(' '));
    }
}

void TestBlocks::matchesReference_data()
{
    addSeedRows(90);
}

// Frames from a small pool placed with random mirrors, in every layout, turned or not, row by row
// or column by column, with and without reuse, now and then after given tiles: the same bytes as
// the reference, and the same counts on the console.
void TestBlocks::matchesReference()
{
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    const TileMode mode = TileMode(seed % 3);
    const bool rotate = seed / 3 % 2;
    Reference::BlockRequest request;
    // Now and then a wide or tall shape, up to the largest.
    request.width = seed % 11 == 0 ? 32 : random.bounded(1, 5);
    request.height = seed % 13 == 0 ? 32 : random.bounded(1, 5);
    request.columns = seed / 6 % 2;
    request.unique = seed % 4 != 0;
    request.flips = seed % 4 >= 2;
    const int framesAcross = random.bounded(1, request.width == 32 ? 2 : 6);
    const int framesDown = random.bounded(1, request.height == 32 ? 2 : 6);
    const int colors = seed % 5 ? 16 : 4;
    const QImage image = framedImage(random, framesAcross, framesDown, request.width, request.height, colors,
                                     random.bounded(2, colors + 1), random.bounded(1, 5), rotate);
    const int cells = framesAcross * framesDown * request.width * request.height;
    if (seed % 5 == 1) {
        // Given tiles: whole blocks of the picture's own (one may come twice), then loose tiles.
        const int tileBytes = Reference::tileBytes(mode), blockCells = request.width * request.height;
        Reference::BlockRequest plain; // the same blocks, each taken as it is
        plain.width = request.width;
        plain.height = request.height;
        plain.columns = request.columns;
        const QByteArray own = Reference::blockTilesAndMaps({ image }, mode, rotate, plain).tiles;
        for (int b = random.bounded(1, 3); b > 0; --b) {
            const int block = random.bounded(cells / blockCells);
            for (int i = 0; i < blockCells; ++i)
                request.given << own.mid(tileBytes * (block * blockCells + i), tileBytes);
        }
        for (int i = random.bounded(3); i > 0; --i)
            request.given << own.mid(tileBytes * random.bounded(cells), tileBytes);
    }
    request.tileBase = random.bounded(1024 - cells - int(request.given.size()) + 1);
    request.paletteBase = random.bounded(16);

    ConvertOptions options = inBlocks(request.width, request.height, request.columns, request.unique, request.flips);
    options.tileBase = request.tileBase;
    options.paletteBase = request.paletteBase;
    for (const QByteArray &record : request.given)
        options.givenTiles += record;
    Run run(image, mode, rotate, options, true);
    CaughtConsole console;
    QVERIFY2(run.all(), console.err.str().c_str());
    const Reference::BlockTilesAndMaps expected = Reference::blockTilesAndMaps({ image }, mode, rotate, request);
    const QString context = QString("%1x%2 %3%4, blocks of %5x%6%7")
                                    .arg(image.width())
                                    .arg(image.height())
                                    .arg(modeNames[mode])
                                    .arg(rotate ? " turned" : "")
                                    .arg(request.width)
                                    .arg(request.height)
                                    .arg(request.columns ? " by columns" : "");
    QVERIFY2(run.tiles == expected.tiles, qPrintable(context + ": tile data differs"));
    QVERIFY2(run.map == expected.maps[0], qPrintable(context + ": map differs"));
    if (!request.unique && !request.flips)
        return;
    const int blocks = cells / (request.width * request.height);
    QByteArray counts;
    if (request.width * request.height == 1)
        counts = "Unique Tiles (" + QByteArray::number(expected.added) + " of " + QByteArray::number(blocks)
                + (request.flips ? ", " + QByteArray::number(expected.mirrored) + " found mirrored" : QByteArray());
    else
        counts = "Unique Blocks (" + QByteArray::number(expected.added) + " of " + QByteArray::number(blocks)
                + " Blocks of " + QByteArray::number(request.width) + "x" + QByteArray::number(request.height)
                + " Tiles, " + QByteArray::number(expected.reused) + " reused"
                + (request.flips ? ", " + QByteArray::number(expected.mirrored) + " of them mirrored" : QByteArray());
    if (!request.given.isEmpty())
        counts += ", after " + QByteArray::number(request.given.size()) + " given";
    QCOMPARE(afterImageLine(console.out.str()), counts + ") ...\n");
}

void TestBlocks::viewRoundTrip_data()
{
    QTest::addColumn<TileMode>("mode");
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<bool>("columns");
    QTest::addColumn<QStringList>("reuse");
    QTest::addColumn<quint32>("seed");

    quint32 seed = 500;
    for (TileMode mode : { Linear, Planar, FourColor })
        for (bool rotate : { false, true })
            for (bool columns : { false, true })
                for (const QStringList &reuse : { QStringList{}, QStringList{ "--flips" } })
                    QTest::addRow("%s%s%s%s", modeNames[mode], rotate ? ", turned" : "", columns ? ", --columns" : "",
                                  reuse.isEmpty() ? "" : ", --flips")
                            << mode << rotate << columns << reuse << seed++;
}

// Converted in blocks and viewed with the same options, -w the map's width, the view is the
// picture's whole tiles in their places. Without reuse, the tile data drawn without the map, -w
// the map's width too, is the picture as well: turned, its tiles follow the map's grid.
void TestBlocks::viewRoundTrip()
{
    QFETCH(TileMode, mode);
    QFETCH(bool, rotate);
    QFETCH(bool, columns);
    QFETCH(QStringList, reuse);
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    const int width = random.bounded(1, 4), height = random.bounded(1, 5);
    const int colors = mode == FourColor ? 4 : 16;
    const QImage source = framedImage(random, random.bounded(1, 4), random.bounded(1, 4), width, height, colors, colors,
                                      3, rotate);
    QVERIFY(source.save(path("sheet.png")));
    const int across = source.width() / 8, down = source.height() / 8;
    const QString letters = QString(modeLetters[mode]) + (rotate ? "r" : "");
    QStringList shape{ "--block", QString("%1x%2").arg(width).arg(height) };
    if (columns)
        shape << "--columns";

    Result result = runTool(dir(),
                            QStringList{ letters, "--map", "s.map" } + shape + reuse
                                    + QStringList{ "sheet.png", "s.bin", "s.pal" });
    QVERIFY2(result.status == 0, result.err);
    result = runProgram(viewer, dir(),
                        QStringList{ letters, "--map", "s.map", "-w", QString::number(rotate ? down : across) } + shape
                                + QStringList{ "s.bin", "s.pal", "view.png" });
    QVERIFY2(result.status == 0, result.err);
    const QString wrong = viewDifference(QImage(path("view.png")), source);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    if (!reuse.isEmpty())
        return;
    result = runProgram(viewer, dir(),
                        QStringList{ letters, "-w", QString::number(rotate ? down : across) } + shape
                                + QStringList{ "s.bin", "s.pal", "sheet-view.png" });
    QVERIFY2(result.status == 0, result.err);
    const QString sheetWrong = viewDifference(QImage(path("sheet-view.png")), source);
    QVERIFY2(sheetWrong.isEmpty(), qPrintable("without the map: " + sheetWrong));
}

void TestBlocks::blocksInASet_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<bool>("columns");
    QTest::addColumn<quint32>("seed");

    QTest::newRow("linear") << "-l" << false << 1u;
    QTest::newRow("planar, turned, --columns") << "-pr" << true << 2u;
    QTest::newRow("4 colour, --columns") << "-4" << true << 3u;
}

// Frames kept in files of their own and a sheet of two, converted together with --flips: blocks
// are reused across the pictures as the reference finds them, and each map drawn back is its
// picture.
void TestBlocks::blocksInASet()
{
    QFETCH(QString, letters);
    QFETCH(bool, columns);
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    const TileMode mode = Reference::modeOf(letters);
    const bool rotate = letters.endsWith('r');
    const int colors = mode == FourColor ? 4 : 16;
    // Frames of 2x4 cells from a pool of two: files of one frame repeat and mirror each other.
    const QImage frames = framedImage(random, 5, 1, 2, 4, colors, colors, 2, rotate);
    const QList<QRgb> table = frames.colorTable();
    QList<QImage> pictures;
    QStringList names;
    for (int f = 0; f < 3; ++f) {
        pictures << (rotate ? frames.copy(0, 16 * f, 32, 16) : frames.copy(16 * f, 0, 16, 32));
        names << QString("frame%1.png").arg(f);
    }
    pictures << (rotate ? frames.copy(0, 48, 32, 32) : frames.copy(48, 0, 32, 32));
    names << "pair.png";
    for (int i = 0; i < pictures.size(); ++i) {
        pictures[i].setColorTable(table);
        QVERIFY(pictures[i].save(path(names[i])));
    }
    QStringList shape{ "--block", "2x4" };
    if (columns)
        shape << "--columns";
    const Result result = runTool(dir(),
                                  QStringList{ letters, "--flips", "--maps", "m-%.map" } + shape + names
                                          + QStringList{ "t.bin", "p.pal" });
    QVERIFY2(result.status == 0, result.err);

    Reference::BlockRequest request;
    request.width = 2;
    request.height = 4;
    request.columns = columns;
    request.flips = true;
    const Reference::BlockTilesAndMaps expected = Reference::blockTilesAndMaps(pictures, mode, rotate, request);
    QCOMPARE(readFile(path("t.bin")).toHex(' '), expected.tiles.toHex(' '));
    for (int i = 0; i < pictures.size(); ++i) {
        const QString map = "m-" + QString(names[i]).remove(".png") + ".map";
        QCOMPARE(readFile(path(map)).toHex(' '), expected.maps[i].toHex(' '));
        const int width = rotate ? pictures[i].height() / 8 : pictures[i].width() / 8;
        const Result view = runProgram(viewer, dir(),
                                       QStringList{ letters, "--map", map, "-w", QString::number(width) } + shape
                                               + QStringList{ "t.bin", "p.pal", "view.png" });
        QVERIFY2(view.status == 0, view.err);
        const QString wrong = viewDifference(QImage(path("view.png")), pictures[i]);
        QVERIFY2(wrong.isEmpty(), qPrintable(names[i] + ": " + wrong));
    }
}

void TestBlocks::refused_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("a grid not whole blocks")
            << tool << QStringList{ "-l", "--block", "2x3", "sheet.png", "t.bin", "p.pal" }
            << QByteArray("Kestrine: 'sheet.png' is 8x4 cells, not whole blocks of 2x3!\n");
    QTest::newRow("with a map and --flips")
            << tool << QStringList{ "-p", "--flips", "--map", "t.map", "--block", "3x2", "sheet.png", "t.bin", "p.pal" }
            << QByteArray("Kestrine: 'sheet.png' is 8x4 cells, not whole blocks of 3x2!\n");
    // Turned, the grid is the picture turned: as many cells across as the picture has down.
    QTest::newRow("turned: the turned grid")
            << tool << QStringList{ "-lr", "--block", "8x1", "sheet.png", "t.bin", "p.pal" }
            << QByteArray("Kestrine: 'sheet.png' is 4x8 cells, not whole blocks of 8x1!\n");
    QTest::newRow("built palettes") << tool << QStringList{ "-4",  "--palettes", "1",     "--block",
                                                            "1x3", "sheet.png",  "t.bin", "p.pal" }
                                    << QByteArray("Kestrine: 'sheet.png' is 8x4 cells, not whole blocks of 1x3!\n");
    QTest::newRow("the second picture of a set")
            << tool
            << QStringList{ "-l", "--maps", "%.map", "--block", "2x2", "frame.png", "sheet2.png", "t.bin", "p.pal" }
            << QByteArray("Kestrine: 'sheet2.png' is 8x3 cells, not whole blocks of 2x2!\n");
    QTest::newRow("view: a map not whole blocks")
            << viewer << QStringList{ "-l", "--map", "v.map", "-w", "4", "--block", "2x2", "v.bin", "v.pal", "v.png" }
            << QByteArray("kestrine-view: map 'v.map' has 4x3 cells (-w 4), not whole blocks of 2x2!\n");
    QTest::newRow("view: a turned map not whole blocks")
            << viewer << QStringList{ "-lr", "--map", "v.map", "-w", "4", "--block", "4x2", "v.bin", "v.pal", "v.png" }
            << QByteArray("kestrine-view: map 'v.map' has 4x3 cells (-w 4), not whole blocks of 4x2!\n");
}

// Refused with one line and status -3, and every file in the folder as it was.
void TestBlocks::refused()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, error);

    const auto index = [](int x, int y) { return (x / 8 + y / 8 + x * y) % 16; };
    QVERIFY(indexedImage(64, 32, 16, index).save(path("sheet.png")));
    QVERIFY(indexedImage(64, 24, 16, index).save(path("sheet2.png")));
    QVERIFY(indexedImage(16, 16, 16, index).save(path("frame.png")));
    writeFile(path("t.bin"), "earlier tiles");
    writeFile(path("p.pal"), "earlier palette");
    writeFile(path("t.map"), "earlier map");
    writeFile(path("frame.map"), "earlier map of the frame");
    writeFile(path("v.bin"), QByteArray(32, 0));
    writeFile(path("v.pal"), Reference::wordBytes({}, 16));
    writeFile(path("v.map"), QByteArray(24, 0));
    expectRefusal(program, dir(), args, Refusal(253, error));
}

void TestBlocks::badCommandLines_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("error");

    const QStringList convert{ "in.png", "t.bin", "p.pal" }, view{ "t.bin", "p.pal", "v.png" };
    const auto badShape = [](const QString &program, const char *word) {
        return (program == tool ? "kestrine" : "kestrine-view")
                + QByteArray(": --block takes WxH, each from 1 to 32 cells, not '") + word + "'\n";
    };
    for (const QString &program : { tool, viewer }) {
        const char *name = program == tool ? "kestrine" : "view";
        const QStringList names = program == tool ? convert : view;
        QTest::addRow("%s: --columns without --block", name)
                << program << QStringList{ "-l", "--columns" } + names
                << QByteArray(program == tool ? "kestrine" : "kestrine-view")
                        + ": --columns orders the cells of a block: it needs --block\n";
        for (const char *word : { "0x2", "2x0", "33x1", "1x33", "2x", "x2", "2", "2x2x2", "-1x2", "2X2", " 2x2", "" })
            QTest::addRow("%s: --block '%s'", name, word)
                    << program << QStringList{ "-p", "--block", word } + names << badShape(program, word);
    }
    QTest::newRow("view: -w not whole blocks")
            << viewer << QStringList{ "-l", "-w", "3", "--block", "2x2" } + view
            << QByteArray("kestrine-view: -w 3 is not a whole number of blocks 2 cells wide\n");
    QTest::newRow("view: the default -w not whole blocks")
            << viewer << QStringList{ "-l", "--block", "3x1" } + view
            << QByteArray("kestrine-view: the default -w 16 is not a whole number of blocks 3 cells wide\n");
}

// A command line that cannot run: its reason, the usage text, status -1, nothing touched.
void TestBlocks::badCommandLines()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, error);

    QVERIFY(indexedImage(16, 16, 16, [](int x, int y) { return (x + y) % 16; }).save(path("in.png")));
    writeFile(path("t.bin"), QByteArray(32, 0));
    writeFile(path("p.pal"), Reference::wordBytes({}, 16));
    expectUsage(program, dir(), args, error, false);
}

QTEST_GUILESS_MAIN(TestBlocks)
#include "tst_blocks.moc"
