#include "expect.h"
#include "inmemory.h"
#include "pictures.h"
#include "reference.h"

#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

// Columns of the tables: the pictures of a set, and numbers or palette words by picture.
using Pictures = QList<QImage>;
using Numbers = QList<QList<int>>;
using Words = QList<QList<quint16>>;

namespace {

// An opaque colour whose 12-bit word is w (the low bits of each channel set, to be dropped).
QRgb colorOf(int w)
{
    return qRgb((w >> 8) * 16 + 9, ((w >> 4) & 0xF) * 16 + 3, (w & 0xF) * 16 + 15);
}

// An indexed picture of tiles side by side, each given by the indexes of its pixels, whose
// colour table holds the given words.
QImage keptPicture(const QList<quint16> &table, const QList<IndexAt> &tiles)
{
    QImage image(8 * int(tiles.size()), 8, QImage::Format_Indexed8);
    QList<QRgb> colors;
    for (quint16 word : table)
        colors << colorOf(word);
    image.setColorTable(colors);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < image.width(); ++x)
            image.scanLine(y)[x] = uchar(tiles[x / 8](x % 8, y));
    return image;
}

// A true-colour picture of tiles side by side, each given by the words of its pixels (-1:
// transparent).
QImage colorPicture(const QList<IndexAt> &tiles)
{
    return trueColorImage(8 * int(tiles.size()), 8, [&](int x, int y) {
        const int w = tiles[x / 8](x % 8, y);
        return w < 0 ? qRgba(200, 100, 0, 90) : colorOf(w);
    });
}

// The words of a table at the indexes of a tile: the same tile in true colour.
IndexAt inColors(const QList<quint16> &table, const IndexAt &tile)
{
    return [=](int x, int y) { return int(table[tile(x, y)]); };
}

IndexAt filled(int value)
{
    return [=](int, int) { return value; };
}

// Indexes 0 to n - 1 in slanted stripes: no two rows, columns or mirror images alike.
IndexAt slanted(int n)
{
    return [=](int x, int y) { return (x + 3 * y) % n; };
}

// Some pixel of a whole tile of the picture is transparent.
bool hasTransparency(const QImage &image)
{
    for (int y = 0; y < image.height() / 8 * 8; ++y)
        for (int x = 0; x < image.width() / 8 * 8; ++x)
            if (qAlpha(image.pixel(x, y)) < 128)
                return true;
    return false;
}

// The line the converter prints for a map.
QByteArray mapLine(const QString &name, const QImage &picture, bool rotate)
{
    const int across = picture.width() / 8, down = picture.height() / 8;
    return "Map '" + name.toUtf8() + "' (" + QByteArray::number(rotate ? down : across) + "x"
            + QByteArray::number(rotate ? across : down) + " Cells) ...\n";
}

// The screens the refusals are tried on, p1.png to p3.png: 20, 192 and 18 cells of one pool of 6
// tiles, so that with --flips the tile data and the first map take less than 300 bytes, and the
// second map more.
Pictures refusedScreens()
{
    QRandomGenerator random(3);
    return pooledScreens(random, { QSize(5, 4), QSize(16, 12), QSize(3, 6) }, 16, 16, 6);
}

// Every picture the refusals are tried on, by the name it has in the folder: p1.png to p3.png,
// refusedScreens() with 0xABC in slot 5; other.png, p1.png with other words in slots 5 and 9 (5
// the first that differs, not the last); four.png, 4 colours of that table; wide.png, 1024 cells
// in it; gfx/p1.png, p2.png under the name of p1.png in another folder.
QMap<QString, QImage> refusalPictures()
{
    QMap<QString, QImage> pictures;
    Pictures screens = refusedScreens();
    for (int i = 0; i < screens.size(); ++i) {
        screens[i].setColor(5, colorOf(0xABC));
        pictures[QString("p%1.png").arg(i + 1)] = screens[i];
    }
    QImage other = screens.front();
    other.setColor(5, colorOf(0x0F0));
    other.setColor(9, colorOf(0x123));
    pictures["other.png"] = other;
    QImage four = indexedImage(16, 8, 4, [](int x, int y) { return (x + y) % 4; });
    four.setColorTable(screens.front().colorTable().mid(0, 4));
    pictures["four.png"] = four;
    QRandomGenerator random(4);
    QImage wide = randomIndexedImage(random, 8 * 128, 8 * 8, 16, 16);
    wide.setColorTable(screens.front().colorTable());
    pictures["wide.png"] = wide;
    pictures["gfx/p1.png"] = screens[1];
    return pictures;
}

// Options that build up to palettes palettes from the pictures' colours, reusing tiles as asked.
ConvertOptions inPalettes(int palettes, bool unique = false, bool flips = false)
{
    ConvertOptions options;
    options.palettes = palettes;
    options.unique = unique;
    options.flips = flips;
    return options;
}

// Pictures as the set form takes them: named by words (p1.png, p2.png ... when none are given),
// each with the map the pattern names after it, its % replaced by the word without folders and
// without its last suffix.
QList<SetPicture> asSet(const Pictures &pictures, QStringList words = {}, const QString &pattern = "%.map")
{
    QList<SetPicture> set;
    for (int i = 0; i < pictures.size(); ++i) {
        if (words.size() <= i)
            words << QString("p%1.png").arg(i + 1);
        set << SetPicture{ pictures[i], words[i].toUtf8(),
                           QString(pattern).replace('%', QFileInfo(words[i]).completeBaseName()).toUtf8() };
    }
    return set;
}

// The tool's command line that asks for what run asks: its layout, turned or not, its choices of
// reuse, palettes and bases, then mapArgs (which name the maps as run names them), the pictures'
// words, set.bin and set.pal. Given palettes and tiles, blocks and colour rules are not carried.
QStringList commandLine(const SetRun &run, const QStringList &mapArgs)
{
    const ConvertOptions &options = run.options;
    QStringList args{ QString(run.mode == Linear ? "-l" : run.mode == Planar ? "-p" : "-4") + (run.rotate ? "r" : "") };
    if (options.unique)
        args << "--unique";
    if (options.flips)
        args << "--flips";
    for (const auto &[option, value] : { std::pair("--palettes", options.palettes),
                                         { "--tile-base", options.tileBase },
                                         { "--palette-base", options.paletteBase } }) {
        if (value > 0)
            args << option << QString::number(value);
    }
    args += mapArgs;
    for (const SetPicture &picture : run.pictures)
        args << QString::fromUtf8(picture.word);
    return args + QStringList{ "set.bin", "set.pal" };
}

} // namespace

class TestSets : public ToolTest
{
    Q_OBJECT

private slots:
    void oneIsTheSingleRun_data();
    void oneIsTheSingleRun();
    void sharedTiles_data();
    void sharedTiles();
    void drawnFromKPalettes_data();
    void drawnFromKPalettes();
    void keptTablesAndColors_data();
    void keptTablesAndColors();
    void refused_data();
    void refused();
    void refusedColorsAndTiles_data();
    void refusedColorsAndTiles();
    void inAList();
    void keptTableWithTransparentEntry_data();
    void keptTableWithTransparentEntry();

private:
    // Saves the pictures as PNG files p1.png, p2.png ... and returns their names.
    QStringList savePictures(const Pictures &pictures);

    // Runs the tool on commandLine(run, mapArgs), run's pictures saved as PNG files under their
    // words, and checks that it does what run did: status 0, run's lines then "Done", and run's
    // bytes in set.bin, set.pal and every map.
    void expectToolAgrees(const SetRun &run, const QStringList &mapArgs);
};

QStringList TestSets::savePictures(const Pictures &pictures)
{
    QStringList names;
    for (const QImage &picture : pictures) {
        names << QString("p%1.png").arg(names.size() + 1);
        if (!picture.save(path(names.back())))
            return {};
    }
    return names;
}

void TestSets::expectToolAgrees(const SetRun &run, const QStringList &mapArgs)
{
    for (const SetPicture &picture : run.pictures) {
        const QString word = QString::fromUtf8(picture.word);
        QVERIFY(QDir(dir()).mkpath(QFileInfo(word).path()));
        QVERIFY2(picture.image.save(path(word), "PNG"), qPrintable(word));
    }
    const Result result = runTool(dir(), commandLine(run, mapArgs));
    QCOMPARE(result.err, run.err);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.out, run.out + "Done ...\n");
    QCOMPARE(readFile(path("set.bin")).toHex(' '), run.tiles.toHex(' '));
    QCOMPARE(readFile(path("set.pal")).toHex(' '), run.palette.toHex(' '));
    for (int i = 0; i < run.pictures.size(); ++i) {
        if (const std::optional<QByteArray> &map = run.pictures[i].mapWord)
            QVERIFY2(readFile(path(QString::fromUtf8(*map))) == run.maps[i], map->constData());
    }
}

void TestSets::oneIsTheSingleRun_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QStringList>("options");

    QRandomGenerator random(15);
    const QImage sixteen = pooledImage(random, 7, 5, 16, 16, 6);
    const QImage four = pooledImage(random, 5, 7, 4, 4, 5);
    for (const char *mode : { "-l", "-p", "-4", "-lr", "-pr", "-4r" }) {
        const QImage &picture = QByteArray(mode).contains('4') ? four : sixteen;
        QTest::addRow("%s", mode) << picture << QStringList{ mode };
        QTest::addRow("%s --flips, bases", mode)
                << picture << QStringList{ mode, "--flips", "--tile-base", "700", "--palette-base", "9" };
    }
    QTest::newRow("-p --unique") << sixteen << QStringList{ "-p", "--unique" };
    QTest::newRow("--quiet") << sixteen << QStringList{ "--quiet", "-l", "--flips" };
    QTest::newRow("--palettes: true colour, transparent pixels")
            << paletteDrawnImage(random, 6, 5, 3, 15, true) << QStringList{ "-l", "--palettes", "4", "--flips" };
    QTest::newRow("--palettes: 4 colour, turned")
            << paletteDrawnImage(random, 5, 3, 2, 4, false)
            << QStringList{ "-4r", "--palettes", "2", "--unique", "--palette-base", "3" };
    QTest::newRow("--palettes: a short table is kept")
            << indexedImage(24, 16, 7, [](int x, int y) { return (x * 5 + y) % 7; })
            << QStringList{ "-p", "--palettes", "3" };
}

// A set of one picture writes the bytes the single run with --map writes, and the same lines but
// Convert Image's, which counts pictures and cells; the single run names its map, too.
void TestSets::oneIsTheSingleRun()
{
    QFETCH(QImage, picture);
    QFETCH(QStringList, options);

    QVERIFY(picture.save(path("in.png")));
    const Result single = runTool(dir(), options + QStringList{ "--map", "one.map", "in.png", "one.bin", "one.pal" });
    const Result set = runTool(dir(), options + QStringList{ "--maps", "set-%.map", "in.png", "set.bin", "set.pal" });
    QCOMPARE(single.err, QByteArray());
    QCOMPARE(set.err, QByteArray());
    QCOMPARE(single.status, 0);
    QCOMPARE(set.status, 0);
    for (const auto &[one, set] :
         { std::pair("one.bin", "set.bin"), { "one.pal", "set.pal" }, { "one.map", "set-in.map" } }) {
        const QByteArray bytes = readFile(path(one));
        QVERIFY2(!bytes.isEmpty() && bytes != "<missing>", one);
        QVERIFY2(readFile(path(set)) == bytes, set);
    }

    if (options.contains("--quiet")) {
        QCOMPARE(single.out, QByteArray());
        QCOMPARE(set.out, QByteArray());
        return;
    }
    const bool rotate = options.front().contains('r');
    QVERIFY2(single.out.endsWith(mapLine("one.map", picture, rotate) + "Done ...\n"), single.out);
    const int across = picture.width() / 8, down = picture.height() / 8;
    QByteArray out = single.out;
    out.replace("Convert Image (" + QByteArray::number(across) + "x" + QByteArray::number(down) + " Tiles",
                "Convert Image (1 Picture, " + QByteArray::number(across * down) + " Tiles");
    out.replace("one.map", "set-in.map");
    QCOMPARE(set.out, out);
}

void TestSets::sharedTiles_data()
{
    QTest::addColumn<Pictures>("pictures");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("unique");
    QTest::addColumn<bool>("flips");
    QTest::addColumn<int>("tileBase");
    QTest::addColumn<int>("paletteBase");
    QTest::addColumn<bool>("tool"); // the tool converts the set too, and the view draws its maps

    // Three screens of different sizes from one pool of 6 tiles, strips past their whole cells.
    const QList<QSize> sizes{ QSize(5, 4), QSize(3, 6), QSize(7, 2) };
    QRandomGenerator random(7);
    const Pictures sixteen = pooledScreens(random, sizes, 16, 16, 6);
    const Pictures four = pooledScreens(random, sizes, 4, 4, 6);
    QTest::newRow("-p: each picture's tiles in turn") << sixteen << "-p" << false << false << 0 << 0 << false;
    QTest::newRow("-4r, bases: numbered from each picture's start")
            << four << "-4r" << false << false << 100 << 7 << true;
    QTest::newRow("-l --unique") << sixteen << "-l" << true << false << 0 << 0 << false;
    QTest::newRow("-lr --unique, bases") << sixteen << "-lr" << true << false << 513 << 15 << false;
    QTest::newRow("-p --flips") << sixteen << "-p" << false << true << 0 << 0 << false;
    QTest::newRow("-pr --flips") << sixteen << "-pr" << false << true << 0 << 2 << true;
    QTest::newRow("-4 --flips") << four << "-4" << false << true << 0 << 0 << false;
    // -4 writes 4 words: tables that differ past them make one palette file.
    Pictures lowIndexes = pooledScreens(random, sizes, 16, 4, 6);
    lowIndexes[1].setColor(9, qRgb(1, 2, 3));
    QTest::newRow("-4 --flips, 16-colour tables alike in their first 4")
            << lowIndexes << "-4" << false << true << 0 << 0 << false;
    Reference::MapRequest flips;
    flips.flips = true;
    const int distinct = Reference::tilesAndMaps(sixteen, Planar, false, flips).distinct;
    QTest::newRow("-p --flips, the last tile number 1023")
            << sixteen << "-p" << false << true << 1024 - distinct << 0 << false;
}

// Pictures that share tiles, as they are or mirrored, across the set: the tile data and maps of
// the reference, which searches one list of tiles over all the pictures; the lines count the
// pictures, cells and tiles and name each map. The tool does the same, naming each map after
// its picture without folders or the last suffix, and each map it writes, drawn by the view, is
// its picture.
void TestSets::sharedTiles()
{
    QFETCH(Pictures, pictures);
    QFETCH(QString, mode);
    QFETCH(bool, unique);
    QFETCH(bool, flips);
    QFETCH(int, tileBase);
    QFETCH(int, paletteBase);
    QFETCH(bool, tool);

    const TileMode tileMode = Reference::modeOf(mode);
    const bool rotate = mode.contains('r');
    ConvertOptions options;
    options.unique = unique;
    options.flips = flips;
    options.tileBase = tileBase;
    options.paletteBase = paletteBase;
    SetRun run(asSet(pictures, { "gfx/l1.png", "gfx/level/l2.png", "l3.x.png" }, "maps-%.map"), tileMode, rotate,
               options);
    QVERIFY2(run.run(), run.err.constData());

    Reference::MapRequest request{ unique, flips, tileBase, paletteBase, {} };
    const Reference::TilesAndMaps expected = Reference::tilesAndMaps(pictures, tileMode, rotate, request);
    QCOMPARE(run.tiles.toHex(' '), expected.tiles.toHex(' '));
    const QList<QRgb> table = pictures.front().colorTable();
    const int colors = tileMode == FourColor ? 4 : int(table.size());
    QCOMPARE(run.palette, Reference::palette(table, colors));
    const QStringList maps{ "maps-l1.map", "maps-l2.map", "maps-l3.x.map" };
    int cells = 0;
    for (int i = 0; i < pictures.size(); ++i) {
        QVERIFY2(run.maps[i] == expected.maps[i], qPrintable(maps[i]));
        cells += (pictures[i].width() / 8) * (pictures[i].height() / 8);
    }

    QByteArray out = "Convert Colors (" + QByteArray::number(colors) + " of " + QByteArray::number(table.size())
            + ")...\nConvert Image (3 Pictures, " + QByteArray::number(cells) + " Tiles with" + (rotate ? "" : "out")
            + " rotation) ...\n";
    if (unique || flips)
        out += "Unique Tiles (" + QByteArray::number(expected.distinct) + " of " + QByteArray::number(cells)
                + (flips ? ", " + QByteArray::number(expected.mirrored) + " found mirrored" : "") + ") ...\n";
    for (int i = 0; i < pictures.size(); ++i)
        out += mapLine(maps[i], pictures[i], rotate);
    QCOMPARE(run.out, out);
    QCOMPARE(run.err, QByteArray());

    if (!tool)
        return;
    expectToolAgrees(run, { "--maps", "maps-%.map" });
    for (int i = 0; i < pictures.size() && !QTest::currentTestFailed(); ++i) {
        const QImage &picture = pictures[i];
        const int across = picture.width() / 8, down = picture.height() / 8;
        const Result view = runProgram(viewer, dir(),
                                       { mode, "--map", maps[i], "-w", QString::number(rotate ? down : across),
                                         "--tile-base", QString::number(tileBase), "--palette-base",
                                         QString::number(paletteBase), "set.bin", "set.pal", "view.png" });
        QVERIFY2(view.status == 0, view.err);
        const QImage drawn(path("view.png"));
        QCOMPARE(drawn.size(), QSize(8 * across, 8 * down));
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (drawn.pixel(x, y) != Reference::widened(picture.pixel(x, y)))
                    QFAIL(qPrintable(QString("%1: pixel %2,%3 differs").arg(maps[i]).arg(x).arg(y)));
    }
}

void TestSets::drawnFromKPalettes_data()
{
    addSeedRows(16);
}

// True-colour pictures drawn from K palettes in all, some with transparent pixels, in every layout,
// turned or not: at most K palettes, in order of their first tile over the set, colours in order
// of first appearance; decoded back, every opaque pixel is its own 12-bit colour and every
// transparent one index 0. Two seeds (planar with --flips and transparent pixels, linear turned
// and opaque) run the tool as well, which does the same.
void TestSets::drawnFromKPalettes()
{
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    const TileMode mode = TileMode(seed % 3);
    const bool rotate = seed / 3 % 2;
    const bool transparency = seed % 4 < 2;
    const int size = Reference::paletteSize(mode);
    const int k = random.bounded(1, 9);
    const QList<QRgb> palettes = drawnPalettes(random, k, size - transparency);
    Pictures pictures;
    int cells = 0;
    for (int i = random.bounded(2, 5); i > 0; --i) {
        // Every other picture opaque: its tiles may then take any slot of a fixed palette, but a
        // built one keeps slot 0 clear for the set.
        pictures << drawnImage(random, palettes, size - transparency, random.bounded(1, 9), random.bounded(1, 9),
                               transparency && i % 2);
        cells += (pictures.back().width() / 8) * (pictures.back().height() / 8);
    }
    ConvertOptions options = inPalettes(16, seed % 5 == 2, seed % 5 < 2);
    options.tileBase = random.bounded(1024 - cells + 1);
    options.paletteBase = random.bounded(16 - k + 1);
    SetRun run(asSet(pictures), mode, rotate, options);
    QVERIFY2(run.run(), run.err.constData());
    if (seed == 1 || seed == 3)
        expectToolAgrees(run, { "--maps", "%.map" });

    const QString context = QString("K = %1, mode %2%3").arg(k).arg(mode).arg(rotate ? ", turned" : "");
    const QByteArray &paletteFile = run.palette, &tiles = run.tiles;
    const int count = int(paletteFile.size()) / (2 * size);
    QVERIFY2(count >= 1 && count <= k && paletteFile.size() == 2 * size * count,
             qPrintable(context + QString(": %1 bytes of palettes").arg(paletteFile.size())));

    bool clear = false;
    for (const QImage &picture : pictures)
        clear |= hasTransparency(picture);
    QList<QList<int>> seen(count); // each palette's words in order of first appearance
    int nextPalette = 0;
    for (int p = 0; p < pictures.size(); ++p) {
        const QImage &picture = pictures[p];
        const int across = picture.width() / 8, down = picture.height() / 8;
        const bool own = hasTransparency(picture);
        const QByteArray &map = run.maps[p];
        QCOMPARE(map.size(), 2 * across * down);
        const QList<int> words = Reference::decodedWords(tiles, paletteFile, map, mode, rotate, across, down,
                                                         options.tileBase, options.paletteBase, own);
        const QList<Reference::Pixel> pixels = Reference::decodedPixels(tiles, map, mode, rotate, across, down,
                                                                        options.tileBase, options.paletteBase);
        for (int cell = 0; cell < across * down; ++cell) {
            for (int i = 0; i < 64; ++i) {
                const int x = 8 * (cell % across) + i % 8, y = 8 * (cell / across) + i / 8;
                const int at = y * 8 * across + x, palette = pixels[at].palette;
                const QRgb color = picture.pixel(x, y);
                const int expected = qAlpha(color) < 128 ? -1 : Reference::paletteWord(color);
                if (words[at] != expected)
                    QFAIL(qPrintable(context
                                     + QString(": picture %1, pixel %2,%3 is %4, not %5")
                                               .arg(p + 1)
                                               .arg(x)
                                               .arg(y)
                                               .arg(words[at], 0, 16)
                                               .arg(expected, 0, 16)));
                QVERIFY2(palette <= nextPalette,
                         qPrintable(context + QString(": palette %1 first in picture %2").arg(palette).arg(p + 1)));
                nextPalette = qMax(nextPalette, palette + 1);
                if (expected >= 0 && !seen[palette].contains(expected))
                    seen[palette] << expected;
            }
        }
    }
    int colors = 0;
    const QList<quint16> stored = Reference::words(paletteFile);
    for (int p = 0; p < count; ++p) {
        QList<int> inFile;
        for (int slot = 0; slot < size; ++slot)
            inFile << stored[p * size + slot];
        QList<int> expected = QList<int>(clear, 0) + seen[p];
        expected.resize(size, 0);
        QVERIFY2(inFile == expected, qPrintable(context + QString(": palette %1 out of order").arg(p)));
        colors += int(seen[p].size());
    }
    const QByteArray line = "Convert Colors (" + QByteArray::number(colors) + " colors in " + QByteArray::number(count)
            + (count == 1 ? " palette" : " palettes") + ")...\n";
    QVERIFY2(run.out.startsWith(line), run.out.constData());
}

void TestSets::keptTablesAndColors_data()
{
    QTest::addColumn<Pictures>("pictures");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<ConvertOptions>("options");
    QTest::addColumn<Words>("fixed");         // the kept tables, the first palettes of the file
    QTest::addColumn<Numbers>("cellPalette"); // of each picture's cells, in reading order
    QTest::addColumn<int>("tiles");
    QTest::addColumn<bool>("tool"); // the tool converts the set too

    const IndexAt slant5 = slanted(5), slant4 = slanted(4);
    const IndexAt mirroredSlant4 = [](int x, int y) { return (7 - x + 3 * y) % 4; };
    const IndexAt product4 = [](int x, int y) { return x * y % 4; };
    const IndexAt checks = [](int x, int y) { return (x + y) % 2; };
    const IndexAt sum3 = [](int x, int y) { return (x + y) % 3; };

    // 0x222 twice: a colour takes its first slot.
    const QList<quint16> twice{ 0x111, 0x222, 0x333, 0x222, 0x444 };
    const QImage kept = keptPicture(twice, { slant5, filled(3) });
    const QImage colors = colorPicture(
            { inColors(twice, slant5), filled(0x222), [&](int x, int y) { return checks(x, y) ? 0xABC : 0xDEF; } });
    QTest::newRow("a kept table, then colours in it and others")
            << Pictures{ kept, colors } << "-p" << inPalettes(4) << Words{ twice } << Numbers{ { 0, 0 }, { 0, 0, 1 } }
            << 5 << true;
    QTest::newRow("colours first: kept tables still come first")
            << Pictures{ colors, kept } << "-lr" << inPalettes(4) << Words{ twice } << Numbers{ { 0, 0, 1 }, { 0, 0 } }
            << 5 << false;

    const QList<quint16> four{ 0x111, 0x222, 0x333, 0x444 };
    QTest::newRow("--flips: a kept tile mirrored, in colours, is the kept tile")
            << Pictures{ keptPicture(four, { slant4, filled(0) }),
                         colorPicture({ inColors(four, mirroredSlant4), [](int x, int) { return 0x500 + x; } }) }
            << "-p" << inPalettes(2, false, true) << Words{ four } << Numbers{ { 0, 0 }, { 0, 1 } } << 3 << false;

    const QList<quint16> other{ 0x555, 0x666, 0x777, 0x888 };
    QTest::newRow("equal tables are one palette, another table the next")
            << Pictures{ keptPicture(twice, { slant5, filled(3) }), keptPicture(twice, { product4 }),
                         keptPicture(other, { slant4 }) }
            << "-l" << inPalettes(2, true) << Words{ twice, other } << Numbers{ { 0, 0 }, { 0 }, { 1 } } << 4 << false;

    // A tile in colours of both tables repeats the second picture's tile only under the second
    // table; a tile that repeats none takes the first.
    const QList<quint16> swapped{ 0x222, 0x111, 0x333, 0x444 };
    const Pictures both{ keptPicture(four, { product4 }), keptPicture(swapped, { slant4 }),
                         colorPicture({ inColors(swapped, slant4), inColors(four, sum3) }) };
    QTest::newRow("--flips: the first table under which a tile repeats one")
            << both << "-p" << inPalettes(2, false, true) << Words{ four, swapped } << Numbers{ { 0 }, { 1 }, { 1, 0 } }
            << 3 << true;
    QTest::newRow("without --unique: the first table that holds a tile")
            << both << "-p" << inPalettes(2) << Words{ four, swapped } << Numbers{ { 0 }, { 1 }, { 0, 0 } } << 4
            << false;

    // 0x111 in slots 0 and 3: in a picture with transparent pixels it takes slot 3.
    const QList<quint16> edge{ 0x111, 0x222, 0x333, 0x111 };
    const IndexAt clearEdge = [](int x, int y) { return x < 2 ? -1 : y % 2 ? 0x111 : 0x222; };
    QTest::newRow("transparent pixels take slot 0, colours their first slot after it")
            << Pictures{ keptPicture(edge, { slant4 }), colorPicture({ clearEdge, filled(0x111) }) } << "-p"
            << inPalettes(2) << Words{ edge } << Numbers{ { 0 }, { 0, 0 } } << 3 << false;
    QTest::newRow("-4: a table of 4 kept")
            << Pictures{ keptPicture(four, { slant4 }),
                         colorPicture({ [](int x, int) { return x % 2 ? 0x444 : 0x111; },
                                        [](int x, int) { return 0xA00 + 0x100 * (x % 3); } }) }
            << "-4" << inPalettes(2) << Words{ four } << Numbers{ { 0 }, { 0, 1 } } << 3 << false;
}

// Indexed pictures that keep their tables beside true-colour ones: the tables are the first
// palettes, their pictures keep their indexes, a true-colour tile whose colours a table holds
// takes that table (the first such, or with --unique the first under which it repeats a tile)
// and the first slot of each colour; every other tile gets a palette built after them. Cells are
// taken picture after picture, whichever way each is matched: without reuse, each cell's tile is
// the next in the tile data.
void TestSets::keptTablesAndColors()
{
    QFETCH(Pictures, pictures);
    QFETCH(QString, mode);
    QFETCH(ConvertOptions, options);
    QFETCH(Words, fixed);
    QFETCH(Numbers, cellPalette);
    QFETCH(int, tiles);
    QFETCH(bool, tool);

    const TileMode tileMode = Reference::modeOf(mode);
    const bool rotate = mode.contains('r');
    SetRun run(asSet(pictures), tileMode, rotate, options);
    QVERIFY2(run.run(), run.err.constData());
    QCOMPARE(run.err, QByteArray());
    if (tool)
        expectToolAgrees(run, { "--maps", "%.map" });

    const int size = Reference::paletteSize(tileMode);
    const QByteArray &tileData = run.tiles, &paletteFile = run.palette;
    QCOMPARE(tileData.size(), tiles * Reference::tileBytes(tileMode));
    const QList<quint16> stored = Reference::words(paletteFile);
    QVERIFY(stored.size() % size == 0 && stored.size() / size <= options.palettes);
    for (int p = 0; p < fixed.size(); ++p) {
        QList<quint16> palette = fixed[p];
        palette.resize(size, 0);
        QCOMPARE(stored.mid(p * size, size), palette);
    }

    int taken = 0; // cells of the pictures before this one
    for (int p = 0; p < pictures.size(); ++p) {
        const QImage &picture = pictures[p];
        const bool kept = picture.format() == QImage::Format_Indexed8;
        const bool transparency = hasTransparency(picture);
        const int across = picture.width() / 8, down = picture.height() / 8;
        const QByteArray &map = run.maps[p];
        QCOMPARE(map.size(), 2 * across * down);
        const QList<quint16> entries = Reference::words(map);
        for (int i = 0; i < entries.size() && !options.unique && !options.flips; ++i)
            QVERIFY2(Reference::entryTile(entries[i]) == taken + Reference::shownCell(i, across, down, rotate),
                     qPrintable(QString("picture %1, map entry %2").arg(p + 1).arg(i)));
        taken += across * down;
        const QList<int> words = Reference::decodedWords(tileData, paletteFile, map, tileMode, rotate, across, down, 0,
                                                         0, transparency);
        const QList<Reference::Pixel> pixels = Reference::decodedPixels(tileData, map, tileMode, rotate, across, down,
                                                                        0, 0);
        for (int y = 0; y < 8 * down; ++y) {
            for (int x = 0; x < 8 * across; ++x) {
                const QString where = QString("picture %1, pixel %2,%3").arg(p + 1).arg(x).arg(y);
                const Reference::Pixel pixel = pixels[y * 8 * across + x];
                QVERIFY2(pixel.palette == cellPalette[p][x / 8 + across * (y / 8)], qPrintable(where));
                const QRgb color = picture.pixel(x, y);
                const int word = qAlpha(color) < 128 ? -1 : Reference::paletteWord(color);
                QVERIFY2(words[y * 8 * across + x] == word, qPrintable(where));
                if (kept)
                    QVERIFY2(pixel.index == picture.pixelIndex(x, y), qPrintable(where));
                else if (pixel.palette < fixed.size() && word >= 0)
                    QVERIFY2(pixel.index == fixed[pixel.palette].indexOf(quint16(word), transparency),
                             qPrintable(where));
            }
        }
    }
}

void TestSets::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");
    QTest::addColumn<qint64>("fileSizeLimit");

    const QStringList three{ "p1.png", "p2.png", "p3.png", "set.bin", "set.pal" };
    QTest::newRow("a pattern without %") << QStringList{ "-p", "--maps", "m.map" } + three << 255
                                         << QByteArray("kestrine: --maps takes a pattern with one %, which each "
                                                       "picture's name replaces, not 'm.map'\n")
                                         << qint64(0);
    QTest::newRow("a pattern with two %") << QStringList{ "-p", "--maps", "%/%.map" } + three << 255
                                          << QByteArray("kestrine: --maps takes a pattern with one %, which each "
                                                        "picture's name replaces, not '%/%.map'\n")
                                          << qint64(0);
    QTest::newRow("two names") << QStringList{ "-p", "--maps", "%.map", "p1.png", "set.bin" } << 255
                               << QByteArray("kestrine: --maps needs one picture or more, then outputPicture and "
                                             "outputPalette; 2 names given\n")
                               << qint64(0);
    QTest::newRow("with --map") << QStringList{ "-p", "--maps", "%.map", "--map", "m.map" } + three << 255
                                << QByteArray("kestrine: --maps writes a map for each picture; --map goes with a "
                                              "single picture\n")
                                << qint64(0);

    QTest::newRow("a table differs in a slot")
            << QStringList{ "-p", "--maps", "%.map", "p1.png", "p2.png", "other.png", "set.bin", "set.pal" } << 253
            << QByteArray("Kestrine: 'other.png' has 0x0F0 in slot 5 where 'p1.png' has 0xABC: the pictures of a set "
                          "share one palette file, and --palettes N takes pictures of different colors!\n")
            << qint64(0);
    QTest::newRow("a missing picture in the middle")
            << QStringList{ "-p", "--maps", "%.map", "p1.png", "missing.png", "p2.png", "set.bin", "set.pal" } << 253
            << QByteArray("Kestrine::readImage(): Unsupported Pictureformat!\nkestrine: 'missing.png' does not exist\n")
            << qint64(0);

    QTest::newRow("too many tiles")
            << QStringList{ "-p", "--maps", "%.map", "p1.png", "wide.png", "set.bin", "set.pal" } << 253
            << QByteArray("Kestrine: 1044 tiles do not fit in a map from tile base 0: a map names tiles 0 to 1023 "
                          "(--unique keeps each distinct tile once)!\n")
            << qint64(0);

    QTest::newRow("two maps, one file")
            << QStringList{ "-p", "--maps", "%.map", "p1.png", "p2.png", "gfx/p1.png", "set.bin", "set.pal" } << 254
            << QByteArray("Cant write outputFile (Map) 'p1.map', it would be the map of both inputFile (Picture) "
                          "'p1.png' and inputFile (Picture) 'gfx/p1.png'!\n")
            << qint64(0);
    QTest::newRow("a map is a picture")
            << QStringList{ "-p", "--maps", "%.png" } + three << 254
            << QByteArray("Cant write outputFile (Map) 'p1.png', it is the same file as inputFile (Picture) "
                          "'p1.png'!\n")
            << qint64(0);
    QTest::newRow("a map is the tile data")
            << QStringList{ "-p", "--maps", "%.map", "p1.png", "p2.png", "p2.map", "set.pal" } << 254
            << QByteArray("Cant write outputFile (Map) 'p2.map', it is the same file as outputFile (Picture) "
                          "'p2.map'!\n")
            << qint64(0);
    QTest::newRow("a map cannot be written") << QStringList{ "-p", "--flips", "--maps", "%.map" } + three << 253
                                             << QByteArray("Cant write outputFile (Map) 'p2.map'!\n") << qint64(300);
}

// A refused set writes nothing: every output, the tile data, the palette and each map, keeps
// the bytes it had, and one line says why. Of the refusals of the pictures' colours and tiles,
// two are here to show the tool itself, the others in refusedColorsAndTiles.
void TestSets::refused()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QFETCH(qint64, fileSizeLimit);

    QVERIFY(QDir(dir()).mkdir("gfx"));
    const QMap<QString, QImage> pictures = refusalPictures();
    for (auto picture = pictures.begin(); picture != pictures.end(); ++picture)
        QVERIFY2(picture->save(path(picture.key()), "PNG"), qPrintable(picture.key()));
    for (const char *output : { "set.bin", "set.pal", "p1.map", "p2.map", "p3.map", "m.map" })
        writeFile(path(output), QByteArray("earlier ") + output);

    const bool usage = status == 255;
    Refusal refusal(status, err);
    if (usage)
        refusal.printing(usageOf(tool));
    expectRefusal(tool, dir(), args, refusal, RunOptions().limitFileSize(fileSizeLimit));
}

void TestSets::refusedColorsAndTiles_data()
{
    QTest::addColumn<QStringList>("words"); // of refusalPictures()
    QTest::addColumn<QString>("mode");
    QTest::addColumn<ConvertOptions>("options");
    QTest::addColumn<QByteArray>("err");

    QTest::newRow("4 colours where 16")
            << QStringList{ "p1.png", "four.png" } << "-l" << ConvertOptions()
            << QByteArray("Kestrine: 'four.png' has 4 colors where 'p1.png' has 16: the pictures of a set share one "
                          "palette file, and --palettes N takes pictures of different colors!\n");
    QTest::newRow("two tables, one palette")
            << QStringList{ "p1.png", "other.png" } << "-p" << inPalettes(1)
            << QByteArray("Kestrine: the tiles need 2 palettes of 16 colors, more than --palettes 1 allows!\n");
    Reference::MapRequest flips;
    flips.flips = true;
    const int distinct = Reference::tilesAndMaps(refusedScreens(), Planar, false, flips).distinct;
    ConvertOptions pastBase;
    pastBase.flips = true;
    pastBase.tileBase = 1025 - distinct;
    QTest::newRow("too many distinct tiles past the tile base")
            << QStringList{ "p1.png", "p2.png", "p3.png" } << "-p" << pastBase
            << QByteArray::number(distinct).prepend("Kestrine: ")
                    + " distinct tiles do not fit in a map from tile base " + QByteArray::number(1025 - distinct)
                    + ": a map names tiles 0 to 1023!\n";
}

// A set whose colours or tiles do not go together is refused with one line that says why, and
// nothing written; refused() runs the tool on two more.
void TestSets::refusedColorsAndTiles()
{
    QFETCH(QStringList, words);
    QFETCH(QString, mode);
    QFETCH(ConvertOptions, options);
    QFETCH(QByteArray, err);

    const QMap<QString, QImage> all = refusalPictures();
    Pictures pictures;
    for (const QString &word : words)
        pictures << all[word];
    SetRun run(asSet(pictures, words), Reference::modeOf(mode), mode.contains('r'), options);
    QVERIFY(!run.run());
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, QByteArray());
    QVERIFY(run.tiles.isEmpty() && run.palette.isEmpty() && run.maps.isEmpty());
}

// A set may be a line of a list: it converts as on a command line of its own, and a set that
// fails, or whose map would be the list, fails that line alone.
void TestSets::inAList()
{
    QRandomGenerator random(11);
    const QStringList names = savePictures(pooledScreens(random, { QSize(4, 3), QSize(2, 5), QSize(6, 1) }, 16, 16, 5));
    QVERIFY(!names.isEmpty());
    QVERIFY(QFile::copy(path("p1.png"), path("list.png")));
    const QList<QStringList> lines{
        { "-pr", "--flips", "--maps", "set-%.map", "p1.png", "p2.png", "p3.png", "set.bin", "set.pal" },
        { "-l", "--maps", "x-%.map", "p1.png", "missing.png", "x.bin", "x.pal" },
        { "-p", "--maps", "%", "list.png", "l.bin", "l.pal" },
        { "-4", "--map", "one.map", "p3.png", "one.bin", "one.pal" },
    };
    QByteArray list;
    for (const QStringList &line : lines)
        list += line.join(' ').toUtf8() + "\n";
    writeFile(path("list"), list);

    // The lines run alone in a copy of the folder, but the one whose map is the list: alone,
    // nothing stops it.
    QTemporaryDir alone;
    for (const QString &name : names + QStringList{ "list.png", "list" })
        QVERIFY(QFile::copy(path(name), alone.filePath(name)));
    const Result overList{ 254,
                           {},
                           "Cant write outputFile (Map) 'list', it is the same file as inputFile (List) 'list'!\n" };
    QByteArray out, err;
    for (int i = 0; i < lines.size(); ++i) {
        const Result result = i == 2 ? overList : runTool(alone.path(), lines[i]);
        out += result.out;
        err += result.err;
        if (result.status != 0)
            err += "kestrine: line " + QByteArray::number(i + 1) + " of 'list' failed with status "
                    + QByteArray::number(qint8(result.status)) + "\n";
    }
    const Result result = runTool(dir(), { "--each", "list" });
    QCOMPARE(result.out, out);
    QCOMPARE(result.err, err + "kestrine: 2 of 4 conversions failed (first at line 2)\n");
    QCOMPARE(result.status, 253);
    QCOMPARE(snapshot(dir()), snapshot(alone.path()));
    QVERIFY(QFileInfo(path("set-p3.map")).size() > 0);
}

void TestSets::keptTableWithTransparentEntry_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QList<int>>("clear");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("tool"); // the tool converts it too

    for (const char *mode : { "-4", "-pr" }) {
        const bool four = QByteArray(mode) == "-4";
        QTest::addRow("%s: 4 entries, 0 clear: kept", mode) << mode << 4 << QList<int>{ 0 } << true << four;
        QTest::addRow("%s: 3 entries, none clear: kept", mode) << mode << 3 << QList<int>{} << true << false;
        QTest::addRow("%s: 4 entries, 2 clear: built", mode) << mode << 4 << QList<int>{ 2 } << false << false;
        QTest::addRow("%s: 3 entries, 1 clear: built", mode) << mode << 3 << QList<int>{ 1 } << false << four;
        QTest::addRow("%s: 4 entries, 0 and 3 clear: built", mode) << mode << 4 << QList<int>{ 0, 3 } << false << false;
    }
}

// A short indexed table with a clear entry stays the picture's palette, its slots as they are,
// only when that entry is 0 alone (written 0x000); otherwise palettes are built from the colours.
// Either way every transparent pixel decodes to index 0 and every other to its colour.
void TestSets::keptTableWithTransparentEntry()
{
    QFETCH(QString, mode);
    QFETCH(int, entries);
    QFETCH(QList<int>, clear);
    QFETCH(bool, kept);
    QFETCH(bool, tool);

    // The first tile shows the last entry first: palettes built from the colours in order of first
    // appearance would not be the table.
    const QList<quint16> words{ 0x0F0, 0xF00, 0x00F, 0x5A5 };
    const IndexAt lastFirst = [=](int x, int y) { return entries - 1 - (x + 3 * y) % entries; };
    QImage picture = keptPicture(words.mid(0, entries), { lastFirst, [=](int x, int y) { return x * y % entries; } });
    for (int entry : clear)
        picture.setColor(entry, qRgba(255, 255, 255, 0));
    const TileMode tileMode = Reference::modeOf(mode);
    const bool rotate = mode.contains('r');
    SetRun run({ { picture, "in.png", "in.map" } }, tileMode, rotate, inPalettes(16), false);
    QVERIFY2(run.run(), run.err.constData());
    QCOMPARE(run.err, QByteArray());
    if (tool)
        expectToolAgrees(run, { "--map", "in.map" });

    if (kept) {
        QList<quint16> table = words.mid(0, entries);
        for (int entry : clear)
            table[entry] = 0;
        QCOMPARE(run.palette, Reference::wordBytes(table, Reference::paletteSize(tileMode)));
        QCOMPARE(run.tiles, Reference::tiles(picture, tileMode, rotate));
    }
    const QList<int> decoded = Reference::decodedWords(run.tiles, run.palette, run.maps[0], tileMode, rotate, 2, 1, 0,
                                                       0, !clear.isEmpty());
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int index = picture.pixelIndex(x, y);
            const int expected = clear.contains(index) ? -1 : words[index];
            QVERIFY2(decoded[8 * 2 * y + x] == expected, qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
        }
    }
}

QTEST_GUILESS_MAIN(TestSets)
#include "tst_sets.moc"
