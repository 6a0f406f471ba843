/*
 * Checks the conversion of indexed pictures into tile records, a palette and a map of 16-bit
 * entries, and the entry packing and record mirroring it rests on. Each conversion test builds a
 * picture, sets ConvertOptions, runs Run::all() while a CaughtConsole holds the console output,
 * and compares the bytes with hand-written maps or the Reference functions. The round trip then
 * reads the palette back and draws the map with drawMap to compare pixels. Seeded tests take their
 * rows from addSeedRows and derive mode, turning and options from the seed, so a failing row
 * replays the same case.
 */
#include "drawing.h"
#include "inmemory.h"
#include "pictures.h"
#include "reference.h"
#include "tilemap.h"
#include "tileset.h"

#include <QRandomGenerator>
#include <QTest>

// Lets TileMode be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TileMode)

namespace {

// Indexed by a TileMode value, so the names must follow the enum's order of Linear, Planar,
// FourColor.
const char *const modeNames[] = { "linear", "planar", "four-colour" };

QByteArray hex(const char *text)
{
    // fromHex skips characters that are not hex digits, so the expected maps can be written with
    // spaces between entries.
    return QByteArray::fromHex(text);
}

// A 16x8 picture of two tiles: the left one from left(x, y), the right one from right(x, y).
QImage twoTiles(const IndexAt &left, const IndexAt &right, int colors = 16)
{
    // Pixels with x below 8 come from left; the right tile is given x - 8, so both functions see
    // coordinates 0 to 7.
    return indexedImage(16, 8, colors, [&](int x, int y) { return x < 8 ? left(x, y) : right(x - 8, y); });
}

} // namespace

class TestTileSet : public QObject
{
    Q_OBJECT

private slots:
    void mapEntry_data();
    void mapEntry();
    void mirrorTile_data();
    void mirrorTile();
    void workedExamples_data();
    void workedExamples();
    void matchesReference_data();
    void matchesReference();
    void roundTrip_data();
    void roundTrip();
    void mapLimit_data();
    void mapLimit();
};

void TestTileSet::mapEntry_data()
{
    QTest::addColumn<int>("tile");
    QTest::addColumn<int>("palette");
    QTest::addColumn<bool>("mirrorX");
    QTest::addColumn<bool>("mirrorY");
    // The map entry keeps tile bits 0-8 in bits 0-8, palette in bits 9-12, tile bit 9 in bit 13,
    // left-right in bit 14 and top-bottom in bit 15: tile 5, palette 3 and left-right give 0x0005
    // + 3 << 9 + 0x4000 = 0x4605.
    QTest::addColumn<int>("entry");

    QTest::newRow("zero") << 0 << 0 << false << false << 0x0000;
    QTest::newRow("tile 511") << 511 << 0 << false << false << 0x01FF;
    QTest::newRow("tile 512: its bit 9 in bit 13") << 512 << 0 << false << false << 0x2000;
    QTest::newRow("palette 3, left-right") << 5 << 3 << true << false << 0x4605;
    QTest::newRow("top-bottom") << 5 << 0 << false << true << 0x8005;
    QTest::newRow("every bit") << 1023 << 15 << true << true << 0xFFFF;
}

void TestTileSet::mapEntry()
{
    QFETCH(int, tile);
    QFETCH(int, palette);
    QFETCH(bool, mirrorX);
    QFETCH(bool, mirrorY);
    QFETCH(int, entry);

    // Checks both directions: the fields pack into the entry, and the entry unpacks into the same
    // fields.
    QCOMPARE(int(TileMap::entry(tile, palette, mirrorX, mirrorY)), entry);
    const TileMap::Cell cell = TileMap::cell(quint16(entry));
    QCOMPARE(cell.tile, tile);
    QCOMPARE(cell.palette, palette);
    QCOMPARE(cell.mirrorX, mirrorX);
    QCOMPARE(cell.mirrorY, mirrorY);
}

void TestTileSet::mirrorTile_data()
{
    QTest::addColumn<TileMode>("mode");
    QTest::addColumn<bool>("leftRight");
    QTest::addColumn<bool>("topBottom");

    // Nine rows, three layouts by three mirror choices; the unmirrored case is left out.
    for (TileMode mode : { Linear, Planar, FourColor })
        for (const auto &[leftRight, topBottom] : { std::pair{ true, false }, { false, true }, { true, true } })
            QTest::addRow("%s%s%s", modeNames[mode], leftRight ? ", left-right" : "", topBottom ? ", top-bottom" : "")
                    << mode << leftRight << topBottom;
}

// Mirroring a record is mirroring the pixels, then encoding them.
void TestTileSet::mirrorTile()
{
    QFETCH(TileMode, mode);
    QFETCH(bool, leftRight);
    QFETCH(bool, topBottom);

    // Gives each row its own seed, mode * 4 plus 1, 2 or 3, so every row replays its own fixed
    // sequence of tiles.
    QRandomGenerator random(uint(mode) * 4 + leftRight + 2 * topBottom);
    for (int i = 0; i < 100; ++i) {
        Reference::Tile tile;
        for (int &p : tile)
            p = random.bounded(16);
        const QByteArray record = Reference::record(tile, mode);
        // The output buffer has the record's size because mirrorTile writes a whole record into
        // it.
        QByteArray mirror(record.size(), 0);
        Layout::mirrorTile(mode, reinterpret_cast<const uchar *>(record.constData()), leftRight, topBottom,
                           reinterpret_cast<uchar *>(mirror.data()));
        // Compared as spaced hex so a failure prints the differing bytes.
        QCOMPARE(mirror.toHex(' '),
                 Reference::record(Reference::mirrored(tile, leftRight, topBottom), mode).toHex(' '));
    }
}

void TestTileSet::workedExamples_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<TileMode>("mode");
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<bool>("unique");
    QTest::addColumn<bool>("flips");
    QTest::addColumn<int>("tileBase");
    QTest::addColumn<int>("paletteBase");
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<int>("tiles");
    QTest::addColumn<QByteArray>("line"); // the line after "Convert Image", if any

    const auto zero = [](int, int) { return 0; };
    const auto symmetric = [](int x, int y) { return x == y || x == 7 - y ? 3 : 1; };
    const auto corners = [](int x, int y) { return (x == 0 && y == 0) || (x == 7 && y == 7) ? 2 : 0; };
    const auto otherCorners = [](int x, int y) { return (x == 7 && y == 0) || (x == 0 && y == 7) ? 2 : 0; };
    const auto topLeft = [](int x, int y) { return x == 0 && y == 0 ? 1 : 0; };
    const auto bottomRight = [](int x, int y) { return x == 7 && y == 7 ? 1 : 0; };
    const auto topRow = [](int, int y) { return y == 0 ? 1 : 0; };
    const auto bottomRow = [](int, int y) { return y == 7 ? 1 : 0; };

    // A tile that reads the same mirrored still matches unmirrored, so nothing counts as found
    // mirrored.
    QTest::newRow("a symmetric tile matches itself as it is")
            << twoTiles(symmetric, symmetric) << Planar << false << true << true << 0 << 0 << hex("0000 0000") << 1
            << QByteArray("Unique Tiles (1 of 2, 0 found mirrored) ...\n");
    // Mirrored either way the two corners land on the other two: left-right is tried first.
    QTest::newRow("left-right wins over top-bottom")
            << twoTiles(corners, otherCorners) << Linear << false << true << true << 0 << 0 << hex("0000 0040") << 1
            << QByteArray("Unique Tiles (1 of 2, 1 found mirrored) ...\n");
    // Map bytes are little-endian: "0080" is entry 0x8000, tile 0 mirrored top-bottom. Here
    // --unique is off, yet --flips alone still folds the second tile and prints the counts line.
    QTest::newRow("top-bottom") << twoTiles(topRow, bottomRow) << Planar << false << false << true << 0 << 0
                                << hex("0000 0080") << 1 << QByteArray("Unique Tiles (1 of 2, 1 found mirrored) ...\n");
    // One corner pixel moves to the opposite corner only when mirrored both ways, giving entry
    // 0xC000.
    QTest::newRow("both ways") << twoTiles(topLeft, bottomRight) << FourColor << false << false << true << 0 << 0
                               << hex("0000 00C0") << 1 << QByteArray("Unique Tiles (1 of 2, 1 found mirrored) ...\n");
    // With --unique but no --flips the second cell gets tile 1, entry 0x0001, written "0100".
    QTest::newRow("without --flips a mirror image is a tile of its own")
            << twoTiles(topLeft, bottomRight) << FourColor << false << true << false << 0 << 0 << hex("0000 0100") << 2
            << QByteArray("Unique Tiles (2 of 2) ...\n");
    // Four-colour records evidently keep only two bits per pixel, so indexes 1 and 5 encode alike
    // and the second cell reuses tile 0.
    QTest::newRow("4 colour: indexes equal modulo 4 are one tile")
            << twoTiles([](int, int) { return 1; }, [](int, int) { return 5; }) << FourColor << false << true << false
            << 0 << 0 << hex("0000 0000") << 1 << QByteArray("Unique Tiles (1 of 2) ...\n");
    QTest::newRow("linear: the same indexes are two tiles")
            << twoTiles([](int, int) { return 1; }, [](int, int) { return 5; }) << Linear << false << true << false << 0
            << 0 << hex("0000 0100") << 2 << QByteArray("Unique Tiles (2 of 2) ...\n");

    // Cell (column, row) is filled with colour row * 2 + column, so the four cells are four
    // different tiles.
    const QImage four = indexedImage(16, 16, 16, [](int x, int y) { return (y / 8) * 2 + x / 8; });
    // Tile base 10 and palette base 2 make cell 0 entry 2 << 9 + 10 = 0x040A, written "0A04";
    // without --unique no counts line is printed.
    QTest::newRow("without --unique cell i is tile i, from the bases")
            << four << Linear << false << false << false << 10 << 2 << hex("0A04 0B04 0C04 0D04") << 4 << QByteArray();
    // Cells 0 1 / 2 3 turned a quarter turn clockwise read 2 0 / 3 1.
    QTest::newRow("turned: the map is the picture turned")
            << four << Linear << true << false << false << 0 << 0 << hex("0200 0000 0300 0100") << 4 << QByteArray();
    // A 3x1 picture turned becomes a 1x3 map; each cell is its own tile.
    QTest::newRow("turned: a 3x1 picture makes a 1x3 map")
            << indexedImage(24, 8, 16, [](int x, int) { return x / 8; }) << Planar << true << true << false << 0 << 0
            << hex("0000 0100 0200") << 3 << QByteArray("Unique Tiles (3 of 3) ...\n");
    // Tile 1023 with palette 15 packs to 0x01FF + 0x2000 + 0x1E00 = 0x3FFF, written "FF3F".
    QTest::newRow("tile 1023: bit 9 of the number in bit 13")
            << indexedImage(8, 8, 4, zero) << Planar << false << true << true << 1023 << 15 << hex("FF3F") << 1
            << QByteArray("Unique Tiles (1 of 1, 0 found mirrored) ...\n");
}

// Maps written out by hand; the tile data against the reference.
void TestTileSet::workedExamples()
{
    QFETCH(QImage, image);
    QFETCH(TileMode, mode);
    QFETCH(bool, rotate);
    QFETCH(bool, unique);
    QFETCH(bool, flips);
    QFETCH(int, tileBase);
    QFETCH(int, paletteBase);
    QFETCH(QByteArray, map);
    QFETCH(int, tiles);
    QFETCH(QByteArray, line);

    ConvertOptions options;
    options.unique = unique;
    options.flips = flips;
    options.tileBase = tileBase;
    options.paletteBase = paletteBase;
    // The last argument asks for a map, as the map column of mapLimit shows.
    Run run(image, mode, rotate, options, true);
    // Created before all() so the counts line and any error are caught.
    CaughtConsole console;
    QVERIFY(run.all());
    QCOMPARE(run.map.toHex(' '), map.toHex(' '));
    // The reference gets the same choices as a MapRequest, in the order unique, flips, tileBase,
    // paletteBase.
    const Reference::TilesAndMap expected = Reference::tilesAndMap(image, mode, rotate,
                                                                   { unique, flips, tileBase, paletteBase, {} });
    QCOMPARE(run.tiles.toHex(' '), expected.tiles.toHex(' '));
    // The number of tiles kept times the record size of the layout.
    QCOMPARE(run.tiles.size(), tiles * Reference::tileBytes(mode));
    const std::string out = console.out.str();
    // Compares only what follows the counts line, so the earlier console text can change freely.
    QCOMPARE(QByteArray::fromStdString(out.substr(out.find(") ...\n") + 6)), line);
    QVERIFY(console.err.str().empty());
}

void TestTileSet::matchesReference_data()
{
    // Sixty seeded rows.
    addSeedRows(60);
}

// Pictures made of a few tiles placed with random mirrors, in every layout, turned or not, with
// every kind of map: the same bytes as the reference, and the same counts on the console.
void TestTileSet::matchesReference()
{
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    // Mode cycles every three seeds and turning every two, so all six pairings recur every six
    // seeds; every fifth seed uses 4 colours.
    const TileMode mode = TileMode(seed % 3);
    const bool rotate = seed % 2;
    const int colors = seed % 5 ? 16 : 4;
    const QImage image = pooledImage(random, random.bounded(1, 12), random.bounded(1, 12), colors,
                                     random.bounded(2, colors + 1), random.bounded(1, 8));
    Reference::MapRequest request;
    // seed % 4 picks the map kind: 0 plain, 1 unique, 2 and 3 unique with flips.
    request.unique = seed % 4 != 0;
    request.flips = seed % 4 >= 2;
    // Half the cases start from tile base 0, the rest from 0 to 899.
    request.tileBase = random.bounded(2) ? random.bounded(900) : 0;
    request.paletteBase = random.bounded(16);

    ConvertOptions options;
    options.unique = request.unique;
    options.flips = request.flips;
    options.tileBase = request.tileBase;
    options.paletteBase = request.paletteBase;
    Run run(image, mode, rotate, options, true);
    CaughtConsole console;
    QVERIFY(run.all());
    const Reference::TilesAndMap expected = Reference::tilesAndMap(image, mode, rotate, request);
    const QString context = QString("%1x%2 %3%4")
                                    .arg(image.width())
                                    .arg(image.height())
                                    .arg(modeNames[mode])
                                    .arg(rotate ? " turned" : "");
    QVERIFY2(run.tiles == expected.tiles, qPrintable(context + ": tile data differs"));
    QVERIFY2(run.map == expected.map, qPrintable(context + ": map differs"));
    // A four-colour conversion writes only 4 palette entries, whatever the picture holds.
    QCOMPARE(run.palette, Reference::palette(image.colorTable(), mode == FourColor ? 4 : colors));
    if (request.unique) {
        // The second count is every whole cell, (width / 8) * (height / 8); the mirrored count is
        // only printed with --flips.
        const std::string counts = "Unique Tiles (" + std::to_string(expected.distinct) + " of "
                + std::to_string((image.width() / 8) * (image.height() / 8))
                + (request.flips ? ", " + std::to_string(expected.mirrored) + " found mirrored" : "") + ") ...\n";
        QVERIFY2(console.out.str().find(counts) != std::string::npos, console.out.str().c_str());
    }
}

void TestTileSet::roundTrip_data()
{
    addSeedRows(48);
}

// Converted with a map and drawn back with the same numbers, a picture is its whole tiles again,
// each pixel in its colour reduced to 12 bits.
void TestTileSet::roundTrip()
{
    QFETCH(quint32, seed);

    // Offset by 1000 so the same seed gives different pictures here than in matchesReference.
    QRandomGenerator random(seed + 1000);
    const TileMode mode = TileMode(seed % 3);
    // seed / 3 % 2 turns seeds 3 to 5, 9 to 11 and so on, so each mode is tried both turned and
    // unturned.
    const bool rotate = seed / 3 % 2;
    const int colors = seed % 4 ? 16 : 4;
    // Four-colour pictures use only 4 distinct colours, since their records cannot tell more
    // apart.
    const QImage image = pooledImage(random, random.bounded(1, 10), random.bounded(1, 10), colors,
                                     mode == FourColor ? 4 : colors, random.bounded(1, 6));
    ConvertOptions options;
    options.unique = seed % 3 != 1;
    options.flips = seed % 2;
    // At most 9 by 9 cells, so a base below 924 keeps the last tile at 923 + 81 = 1004, within
    // 1023.
    options.tileBase = random.bounded(1024 - 100);
    options.paletteBase = random.bounded(16);
    Run run(image, mode, rotate, options, true);
    {
        CaughtConsole console;
        QVERIFY(run.all());
    }

    // Integer division drops a partial tile at the right or bottom edge.
    const int across = image.width() / 8, down = image.height() / 8;
    PaletteColors palettes;
    QImage view;
    Flaw flaw;
    // TileMap::width is given rotate because a turned map has the picture's shape turned, as in
    // the 3x1 example.
    const MapNumbers numbers{ TileMap::width(across, down, rotate), options.tileBase, options.paletteBase, {} };
    {
        CaughtConsole console;
        QVERIFY(readPalettes(run.palette, mode, true, palettes, flaw));
        QVERIFY2(drawMap(run.tiles, run.map, mode, rotate, numbers, palettes, view, flaw), flaw.what.c_str());
    }
    // Only whole tiles are drawn, so the view is 8 times the cell counts.
    QCOMPARE(view.size(), QSize(8 * across, 8 * down));
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x)
            if (view.pixel(x, y) != Reference::widened(image.pixel(x, y)))
                QFAIL(qPrintable(QString("pixel %1,%2 differs").arg(x).arg(y)));
}

void TestTileSet::mapLimit_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<bool>("map");
    QTest::addColumn<bool>("unique");
    QTest::addColumn<int>("tileBase");
    QTest::addColumn<QByteArray>("error");

    const auto flat = [](int, int) { return 1; };
    const auto distinct = [](int x, int y) { return (x / 8 + y) % 16; }; // 16 distinct tiles, repeated
    // 1024 cells from base 0 name tiles 0 to 1023 and still fit.
    QTest::newRow("1024 cells") << indexedImage(8 * 1024, 8, 4, flat) << true << false << 0 << QByteArray();
    QTest::newRow("1025 cells") << indexedImage(8 * 1025, 8, 4, flat) << true << false << 0
                                << QByteArray("Kestrine: 1025 tiles do not fit in a map from tile base 0: a map names "
                                              "tiles 0 to 1023 (--unique keeps each distinct tile once)!\n");
    // With --unique one flat tile is kept, so the cell count no longer matters.
    QTest::newRow("1025 cells, one distinct tile")
            << indexedImage(8 * 1025, 8, 4, flat) << true << true << 0 << QByteArray();
    // From base 1008 the 16 tiles end at 1023; from 1009 the last would be 1024 and fails.
    QTest::newRow("16 distinct tiles from 1008")
            << indexedImage(8 * 40, 8, 16, distinct) << true << true << 1008 << QByteArray();
    QTest::newRow("16 distinct tiles from 1009") << indexedImage(8 * 40, 8, 16, distinct) << true << true << 1009
                                                 << QByteArray("Kestrine: 16 distinct tiles do not fit in a map from "
                                                               "tile base 1009: a map names tiles 0 to 1023!\n");
    // Without a map no tile numbers are written, so the limit does not apply.
    QTest::newRow("1025 cells without a map")
            << indexedImage(8 * 1025, 8, 4, flat) << false << false << 0 << QByteArray();
}

// A map names at most 1024 tiles: past that, nothing is written and one line says why.
void TestTileSet::mapLimit()
{
    QFETCH(QImage, image);
    QFETCH(bool, map);
    QFETCH(bool, unique);
    QFETCH(int, tileBase);
    QFETCH(QByteArray, error);

    ConvertOptions options;
    options.unique = unique;
    options.tileBase = tileBase;
    // The map flag comes from the row; the layout and turning are fixed since only the count
    // matters.
    Run run(image, Planar, false, options, map);
    CaughtConsole console;
    // all() succeeds exactly when the row expects no error.
    QCOMPARE(run.all(), error.isEmpty());
    QCOMPARE(QByteArray::fromStdString(console.err.str()), error);
    // On failure no palette, tiles, map or console output may be left behind.
    if (!error.isEmpty())
        QVERIFY(run.palette.isEmpty() && run.tiles.isEmpty() && run.map.isEmpty() && console.out.str().empty());
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this file.
QTEST_GUILESS_MAIN(TestTileSet)
#include "tst_tileset.moc"
