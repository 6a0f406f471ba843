/*
 * Tests the tile viewer program from end to end. Each slot writes tile data, palettes and maps
 * into the test folder and runs the viewer, running the converter tool through runTool first for
 * round trips. It then checks stdout, stderr, the exit status and the PNG the viewer writes. The
 * static helpers build inputs (palette, tiles), predict a tile sheet's view straight from a source
 * picture (expectedView), compare indexed pictures (difference), and walk PNG chunks to read the
 * viewer's Software text mark and its tRNS alpha. Each *_data slot fills rows that the slot of the
 * same name reads through QFETCH, and refusal tests first use drawEarlierView to put an existing
 * view in the output's place.
 */
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTest>

#include "expect.h"
#include "pictures.h"
#include "reference.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Palette file bytes for colors entries, where entry i is i * 0x359 kept to its low 12 bits, so
// every word stays below 0x1000. Entry 1 is 0x359, and entry 17 is 17 * 0x359 = 0x38E9, masked to
// 0x8E9. The tests that check colours recompute the words this same way; colors 0 gives an empty
// file.
static QByteArray palette(int colors)
{
    QList<quint16> words;
    for (int i = 0; i < colors; ++i)
        words << quint16((i * 0x359) & 0xFFF);
    return Reference::wordBytes(words);
}

// Tile data of count zero tiles of tileBytes each, with byte value at offset.
static QByteArray tiles(int count, int tileBytes, int offset = 0, char value = 0)
{
    QByteArray bytes(count * tileBytes, 0);
    // With the default value 0 this writes a zero over a zero, so tiles(n, b) is simply n * b zero
    // bytes.
    bytes[offset] = value;
    return bytes;
}

// What the view of source must be: its whole tiles placed across slots a row, empty slots index 0,
// the first tableSize colours widened. Works on the source directly, not on the tile data.
static QImage expectedView(const QImage &source, int across, int tableSize)
{
    // Only whole 8x8 tiles count: a 20x17 source has 2 tiles across and 2 down, so 4 tiles, and
    // its partial edge pixels are dropped.
    const int count = (source.width() / 8) * (source.height() / 8);
    // A slot count beyond the tile count is clamped, so -w 65535 on 3 tiles still gives a single
    // row of 3 slots.
    across = qMin(across, count);
    // Rows are rounded up: 3 tiles at 2 across need 2 rows, which leaves the fourth slot empty.
    const int down = (count + across - 1) / across;
    QImage view(across * 8, down * 8, QImage::Format_Indexed8);
    QList<QRgb> table;
    // Only the first tableSize entries of the source table are kept, each passed through
    // Reference::widened.
    for (int i = 0; i < tableSize; ++i)
        table << Reference::widened(source.color(i));
    view.setColorTable(table);
    // Filling with index 0 first means slots past the last tile keep 0, which is what an empty
    // slot must hold.
    view.fill(0);
    for (int tile = 0; tile < count; ++tile) {
        // Both positions run row by row: over the source's tile columns for the source, over
        // across slots for the view. Tile 5 with 4 source columns and 3 view columns comes from
        // (8, 8) and goes to (16, 8).
        const int sx = tile % (source.width() / 8) * 8, sy = tile / (source.width() / 8) * 8;
        const int vx = tile % across * 8, vy = tile / across * 8;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                view.setPixel(vx + x, vy + y, uint(source.pixelIndex(sx + x, sy + y)));
    }
    return view;
}

// Empty when the two indexed pictures match in size, colour table and every index; else the first difference.
static QString difference(const QImage &actual, const QImage &expected)
{
    // The checks run in the order format, size, colour table, then indexes, so the message names
    // the coarsest difference. The pixel loop only runs once the sizes match, so expected's bounds
    // are also actual's.
    if (actual.format() != QImage::Format_Indexed8)
        return QString("format %1, not 8-bit indexed").arg(actual.format());
    if (actual.size() != expected.size())
        return QString("size %1x%2, expected %3x%4")
                .arg(actual.width())
                .arg(actual.height())
                .arg(expected.width())
                .arg(expected.height());
    if (actual.colorTable() != expected.colorTable())
        return QString("colour table of %1 entries differs (expected %2)")
                .arg(actual.colorCount())
                .arg(expected.colorCount());
    // Scans row by row and reports only the first index that differs.
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (actual.pixelIndex(x, y) != expected.pixelIndex(x, y))
                return QString("index %1 at %2,%3, expected %4")
                        .arg(actual.pixelIndex(x, y))
                        .arg(x)
                        .arg(y)
                        .arg(expected.pixelIndex(x, y));
    // A null QString means the pictures match in every respect checked.
    return {};
}

// The chunks of a PNG in order, each its type and data; empty for a file that is no PNG.
static QList<std::pair<QByteArray, QByteArray>> pngChunks(const QByteArray &png)
{
    QList<std::pair<QByteArray, QByteArray>> chunks;
    // This is the 8-byte PNG signature; a file without it yields no chunks at all.
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return chunks;
    // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, hence 12
    // bytes plus the length. The loop stops once fewer than 12 bytes remain.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        // mid clips at the array's end, so a length running past the file gives shorter data
        // rather than reading beyond the bytes.
        chunks.append({ png.mid(at + 4, 4), png.mid(at + 8, length) });
        at += 12 + length;
    }
    return chunks;
}

// True when the PNG carries the view's Software text before its first pixel data, the mark by
// which a later run knows it may replace the file.
static bool markedAsView(const QByteArray &png)
{
    // Chunks are scanned in file order, so a Software text placed after the first IDAT does not
    // count as the mark.
    for (const auto &[type, data] : pngChunks(png)) {
        if (type == "IDAT")
            return false;
        // The keyword "Software", a NUL separator, then the text "kestrine-view" make 8 + 1 + 13 =
        // 22 bytes. The length is passed so that the embedded NUL is kept.
        if (type == "tEXt" && data == QByteArray("Software\0kestrine-view", 22))
            return true;
    }
    return false;
}

// The alpha of each colour-table entry as the PNG's tRNS chunk gives it; empty without one.
static QByteArray transparency(const QByteArray &png)
{
    // Returns the first tRNS chunk. Its data holds one alpha byte per leading table entry and can
    // be shorter than the table, in which case the later entries are opaque.
    for (const auto &[type, data] : pngChunks(png))
        if (type == "tRNS")
            return data;
    return {};
}

// Qt Test case for the viewer, built on ToolTest, whose runTool, runProgram, viewer, dir, path and
// expect* helpers it uses for every run. Each *_data slot fills the rows that its namesake reads
// with QFETCH. drawEarlierView is the one shared step, and it puts an existing view where the
// output goes.
class TestView : public ToolTest
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void tilesAcross_data();
    void tilesAcross();
    void usageAnswers_data();
    void usageAnswers();
    void longOptions_data();
    void longOptions();
    void ignoredWordsAreNamed();
    void helpListsEveryLongOption_data();
    void helpListsEveryLongOption();
    void rejectedInputTouchesNothing_data();
    void rejectedInputTouchesNothing();
    void mapRejected_data();
    void mapRejected();
    void mapDraws();
    void mapRoundTrip_data();
    void mapRoundTrip();
    void trueColorRoundTrip_data();
    void trueColorRoundTrip();
    void writeFailureTouchesNothing();
    void fifoOutputIsWrittenInPlace();
    void sampleViewIsCurrent();
    void replacesOnlyItsOwnViews_data();
    void replacesOnlyItsOwnViews();
    void paletteChoice_data();
    void paletteChoice();
    void transparentSlots_data();
    void transparentSlots();

private:
    void drawEarlierView(const QString &name);
};

// A view that a first run drew into name, from files of its own: what a second run may replace.
void TestView::drawEarlierView(const QString &name)
{
    // Two 32-byte tiles whose first byte is 0x12, plus a 16-colour palette, under names of their
    // own. Rows that later write t.bin and p.pal are therefore unaffected.
    writeFile(path("earlier.bin"), tiles(2, 32, 0, 0x12));
    writeFile(path("earlier.pal"), palette(16));
    // A linear-mode run at the default width. Any stderr output or a nonzero status marks the
    // current test as failed.
    const Result result = runProgram(viewer, dir(), { "-l", "earlier.bin", "earlier.pal", name });
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
}

void TestView::roundTrip_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("colors");
    QTest::addColumn<bool>("sameWidth");
    QTest::addColumn<quint32>("seed");

    // Seeds run from 1 to 24 over the 6 × 2 × 2 rows, so each row has its own fixed seed and a
    // failing row can be run again identically.
    quint32 seed = 1;
    for (const char *options : { "-l", "-lr", "-p", "-pr", "-4", "-4r" })
        for (int colors : { 4, 16 })
            for (bool sameWidth : { true, false })
                QTest::addRow("%s, %d colours, %s", options, colors,
                              sameWidth ? "as wide as the source" : "other width")
                        << options << colors << sameWidth << seed++;
}

void TestView::roundTrip()
{
    QFETCH(QString, options);
    QFETCH(int, colors);
    QFETCH(bool, sameWidth);
    QFETCH(quint32, seed);

    // One generator per row drives the picture sizes, their contents and the slot count.
    QRandomGenerator random(seed);
    // The palette of the 4 colour mode holds the first 4 colours, so only they can come back.
    const int tableSize = options.startsWith("-4") ? 4 : colors;
    // Four random pictures per row, each 8 to 72 pixels a side, since bounded's upper limit is
    // exclusive. So there is always at least one whole tile.
    for (int picture = 0; picture < 4; ++picture) {
        const int width = random.bounded(8, 73), height = random.bounded(8, 73);
        const QImage source = randomIndexedImage(random, width, height, colors, tableSize);
        QVERIFY(source.save(path("source.png")));

        const int sourceAcross = source.width() / 8;
        const int count = sourceAcross * (source.height() / 8);
        // Rows of another width pick 1 to count + 2 slots; values above count exercise the clamp
        // that expectedView applies.
        const int across = sameWidth ? sourceAcross : random.bounded(1, count + 3);
        const QString context = QString("seed %1, picture %2: %3x%4, -w %5")
                                        .arg(seed)
                                        .arg(picture)
                                        .arg(source.width())
                                        .arg(source.height())
                                        .arg(across);

        // The converter makes t.bin and p.pal from the source, and the viewer draws them back with
        // the same mode options.
        Result result = runTool(dir(), { options, "source.png", "t.bin", "p.pal" });
        QVERIFY2(result.status == 0, qPrintable(context + ": tool " + result.err));
        result = runProgram(viewer, dir(), { options, "-w", QString::number(across), "t.bin", "p.pal", "view.png" });
        QVERIFY2(result.status == 0 && result.err.isEmpty(), qPrintable(context + ": viewer " + result.err));
        QVERIFY2(result.out.endsWith("\nDone ...\n"), qPrintable(context));

        // An 8-bit indexed PNG: bit depth and colour type in the header.
        const QByteArray png = readFile(path("view.png"));
        // The 8-byte signature, the 8 bytes of IHDR length and type, and the 8 bytes of width and
        // height put the bit depth at byte 24 and the colour type at byte 25. Colour type 3 is
        // palette-indexed.
        QVERIFY2(png.size() > 26 && png[24] == 8 && png[25] == 3, qPrintable(context));
        const QString wrong = difference(QImage(path("view.png")), expectedView(source, across, tableSize));
        QVERIFY2(wrong.isEmpty(), qPrintable(context + ": " + wrong));

        // The tool is run back over the view only when no slot is empty, because empty slots hold
        // index-0 tiles the source lacked and the tile data would then differ. 6 tiles at 4 across
        // leave 2 empty and are skipped; at 3 across, or at any width above 6, they are compared.
        if (count % qMin(across, count) == 0) {
            result = runTool(dir(), { options, "view.png", "t2.bin", "p2.pal" });
            QVERIFY2(result.status == 0, qPrintable(context + ": tool on the view " + result.err));
            QVERIFY2(readFile(path("t2.bin")) == readFile(path("t.bin")), qPrintable(context + ": tile data differs"));
            QVERIFY2(readFile(path("p2.pal")) == readFile(path("p.pal")), qPrintable(context + ": palette differs"));
        }
    }
}

void TestView::tilesAcross_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("out");

    const QStringList names{ "t.bin", "p.pal", "v.png" };
    const QByteArray done = "Done ...\n";
    // 96 bytes make 3 tiles of 32 bytes, and without -w they lie in one row, 24x8 pixels.
    QTest::newRow("default 16") << QStringList{ "-l" } + names << QSize(24, 8)
                                << "Read Colors (16)...\nDraw Image (3 Tiles in 3x1 Slots without rotation) ...\n"
                    + done;
    QTest::newRow("-w 1") << QStringList{ "-l", "-w", "1" } + names << QSize(8, 24)
                          << "Read Colors (16)...\nDraw Image (3 Tiles in 1x3 Slots without rotation) ...\n" + done;
    // 3 tiles at 2 across need 2 rows: 16x16 with one empty slot. The r letter turns the summary
    // to "with rotation".
    QTest::newRow("-w 2 leaves an empty slot")
            << QStringList{ "-pr", "-w", "2" } + names << QSize(16, 16)
            << "Read Colors (16)...\nDraw Image (3 Tiles in 2x2 Slots with rotation) ...\n" + done;
    // The width glued to -w is read the same as a separate word.
    QTest::newRow("-w 3") << QStringList{ "-l", "-w3" } + names << QSize(24, 8)
                          << "Read Colors (16)...\nDraw Image (3 Tiles in 3x1 Slots without rotation) ...\n" + done;
    // This is the highest allowed width, clamped to the 3 tiles.
    QTest::newRow("-w 65535") << QStringList{ "-l", "-w", "65535" } + names << QSize(24, 8)
                              << "Read Colors (16)...\nDraw Image (3 Tiles in 3x1 Slots without rotation) ...\n" + done;
    // The width is bundled after the mode letter, and the leading zero still reads as 2.
    QTest::newRow("-lw 02") << QStringList{ "-lw", "02" } + names << QSize(16, 16)
                            << "Read Colors (16)...\nDraw Image (3 Tiles in 2x2 Slots without rotation) ...\n" + done;
    // With -w repeated and mixed among other options, the last -w decides.
    QTest::newRow("last -w wins") << QStringList{ "-w", "1", "-l", "-w", "3" } + names << QSize(24, 8)
                                  << "Read Colors (16)...\nDraw Image (3 Tiles in 3x1 Slots without rotation) ...\n"
                    + done;
    QTest::newRow("-lp is planar") << QStringList{ "-lp" } + names << QSize(24, 8)
                                   << "Read Colors (16)...\nDraw Image (3 Tiles in 3x1 Slots without rotation) ...\n"
                    + done;
    // Options after the three names are still read.
    QTest::newRow("options after the names")
            << names + QStringList{ "-w", "1", "-rl" } << QSize(8, 24)
            << "Read Colors (16)...\nDraw Image (3 Tiles in 1x3 Slots with rotation) ...\n" + done;
    // -4 uses 16-byte tiles, so the same 96 bytes make 6 tiles, drawn with a palette of 4 colours.
    QTest::newRow("-4 reads 16-byte tiles")
            << QStringList{ "-4", "t.bin", "p4.pal", "v.png" } << QSize(48, 8)
            << "Read Colors (4)...\nDraw Image (6 Tiles in 6x1 Slots without rotation) ...\n" + done;
    // After --, a word starting with a hyphen is taken as a file name; the test writes -t.bin for
    // this row.
    QTest::newRow("-- then a hyphen name")
            << QStringList{ "-l", "--", "-t.bin", "p.pal", "v.png" } << QSize(24, 8)
            << "Read Colors (16)...\nDraw Image (3 Tiles in 3x1 Slots without rotation) ...\n" + done;
    // --quiet leaves stdout empty but still draws the picture.
    QTest::newRow("--quiet draws without a word")
            << QStringList{ "--quiet", "-l" } + names << QSize(24, 8) << QByteArray();
}

void TestView::tilesAcross()
{
    QFETCH(QStringList, args);
    QFETCH(QSize, size);
    QFETCH(QByteArray, out);

    // Index 1 in the first pixel of every 32-byte tile, so that each tile is told from an empty slot.
    QByteArray bytes(3 * 32, 0);
    for (int tile = 0; tile < 3; ++tile)
        bytes[tile * 32] = 0x10;
    writeFile(path("t.bin"), bytes);
    // A copy of the tile data under the hyphen name used by the -- row.
    writeFile(path("-t.bin"), bytes);
    writeFile(path("p.pal"), palette(16));
    // An 8-byte, 4-colour palette for the -4 row.
    writeFile(path("p4.pal"), palette(4));
    const Result result = runProgram(viewer, dir(), args);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, out);
    QCOMPARE(result.status, 0);
    // Every row's output carries the Software mark and, without --transparent, no tRNS chunk.
    QVERIFY(markedAsView(readFile(path("v.png"))));
    QVERIFY(transparency(readFile(path("v.png"))).isEmpty());
    const QImage view(path("v.png"));
    QCOMPARE(view.size(), size);
    QCOMPARE(view.format(), QImage::Format_Indexed8);
    QCOMPARE(view.colorCount(), args.contains("-4") ? 4 : 16);
    // Entry 1 of palette() is 0x359. Each 4-bit channel times 17 fills 8 bits, so 0x3 becomes 0x33
    // and the colour is (0x33, 0x55, 0x99).
    QCOMPARE(view.color(1), qRgb(0x3 * 17, 0x5 * 17, 0x9 * 17));
    // Counts nonzero pixels, which must be exactly 3 in every row. In -4 mode the set bytes 0, 32
    // and 64 begin tiles 0, 2 and 4 of the 6, so three tiles still carry a mark.
    int marked = 0;
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x)
            marked += view.pixelIndex(x, y) != 0;
    QCOMPARE(marked, 3);
}

void TestView::usageAnswers_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("err"); // the whole of stderr, or what the parser's diagnostic holds
    QTest::addColumn<bool>("parserSpoke");

    const QStringList names{ "t.bin", "p.pal", "v.png" };
    // In the expected text the mode check answers ahead of the name count.
    const QByteArray noMode = "kestrine-view: no mode letter, one of -l, -p or -4 is needed\n";
    // The whole message echoes the refused word between quotes, so each row builds its exact
    // stderr.
    const auto badWidth = [](const char *word) {
        return "kestrine-view: -w takes a number of tiles from 1 to 65535, not '" + QByteArray(word) + "'\n";
    };
    // With no words at all, the answer is the missing mode rather than the missing names.
    QTest::newRow("no words") << QStringList{} << noMode << false;
    // -h, -? or h among bundled letters ask for help; these rows expect nothing on stderr.
    QTest::newRow("-h") << QStringList{ "-h" } + names << QByteArray() << false;
    QTest::newRow("-?") << QStringList{ "-?" } + names << QByteArray() << false;
    QTest::newRow("-lh") << QStringList{ "-lh" } + names << QByteArray() << false;
    // Rows with parserSpoke true hold only a fragment of the option parser's message, not the
    // whole stderr.
    QTest::newRow("unknown letter") << QStringList{ "-lx" } + names << QByteArray("invalid option") << true;
    QTest::newRow("unknown long option") << QStringList{ "--frobnicate", "-l" } + names
                                         << QByteArray("unrecognized option") << true;
    // -r alone asks for rotation but names no mode.
    QTest::newRow("no mode letter") << QStringList{ "-r" } + names << noMode << false;
    QTest::newRow("no options") << names << noMode << false;
    QTest::newRow("two names")
            << QStringList{ "-l", "t.bin", "p.pal" }
            << QByteArray("kestrine-view: 3 names are needed (tileData palette outputPicture), 2 given\n") << false;
    // The width must lie from 1 to 65535, so 0 and 65536 are refused; 99999999999 is far beyond
    // even a 32-bit int.
    QTest::newRow("-w 0") << QStringList{ "-l", "-w", "0" } + names << badWidth("0") << false;
    QTest::newRow("-w 65536") << QStringList{ "-l", "-w", "65536" } + names << badWidth("65536") << false;
    QTest::newRow("-w 99999999999") << QStringList{ "-l", "-w", "99999999999" } + names << badWidth("99999999999")
                                    << false;
    // Only plain digits pass: letters, trailing text, a sign, a leading blank and the empty word
    // are all refused.
    QTest::newRow("-w abc") << QStringList{ "-l", "-w", "abc" } + names << badWidth("abc") << false;
    QTest::newRow("-w 12x") << QStringList{ "-l", "-w", "12x" } + names << badWidth("12x") << false;
    QTest::newRow("-w +4") << QStringList{ "-l", "-w", "+4" } + names << badWidth("+4") << false;
    QTest::newRow("-w with a blank") << QStringList{ "-l", "-w", " 4" } + names << badWidth(" 4") << false;
    QTest::newRow("-w empty") << QStringList{ "-l", "-w", "" } + names << badWidth("") << false;
    // -w takes the next word as its value even when it looks like an option, and then refuses it
    // as a width.
    QTest::newRow("-w takes the next option") << QStringList{ "-w", "-l" } + names << badWidth("-l") << false;
    // -w as the very last word has no value at all, so the option parser itself complains.
    QTest::newRow("-w without argument") << QStringList{ "-l" } + names + QStringList{ "-w" }
                                         << QByteArray("requires an argument") << true;
    // A map does not hold its width: without -w the default of a tile sheet would draw it wrong.
    QTest::newRow("--map without -w")
            << QStringList{ "-l", "--map", "m.map" } + names
            << QByteArray("kestrine-view: --map needs -w, the map's width in cells: a map does not hold it\n") << false;
    // --palette and --map exclude each other, and the refusal explains why.
    QTest::newRow("--map with --palette")
            << QStringList{ "-l", "-w", "2", "--map", "m.map", "--palette", "1" } + names
            << QByteArray("kestrine-view: --palette chooses the palette of a tile sheet; a map names the palette of "
                          "every cell\n")
            << false;
    // --palette takes 0 to 15; in the = form, -1 reaches the check as a value.
    QTest::newRow("--palette 16") << QStringList{ "-l", "--palette", "16" } + names
                                  << QByteArray("kestrine-view: --palette takes a number from 0 to 15, not '16'\n")
                                  << false;
    QTest::newRow("--palette -1") << QStringList{ "-l", "--palette=-1" } + names
                                  << QByteArray("kestrine-view: --palette takes a number from 0 to 15, not '-1'\n")
                                  << false;
    QTest::newRow("--palette without K") << QStringList{ "-l" } + names + QStringList{ "--palette" }
                                         << QByteArray("requires an argument") << true;
    // --transparent is a plain flag, and an attached value is a parser error.
    QTest::newRow("--transparent with an argument")
            << QStringList{ "-l", "--transparent=yes" } + names << QByteArray("doesn't allow an argument") << true;
    // The view writes PNG: under another format's name it would mislead whatever trusts the name.
    for (const char *name : { "v.bmp", "V.JPG", "art/v.tiff", "v.gif" }) {
        // format is the extension in upper case, and the suggested name swaps it for .png:
        // "art/v.tiff" gives TIFF and 'art/v.png'.
        const QByteArray word(name), format = word.mid(word.lastIndexOf('.') + 1).toUpper();
        QTest::addRow("named %s", name)
                << QStringList{ "-l", "t.bin", "p.pal", name }
                << "kestrine-view: '" + word + "' is named as a " + format
                        + " picture, and the view writes PNG: name it '" + word.left(word.lastIndexOf('.')) + ".png'\n"
                << false;
    }
}

void TestView::usageAnswers()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, err);
    QFETCH(bool, parserSpoke);

    // Valid input files, so that only the words decide the answer.
    writeFile(path("t.bin"), tiles(1, 32));
    writeFile(path("p.pal"), palette(16));
    expectUsage(viewer, dir(), args, err, parserSpoke);
}

void TestView::longOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");

// Only --version has a row here, and the expected stdout is its whole answer line.
QTest::newRow("--version") << QStringList{ "--version" } << QByteArray("kestrine-view 1.3.0\n");
}

// --help and --version answer with status 0 and write nothing.
void TestView::longOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);

    writeFile(path("t.bin"), tiles(1, 32));
    writeFile(path("p.pal"), palette(16));
    expectAnswer(viewer, dir(), args, out);
}

// Words after the names that the view leaves alone are named in a warning; it draws as ever.
void TestView::ignoredWordsAreNamed()
{
    writeFile(path("t.bin"), tiles(1, 32));
    writeFile(path("p.pal"), palette(16));
    // The fifth word, v.bmp, comes after the three names, so it is only warned about, not refused
    // as a BMP name the way usageAnswers refuses an output.
    const Result result = runProgram(viewer, dir(), { "-l", "t.bin", "p.pal", "v.png", "v.bmp" });
    QCOMPARE(result.err, QByteArray("kestrine-view: warning: 1 word after outputPicture is ignored: 'v.bmp'\n"));
    QCOMPARE(result.status, 0);
    // The picture is still written despite the warning.
    QVERIFY(!QImage(path("v.png")).isNull());
}

void TestView::helpListsEveryLongOption_data()
{
    // The rows come from ToolTest's addHelpRows.
    addHelpRows();
}

// --help lists every long option the tool takes, once, aligned and within 80 columns.
void TestView::helpListsEveryLongOption()
{
    QFETCH(QStringList, args);

    // The 14 long option names that must each appear once in the help.
    expectHelp(viewer, dir(), args,
               { "map", "tile-base", "palette-base", "palette", "transparent", "block", "columns", "sprites",
                 "sprite-table", "outline", "info", "quiet", "help", "version" });
}

void TestView::rejectedInputTouchesNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("tileData");
    QTest::addColumn<QByteArray>("paletteData");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");

    const QStringList names{ "t.bin", "p.pal", "v.png" };
    // %1 and %2 are replaced by tileSize with the actual size and the required multiple.
    const QByteArray sizeError = "kestrine-view: tileData 't.bin' has %1 bytes, not a non-zero multiple of %2!\n";
    const auto tileSize = [&](int size, int multiple) {
        return QByteArray(sizeError)
                .replace("%1", QByteArray::number(size))
                .replace("%2", QByteArray::number(multiple));
    };
    const QByteArray p16 = palette(16), p4 = palette(4);

    // Status 253 marks data the viewer refuses, and 254 later marks files it cannot open or write.
    // Tile data must be a non-zero multiple of 32 bytes in -l and -p and of 16 in -4, so 33, 31,
    // 16, 48, 24 and empty data all fail.
    QTest::newRow("33 bytes, linear") << QStringList{ "-l" } + names << tiles(1, 33) << p16 << 253 << tileSize(33, 32);
    QTest::newRow("31 bytes, linear") << QStringList{ "-l" } + names << tiles(1, 31) << p16 << 253 << tileSize(31, 32);
    QTest::newRow("16 bytes, planar") << QStringList{ "-p" } + names << tiles(1, 16) << p16 << 253 << tileSize(16, 32);
    QTest::newRow("48 bytes, planar turned")
            << QStringList{ "-pr" } + names << tiles(3, 16) << p16 << 253 << tileSize(48, 32);
    QTest::newRow("24 bytes, 4 colour") << QStringList{ "-4" } + names << tiles(1, 24) << p4 << 253 << tileSize(24, 16);
    QTest::newRow("empty, linear") << QStringList{ "-l" } + names << QByteArray() << p16 << 253 << tileSize(0, 32);
    QTest::newRow("empty, 4 colour") << QStringList{ "-4r" } + names << QByteArray() << p4 << 253 << tileSize(0, 16);

    const QByteArray paletteSize = "kestrine-view: palette 'p.pal' has %1 bytes, not 8 (4 colors) or 32 (16 colors)!\n";
    // A file of several whole palettes, as the converter builds them, gets a line on how to draw it.
    const auto several = [](int count, int colors) {
        return "kestrine-view: it holds " + QByteArray::number(count) + " palettes of " + QByteArray::number(colors)
                + " colors: --palette K draws the tiles in palette K (0 to " + QByteArray::number(count - 1)
                + "), --map draws a map with all of them\n";
    };
    // palette(size / 2) gives exactly size bytes. The several-palettes line follows only for
    // multiples of 32 from 64 to 512, that is 2 to 16 palettes: 96 gives "3 palettes of 16", while
    // 544 (17 palettes), 16 and 30 get none.
    for (int size : { 0, 2, 10, 16, 30, 34, 64, 96, 512, 544 })
        QTest::addRow("palette of %d bytes", size)
                << QStringList{ "-l" } + names << tiles(1, 32) << palette(size / 2) << 253
                << QByteArray(paletteSize).replace("%1", QByteArray::number(size))
                        + (size % 32 == 0 && size > 32 && size <= 512 ? several(size / 32, 16) : QByteArray());
    const QByteArray fourColor =
            "kestrine-view: palette 'p.pal' has %1 bytes, not the 8 of 4 colors that the 4 color mode needs!\n";
    // In -4 mode a 32-byte file is 4 palettes of 4 and 128 bytes are 16 of them, while 136 bytes
    // (17 palettes) get no hint.
    QTest::newRow("4 colour, 32-byte palette") << QStringList{ "-4" } + names << tiles(1, 16) << p16 << 253
                                               << QByteArray(fourColor).replace("%1", "32") + several(4, 4);
    QTest::newRow("4 colour, 16 palettes of 4") << QStringList{ "-4r" } + names << tiles(1, 16) << palette(64) << 253
                                                << QByteArray(fourColor).replace("%1", "128") + several(16, 4);
    QTest::newRow("4 colour, 17 palettes of 4") << QStringList{ "-4" } + names << tiles(1, 16) << palette(68) << 253
                                                << QByteArray(fourColor).replace("%1", "136");
    // Tile data and palette swapped: the palette holds words no palette file holds, and the tile
    // data would be one.
    QTest::newRow("tile data and palette swapped")
            << QStringList{ "-p" } + names << palette(16) << tiles(3, 32, 33, 0x12) << 253
            << QByteArray(paletteSize).replace("%1", "96")
                    + "kestrine-view: 't.bin' looks like a palette file and 'p.pal' like tile data: tileData comes "
                      "first, then palette\n";
    // K counts from 0: 64 bytes hold palettes 0 and 1, so 2 is refused.
    QTest::newRow("palette K beyond the file")
            << QStringList{ "-l", "--palette", "2" } + names << tiles(1, 32) << palette(32) << 253
            << QByteArray("kestrine-view: palette 'p.pal' holds 2 palettes, no "
                          "palette 2 for --palette 2!\n");
    QTest::newRow("palette K of a single palette")
            << QStringList{ "-p", "--palette", "1" } + names << tiles(1, 32) << p16 << 253
            << QByteArray("kestrine-view: palette 'p.pal' holds 1 palette, no "
                          "palette 1 for --palette 1!\n");
    // 40 bytes are not whole 32-byte palettes, and that is the error even with a valid K of 0.
    QTest::newRow("palette K of palettes not whole")
            << QStringList{ "-l", "--palette", "0" } + names << tiles(1, 32) << palette(20) << 253
            << QByteArray("kestrine-view: palette 'p.pal' has 40 bytes, not a non-zero multiple of 32 (palettes of 16 "
                          "colors)!\n");
    QTest::newRow("4 colour, 10-byte palette") << QStringList{ "-4" } + names << tiles(1, 16) << palette(5) << 253
                                               << QByteArray("kestrine-view: palette 'p.pal' has 10 bytes, not the 8 "
                                                             "of 4 colors that the 4 color mode needs!\n");

    const QByteArray wordError =
            "kestrine-view: palette 'p.pal' has %1 for color %2, not a 12-bit word below 0x1000!\n";
    // Each row fills every entry with 0x0FFF, the highest valid word, and puts one bad word at
    // entry. Colour numbers in the message count from 0.
    const struct
    {
        quint16 word;
        int entry;
        int colors;
    } words[] = { { 0x1000, 3, 16 }, { 0xFFFF, 0, 4 }, { 0x8000, 15, 16 }, { 0x1FFF, 3, 4 } };
    for (const auto &w : words) {
        QList<quint16> entries(w.colors, 0x0FFF);
        entries[w.entry] = w.word;
        // Upper-case hex padded to four digits, so 0x1FFF prints as "0x1FFF".
        const QByteArray hexWord = "0x" + QByteArray::number(w.word, 16).toUpper().rightJustified(4, '0');
        QTest::addRow("palette word %s at %d of %d", hexWord.constData(), w.entry, w.colors)
                << QStringList{ w.colors == 4 ? "-4" : "-p" } + names << tiles(1, w.colors == 4 ? 16 : 32)
                << Reference::wordBytes(entries) << 253
                << QByteArray(wordError).replace("%1", hexWord).replace("%2", QByteArray::number(w.entry));
    }

    const QByteArray indexError =
            "kestrine-view: tileData 't.bin' has index %1 in tile %2, beyond the 4 colors of the palette!\n";
    const auto beyond = [&](int index, int tile) {
        return QByteArray(indexError).replace("%1", QByteArray::number(index)).replace("%2", QByteArray::number(tile));
    };
    // Offsets inside the second tile: row 2, byte 1 holds pixels 2 and 3 (linear) or bit plane 1 (planar).
    QTest::newRow("linear index 4, 4 colours")
            << QStringList{ "-l" } + names << tiles(2, 32, 32 + 9, 0x04) << p4 << 253 << beyond(4, 1);
    // The third tile's last byte (offset 64 + 31) has its high nibble set, reported as index 15 in
    // tile 2 with tiles counted from 0.
    QTest::newRow("linear index 15, 4 colours, turned")
            << QStringList{ "-lr" } + names << tiles(3, 32, 64 + 31, char(0xF0)) << p4 << 253 << beyond(15, 2);
    QTest::newRow("planar index 4, 4 colours")
            << QStringList{ "-p" } + names << tiles(2, 32, 32 + 10, 0x01) << p4 << 253 << beyond(4, 1);
    // A single tile, so the bad index is reported in tile 0.
    QTest::newRow("planar index 8, 4 colours, turned")
            << QStringList{ "-pr" } + names << tiles(1, 32, 3, char(0x80)) << p4 << 253 << beyond(8, 0);

    // Files that cannot be opened give status 254 with two lines: the short message, then its
    // cause.
    QTest::newRow("tile data missing")
            << QStringList{ "-l", "missing.bin", "p.pal", "v.png" } << tiles(1, 32) << p16 << 254
            << QByteArray("Cant open inputFile (Tiles) 'missing.bin'!\nkestrine-view: 'missing.bin' does not exist\n");
    QTest::newRow("tile data is a folder")
            << QStringList{ "-l", "folder", "p.pal", "v.png" } << tiles(1, 32) << p16 << 254
            << QByteArray("Cant open inputFile (Tiles) 'folder'!\nkestrine-view: 'folder' is a folder\n");
    QTest::newRow("palette missing")
            << QStringList{ "-l", "t.bin", "missing.pal", "v.png" } << tiles(1, 32) << p16 << 254
            << QByteArray(
                       "Cant open inputFile (Palette) 'missing.pal'!\nkestrine-view: 'missing.pal' does not exist\n");
    QTest::newRow("palette is a folder")
            << QStringList{ "-l", "t.bin", "folder", "v.png" } << tiles(1, 32) << p16 << 254
            << QByteArray("Cant open inputFile (Palette) 'folder'!\nkestrine-view: 'folder' is a folder\n");
    // When both inputs are missing only the tile data is named, since it is opened first.
    QTest::newRow("both missing: tile data named")
            << QStringList{ "-l", "missing.bin", "missing.pal", "v.png" } << tiles(1, 32) << p16 << 254
            << QByteArray("Cant open inputFile (Tiles) 'missing.bin'!\nkestrine-view: 'missing.bin' does not exist\n");
    QTest::newRow("output folder missing")
            << QStringList{ "-l", "t.bin", "p.pal", "nowhere/v.png" } << tiles(1, 32) << p16 << 254
            << QByteArray("Cant open outputFile (Picture) 'nowhere/v.png'!\n"
                          "kestrine-view: 'nowhere/v.png' cannot be written: the folder 'nowhere' does not exist\n");
    QTest::newRow("output is a folder")
            << QStringList{ "-l", "t.bin", "p.pal", "folder" } << tiles(1, 32) << p16 << 254
            << QByteArray("Cant open outputFile (Picture) 'folder'!\nkestrine-view: 'folder' is a folder\n");
    QTest::newRow("output is the tile data")
            << QStringList{ "-l", "t.bin", "p.pal", "t.bin" } << tiles(1, 32) << p16 << 254
            << QByteArray(
                       "Cant write outputFile (Picture) 't.bin', it is the same file as inputFile (Tiles) 't.bin'!\n");
    // './p.pal' is matched to 'p.pal', so the check compares the files themselves, not the words.
    QTest::newRow("output is the palette, ./name")
            << QStringList{ "-l", "t.bin", "p.pal", "./p.pal" } << tiles(1, 32) << p16 << 254
            << QByteArray("Cant write outputFile (Picture) './p.pal', it is the same file as inputFile (Palette) "
                          "'p.pal'!\n");
    // The output error wins over 33-byte tile data, so the output is checked before the tile
    // data's size.
    QTest::newRow("unopenable output before bad data")
            << QStringList{ "-l", "t.bin", "p.pal", "folder" } << tiles(1, 33) << p16 << 254
            << QByteArray("Cant open outputFile (Picture) 'folder'!\nkestrine-view: 'folder' is a folder\n");
}

void TestView::rejectedInputTouchesNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, tileData);
    QFETCH(QByteArray, paletteData);
    QFETCH(int, status);
    QFETCH(QByteArray, error);

    // The folder named by the rows that pass a folder as input or output.
    QVERIFY(QDir(dir()).mkdir("folder"));
    // The earlier view uses its own input files, and this row's data is written after it, so t.bin
    // and p.pal hold the row's bytes.
    drawEarlierView("v.png");
    writeFile(path("t.bin"), tileData);
    writeFile(path("p.pal"), paletteData);
    expectRefusal(viewer, dir(), args, Refusal(status, error));
}

void TestView::mapRejected_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("tileData");
    QTest::addColumn<QByteArray>("paletteData");
    QTest::addColumn<QByteArray>("mapData");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");

    const QStringList names{ "t.bin", "p.pal", "v.png" };
    const QStringList map{ "--map", "m.map" };
    const QByteArray two = tiles(2, 32), p16 = palette(16);
    const QByteArray notWhole =
            "kestrine-view: map 'm.map' has %1 bytes, not whole rows of %2 16-bit entries (-w %2)!\n";
    const auto rows = [&](int size, int width) {
        return QByteArray(notWhole).replace("%1", QByteArray::number(size)).replace("%2", QByteArray::number(width));
    };
    // A map must be whole rows of -w 16-bit entries. 6 bytes are 3 entries, which are not whole
    // rows of 2; 5 bytes are not even whole entries; and an empty map is refused too.
    QTest::newRow("3 entries, -w 2") << QStringList{ "-l", "-w", "2" } + map + names << two << p16
                                     << Reference::wordBytes({ 0, 1, 0 }) << 253 << rows(6, 2);
    QTest::newRow("odd size") << QStringList{ "-l", "-w", "1" } + map + names << two << p16 << QByteArray(5, 0) << 253
                              << rows(5, 1);
    QTest::newRow("empty map") << QStringList{ "-p", "-w", "1" } + map + names << two << p16 << QByteArray() << 253
                               << rows(0, 1);
    // Cells are (column, row) counted from 0, so entry 1 at -w 2 is cell (1, 0). Tile 2 of two
    // tiles is beyond them.
    QTest::newRow("tile beyond the tile data")
            << QStringList{ "-l", "-w", "2" } + map + names << two << p16 << Reference::wordBytes({ 1, 2 }) << 253
            << QByteArray("kestrine-view: map 'm.map' names tile 2 at cell (1, 0), beyond the 2 tiles of the tile data "
                          "from tile base 0!\n");
    // With --tile-base 5 the map's tile 5 is tile 0 of the data, while tile 4 lies below the base
    // and gets the same message. Entry 1 at -w 1 is cell (0, 1).
    QTest::newRow("tile below the tile base") << QStringList{ "-l", "-w", "1", "--tile-base", "5" } + map + names << two
                                              << p16 << Reference::wordBytes({ 5, 4 }) << 253
                                              << QByteArray("kestrine-view: map 'm.map' names tile 4 at cell (0, 1), "
                                                            "beyond the 2 tiles of the tile data from tile base 5!\n");
    // The palette number starts at bit 9, so 1 << 9 names palette 1, beyond the file's single
    // palette.
    QTest::newRow("palette beyond the file")
            << QStringList{ "-p", "-w", "2" } + map + names << two << p16 << Reference::wordBytes({ 0, 1 << 9 }) << 253
            << QByteArray("kestrine-view: map 'm.map' names palette 1 at cell (1, 0), beyond the 1 of the palette file "
                          "from palette base 0!\n");
    // 2 << 9 names palette 2, which lies below --palette-base 3.
    QTest::newRow("palette below the palette base")
            << QStringList{ "-p", "-w", "1", "--palette-base", "3" } + map + names << two << p16
            << Reference::wordBytes({ 2 << 9 }) << 253
            << QByteArray("kestrine-view: map 'm.map' names palette 2 at cell (0, 0), beyond the 1 of the palette file "
                          "from palette base 3!\n");
    // For a map too, a palette file must be whole palettes of the mode's size: 16 colours, or 4 in
    // -4.
    QTest::newRow("palettes not whole") << QStringList{ "-l", "-w", "1" } + map + names << two << palette(20)
                                        << Reference::wordBytes({ 0 }) << 253
                                        << QByteArray("kestrine-view: palette 'p.pal' has 40 bytes, not a non-zero "
                                                      "multiple of 32 (palettes of 16 colors)!\n");
    QTest::newRow("4 colour palettes not whole")
            << QStringList{ "-4", "-w", "1" } + map + names << tiles(2, 16) << palette(6) << Reference::wordBytes({ 0 })
            << 253
            << QByteArray("kestrine-view: palette 'p.pal' has 12 bytes, not a non-zero multiple of 8 (palettes of 4 "
                          "colors)!\n");
    // 16 * 17 colours make 17 palettes, one more than the 16 that the map's palette field can
    // name.
    QTest::newRow("17 palettes")
            << QStringList{ "-l", "-w", "1" } + map + names << two << palette(16 * 17) << Reference::wordBytes({ 0 })
            << 253 << QByteArray("kestrine-view: palette 'p.pal' has 17 palettes, more than the 16 a map can name!\n");
    // 0x40 at byte 32 puts index 4 in tile 1, the tile that the map's only entry names, and a
    // 4-colour palette makes that index too high.
    QTest::newRow("index beyond a palette of 4")
            << QStringList{ "-l", "-w", "1" } + map + names << tiles(2, 32, 32, 0x40) << palette(4)
            << Reference::wordBytes({ 1 }) << 253
            << QByteArray(
                       "kestrine-view: tileData 't.bin' has index 4 in tile 1, beyond the 4 colors of the palette!\n");
    QTest::newRow("map missing") << QStringList{ "-l", "-w", "1", "--map", "missing.map" } + names << two << p16
                                 << Reference::wordBytes({ 0 }) << 254
                                 << QByteArray("Cant open inputFile (Map) 'missing.map'!\n"
                                               "kestrine-view: 'missing.map' does not exist\n");
    // The output is compared against the map as well as the other inputs.
    QTest::newRow("output is the map")
            << QStringList{ "-l", "-w", "1", "--map", "m.map", "t.bin", "p.pal", "m.map" } << two << p16
            << Reference::wordBytes({ 0 }) << 254
            << QByteArray("Cant write outputFile (Picture) 'm.map', it is the same file as inputFile (Map) 'm.map'!\n");
    // A malformed --tile-base exits with 255, distinct from the 253 and 254 of the other rows.
    QTest::newRow("--tile-base not a number")
            << QStringList{ "-l", "--tile-base", "x" } + map + names << two << p16 << Reference::wordBytes({ 0 }) << 255
            << QByteArray("kestrine-view: --tile-base takes a number from 0 to 1023, not 'x'\n");
}

void TestView::mapRejected()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, tileData);
    QFETCH(QByteArray, paletteData);
    QFETCH(QByteArray, mapData);
    QFETCH(int, status);
    QFETCH(QByteArray, error);

    writeFile(path("t.bin"), tileData);
    writeFile(path("p.pal"), paletteData);
    writeFile(path("m.map"), mapData);
    // The earlier view is drawn from its own files, so the order against the row's files does not
    // matter.
    drawEarlierView("v.png");
    expectRefusal(viewer, dir(), args, Refusal(status, error));
}

// Two palettes of 16 and one tile, drawn four ways: palette k is at 16 * k in the colour table.
void TestView::mapDraws()
{
    writeFile(path("t.bin"), tiles(1, 32, 0, 0x12)); // the top row starts with indexes 1 and 2
    writeFile(path("p.pal"), palette(32));
    // Four cells at -w 2: palette 0 as it is, palette 1 with 0x4000, palette 0 with 0x8000, and
    // palette 1 with both (0xC000). The pixel rows below name these as the flips.
    writeFile(path("m.map"), Reference::wordBytes({ 0, 1 << 9 | 0x4000, 0x8000, 1 << 9 | 0xC000 }));
    const Result result = runProgram(viewer, dir(), { "-l", "--map", "m.map", "-w", "2", "t.bin", "p.pal", "v.png" });
    QCOMPARE(result.err, QByteArray());
    // Both palettes are read, 32 colours, and the summary counts the 2x2 cells and the single
    // tile.
    QCOMPARE(result.out,
             QByteArray("Read Colors (32)...\nDraw Map (2x2 Cells of 1 Tiles without rotation) ...\nDone ...\n"));
    QVERIFY(markedAsView(readFile(path("v.png"))));
    const QImage view(path("v.png"));
    QCOMPARE(view.size(), QSize(16, 16));
    // Two palettes of 16 give 32 entries, palette k starting at entry 16k.
    QCOMPARE(view.colorCount(), 32);
    // 17 * 0x359 = 0x38E9, masked to 0x8E9, and shownColor of that word must equal the view's
    // entry 17.
    const int word = 17 * 0x359 & 0xFFF; // entry 1 of palette 1, as palette() makes it
    QCOMPARE(view.color(17), Reference::shownColor(quint16(word)));
    // Cell (1, 0) spans x 8 to 15. Flipped left-right, the tile's first pixel lands at x 15,
    // giving index 16 + 1 = 17, and x 8, the tile's last column, gives 0 + 16.
    const struct
    {
        int x, y, index;
    } pixels[] = {
        { 0, 0, 1 },    { 1, 0, 2 },    { 2, 0, 0 },  // as it is, palette 0
        { 15, 0, 17 },  { 14, 0, 18 },  { 8, 0, 16 }, // left-right, palette 1
        { 0, 15, 1 },   { 1, 15, 2 },   { 0, 8, 0 },  // top-bottom, palette 0
        { 15, 15, 17 }, { 14, 15, 18 },               // both, palette 1
    };
    for (const auto &p : pixels)
        QVERIFY2(view.pixelIndex(p.x, p.y) == p.index,
                 qPrintable(QString("pixel %1,%2: %3").arg(p.x).arg(p.y).arg(view.pixelIndex(p.x, p.y))));
}

void TestView::mapRoundTrip_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<quint32>("seed");

    // Seeds run from 100 to 111 over the 4 × 3 rows.
    quint32 seed = 100;
    for (const char *options : { "-l", "-pr", "-4", "-4r" })
        for (const QStringList &extra : { QStringList{}, QStringList{ "--unique" }, QStringList{ "--flips" } })
            QTest::addRow("%s %s", options, qPrintable(extra.join(' '))) << options << extra << seed++;
}

// Through both tools with the same options: the source's whole tiles, colours reduced to 12 bits.
void TestView::mapRoundTrip()
{
    QFETCH(QString, options);
    QFETCH(QStringList, extra);
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    // Source colours are 16 or 4; the mode's palette size is passed separately just below.
    const int colors = random.bounded(2) ? 16 : 4;
    const QImage source = pooledImage(random, random.bounded(1, 9), random.bounded(1, 9), colors,
                                      options.startsWith("-4") ? 4 : colors, random.bounded(1, 5));
    QVERIFY(source.save(path("source.png")));
    // The same random bases go to both tools, so the entries the tool writes with them lead the
    // viewer back to the same tiles and palettes. The tile base runs from 0 to 899 and the palette
    // base from 0 to 15.
    const QStringList bases{ "--tile-base", QString::number(random.bounded(900)), "--palette-base",
                             QString::number(random.bounded(16)) };
    Result result = runTool(dir(),
                            QStringList{ options, "--map", "m.map" } + extra + bases
                                    + QStringList{ "source.png", "t.bin", "p.pal" });
    QVERIFY2(result.status == 0, result.err);
    const int across = source.width() / 8, down = source.height() / 8;
    // With rotation, -w gets the source's tile rows instead of its tile columns.
    const QString width = QString::number(options.endsWith('r') ? down : across);
    result = runProgram(viewer, dir(),
                        QStringList{ options, "--map", "m.map", "-w", width } + bases
                                + QStringList{ "t.bin", "p.pal", "v.png" });
    QVERIFY2(result.status == 0 && result.err.isEmpty(), result.err);
    const QImage view(path("v.png"));
    // The view covers the source's whole tiles, as many as across and down count.
    QCOMPARE(view.size(), QSize(8 * across, 8 * down));
    // Colours are compared, not indexes: each view pixel must equal its source pixel after
    // Reference::widened.
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x)
            if (view.pixel(x, y) != Reference::widened(source.pixel(x, y)))
                QFAIL(qPrintable(QString("pixel %1,%2 differs").arg(x).arg(y)));
}

void TestView::trueColorRoundTrip_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<quint32>("seed");

    // Seeds run from 200 to 204, one per mode.
    quint32 seed = 200;
    for (const char *options : { "-l", "-p", "-pr", "-4", "-4r" })
        QTest::addRow("%s", options) << options << seed++;
}

// An RGBA PNG drawn from K palettes, some pixels transparent, through both tools: every opaque
// pixel comes back as its colour reduced to 12 bits, in at most K palettes.
void TestView::trueColorRoundTrip()
{
    QFETCH(QString, options);
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    // k is from 1 to 6 palettes.
    const int k = random.bounded(1, 7);
    const QImage source = paletteDrawnImage(random, random.bounded(1, 9), random.bounded(1, 9), k,
                                            options.startsWith("-4") ? 3 : 15, true);
    QVERIFY(source.save(path("source.png")));
    // The tool may use up to 16 palettes and writes a map, with --flips.
    Result result = runTool(
            dir(), { options, "--palettes", "16", "--map", "m.map", "--flips", "source.png", "t.bin", "p.pal" });
    QVERIFY2(result.status == 0, result.err);
    const int size = options.startsWith("-4") ? 4 : 16;
    // Each colour is a 2-byte word, so at most k palettes of size colours take 2 * size * k bytes;
    // k = 3 in a 16-colour mode allows 96.
    QVERIFY(readFile(path("p.pal")).size() <= 2 * size * k);
    const int across = source.width() / 8, down = source.height() / 8;
    const QString width = QString::number(options.endsWith('r') ? down : across);
    result = runProgram(viewer, dir(), { options, "--map", "m.map", "-w", width, "t.bin", "p.pal", "v.png" });
    QVERIFY2(result.status == 0 && result.err.isEmpty(), result.err);
    const QImage view(path("v.png"));
    QCOMPARE(view.size(), QSize(8 * across, 8 * down));
    // Only pixels with alpha of at least 128 are compared; the others are not checked.
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x)
            if (qAlpha(source.pixel(x, y)) >= 128 && view.pixel(x, y) != Reference::widened(source.pixel(x, y)))
                QFAIL(qPrintable(QString("pixel %1,%2 differs").arg(x).arg(y)));
}

void TestView::writeFailureTouchesNothing()
{
    // 64 tiles of 32 bytes, 2048 bytes of varied values from i * 37 % 251.
    QByteArray bytes(64 * 32, 0);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 37 % 251);
    writeFile(path("t.bin"), bytes);
    writeFile(path("p.pal"), palette(16));
    // An earlier view at v.png gives the failing write an existing file in its place.
    drawEarlierView("v.png");
    // Files are limited to 200 bytes, so writing the PNG fails; the refusal is status 253 with
    // only the write message.
    expectRefusal(viewer, dir(), { "-p", "t.bin", "p.pal", "v.png" },
                  Refusal(253, "Cant write outputFile (Picture) 'v.png'!\n"), RunOptions().limitFileSize(200));
}

void TestView::fifoOutputIsWrittenInPlace()
{
    // Four 16-byte tiles with byte 5 set to 0x12, and a 4-colour palette for -4r.
    writeFile(path("t.bin"), tiles(4, 16, 5, 0x12));
    writeFile(path("p.pal"), palette(4));
    QVERIFY(mkfifo(qPrintable(path("v.fifo")), 0600) == 0);
    // Opening the read end non-blocking returns at once without a writer, and the open reader then
    // lets the viewer's open for writing succeed.
    const int reader = open(qPrintable(path("v.fifo")), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const Result result = runProgram(viewer, dir(), { "-4r", "-w", "2", "t.bin", "p.pal", "v.fifo" });
    // Reads what the viewer left in the pipe, up to 64 KiB; a failed or empty read (-1 or 0) gives
    // an empty array.
    QByteArray png(65536, 0);
    png.resize(qMax<ssize_t>(0, read(reader, png.data(), png.size())));
    close(reader);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QVERIFY(markedAsView(png));
    const QImage view = QImage::fromData(png, "PNG");
    // 4 tiles at -w 2 make 2x2 slots, 16x16 pixels.
    QCOMPARE(view.size(), QSize(16, 16));
    QCOMPARE(view.colorCount(), 4);
    struct stat info;
    // The path is still a FIFO afterwards: the viewer wrote through it and did not put a regular
    // file in its place.
    QVERIFY(stat(qPrintable(path("v.fifo")), &info) == 0 && S_ISFIFO(info.st_mode));
}

void TestView::sampleViewIsCurrent()
{
    // The README shows this view beside the sample; it must be what the tool makes today.
    const QString samples = QStringLiteral(KESTRINE_SOURCE_DIR "/samples/");
    QCOMPARE(runTool(dir(), { "-l", samples + "kestrel.png", "t.bin", "p.pal" }).status, 0);
    QCOMPARE(runProgram(viewer, dir(), { "-l", "-w", "8", "t.bin", "p.pal", "v.png" }).status, 0);
    const QImage committed(samples + "kestrel-view.png");
    QVERIFY(!committed.isNull());
    // Marked as the view's own, so that drawing it again as the README says replaces it.
    QVERIFY(markedAsView(readFile(samples + "kestrel-view.png")));
    // The committed picture is passed as actual and the fresh run as expected, so a message gives
    // the committed file's values first.
    const QString wrong = difference(committed, QImage(path("v.png")));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestView::replacesOnlyItsOwnViews_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QByteArray>("existing"); // its bytes; null: a view that a first run drew
    QTest::addColumn<bool>("replaced");

    // A 16x8 picture whose index is (x + 2y) % 16, used as foreign PNG and JPEG content.
    const QImage art = indexedImage(16, 8, 16, [](int x, int y) { return (x + 2 * y) % 16; });
    QImage textAfterPixels = art;
    // The key is "Comment", not "Software", so markedAsView does not accept it wherever the text
    // is written.
    textAfterPixels.setText("Comment", "kestrine-view");
    QTest::newRow("an earlier view") << "v.png" << QByteArray() << true;
    // QByteArray("") is empty but not null, so this row writes an empty file rather than drawing a
    // view.
    QTest::newRow("an empty file") << "v.png" << QByteArray("") << true;
    // For link.png rows the content goes into target.png, and link.png is a symbolic link to it.
    QTest::newRow("a link to an earlier view") << "link.png" << QByteArray() << true;
    QTest::newRow("the source art") << "art.png" << encoded(art, "PNG") << false;
    QTest::newRow("a PNG named like tile data") << "t2.bin" << encoded(art, "PNG") << false;
    QTest::newRow("a JPEG") << "v.png" << encoded(art.convertToFormat(QImage::Format_RGB32), "JPEG") << false;
    // A GIF under a name without an extension, refused for its content.
    QTest::newRow("a GIF") << "v" << gif("89a", 16, 8, [](int x, int) { return x; }) << false;
    QTest::newRow("a PNG with the view's name in another text") << "v.png" << encoded(textAfterPixels, "PNG") << false;
    QTest::newRow("a text file") << "v.png" << QByteArray("earlier picture") << false;
    // Raw tile bytes, not a picture at all.
    QTest::newRow("tile data") << "v.png" << tiles(2, 32, 0, 0x12) << false;
    QTest::newRow("a link to the source art") << "link.png" << encoded(art, "PNG") << false;
}

// The view writes over an empty file or a PNG it drew itself, and over nothing else: not the
// source art, not a view another program saved again, not a file that is no picture at all.
void TestView::replacesOnlyItsOwnViews()
{
    QFETCH(QString, output);
    QFETCH(QByteArray, existing);
    QFETCH(bool, replaced);

    // The converter's files of the source art, in the folder beside it.
    const QImage source = indexedImage(16, 8, 16, [](int x, int y) { return (x * 3 + y) % 16; });
    QVERIFY(source.save(path("source.png")));
    QCOMPARE(runTool(dir(), { "-l", "source.png", "t.bin", "p.pal" }).status, 0);
    const QString target = output == "link.png" ? "target.png" : output;
    // A null existing means a real earlier view is drawn; any other value, empty included, is
    // written as it stands.
    if (existing.isNull())
        drawEarlierView(target);
    else
        writeFile(path(target), existing);
    if (output == "link.png")
        QVERIFY(QFile::link("target.png", path("link.png")));

    const QStringList args{ "-l", "t.bin", "p.pal", output };
    // Refused rows exit with 254 and quote the output exactly as it was given, link name included.
    if (!replaced) {
        expectRefusal(viewer, dir(), args,
                      Refusal(254,
                              "Cant write outputFile (Picture) '" + output.toUtf8()
                                      + "', it is not a picture that kestrine-view drew: delete it first if it may "
                                        "go, or name another file!\n")
                              .printing(""));
        return;
    }
    const Result result = runProgram(viewer, dir(), args);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    const QByteArray view = readFile(path(target));
    QVERIFY(markedAsView(view));
    // The 16x8 source holds 2 tiles, so expectedView clamps 16 to 2 across: a 16x8 view, the
    // default layout.
    const QString wrong = difference(QImage::fromData(view, "PNG"), expectedView(source, 16, 16));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    // And the view of this run is replaced in turn.
    QCOMPARE(runProgram(viewer, dir(), { "-l", "-w", "1", "t.bin", "p.pal", output }).status, 0);
    QCOMPARE(QImage(path(target)).size(), QSize(8, 16));
}

void TestView::paletteChoice_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("palettes"); // in the palette file
    QTest::addColumn<int>("k");

    // Three rows pick palettes 0, 1 and 2 of a three-palette file.
    for (int k : { 0, 1, 2 })
        QTest::addRow("-l, palette %d of 3", k) << "-l" << 3 << k;
    QTest::newRow("-pr, palette 15 of 16") << "-pr" << 16 << 15;
    QTest::newRow("-p, palette 0 of 1") << "-p" << 1 << 0;
    QTest::newRow("-4, palette 3 of 4") << "-4" << 4 << 3;
    QTest::newRow("-4r, palette 0 of 1") << "-4r" << 1 << 0;
}

// --palette K draws the tiles of a file of several palettes in palette K: its colours are the
// picture's table, and the pixels keep the tile data's indexes.
void TestView::paletteChoice()
{
    QFETCH(QString, mode);
    QFETCH(int, palettes);
    QFETCH(int, k);

    const bool four = mode.startsWith("-4");
    const bool rotate = mode.endsWith('r');
    const int size = four ? 4 : 16;
    Reference::Tile tile;
    // Pixel i gets (column + 3 * row) mod size: pixel (2, 1), i = 10, gets 5 with 16 colours and 1
    // with 4.
    for (int i = 0; i < 64; ++i)
        tile[size_t(i)] = (i % 8 + 3 * (i / 8)) % size;
    const TileMode tileMode = Reference::modeOf(mode);
    // Rotated modes write Reference::turned(tile), so the view drawn with rotation must show tile
    // unturned, as the final loop checks.
    writeFile(path("t.bin"), Reference::record(rotate ? Reference::turned(tile) : tile, tileMode));
    // The file holds size colours for each of the palettes.
    writeFile(path("p.pal"), palette(size * palettes));
    const Result result = runProgram(viewer, dir(),
                                     { mode, "--palette", QString::number(k), "t.bin", "p.pal", "v.png" });
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QVERIFY(result.out.endsWith("Done ...\n"));
    QVERIFY(markedAsView(readFile(path("v.png"))));
    const QImage view(path("v.png"));
    QCOMPARE(view.size(), QSize(8, 8));
    QList<QRgb> table;
    for (int i = 0; i < size; ++i) {
        // Palette K starts at entry size * k of palette(): k = 2 with 16 colours starts at entry
        // 32, 32 * 0x359 = 0x6B20, which gives the word 0xB20.
        const int word = (size * k + i) * 0x359 & 0xFFF; // as palette() makes it
        table << Reference::shownColor(quint16(word));
    }
    // The table holds only palette K's size entries, not the whole file.
    QCOMPARE(view.colorTable(), table);
    for (int i = 0; i < 64; ++i)
        QCOMPARE(view.pixelIndex(i % 8, i / 8), tile[size_t(i)]);
}

void TestView::transparentSlots_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("entries"); // in the picture's colour table
    QTest::addColumn<bool>("transparent");

    const QStringList names{ "t.bin", "p.pal", "v.png" };
    // p16.pal is one palette, so there are 16 entries.
    QTest::newRow("tile sheet") << QStringList{ "-l", "--transparent", "t.bin", "p16.pal", "v.png" } << 16 << true;
    QTest::newRow("tile sheet, opaque") << QStringList{ "-l", "t.bin", "p16.pal", "v.png" } << 16 << false;
    // p.pal holds 48 colours, 3 palettes, and --palette 2 keeps one 16-entry table.
    QTest::newRow("--palette 2") << QStringList{ "-p", "--transparent", "--palette", "2" } + names << 16 << true;
    // m.map names palettes 0, 1 and 2 in its 3 cells, so all three appear: 48 entries.
    QTest::newRow("map of 3 palettes") << QStringList{ "-l", "--transparent", "-w", "3", "--map", "m.map" } + names
                                       << 48 << true;
    QTest::newRow("map of 3 palettes, opaque")
            << QStringList{ "-l", "-w", "3", "--map", "m.map" } + names << 48 << false;
    // Palettes of 4 still start every 16 entries: 16 + 16 + 4 = 36 entries.
    QTest::newRow("map of 3 palettes of 4")
            << QStringList{ "-4", "--transparent", "-w", "3", "--map", "m4.map", "t4.bin", "p4.pal", "v.png" } << 36
            << true;
}

// --transparent gives slot 0 of every palette (entry 16k of the colour table) alpha 0 in the
// PNG's tRNS chunk; every other entry stays opaque.
void TestView::transparentSlots()
{
    QFETCH(QStringList, args);
    QFETCH(int, entries);
    QFETCH(bool, transparent);

    // Every row's files are written, and each row names the ones it uses.
    writeFile(path("t.bin"), tiles(1, 32, 0, 0x12));
    writeFile(path("p.pal"), palette(48));
    writeFile(path("p16.pal"), palette(16));
    // Three cells naming palettes 0, 1 and 2, the number shifted to bit 9.
    writeFile(path("m.map"), Reference::wordBytes({ 0, 1 << 9, 2 << 9 }));
    // One 16-byte tile for the 4-colour map row.
    writeFile(path("t4.bin"), tiles(1, 16, 0, 0x40));
    // 12 colours make 3 palettes of 4.
    writeFile(path("p4.pal"), palette(12));
    writeFile(path("m4.map"), Reference::wordBytes({ 0, 1 << 9, 2 << 9 }));
    const Result result = runProgram(viewer, dir(), args);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    const QByteArray png = readFile(path("v.png"));
    QVERIFY(markedAsView(png));
    const QImage view = QImage::fromData(png, "PNG");
    QCOMPARE(view.colorCount(), entries);
    const QByteArray alpha = transparency(png);
    if (!transparent) {
        QCOMPARE(alpha, QByteArray());
        return;
    }
    // Entries past the chunk's end are opaque; the last transparent one must be inside it.
    QVERIFY2(alpha.size() > (entries - 1) / 16 * 16, alpha.toHex(' ').constData());
    // Inside the chunk, the first slot of each 16 has alpha 0 and every other slot 255.
    for (int i = 0; i < alpha.size(); ++i)
        QVERIFY2(uchar(alpha[i]) == (i % 16 == 0 ? 0 : 255), qPrintable(QString("entry %1").arg(i)));
    // The colour table read back by Qt must agree, including entries past the chunk's end.
    for (int i = 0; i < entries; ++i)
        QCOMPARE(qAlpha(view.color(i)), i % 16 == 0 ? 0 : 255);
}

// Runs every private slot of TestView under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestView)
#include "tst_view.moc"
