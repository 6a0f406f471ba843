// Palettes and tiles that a user gives (--palette-in, --tiles-in), the zero colour (--zero) and
// rounding (--round): the palette formats read alike, tiles matched to the given palettes by
// colour, given tiles kept and reused, the limits and refusals, and the round trip through the
// built tools.
#include "expect.h"
#include "inmemory.h"
#include "paletteinput.h"
#include "pictures.h"
#include "reference.h"

#include <QRandomGenerator>
#include <QTest>

Q_DECLARE_METATYPE(TileMode)

// A palette's words, and the palettes of a file one after another.
using Words = QList<quint16>;
using PaletteList = QList<Words>;

namespace {

// Each layout's name, for the lines that say where a random case went wrong.
const char *const modeNames[] = { "linear", "planar", "four-colour" };

// Bytes written as hex digits, blanks between them allowed.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// An opaque colour whose 12-bit word is w, with low bits in each channel that the reduction drops.
QRgb colorOf(int w)
{
    return qRgb((w >> 8) * 16 + 9, ((w >> 4) & 0xF) * 16 + 3, (w & 0xF) * 16 + 15);
}

// The word a pixel has at (x, y) of a cell; -1 is transparent.
using WordAt = std::function<int(int x, int y)>;

// A true-colour picture of cells side by side, each given by the words of its pixels.
QImage cellsOf(const QList<WordAt> &cells)
{
    return trueColorImage(8 * int(cells.size()), 8, [&](int x, int y) {
        const int w = cells[x / 8](x % 8, y);
        return w < 0 ? qRgba(200, 100, 0, 100) : colorOf(w);
    });
}

// The record of a cell whose pixel (x, y) holds index(x, y).
QByteArray recordOf(const IndexAt &index, TileMode mode, bool rotate = false)
{
    Reference::Tile tile;
    for (int i = 0; i < 64; ++i)
        tile[size_t(i)] = index(i % 8, i / 8);
    return Reference::record(rotate ? Reference::turned(tile) : tile, mode);
}

// A cell of two colours: a in its top-left pixel, b everywhere else; its indexes in a palette
// that holds a in slot sa and b in slot sb. No two mirror images of it are alike.
WordAt marked(int a, int b)
{
    return [=](int x, int y) { return x == 0 && y == 0 ? a : b; };
}
IndexAt markedIndexes(int sa, int sb)
{
    return [=](int x, int y) { return x == 0 && y == 0 ? sa : sb; };
}

// Palettes as the options take them.
std::vector<std::vector<quint16>> given(const PaletteList &palettes)
{
    std::vector<std::vector<quint16>> out;
    for (const Words &palette : palettes)
        out.emplace_back(palette.begin(), palette.end());
    return out;
}

// The palette file of palettes of size words, each padded with 0x000.
QByteArray paletteFile(const PaletteList &palettes, int size = 16)
{
    QByteArray out;
    for (const Words &palette : palettes)
        out += Reference::wordBytes(palette, size);
    return out;
}

// Options that give palettes, reuse tiles as asked, and build up to `built` palettes in all.
ConvertOptions withGiven(const PaletteList &palettes, bool unique = false, bool flips = false, int built = 0)
{
    ConvertOptions options;
    options.givenPalettes = given(palettes);
    options.unique = unique;
    options.flips = flips;
    options.palettes = built;
    return options;
}

// Colours as a GIMP palette (with a name, columns and a comment, as GIMP writes it) and as a hex
// list, with or without '#' (then in capitals).
QByteArray gimpPalette(const QList<QRgb> &colors, const QByteArray &lineEnd = "\n")
{
    QByteArray text = "GIMP Palette" + lineEnd + "Name: Test colours" + lineEnd + "Columns: 8" + lineEnd + "#"
            + lineEnd;
    for (int i = 0; i < colors.size(); ++i)
        text += QByteArray::number(qRed(colors[i])).rightJustified(3) + ' '
                + QByteArray::number(qGreen(colors[i])).rightJustified(3) + '\t' + QByteArray::number(qBlue(colors[i]))
                + "\tcolour " + QByteArray::number(i) + lineEnd;
    return text;
}
QByteArray hexList(const QList<QRgb> &colors, bool hash, const QByteArray &lineEnd = "\n")
{
    QByteArray text;
    for (QRgb c : colors)
        text += (hash ? "#" : "") + QByteArray::number(c & 0xFFFFFF, 16).rightJustified(6, '0') + lineEnd;
    return hash ? text : text.toUpper();
}

// count opaque colours of distinct words, low bits set, a different run of them for each seed.
QList<QRgb> distinctColors(int count, int seed = 0)
{
    QList<QRgb> colors;
    for (int i = 0; i < count; ++i)
        colors << colorOf((0x123 + (i + seed * 97) * 0x2F1) % 0x1000);
    return colors;
}

// The 12-bit words of colours.
Words wordsOf(const QList<QRgb> &colors)
{
    Words words;
    for (QRgb c : colors)
        words << Reference::paletteWord(c);
    return words;
}

// Colours grouped into palettes of size words, the last one short.
PaletteList grouped(const Words &words, int size)
{
    PaletteList palettes;
    for (qsizetype i = 0; i < words.size(); i += size)
        palettes << words.mid(i, size);
    return palettes;
}

// An indexed picture of tilesAcross by tilesDown cells whose table holds palettes of size
// colours one after another; each cell takes random indexes of one palette.
QImage drawnFromTable(QRandomGenerator &random, int tilesAcross, int tilesDown, const QList<QRgb> &table, int size)
{
    QImage image(8 * tilesAcross, 8 * tilesDown, QImage::Format_Indexed8);
    image.setColorTable(table);
    const int palettes = int((table.size() + size - 1) / size);
    for (int ty = 0; ty < tilesDown; ++ty) {
        for (int tx = 0; tx < tilesAcross; ++tx) {
            const int first = size * random.bounded(palettes);
            const int colors = int(qMin<qsizetype>(size, table.size() - first));
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    image.scanLine(8 * ty + y)[8 * tx + x] = uchar(first + random.bounded(colors));
        }
    }
    return image;
}

// A true-colour picture of cells side by side, each given by its words (-1: transparent), which
// it takes in turn along its slanted stripes.
QImage striped(const QList<QList<int>> &cells)
{
    return trueColorImage(8 * int(cells.size()), 8, [=](int x, int y) {
        const QList<int> &words = cells[x / 8];
        const int w = words[(x + y) % words.size()];
        return w < 0 ? qRgba(0, 0, 0, 0) : colorOf(w);
    });
}

// The pictures the refusals of unmatched tiles are tried on, by name. pic.png: cells 0 and 2 fit
// two.gpl's first palette, cells 1, 3 and 4 fit neither. wide.png: cells 1 to 10 each hold a
// colour no palette holds besides 0x0AB, which one.hex holds. crowded.png: its two last cells
// need a palette each. clear.png: 0x0AB and transparent pixels.
QMap<QString, QImage> refusalPictures()
{
    QList<QList<int>> wide{ { 0xAB } };
    for (int x = 1; x <= 10; ++x)
        wide << QList<int>{ 0x100 * (x % 4 + 1) + x, 0xAB };
    QList<int> dozen, otherDozen;
    for (int i = 0; i < 12; ++i)
        dozen << 0x800 + i, otherDozen << 0x900 + i;
    return { { "pic.png", striped({ { 0x111, 0x222 }, { 0x111, 0x666 }, { 0x111 }, { 0x333 }, { 0x222, 0x444 } }) },
             { "wide.png", striped(wide) },
             { "crowded.png", striped({ { 0xAB }, dozen, otherDozen }) },
             { "clear.png", striped({ { -1, 0xAB } }) } };
}

// The palette files those refusals give, by name: two.gpl, two palettes (0x111, 0x222, 0x555 and
// 13 blacks, then 0x222 alone); one.hex, 0x0AB alone.
QMap<QString, QByteArray> refusalFiles()
{
    return { { "two.gpl",
               gimpPalette({ colorOf(0x111), colorOf(0x222), colorOf(0x555) }) + QByteArray("0 0 0\n").repeated(13)
                       + "34 34 34\t0x222\n" },
             { "one.hex", "#00A0B0\n" } };
}

// The line that names cell (x, 0) of picture, whose colours no given palette holds.
QByteArray unmatchedCell(const char *picture, int x, const QByteArray &colors)
{
    return "kestrine: '" + QByteArray(picture) + "' cell (" + QByteArray::number(x) + ", 0), pixels ("
            + QByteArray::number(8 * x) + ", 0) to (" + QByteArray::number(8 * x + 7) + ", 7): colors " + colors
            + ", which no given palette holds together\n";
}

// The refusal of pic.png with two.gpl: three tiles fit neither palette.
QByteArray unmatchedInPic()
{
    return "Kestrine: 3 tiles fit none of the 2 given palettes, and --palettes N above 2 would build palettes for "
           "them!\n"
            + unmatchedCell("pic.png", 1, "0x111 0x666") + unmatchedCell("pic.png", 3, "0x333")
            + unmatchedCell("pic.png", 4, "0x222 0x444");
}

// The refusal of wide.png with one.hex: ten tiles fit it not, eight of them listed.
QByteArray unmatchedInWide()
{
    QByteArray lines = "Kestrine: 10 tiles fit no given palette, and --palettes N above 1 would build palettes for "
                       "them!\n";
    for (int x = 1; x <= 8; ++x)
        lines += unmatchedCell("wide.png", x,
                               "0x" + QByteArray::number(0x100 * (x % 4 + 1) + x, 16).toUpper() + " 0x0AB");
    return lines + "kestrine: 'wide.png' has 2 more such tiles\n";
}

} // namespace

class TestGiven : public ToolTest
{
    Q_OBJECT

private slots:
    void readFormats_data();
    void readFormats();
    void formatsConvertAlike_data();
    void formatsConvertAlike();
    void ownPaletteGivenBack_data();
    void ownPaletteGivenBack();
    void matchedByColor_data();
    void matchedByColor();
    void givenTiles_data();
    void givenTiles();
    void givenTilesMatchReference_data();
    void givenTilesMatchReference();
    void mapLimit_data();
    void mapLimit();
    void rounding_data();
    void rounding();
    void roundAndZeroOnTheCommandLine();
    void zeroKeyDrawnTransparent();
    void roundTripStable_data();
    void roundTripStable();
    void unmatchedTiles_data();
    void unmatchedTiles();
    void refused_data();
    void refused();
    void badCommandLines_data();
    void badCommandLines();
};

void TestGiven::readFormats_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<TileMode>("mode");
    QTest::addColumn<bool>("round");
    QTest::addColumn<PaletteList>("palettes");

    // 32 colours, two whole palettes, in every format; 20, a short last palette.
    const QList<QRgb> colors = distinctColors(32);
    const Words words = wordsOf(colors);
    const PaletteList two = grouped(words, 16);
    QImage indexed = indexedImage(8, 8, 32, [](int x, int y) { return x + y; });
    indexed.setColorTable(colors);
    QTest::newRow("GIMP palette") << gimpPalette(colors) << Linear << false << two;
    QTest::newRow("GIMP palette, CRLF") << gimpPalette(colors, "\r\n") << Planar << false << two;
    QTest::newRow("hex list with #") << hexList(colors, true) << Linear << false << two;
    QTest::newRow("hex list without #, CRLF, blank lines")
            << hexList(colors, false, "\r\n\r\n") << Linear << false << two;
    QTest::newRow("indexed PNG") << encoded(indexed, "PNG") << Planar << false << two;
    QTest::newRow("indexed BMP") << encoded(indexed, "BMP") << Linear << false << two;
    QTest::newRow("palette file") << Reference::wordBytes(words) << Linear << false << two;

    const QList<QRgb> twenty = colors.mid(0, 20);
    QTest::newRow("GIMP palette, a short last palette")
            << gimpPalette(twenty) << Linear << false << PaletteList{ words.mid(0, 16), words.mid(16, 4) };
    QTest::newRow("hex list, 4 colour mode: groups of 4")
            << hexList(twenty, true) << FourColor << false << grouped(words.mid(0, 20), 4);
    QTest::newRow("palette file, 4 colour mode: 8 palettes of 4")
            << Reference::wordBytes(words) << FourColor << false << grouped(words, 4);
    // Red at level 9, 10 or 13 and the rest at least 0x20: every byte of these files is text.
    const Words warm{ 0xA52, 0xD63, 0x9B4, 0xA85, 0xAFF, 0xD20, 0x9C7, 0xA2A,
                      0xD7E, 0x930, 0xA41, 0xDEE, 0x9FA, 0xA9C, 0xD35, 0x966 };
    QTest::newRow("palette file whose bytes are text, 4 colour mode")
            << Reference::wordBytes(warm.mid(0, 4)) << FourColor << false << PaletteList{ warm.mid(0, 4) };
    QTest::newRow("palette file whose bytes are text, 16 words")
            << Reference::wordBytes(warm) << Linear << false << PaletteList{ warm };
    QTest::newRow("palette file of 8 bytes: one palette of 4")
            << Reference::wordBytes(words.mid(0, 4)) << Planar << false << PaletteList{ words.mid(0, 4) };
    QImage wide = indexedImage(8, 8, 256, [](int x, int y) { return x * y; });
    QTest::newRow("a table of 256 entries: 16 palettes")
            << encoded(wide, "PNG") << Linear << false << grouped(wordsOf(wide.colorTable()), 16);

    // Rounded: 8 gives level 0 and 9 level 1; 255 gives 15 either way; 0x88 gives 8 rounded.
    const QList<QRgb> edges{ qRgb(8, 9, 255), qRgb(0x88, 0x77, 0xF7), qRgb(0, 25, 26) };
    QTest::newRow("GIMP palette, cut") << gimpPalette(edges) << Linear << false
                                       << PaletteList{ { 0x00F, 0x87F, 0x011 } };
    QTest::newRow("GIMP palette, rounded")
            << gimpPalette(edges) << Linear << true << PaletteList{ { 0x01F, 0x87F, 0x012 } };
    QTest::newRow("hex list, rounded") << hexList(edges, false) << Linear << true
                                       << PaletteList{ { 0x01F, 0x87F, 0x012 } };
    QTest::newRow("palette file, not rounded again")
            << Reference::wordBytes({ 0x01F, 0x87F, 0x012, 0xFFF }) << FourColor << true
            << PaletteList{ { 0x01F, 0x87F, 0x012, 0xFFF } };
}

// Each format gives the palettes its colours make, reduced to 12 bits, grouped by the layout.
void TestGiven::readFormats()
{
    QFETCH(QByteArray, bytes);
    QFETCH(TileMode, mode);
    QFETCH(bool, round);
    QFETCH(PaletteList, palettes);

    std::vector<std::vector<quint16>> read;
    std::string why;
    QVERIFY2(PaletteInput::read(bytes, mode, round, read, why), why.c_str());
    PaletteList got;
    for (const auto &palette : read)
        got << Words(palette.begin(), palette.end());
    QCOMPARE(got, palettes);
}

void TestGiven::formatsConvertAlike_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<QString>("format");

    for (const char *letters : { "-l", "-pr", "-4" })
        for (const char *format : { "gpl", "hex", "png", "pal", "picture" })
            QTest::addRow("%s, %s", letters, format) << letters << format;
}

// The same palettes given as a GIMP palette, a hex list, an indexed PNG, a palette file or the
// picture itself: the palette file is them exactly, and every pixel takes the slot of its colour
// in the palette of its tile, so the tile data is the picture's own indexes.
void TestGiven::formatsConvertAlike()
{
    QFETCH(QString, letters);
    QFETCH(QString, format);

    const TileMode mode = Reference::modeOf(letters);
    const bool rotate = letters.endsWith('r');
    const int size = mode == FourColor ? 4 : 16;
    const QList<QRgb> table = distinctColors(2 * size, 3);
    QRandomGenerator random(7);
    const QImage picture = drawnFromTable(random, 5, 3, table, size);
    QVERIFY(picture.save(path("pic.png")));
    QImage tablePicture = indexedImage(8, 8, 2 * size, [](int, int) { return 0; });
    tablePicture.setColorTable(table);
    const QMap<QString, QByteArray> files{
        { "gpl", gimpPalette(table) },
        { "hex", hexList(table, true) },
        { "png", encoded(tablePicture, "PNG") },
        { "pal", paletteFile(grouped(wordsOf(table), size), size) },
    };
    const QString given = format == "picture" ? "pic.png" : "given." + format;
    if (format != "picture")
        writeFile(path(given), files[format]);

    const Result result = runTool(dir(),
                                  { letters, "--map", "m.map", "--palette-in", given, "pic.png", "t.bin", "p.pal" });
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QCOMPARE(readFile(path("p.pal")).toHex(' '), Reference::wordBytes(wordsOf(table)).toHex(' '));
    QCOMPARE(readFile(path("t.bin")).toHex(' '), Reference::tiles(picture, mode, rotate).toHex(' '));
    // Entry i names tile i in the palette of its cell; a turned map is the picture turned.
    const int across = 5, down = 3;
    Words entries;
    for (int i = 0; i < across * down; ++i) {
        const int cell = Reference::shownCell(i, across, down, rotate);
        const int palette = picture.pixelIndex(8 * (cell % across), 8 * (cell / across)) / size;
        entries << quint16(cell | palette << 9);
    }
    QCOMPARE(readFile(path("m.map")).toHex(' '), Reference::wordBytes(entries).toHex(' '));
}

void TestGiven::ownPaletteGivenBack_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<int>("colors");
    QTest::addColumn<int>("indexes"); // pixel indexes below this
    QTest::addColumn<int>("padding"); // zero words the given palette file gains

    QTest::newRow("linear, 16 colours") << "-l" << 16 << 16 << 0;
    QTest::newRow("planar turned, 16 colours") << "-pr" << 16 << 16 << 0;
    QTest::newRow("4 colour, 4 colours") << "-4" << 4 << 4 << 0;
    QTest::newRow("4 colour turned, 16 colours, the first 4 used") << "-4r" << 16 << 4 << 0;
    // Its 4 words are one short palette, padded with 0x000 to the 16 of the layout.
    QTest::newRow("linear, 4 colours: the palette padded") << "-l" << 4 << 4 << 12;
}

// A picture converted, then converted again with its palette file given: the same tile data, and
// the palette file as given.
void TestGiven::ownPaletteGivenBack()
{
    QFETCH(QString, letters);
    QFETCH(int, colors);
    QFETCH(int, indexes);
    QFETCH(int, padding);

    for (quint32 seed = 1; seed <= 4; ++seed) {
        QRandomGenerator random(seed);
        QImage picture = randomIndexedImage(random, random.bounded(8, 60), random.bounded(8, 60), colors, indexes);
        picture.setColorTable(distinctColors(colors, int(seed)));
        QVERIFY(picture.save(path("pic.png")));
        Result result = runTool(dir(), { letters, "pic.png", "t.bin", "p.pal" });
        QCOMPARE(result.status, 0);
        result = runTool(dir(), { letters, "--palette-in", "p.pal", "pic.png", "t2.bin", "p2.pal" });
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.status, 0);
        QCOMPARE(readFile(path("t2.bin")), readFile(path("t.bin")));
        QCOMPARE(readFile(path("p2.pal")).toHex(' '),
                 (readFile(path("p.pal")) + QByteArray(2 * padding, 0)).toHex(' '));
    }
}

void TestGiven::matchedByColor_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<TileMode>("mode");
    QTest::addColumn<ConvertOptions>("options");
    QTest::addColumn<QByteArray>("palette");
    QTest::addColumn<QByteArray>("tiles");
    QTest::addColumn<QByteArray>("map");

    const int A = 0xA00, B = 0x0B0, C = 0x00C, D = 0xDD0, E = 0x0EE, Z = 0x123;
    const auto both = [](int a, int b) { return [=](int x, int) { return x < 4 ? a : b; }; };
    const IndexAt halves01 = [](int x, int) { return x < 4 ? 0 : 1; };
    const auto halves = [](int first, int second) { return [=](int x, int) { return x < 4 ? first : second; }; };

    QTest::newRow("the first given palette that holds all its colours")
            << cellsOf({ both(A, B), both(A, C) }) << Linear << withGiven({ { A, B }, { A, B, C } })
            << paletteFile({ { A, B }, { A, B, C } }) << recordOf(halves01, Linear) + recordOf(halves(0, 2), Linear)
            << hex("0000 0102");
    QTest::newRow("a palette swap: the same indexes, one tile")
            << cellsOf({ both(A, B), both(C, D) }) << Planar << withGiven({ { A, B }, { C, D } }, true)
            << paletteFile({ { A, B }, { C, D } }) << recordOf(halves01, Planar) << hex("0000 0002");
    QTest::newRow("each pixel the first slot of its colour")
            << cellsOf({ both(B, A) }) << Linear << withGiven({ { A, B, A, B } }) << paletteFile({ { A, B, A, B } })
            << recordOf(halves(1, 0), Linear) << hex("0000");
    // The second cell fits both palettes; under the second it is the first cell's tile.
    QTest::newRow("with --unique, the palette under which it is an earlier tile")
            << cellsOf({ both(A, B), both(B, A) }) << Linear << withGiven({ { A, B }, { B, A } }, true)
            << paletteFile({ { A, B }, { B, A } }) << recordOf(halves01, Linear) << hex("0000 0002");
    QTest::newRow("without --unique, the first palette")
            << cellsOf({ both(A, B), both(B, A) }) << Linear << withGiven({ { A, B }, { B, A } })
            << paletteFile({ { A, B }, { B, A } }) << recordOf(halves01, Linear) + recordOf(halves(1, 0), Linear)
            << hex("0000 0100");
    QTest::newRow("with --flips, the palette under which it is an earlier tile mirrored")
            << cellsOf({ marked(A, B), [](int x, int y) { return x == 7 && y == 0 ? B : A; } }) << Planar
            << withGiven({ { A, B }, { B, A } }, false, true) << paletteFile({ { A, B }, { B, A } })
            << recordOf(markedIndexes(0, 1), Planar) << hex("0000 0042");
    QTest::newRow("4 colour: palettes of 4")
            << cellsOf({ both(E, D) }) << FourColor << withGiven({ { A, B, C, Z }, { D, Z, E } })
            << paletteFile({ { A, B, C, Z }, { D, Z, E } }, 4) << recordOf(halves(2, 0), FourColor) << hex("0002");
    QImage ownTable = indexedImage(16, 8, 16, [](int x, int) { return x < 8 ? 0 : 3; });
    ownTable.setColor(0, colorOf(B));
    ownTable.setColor(3, colorOf(A));
    QTest::newRow("an indexed picture keeps no table of its own")
            << ownTable << Linear << withGiven({ { A, B } }) << paletteFile({ { A, B } })
            << recordOf([](int, int) { return 1; }, Linear) + recordOf([](int, int) { return 0; }, Linear)
            << QByteArray();

    // Transparent pixels take slot 0; opaque ones the first slot of their colour from slot 1.
    QTest::newRow("transparency takes slot 0, colours match slots 1 and up")
            << cellsOf({ [=](int x, int y) { return x == 0   ? -1
                                                     : y < 4 ? A
                                                             : B; } }) << Linear
            << withGiven({ { A, B, A } }) << paletteFile({ { A, B, A } })
            << recordOf([](int x, int y) { return x == 0   ? 0
                                                   : y < 4 ? 2
                                                           : 1; }, Linear) << QByteArray();
    QTest::newRow("tiles that fit none packed into palettes after the given ones")
            << cellsOf({ both(A, B), both(C, D), both(C, E), both(B, B) }) << Planar
            << withGiven({ { A, B } }, false, false, 3) << paletteFile({ { A, B }, { C, D, E } })
            << recordOf(halves01, Planar) + recordOf(halves01, Planar) + recordOf(halves(0, 2), Planar)
                    + recordOf(halves(1, 1), Planar)
            << hex("0000 0102 0202 0300");
    QTest::newRow("with transparency, built palettes keep slot 0 clear")
            << cellsOf({ both(-1, A), both(C, -1) }) << Linear << withGiven({ { Z, A } }, true, false, 2)
            << paletteFile({ { Z, A }, { 0x000, C } }) << recordOf(halves01, Linear) + recordOf(halves(1, 0), Linear)
            << hex("0000 0102");

    // The zero colour: a magenta key takes index 0 like a transparent pixel.
    const int magenta = 0xF0F;
    ConvertOptions zeroBuilt;
    zeroBuilt.palettes = 1;
    zeroBuilt.colors.zero = magenta;
    QTest::newRow("--zero: slot 0 of a built palette holds the zero colour")
            << cellsOf({ both(magenta, A), both(B, magenta) }) << Linear << zeroBuilt
            << paletteFile({ { magenta, A, B } }) << recordOf(halves01, Linear) + recordOf(halves(2, 0), Linear)
            << QByteArray();
    ConvertOptions zeroGiven = withGiven({ { 0x000, B, A } });
    zeroGiven.colors.zero = magenta;
    QTest::newRow("--zero: a given palette written as given")
            << cellsOf({ both(magenta, A), both(B, -1) }) << Planar << zeroGiven << paletteFile({ { 0x000, B, A } })
            << recordOf(halves(0, 2), Planar) + recordOf(halves(1, 0), Planar) << QByteArray();
}

// Worked examples written out by hand: the palette file, the tile data and the map.
void TestGiven::matchedByColor()
{
    QFETCH(QImage, image);
    QFETCH(TileMode, mode);
    QFETCH(ConvertOptions, options);
    QFETCH(QByteArray, palette);
    QFETCH(QByteArray, tiles);
    QFETCH(QByteArray, map);

    Run run(image, mode, false, options, !map.isEmpty());
    CaughtConsole console;
    QVERIFY2(run.all(), console.err.str().c_str());
    QCOMPARE(run.palette.toHex(' '), palette.toHex(' '));
    QCOMPARE(run.tiles.toHex(' '), tiles.toHex(' '));
    QCOMPARE(run.map.toHex(' '), map.toHex(' '));
}

void TestGiven::givenTiles_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<TileMode>("mode");
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<ConvertOptions>("options");
    QTest::addColumn<QByteArray>("tiles");
    QTest::addColumn<QByteArray>("map");
    QTest::addColumn<QByteArray>("line"); // after "Convert Image", if any

    // Records no picture here makes, one of them twice, and the records of single marked pixels.
    QByteArray junk;
    for (int i = 0; i < 32; ++i)
        junk += char(0xA5 ^ i);
    const auto dot = [](int x, int y, int index) {
        return [=](int px, int py) { return px == x && py == y ? index : 0; };
    };
    const auto with = [](const QByteArray &records, bool unique, bool flips, int tileBase = 0) {
        ConvertOptions options;
        options.givenTiles = records;
        options.unique = unique;
        options.flips = flips;
        options.tileBase = tileBase;
        return options;
    };
    const QImage dots = indexedImage(24, 8, 16, [&](int x, int y) {
        return x < 8 ? dot(0, 0, 5)(x, y) : x < 16 ? dot(7, 0, 5)(x - 8, y) : dot(3, 3, 9)(x - 16, y);
    });
    const QByteArray topLeft = recordOf(dot(0, 0, 5), Linear), topRight = recordOf(dot(7, 0, 5), Linear),
                     middle = recordOf(dot(3, 3, 9), Linear);
    const QByteArray givenRecords = junk + middle + junk + topLeft + middle;
    QTest::newRow("kept byte for byte, each cell the first equal one, from the tile base")
            << dots << Linear << false << with(givenRecords, true, false, 40) << givenRecords + topRight
            << hex("2B00 2D00 2900") << QByteArray("Unique Tiles (1 of 3, after 5 given) ...\n");
    QTest::newRow("with --flips, a given tile mirrored")
            << dots << Linear << false << with(givenRecords, false, true) << givenRecords << hex("0300 0340 0100")
            << QByteArray("Unique Tiles (0 of 3, 1 found mirrored, after 5 given) ...\n");
    QTest::newRow("without --unique every cell adds its tile after the given ones")
            << dots << Linear << false << with(givenRecords, false, false, 3)
            << givenRecords + topLeft + topRight + middle << hex("0800 0900 0A00") << QByteArray();
    QTest::newRow("4 colour: records of 16 bytes")
            << indexedImage(16, 8, 4, [&](int x, int y) { return x < 8 ? dot(1, 2, 3)(x, y) : dot(6, 2, 3)(x - 8, y); })
            << FourColor << false << with(junk + recordOf(dot(1, 2, 3), FourColor), false, true)
            << junk + recordOf(dot(1, 2, 3), FourColor) << hex("0200 0240")
            << QByteArray("Unique Tiles (0 of 2, 1 found mirrored, after 3 given) ...\n");
    // Given in the turned layout; map cell (x, y) shows the picture's cell (y, 0).
    QTest::newRow("turned: given tiles are turned records")
            << indexedImage(8, 16, 16,
                            [&](int x, int y) { return y < 8 ? dot(0, 0, 5)(x, y) : dot(0, 7, 5)(x, y - 8); })
            << Planar << true << with(recordOf(dot(0, 0, 5), Planar, true), false, true)
            << recordOf(dot(0, 0, 5), Planar, true) << hex("0040 0000")
            << QByteArray("Unique Tiles (0 of 2, 1 found mirrored, after 1 given) ...\n");

    // Under the second palette's indexes the cell is the given tile.
    const int A = 0x400, B = 0x050, C = 0x006, D = 0x777;
    ConvertOptions swap = with(recordOf(markedIndexes(1, 0), Planar), true, false);
    swap.givenPalettes = given({ { A, B }, { C, D } });
    QTest::newRow("a palette swap of a given tile")
            << cellsOf({ marked(D, C), marked(A, B) }) << Planar << false << swap
            << recordOf(markedIndexes(1, 0), Planar) + recordOf(markedIndexes(0, 1), Planar) << hex("0002 0100")
            << QByteArray("Unique Tiles (1 of 2, after 1 given) ...\n");
}

// Given tiles come first, byte for byte, numbered from the tile base; cells reuse them as the
// plain rules reuse tiles.
void TestGiven::givenTiles()
{
    QFETCH(QImage, image);
    QFETCH(TileMode, mode);
    QFETCH(bool, rotate);
    QFETCH(ConvertOptions, options);
    QFETCH(QByteArray, tiles);
    QFETCH(QByteArray, map);
    QFETCH(QByteArray, line);

    Run run(image, mode, rotate, options, !map.isEmpty());
    CaughtConsole console;
    QVERIFY2(run.all(), console.err.str().c_str());
    QCOMPARE(run.tiles.toHex(' '), tiles.toHex(' '));
    QCOMPARE(run.map.toHex(' '), map.toHex(' '));
    const std::string out = console.out.str();
    QCOMPARE(QByteArray::fromStdString(out.substr(out.find(" rotation) ...\n") + 15)), line);
}

void TestGiven::givenTilesMatchReference_data()
{
    addSeedRows(60);
}

// Pictures of a few tiles placed with random mirrors, after given tiles that are some of them (as
// they are or mirrored, now and then twice) among records no picture makes: the same bytes and
// counts as the reference, which searches a list that starts with the given tiles.
void TestGiven::givenTilesMatchReference()
{
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    const TileMode mode = TileMode(seed % 3);
    const bool rotate = seed / 3 % 2;
    const QImage image = pooledImage(random, random.bounded(1, 10), random.bounded(1, 10), 16,
                                     mode == FourColor ? 4 : 16, random.bounded(1, 6));
    Reference::MapRequest request;
    request.unique = seed % 4 != 0;
    request.flips = seed % 4 >= 2;
    const int tileBytes = Reference::tileBytes(mode);
    const int cells = (image.width() / 8) * (image.height() / 8);
    for (int i = random.bounded(1, 8); i > 0; --i) {
        const int tx = random.bounded(image.width() / 8), ty = random.bounded(image.height() / 8);
        Reference::Tile tile = Reference::tileAt(image, tx, ty);
        if (rotate)
            tile = Reference::turned(tile);
        if (random.bounded(3) == 0) {
            QByteArray junk(tileBytes, 0);
            for (char &c : junk)
                c = char(random.bounded(256));
            request.given << junk;
        } else {
            request.given << Reference::record(Reference::mirrored(tile, random.bounded(2), random.bounded(2)), mode);
        }
    }
    if (seed % 3 == 0)
        request.given << request.given.front();
    request.tileBase = random.bounded(1024 - cells - int(request.given.size()) + 1);
    request.paletteBase = random.bounded(16);

    ConvertOptions options;
    options.unique = request.unique;
    options.flips = request.flips;
    options.tileBase = request.tileBase;
    options.paletteBase = request.paletteBase;
    for (const QByteArray &record : request.given)
        options.givenTiles += record;
    Run run(image, mode, rotate, options, true);
    CaughtConsole console;
    QVERIFY2(run.all(), console.err.str().c_str());
    const Reference::TilesAndMap expected = Reference::tilesAndMap(image, mode, rotate, request);
    const QString context = QString("%1x%2 %3%4")
                                    .arg(image.width())
                                    .arg(image.height())
                                    .arg(modeNames[mode])
                                    .arg(rotate ? " turned" : "");
    QVERIFY2(run.tiles == expected.tiles, qPrintable(context + ": tile data differs"));
    QVERIFY2(run.map == expected.map, qPrintable(context + ": map differs"));
    if (request.unique || request.flips) {
        const std::string counts = "Unique Tiles (" + std::to_string(expected.distinct) + " of " + std::to_string(cells)
                + (request.flips ? ", " + std::to_string(expected.mirrored) + " found mirrored" : "") + ", after "
                + std::to_string(request.given.size()) + " given) ...\n";
        QVERIFY2(console.out.str().find(counts) != std::string::npos, console.out.str().c_str());
    }
}

void TestGiven::mapLimit_data()
{
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("cells"); // distinct ones, in a row
    QTest::addColumn<bool>("unique");
    QTest::addColumn<int>("tileBase");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("1000 given and 24 cells") << 1000 << 24 << false << 0 << QByteArray();
    QTest::newRow("1000 given and 25 cells") << 1000 << 25 << false << 0
                                             << QByteArray("Kestrine: 1025 tiles do not fit in a map from tile base 0: "
                                                           "a map names tiles 0 to 1023 (--unique keeps each distinct "
                                                           "tile once)!\n");
    QTest::newRow("1000 given and 24 distinct") << 1000 << 24 << true << 0 << QByteArray();
    QTest::newRow("1000 given and 25 distinct") << 1000 << 25 << true << 0
                                                << QByteArray("Kestrine: 1025 distinct tiles do not fit in a map from "
                                                              "tile base 0: a map names tiles 0 to 1023!\n");
    QTest::newRow("1000 given and 14 from tile base 10") << 1000 << 14 << true << 10 << QByteArray();
    QTest::newRow("1000 given and 15 from tile base 10") << 1000 << 15 << true << 10
                                                         << QByteArray("Kestrine: 1015 distinct tiles do not fit in a "
                                                                       "map from tile base 10: a map names tiles 0 to "
                                                                       "1023!\n");
    // Every cell a given tile: nothing added, however many cells.
    QTest::newRow("1024 given, 40 cells, each a given tile") << 1024 << -40 << true << 0 << QByteArray();
    QTest::newRow("1025 given, every cell a given tile")
            << 1025 << -40 << true << 0
            << QByteArray("Kestrine: 1025 distinct tiles do not fit in a map from tile base 0: a map names tiles 0 "
                          "to 1023!\n");
}

// The 1024 tile numbers of a map count the given tiles.
void TestGiven::mapLimit()
{
    QFETCH(int, given);
    QFETCH(int, cells);
    QFETCH(bool, unique);
    QFETCH(int, tileBase);
    QFETCH(QByteArray, error);

    // Given tile k holds k in its top row, two bits a pixel; cell i is given tile i % 16 when
    // cells is negative, else a tile no given one is: 3 in its bottom-right pixel and i in its top.
    const auto given16 = [](int k, int x, int y) { return y == 0 && x < 6 ? (k >> (2 * x)) & 3 : 0; };
    QByteArray records;
    for (int k = 0; k < given; ++k)
        records += recordOf([&](int x, int y) { return given16(k, x, y); }, Planar);
    const int count = std::abs(cells);
    const QImage image = indexedImage(8 * count, 8, 4, [&](int x, int y) {
        const int i = x / 8;
        return cells < 0 ? given16(i % 16, x % 8, y) : x % 8 == 7 && y == 7 ? 3 : given16(i, x % 8, y);
    });
    ConvertOptions options;
    options.givenTiles = records;
    options.unique = unique;
    options.tileBase = tileBase;
    Run run(image, Planar, false, options, true);
    CaughtConsole console;
    QCOMPARE(run.all(), error.isEmpty());
    QCOMPARE(QByteArray::fromStdString(console.err.str()), error);
    if (!error.isEmpty()) {
        QVERIFY(run.palette.isEmpty() && run.tiles.isEmpty() && run.map.isEmpty());
        return;
    }
    QVERIFY(run.tiles.startsWith(records));
    QCOMPARE(run.tiles.size(), records.size() + (cells < 0 ? 0 : count * 32));
}

void TestGiven::rounding_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<bool>("round");

    // Every 8-bit value in each channel, 16 to a cell; the channels apart, so that each has its own.
    const QImage sweep = trueColorImage(128, 8, [](int x, int y) {
        const int c = x / 8 * 16 + (x % 8 + 8 * y) % 16;
        return qRgb(c, (c + 85) % 256, 255 - c);
    });
    QTest::newRow("all 256 values of a channel, rounded") << sweep << true;
    QTest::newRow("all 256 values of a channel, cut") << sweep << false;
    // 16 bits a channel: on both sides of every midpoint between levels, and the ends.
    QImage wide(64, 8, QImage::Format_RGBA64);
    for (int i = 0; i < 64 * 8; ++i) {
        const int level = i / 32 % 16, side = i % 2;
        const int c = level < 15 ? level * 4369 + 2184 + side : 65535 - side;
        wide.setPixelColor(i % 64, i / 64, QColor::fromRgba64(quint16(c), quint16(65535 - c), quint16(c / 2)));
    }
    QTest::newRow("16 bits a channel, rounded") << wide << true;
    QTest::newRow("16 bits a channel, cut") << wide << false;
}

// With --round each channel goes to the nearest of the 16 levels the view draws, found here by
// trying them all; without it, its top four bits. Decoded, every pixel has its word.
void TestGiven::rounding()
{
    QFETCH(QImage, image);
    QFETCH(bool, round);

    ConvertOptions options;
    options.palettes = 16;
    options.colors.round = round;
    Run run(image, Linear, false, options, true);
    {
        CaughtConsole console;
        QVERIFY2(run.all(), console.err.str().c_str());
    }
    const int across = image.width() / 8, down = image.height() / 8;
    const QList<int> decoded = Reference::decodedWords(run.tiles, run.palette, run.map, Linear, false, across, down, 0,
                                                       0, false);
    const bool deep = image.depth() == 64;
    const int step = deep ? 4369 : 17;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int r = deep ? c.rgba64().red() : c.red(), g = deep ? c.rgba64().green() : c.green(),
                      b = deep ? c.rgba64().blue() : c.blue();
            const auto level = [&](int v) { return round ? Reference::nearestLevel(v, step) : v >> (deep ? 12 : 4); };
            const int expected = level(r) << 8 | level(g) << 4 | level(b);
            QVERIFY2(decoded[y * image.width() + x] == expected,
                     qPrintable(QString("pixel %1,%2: %3, not %4")
                                        .arg(x)
                                        .arg(y)
                                        .arg(decoded[y * image.width() + x], 3, 16)
                                        .arg(expected, 3, 16)));
        }
    }
    // Written out: 8 lies below the first midpoint and 9 above it, 255 is the top level.
    if (!deep) {
        QCOMPARE(decoded[128], 0x05F);                 // (8, 93, 247)
        QCOMPARE(decoded[129], round ? 0x16E : 0x05F); // (9, 94, 246)
        QCOMPARE(decoded[255], 0xF50);                 // (255, 84, 0)
    }
}

// --round and --zero on the command line: the plain run's palette file rounded, and the zero
// colour rounded as pixels are.
void TestGiven::roundAndZeroOnTheCommandLine()
{
    QImage picture = indexedImage(16, 8, 16, [](int x, int) { return x; });
    picture.setColor(0, qRgb(8, 9, 255));
    picture.setColor(1, qRgb(0x88, 0x77, 0xF7));
    QVERIFY(picture.save(path("pic.png")));
    Result result = runTool(dir(), { "-l", "--round", "pic.png", "t.bin", "p.pal" });
    QCOMPARE(result.status, 0);
    QCOMPARE(readFile(path("p.pal")).left(4).toHex(' '), Reference::wordBytes({ 0x01F, 0x87F }).toHex(' '));
    QCOMPARE(readFile(path("t.bin")), Reference::tiles(picture, Linear, false));
    result = runTool(dir(), { "-l", "pic.png", "t.bin", "p.pal" });
    QCOMPARE(result.status, 0);
    QCOMPARE(readFile(path("p.pal")).left(4).toHex(' '), Reference::wordBytes({ 0x00F, 0x87F }).toHex(' '));

    // (8, 9, 9) is 0x011 rounded and 0x000 cut; so is the zero colour 080909.
    const QImage keyed = trueColorImage(8, 8, [](int x, int) { return x < 4 ? qRgb(8, 9, 9) : qRgb(255, 255, 255); });
    QVERIFY(keyed.save(path("keyed.png")));
    for (bool round : { true, false }) {
        const QStringList args = QStringList{ "-l", "--palettes", "1", "--zero", "080909" }
                + (round ? QStringList{ "--round" } : QStringList{}) + QStringList{ "keyed.png", "t.bin", "p.pal" };
        result = runTool(dir(), args);
        QCOMPARE(result.status, 0);
        QCOMPARE(readFile(path("p.pal")).toHex(' '),
                 Reference::wordBytes({ quint16(round ? 0x011 : 0x000), 0xFFF }, 16).toHex(' '));
        QCOMPARE(readFile(path("t.bin")).toHex(' '), hex("00001111").repeated(8).toHex(' '));
    }
}

// A magenta background with --zero: index 0, slot 0 holds magenta, and the view with
// --transparent draws exactly those pixels clear.
void TestGiven::zeroKeyDrawnTransparent()
{
    const QImage sprite = trueColorImage(16, 16, [](int x, int y) {
        return (x - 8) * (x - 8) + (y - 8) * (y - 8) > 30 ? qRgb(255, 0, 255)
                : x < 8                                   ? qRgb(250, 200, 40)
                                                          : qRgb(20, 30, 200);
    });
    QVERIFY(sprite.save(path("sprite.png")));
    Result result = runTool(dir(), { "-p", "--zero", "#FF00FF", "--palettes", "1", "sprite.png", "s.bin", "s.pal" });
    QCOMPARE(result.status, 0);
    QCOMPARE(readFile(path("s.pal")).left(2).toHex(), QByteArray("0f0f"));
    result = runProgram(viewer, dir(), { "-p", "-w", "2", "--transparent", "s.bin", "s.pal", "v.png" });
    QCOMPARE(result.status, 0);
    const QImage view(path("v.png"));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            QCOMPARE(qAlpha(view.pixel(x, y)) == 0, sprite.pixel(x, y) == qRgb(255, 0, 255));
}

void TestGiven::roundTripStable_data()
{
    QTest::addColumn<QString>("letters");
    QTest::addColumn<bool>("transparency");
    QTest::addColumn<QString>("reuse");
    QTest::addColumn<quint32>("seed");

    quint32 seed = 1;
    for (const char *letters : { "-l", "-pr", "-4", "-4r" })
        for (bool transparency : { false, true })
            for (const char *reuse : { "--unique", "--flips" })
                QTest::addRow("%s%s, %s", letters, transparency ? ", transparency" : "", reuse)
                        << letters << transparency << reuse << seed++;
}

// Converted, then converted again with its palette file and tile data given, and once more with
// those outputs: the second run keeps the first run's palettes and tiles, adds none, every pixel
// has its colour, and the third run gives the second run's bytes.
void TestGiven::roundTripStable()
{
    QFETCH(QString, letters);
    QFETCH(bool, transparency);
    QFETCH(QString, reuse);
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    const TileMode mode = Reference::modeOf(letters);
    const bool rotate = letters.endsWith('r');
    const int size = mode == FourColor ? 4 : 16;
    const int across = random.bounded(1, 12), down = random.bounded(1, 12);
    const QImage picture = paletteDrawnImage(random, across, down, random.bounded(1, 6), size - transparency,
                                             transparency);
    QVERIFY(picture.save(path("pic.png")));
    const auto run = [&](int n, const QStringList &given) {
        const QString k = QString::number(n);
        return runTool(dir(),
                       QStringList{ letters, reuse, "--palettes", "16", "--map", "m" + k + ".map" } + given
                               + QStringList{ "pic.png", "t" + k + ".bin", "p" + k + ".pal" });
    };
    Result result = run(1, {});
    QVERIFY2(result.status == 0, result.err);
    result = run(2, { "--palette-in", "p1.pal", "--tiles-in", "t1.bin" });
    QVERIFY2(result.status == 0, result.err);
    QVERIFY2(result.out.contains("Unique Tiles (0 of "), result.out);
    QCOMPARE(readFile(path("p2.pal")), readFile(path("p1.pal")));
    QCOMPARE(readFile(path("t2.bin")), readFile(path("t1.bin")));
    const QList<int> decoded = Reference::decodedWords(readFile(path("t2.bin")), readFile(path("p2.pal")),
                                                       readFile(path("m2.map")), mode, rotate, across, down, 0, 0,
                                                       transparency);
    for (int y = 0; y < 8 * down; ++y) {
        for (int x = 0; x < 8 * across; ++x) {
            const QRgb c = picture.pixel(x, y);
            const int expected = qAlpha(c) < 128 ? -1 : Reference::paletteWord(c);
            QVERIFY2(decoded[y * 8 * across + x] == expected, qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
        }
    }
    result = run(3, { "--palette-in", "p2.pal", "--tiles-in", "t2.bin" });
    QVERIFY2(result.status == 0, result.err);
    for (const char *file : { "p%1.pal", "t%1.bin", "m%1.map" })
        QCOMPARE(readFile(path(QString(file).arg(3))).toHex(' '), readFile(path(QString(file).arg(2))).toHex(' '));
}

void TestGiven::unmatchedTiles_data()
{
    QTest::addColumn<QString>("picture"); // of refusalPictures()
    QTest::addColumn<TileMode>("mode");
    QTest::addColumn<int>("palettes");        // --palettes N, 0 for none
    QTest::addColumn<QString>("paletteFile"); // --palette-in, of refusalFiles()
    QTest::addColumn<bool>("map");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("--palettes N no more than the given count")
            << "pic.png" << Planar << 2 << "two.gpl" << true << unmatchedInPic();
    QTest::newRow("more built palettes than --palettes N leaves room for")
            << "crowded.png" << Planar << 2 << "one.hex" << true
            << QByteArray("Kestrine: the tiles need 3 palettes of 16 colors, more than --palettes 2 allows!\n");
    QTest::newRow("ten tiles, eight listed") << "wide.png" << Planar << 0 << "one.hex" << true << unmatchedInWide();
    // With transparency, slot 0 is taken: a colour only there fits nothing.
    QTest::newRow("a colour only in slot 0, with transparency")
            << "clear.png" << Linear << 0 << "one.hex" << false
            << QByteArray("Kestrine: 1 tile fits no given palette, and --palettes N above 1 would build "
                          "palettes for them!\n"
                          "kestrine: 'clear.png' cell (0, 0), pixels (0, 0) to (7, 7): colors 0x0AB, which no given "
                          "palette holds together after slot 0, kept for transparent pixels\n");
}

// Tiles that the given palettes do not take, and that no palette may be built for, are refused
// with the lines that name them, and nothing is written; refused() runs the tool on two more.
void TestGiven::unmatchedTiles()
{
    QFETCH(QString, picture);
    QFETCH(TileMode, mode);
    QFETCH(int, palettes);
    QFETCH(QString, paletteFile);
    QFETCH(bool, map);
    QFETCH(QByteArray, error);

    ConvertOptions options;
    options.palettes = palettes;
    SetRun run({ { refusalPictures()[picture], picture.toUtf8(),
                   map ? std::optional<QByteArray>("m.map") : std::nullopt } },
               mode, false, options, false);
    QCOMPARE(QString::fromStdString(run.givePalettes(refusalFiles()[paletteFile])), QString());
    QVERIFY(!run.run());
    QCOMPARE(run.err, error);
    QCOMPARE(run.out, QByteArray());
    QVERIFY(run.tiles.isEmpty() && run.palette.isEmpty() && run.maps.isEmpty());
}

void TestGiven::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("tiles that fit no given palette")
            << QStringList{ "-l", "--map", "m.map", "--palette-in", "two.gpl", "pic.png", "t.bin", "p.pal" } << 253
            << unmatchedInPic();
    QTest::newRow("tiles in a set") << QStringList{ "-l",       "--maps",  "%.map", "--palette-in", "one.hex",
                                                    "wide.png", "pic.png", "t.bin", "p.pal" }
                                    << 253
                                    << unmatchedInWide()
                                               .replace("10 tiles", "15 tiles")
                                               .replace("'wide.png' has 2 more such tiles",
                                                        "7 more such tiles in the set");

    QTest::newRow("tile data of 33 bytes")
            << QStringList{ "-l", "--tiles-in", "odd.bin", "pic.png", "t.bin", "p.pal" } << 253
            << QByteArray("Kestrine: 'odd.bin' has 33 bytes, not a non-zero multiple of 32, the records of this "
                          "layout!\n");
    QTest::newRow("empty tile data") << QStringList{ "-4", "--tiles-in", "empty.bin", "pic.png", "t.bin", "p.pal" }
                                     << 253
                                     << QByteArray("Kestrine: 'empty.bin' has 0 bytes, not a non-zero multiple of 16, "
                                                   "the records of this layout!\n");
    QTest::newRow("4 colour records in a 32-byte layout")
            << QStringList{ "-p", "--tiles-in", "four.bin", "pic.png", "t.bin", "p.pal" } << 253
            << QByteArray("Kestrine: 'four.bin' has 48 bytes, not a non-zero multiple of 32, the records of this "
                          "layout!\n");
    QTest::newRow("no palette file") << QStringList{ "-l", "--palette-in", "none.gpl", "pic.png", "t.bin", "p.pal" }
                                     << 254
                                     << QByteArray("Cant open inputFile (Palettes) 'none.gpl'!\n"
                                                   "kestrine: 'none.gpl' does not exist\n");
    QTest::newRow("no tile data") << QStringList{ "-l", "--tiles-in", "none.bin", "pic.png", "t.bin", "p.pal" } << 254
                                  << QByteArray("Cant open inputFile (Tiles) 'none.bin'!\n"
                                                "kestrine: 'none.bin' does not exist\n");
    QTest::newRow("palettes given and written to one file")
            << QStringList{ "-l", "--palette-in", "p.pal", "pic.png", "t.bin", "p.pal" } << 254
            << QByteArray("Cant write outputFile (Palette) 'p.pal', it is the same file as inputFile (Palettes) "
                          "'p.pal'!\n");
    QTest::newRow("tiles given and written to one file")
            << QStringList{ "-l", "--tiles-in", "./t.bin", "pic.png", "t.bin", "p.pal" } << 254
            << QByteArray("Cant write outputFile (Picture) 't.bin', it is the same file as inputFile (Tiles) "
                          "'./t.bin'!\n");
}

// Refused with its lines and status, and every file in the folder as it was. Of the refusals of
// tiles that fit no palette, two are here to show the tool itself, the others in unmatchedTiles.
void TestGiven::refused()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, error);

    const QMap<QString, QImage> pictures = refusalPictures();
    for (auto picture = pictures.begin(); picture != pictures.end(); ++picture)
        QVERIFY2(picture->save(path(picture.key())), qPrintable(picture.key()));
    const QMap<QString, QByteArray> files = refusalFiles();
    for (auto file = files.begin(); file != files.end(); ++file)
        writeFile(path(file.key()), *file);
    writeFile(path("odd.bin"), QByteArray(33, 1));
    writeFile(path("empty.bin"), "");
    writeFile(path("four.bin"), QByteArray(48, 2));
    writeFile(path("t.bin"), "earlier tiles");
    writeFile(path("p.pal"), Reference::wordBytes({ 0x111, 0x222 }, 16));
    writeFile(path("m.map"), "earlier map");
    expectRefusal(tool, dir(), args, Refusal(status, error));
}

void TestGiven::badCommandLines_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("error");

    const QStringList names{ "pic.png", "t.bin", "p.pal" };
    QTest::newRow("--palettes N below the given count")
            << QStringList{ "-l", "--palettes", "1", "--map", "m.map", "--palette-in", "two.hex" } + names
            << QByteArray("kestrine: --palette-in 'two.hex' gives 2 palettes, more than --palettes 1 allows\n");
    QTest::newRow("two given palettes without a map")
            << QStringList{ "-l", "--palette-in", "two.hex" } + names
            << QByteArray("kestrine: --palette-in 'two.hex' gives 2 palettes: more than one needs --map, as without a "
                          "map the tile data cannot say which palette a tile uses\n");
    const QByteArray zeroAlone = "kestrine: --zero needs --palettes or --palette-in: slot 0 stands for it in the "
                                 "palettes built or given\n";
    QTest::newRow("--zero without palettes") << QStringList{ "-l", "--zero", "FF00FF" } + names << zeroAlone;
    QTest::newRow("--zero with given tiles alone")
            << QStringList{ "-l", "--zero", "FF00FF", "--tiles-in", "t.bin" } + names << zeroAlone;
    for (const char *word : { "FF00F", "#FF00FF00", "GG0000", "##FF00FF", "FF 00FF", "0xFF00FF", "" })
        QTest::addRow("--zero '%s'", word) << QStringList{ "-l", "--palettes", "1", "--zero", word }
                        + names << "kestrine: --zero takes a color RRGGBB or #RRGGBB, not '" + QByteArray(word) + "'\n";
}

// A command line that cannot run: its reason, the usage text, status -1, nothing touched.
void TestGiven::badCommandLines()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, error);

    QVERIFY(indexedImage(16, 8, 16, [](int x, int y) { return (x + y) % 16; }).save(path("pic.png")));
    writeFile(path("two.hex"), hexList(distinctColors(20), true));
    writeFile(path("t.bin"), QByteArray(32, 0));
    expectUsage(tool, dir(), args, error, false);
}

QTEST_GUILESS_MAIN(TestGiven)
#include "tst_given.moc"
