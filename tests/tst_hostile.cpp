// Pictures and file systems that work against the tool: it must answer each with its line and
// status, and leave both outputs as they were unless it converted.
#include "checks.h"
#include "console.h"
#include "expect.h"
#include "formats.h"
#include "pictures.h"
#include "reference.h"

#include <QImage>
#include <QImageReader>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

// The first line the tool prints for any picture it will not read. Rows in refusedInput and
// pictureFromAPipe put it in front of the tool's own second line, so one expected error holds both
// lines in the order they are printed.
static const QByteArray unsupported = "Kestrine::readImage(): Unsupported Pictureformat!\n";

// The palette index of pixel (x, y), from 0 to 15 for the non-negative coordinates used here. For
// example, (1, 2) gives 3 + 10 + 2 = 15, and (2, 3) gives 6 + 15 + 6 = 27, which becomes 11 after
// % 16. Most pictures in the file are drawn with it, so the expected tile data can be built from
// the same function.
static int pattern(int x, int y)
{
    return (x * 3 + y * 5 + x * y) % 16;
}

// Tile data of a picture's raw indexes: Linear keeps the low four bits of an index, Planar four
// bit planes, FourColor two.
static QByteArray tilesOf(int width, int height, const IndexAt &index, char layout)
{
    // Builds the expected tile data. It draws a 16-entry indexed picture with the given index
    // function and passes it to Reference::tiles in the mode named by the letter 'l', 'p' or '4'.
    // It passes false, as earlierOutputsAreReplaced does for a mode without a trailing r.
    return Reference::tiles(indexedImage(width, height, 16, index), Reference::modeOf(QString(QLatin1Char(layout))),
                            false);
}

// The expected palette file for the first `colors` entries of colorTable. acceptedInput compares
// its result with p.pal byte for byte.
static QByteArray paletteOf(int colors)
{
    return Reference::palette(colorTable(colors), colors);
}

// Each slot ending in _data fills a table that QtTest runs its twin slot over, once per row.
class TestHostile : public ToolTest
{
    Q_OBJECT

private slots:
    // The folder, with outputs of an earlier run in it that a refused run must leave as they are.
    void init();
    void refusedInput_data();
    void refusedInput();
    void acceptedInput_data();
    void acceptedInput();
    void refusedGivenFile_data();
    void refusedGivenFile();
    void refusedInfo_data();
    void refusedInfo();
    void faults_data();
    void faults();
    void vanishingReader();
    void pictureFromAPipe_data();
    void pictureFromAPipe();
    void picturesAreNotOutputs_data();
    void picturesAreNotOutputs();
    void earlierOutputsAreReplaced_data();
    void earlierOutputsAreReplaced();
    void permissionDenied_data();
    void permissionDenied();
    void fuzzRegressions_data();
    void fuzzRegressions();
};

void TestHostile::init()
{
    // The base class's setup comes first. The two files below go into the folder that path()
    // names.
    ToolTest::init();
    // The text differs from any tile data or palette these tests expect. A run that rewrites the
    // file, even with the right bytes for another input, therefore shows up as a change.
    writeFile(path("t.bin"), "earlier tiles");
    writeFile(path("p.pal"), "earlier palette");
}

// The formats the loader reads, as the line that refuses a file of none of them names them.
static QByteArray formatNames()
{
    // supportedImageFormats lists the formats of the plugins installed where the test runs. The
    // expected line is therefore built the same way the tool builds it, and not written out by
    // hand.
    QByteArrayList names;
    // For example, the formats bmp and png become the text "BMP, PNG".
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        names << format.toUpper();
    return names.join(", ");
}

void TestHostile::refusedInput_data()
{
    QTest::addColumn<QByteArray>("input"); // the bytes of in.pic; null: a folder
    QTest::addColumn<QByteArray>("error");

    // A whole, valid PNG and BMP of the same 64x64 pattern. Each broken row below starts from one
    // of them, so the only fault in a row is the one it makes.
    const QByteArray wholePng = encoded(indexedImage(64, 64, 16, pattern), "PNG");
    const QByteArray wholeBmp = bmp(64, 64, 4, 16, pattern);
    QByteArray tableIntoPixels = bmp(64, 64, 4, 16, pattern);
    // Offset 10 of a BMP file header holds the offset of the pixel data. Pointing it just past a
    // 4-entry table lets the twelve entries removed next go missing without moving the pixels.
    putLe32(tableIntoPixels, 10, quint32(bmpPixelOffset(4))); // says the table has 4 entries ...
    // Each BMP table entry is 4 bytes, so 12 * 4 = 48 bytes leave 4 entries in the file. The
    // header still counts 16, so the last 12 would be read from the pixel bytes.
    tableIntoPixels.remove(bmpPixelOffset(4), 12 * 4);        // ... and holds 4: 16 run into the pixels
    QByteArray tooManyColors = wholeBmp, tooFewColors = wholeBmp, oddInfoHeader = wholeBmp, noPixels = wholeBmp;
    // Offset 46 is the count of colours used, 32 bytes into the 40-byte info header that starts
    // after the 14-byte file header. 300 is more colours than a 4-bit picture has, and 2 is fewer
    // than the tool takes.
    putLe32(tooManyColors, 46, 300);
    putLe32(tooFewColors, 46, 2);
    // Offset 14 holds the info header's own size. 52 is not a size the tool reads, by the expected
    // line of that row.
    putLe32(oddInfoHeader, 14, 52);
    // The offset is one byte past the end of the file, so not a single pixel can be read.
    putLe32(noPixels, 10, quint32(wholeBmp.size() + 1)); // pixels said to start past the end
    // Builds both expected lines. For example, refused("is empty") gives the unsupported line,
    // then "kestrine: 'in.pic' is empty".
    const auto refused = [](const char *why) { return unsupported + "kestrine: 'in.pic' " + why + "\n"; };
    const QByteArray cutBmp = refused("is a BMP cut short in its pixels");

    // A non-null empty array, so refusedInput writes a file of zero bytes. The null QByteArray()
    // on the next row makes it create a folder instead.
    QTest::newRow("zero-byte file") << QByteArray("") << refused("is empty");
    QTest::newRow("folder") << QByteArray() << refused("is a folder");
    // A PNG ends in a 12-byte IEND chunk. Taking 20 bytes removes it and the last 8 bytes of the
    // chunk before it, so the picture ends partway through its data.
    QTest::newRow("truncated PNG") << wholePng.left(wholePng.size() - 20)
                                   << refused("is a PNG picture that could not be decoded: cut short or damaged");
    // The first 33 bytes are the 8-byte signature and the 25-byte IHDR chunk (4 length, 4 type, 13
    // data, 4 CRC). The size is known, but there are no pixels.
    QTest::newRow("PNG cut after its header")
            << wholePng.left(33) << refused("is a PNG picture that could not be decoded: cut short or damaged");
    QTest::newRow("text") << QByteArray("-l in.png t.bin p.pal\n")
                          << refused("is not a picture in a format the tool reads (" + formatNames() + ")");
    QTest::newRow("truncated BMP") << wholeBmp.left(wholeBmp.size() / 2) << cutBmp;
    // Qt decodes such icons and leaves the pixels it could not read as whatever memory held.
    const QByteArray wholeIcon = icon(1, 16, 16, iconBitmap(16, 16, pattern));
    QByteArray iconColorsPastDepth = wholeIcon;
    // 22 + 32 is the colour count in the icon's bitmap header. The largest 32-bit value there is
    // more colours than any bit depth allows.
    putLe32(iconColorsPastDepth, 22 + 32, 0xFFFFFFFF);
    QTest::newRow("ICO of more colours than its depth")
            << iconColorsPastDepth << refused("is an ICO whose first icon has a bitmap header that does not add up");
    QTest::newRow("ICO cut in its mask")
            << wholeIcon.left(wholeIcon.size() - 8) << refused("is an ICO whose first icon lies outside the file");
    QTest::newRow("ICO whose entry is shorter than its pixels")
            << [&] {
                   QByteArray file = wholeIcon;
                   // Offset 14 is the image size in the first directory entry. The whole file
                   // minus the 22 bytes of header and directory is the real size, and 64 less than
                   // that makes the entry claim fewer bytes than its pixels need.
                   putLe32(file, 14, quint32(wholeIcon.size() - 22 - 64));
                   return file;
               }()
            << refused("is an ICO cut short in the pixels of its first icon");
    // 30 bytes are the 14-byte file header and 16 bytes of the 40-byte info header.
    QTest::newRow("BMP cut in its header") << wholeBmp.left(30) << refused("is a BMP cut short in its header");
    QTest::newRow("BMP info header of 52 bytes")
            << oddInfoHeader << refused("is a BMP with an info header of a size the tool does not read");
    QTest::newRow("BMP pixels past the end")
            << noPixels << refused("is a BMP cut short before its pixels, or with a header that does not add up");
    QTest::newRow("truncated RLE8 BMP")
            << bmp(64, 64, 8, 16, pattern, Rle8).chopped(100)
            << refused("is a run-length BMP whose pixel data is cut short or leaves pixels out");
    QTest::newRow("PNG claims 100000x100000")
            << png4(8, 1, 16, pattern, 100000, 100000)
            << refused("claims 100000x100000 pixels, more than the tool decodes (32768x32768 in all)");
    // The tool gives this table the same line as a BMP whose pixels are cut short, and the same
    // again for the table that runs into the pixels below.
    QTest::newRow("BMP claims 300 colours") << tooManyColors << cutBmp;
    // Two colours is a count the tool refuses with its own two lines. The second line points to
    // --palettes, not to a damaged file.
    QTest::newRow("BMP claims 2 colours")
            << tooFewColors
            << QByteArray("Kestrine::readImage(): Unsupported count of Colors 2, only 4 or 16 allowed!\n"
                          "kestrine: 'in.pic' is indexed with 2 colors: --palettes N takes it, with up to N palettes "
                          "(1 to 16) built from its colors\n");
    QTest::newRow("BMP colour table runs into the pixels") << tableIntoPixels << cutBmp;
}

void TestHostile::refusedInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, error);

    // A null input stands for a folder named in.pic. An empty but non-null one becomes a zero-byte
    // file.
    if (input.isNull())
        QVERIFY(QDir(dir()).mkdir("in.pic"));
    else
        writeFile(path("in.pic"), input);
    // Every line is the tool's: libpng's own complaints about a broken file are kept out.
    for (const char *mode : { "-l", "-pr", "-4" })
        expectRefusal(tool, dir(), { mode, "in.pic", "t.bin", "p.pal" }, Refusal(253, error).printing(""));
}

void TestHostile::acceptedInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("tiles");
    QTest::addColumn<QByteArray>("palette");

    // 8-bit indexes up to 255 against a table of 16. For example, (15, 7) gives 105 + 21 = 126.
    const auto wide = [](int x, int y) { return (x * 7 + y * 3) % 256; };  // up to 255 in a 16-entry table
    const auto beyondFour = [](int x, int y) { return (x + 2 * y) % 16; }; // up to 15 in a 4-entry table
    // Mirrors the decoder's repair: any index of 4 or more becomes 0. For example, beyondFour(5,
    // 0) = 5 becomes 0, and beyondFour(1, 1) = 3 stays 3.
    const auto repaired = [&](int x, int y) { return beyondFour(x, y) < 4 ? beyondFour(x, y) : 0; };

    // A picture of exactly one tile, the smallest one the tool takes.
    QTest::newRow("exactly 8x8") << encoded(indexedImage(8, 8, 16, pattern), "PNG") << "-l"
                                 << tilesOf(8, 8, pattern, 'l') << paletteOf(16);
    const auto four = [](int x, int y) { return (x + 2 * y) % 4; };
    // One tile wide and 12500 tiles tall. In FourColor mode a record is 16 bytes, as the records
    // rows of refusedGivenFile_data show, so the tile data is 200000 bytes.
    QTest::newRow("8x100000") << encoded(indexedImage(8, 100000, 4, four), "PNG") << "-4"
                              << tilesOf(8, 100000, four, '4') << paletteOf(4);
    // Qt 6.4 repairs indexes beyond a PNG's table to 0 (and says so in a warning of its own).
    QTest::newRow("PNG indexes beyond the table")
            << png4(16, 8, 4, beyondFour) << "-l" << tilesOf(16, 8, repaired, 'l') << paletteOf(4);
    // A BMP keeps them: Linear keeps their low four bits, the planar layouts their bit planes.
    for (const char *mode : { "-l", "-p", "-4" }) {
        // mode[1] is the letter after the dash, so "-l", "-p" and "-4" give 'l', 'p' and '4' to
        // tilesOf. FourColor gets a 4-colour palette and the others 16.
        QTest::addRow("BMP 8-bit indexes beyond the table, %s", mode)
                << bmp(16, 8, 8, 16, wide) << mode << tilesOf(16, 8, wide, mode[1])
                << paletteOf(mode[1] == '4' ? 4 : 16);
    }
    // A 4-bit BMP with a 4-entry table, whose indexes run up to 15. In planar mode all four bit
    // planes of each index are kept.
    QTest::newRow("BMP 4-bit indexes beyond the table, -p")
            << bmp(16, 8, 4, 4, beyondFour) << "-p" << tilesOf(16, 8, beyondFour, 'p') << paletteOf(4);
}

void TestHostile::acceptedInput()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, mode);
    QFETCH(QByteArray, tiles);
    QFETCH(QByteArray, palette);

    writeFile(path("in.pic"), input);
    const Result result = runTool(dir(), { mode, "in.pic", "t.bin", "p.pal" });
    // A FourColor run prints a warning that fourColorWarning computes from the decoded picture.
    // Every other mode must print nothing on the error stream.
    QCOMPARE(result.err, mode == "-4" ? fourColorWarning("in.pic", QImage::fromData(input)) : QByteArray());
    QCOMPARE(result.status, 0);
    QVERIFY(result.out.endsWith("Done ...\n"));
    // Compared as hex so a mismatch prints readable bytes.
    QCOMPARE(readFile(path("p.pal")).toHex(' '), palette.toHex(' '));
    // The size is compared first, so a length mismatch in the 200000-byte case shows as two
    // numbers. QVERIFY then checks the bytes without printing them.
    QCOMPARE(readFile(path("t.bin")).size(), tiles.size());
    QVERIFY(readFile(path("t.bin")) == tiles);
}

void TestHostile::refusedGivenFile_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("option");   // --palette-in or --tiles-in
    QTest::addColumn<QByteArray>("input"); // the bytes of given.x; null: a folder
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");

    // Given-file errors begin with "Kestrine" and end in "!". For example, refused("is empty")
    // gives "Kestrine: 'given.x' is empty!".
    const auto refused = [](const QByteArray &why) { return "Kestrine: 'given.x' " + why + "!\n"; };
    const QByteArray notAPalette = "is not a palette: not a picture, a GIMP palette, a hex list, nor whole palettes of "
                                   "12-bit words (32 bytes each, or one of 4 colors in 8)";
    const QByteArray notAColor = "is not a palette: line %1 is not a color RRGGBB, and the file is neither a picture, "
                                 "a GIMP palette nor a palette file of 12-bit words";
    // 64 bytes of changing values, each cut to a char. For example, i = 0 gives 11, and i = 7
    // gives 270, which becomes 14.
    QByteArray junk(64, 0);
    for (int i = 0; i < junk.size(); ++i)
        junk[i] = char(i * 37 + 11);
    // Sixteen 12-bit words, one whole palette of 32 bytes. `high` sets word 9 to 0x1000, which
    // needs a thirteenth bit.
    const QList<quint16> gray(16, 0x777);
    QList<quint16> high = gray;
    high[9] = 0x1000;
    const QByteArray pngBytes = encoded(indexedImage(8, 8, 16, pattern), "PNG");

    // Data rows list mode, option, input bytes, exit status and expected error, in that order. A
    // file that cannot be opened gives 254, and one that opens but is not valid gives 253.
    QTest::newRow("empty") << "-l"
                           << "--palette-in" << QByteArray("") << 253 << refused("is empty");
    QTest::newRow("a folder")
            << "-l"
            << "--palette-in" << QByteArray() << 254
            << QByteArray("Cant open inputFile (Palettes) 'given.x'!\nkestrine: 'given.x' is a folder\n");
    QTest::newRow("binary junk") << "-p"
                                 << "--palette-in" << junk << 253 << refused(notAPalette);
    QTest::newRow("3 bytes") << "-l"
                             << "--palette-in" << QByteArray("\x01\x02\x03", 3) << 253 << refused(notAPalette);
    // 5 words are 10 bytes: neither a whole 32-byte palette nor 8 bytes.
    QTest::newRow("10 bytes of words") << "-l"
                                       << "--palette-in" << Reference::wordBytes(gray.mid(0, 5)) << 253
                                       << refused(notAPalette);
    // 17 words are 34 bytes, one word more than a whole palette.
    QTest::newRow("34 bytes of words") << "-l"
                                       << "--palette-in" << Reference::wordBytes(gray, 17) << 253
                                       << refused(notAPalette);
    QTest::newRow("a word of 0x1000") << "-l"
                                      << "--palette-in" << Reference::wordBytes(high) << 253 << refused(notAPalette);
    // Four words make the 8 bytes of one FourColor palette, but 0xFFFF is wider than 12 bits. The
    // FourColor message names 8-byte palettes where the others name 32.
    QTest::newRow("8 bytes with 0xFFFF")
            << "-4"
            << "--palette-in" << Reference::wordBytes({ 0x000, 0xFFFF, 0x111, 0x222 }) << 253
            << refused("is not a palette: not a picture, a GIMP palette, a hex list, nor whole palettes of 12-bit "
                       "words (8 bytes each)");
    // 16 * 17 words are 17 whole palettes, one more than a map's palette number can name.
    QTest::newRow("17 palettes of words") << "-l"
                                          << "--palette-in" << Reference::wordBytes(gray, 16 * 17) << 253
                                          << refused("holds 17 palettes of 16 colors, more than the 16 a map can name");
    // 65 colours in groups of 4 round up to 17 palettes, since 16 palettes hold only 64 colours.
    QTest::newRow("17 palettes of 4 in a hex list")
            << "-4"
            << "--palette-in" << QByteArray("123456\n").repeated(65) << 253
            << refused("holds 17 palettes of 4 colors, more than the 16 a map can name");
    // 257 colours in groups of 16 also round up to 17, since 16 * 16 = 256.
    QTest::newRow("257 GIMP colours") << "-l"
                                      << "--palette-in"
                                      << "GIMP Palette\n" + QByteArray("1 2 3\n").repeated(257) << 253
                                      << refused("holds 17 palettes of 16 colors, more than the 16 a map can name");
    QTest::newRow("text junk") << "-l"
                               << "--palette-in" << QByteArray("-l in.png t.bin p.pal\n") << 253
                               << refused(QByteArray(notAColor).replace("%1", "1"));
    QTest::newRow("a hex list with a bad line") << "-l"
                                                << "--palette-in" << QByteArray("#123456\n\n#12345G\n") << 253
                                                << refused(QByteArray(notAColor).replace("%1", "3"));
    QTest::newRow("a hex list of 8-digit colours")
            << "-l"
            << "--palette-in" << QByteArray("FF123456\n") << 253 << refused(QByteArray(notAColor).replace("%1", "1"));
    // Lines of nothing but spaces, tabs and CR are skipped, so the file has no colour, not a bad
    // line.
    QTest::newRow("blank lines") << "-l"
                                 << "--palette-in" << QByteArray(" \n\r\n\t\n\n \n") << 253
                                 << refused("holds no color");
    QTest::newRow("GIMP palette without colours")
            << "-l"
            << "--palette-in" << QByteArray("GIMP Palette\nName: x\n#\n") << 253 << refused("holds no color");
    QTest::newRow("GIMP channel of 256") << "-l"
                                         << "--palette-in" << QByteArray("GIMP Palette\n0 0 0\n1 256 3\n") << 253
                                         << refused("line 3 is not a color of a GIMP palette (R G B, 0 to 255)");
    QTest::newRow("GIMP line of two channels") << "-l"
                                               << "--palette-in" << QByteArray("GIMP Palette\r\n10 20\r\n") << 253
                                               << refused("line 2 is not a color of a GIMP palette (R G B, 0 to 255)");
    QTest::newRow("GIMP channel -1") << "-l"
                                     << "--palette-in" << QByteArray("GIMP Palette\n-1 0 0 black\n") << 253
                                     << refused("line 2 is not a color of a GIMP palette (R G B, 0 to 255)");
    QTest::newRow("true-colour picture") << "-l"
                                         << "--palette-in"
                                         << encoded(trueColorImage(8, 8, [](int x, int) { return qRgb(x, 0, 0); }),
                                                    "PNG")
                                         << 253 << refused("is a picture without a color table: true color with alpha");
    QTest::newRow("indexed GIF") << "-l"
                                 << "--palette-in" << gif("89a", 16, 8, [](int x, int) { return x; }) << 253
                                 << refused("is a GIF, which the loader hands over in true color without its color "
                                            "table: save the palette as a GIMP palette or a hex list, or the picture "
                                            "as an indexed PNG");
    QTest::newRow("grey picture") << "-l"
                                  << "--palette-in" << encoded(QImage(8, 8, QImage::Format_Grayscale8), "PNG") << 253
                                  << refused("is a picture without a color table: grey, 8 bits a pixel");
    // A damaged PNG is reported as not a palette at all. It does not get the decode message that
    // refusedInput expects for the same kind of file.
    QTest::newRow("cut PNG") << "-l"
                             << "--palette-in" << pngBytes.left(pngBytes.size() - 20) << 253 << refused(notAPalette);

    const auto records = [&](int size, int multiple) {
        // For example, records(33, 32) gives "has 33 bytes, not a non-zero multiple of 32, the
        // records of this layout". An empty file is refused with records(0, 32), because zero is
        // excluded.
        return refused("has " + QByteArray::number(size) + " bytes, not a non-zero multiple of "
                       + QByteArray::number(multiple) + ", the records of this layout");
    };
    QTest::newRow("tiles: empty") << "-l"
                                  << "--tiles-in" << QByteArray("") << 253 << records(0, 32);
    QTest::newRow("tiles: 33 bytes") << "-p"
                                     << "--tiles-in" << junk.left(33) << 253 << records(33, 32);
    // FourColor records are 16 bytes, and the others 32.
    QTest::newRow("tiles: 24 bytes, 4 colour") << "-4"
                                               << "--tiles-in" << junk.left(24) << 253 << records(24, 16);
    QTest::newRow("tiles: a folder") << "-l"
                                     << "--tiles-in" << QByteArray() << 254
                                     << QByteArray("Cant open inputFile (Tiles) 'given.x'!\nkestrine: 'given.x' is a "
                                                   "folder\n");
}

// A given palette file or tile data that is not what it must be is refused with one line, before
// anything is written.
void TestHostile::refusedGivenFile()
{
    QFETCH(QString, mode);
    QFETCH(QString, option);
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QByteArray, error);

    // A valid 16x8 picture. Only the given file can be why the run is refused.
    writeFile(path("in.png"), encoded(indexedImage(16, 8, 16, pattern), "PNG"));
    if (input.isNull())
        QVERIFY(QDir(dir()).mkdir("given.x"));
    else
        writeFile(path("given.x"), input);
    // The run also names a map, so every output the mode can write is named.
    expectRefusal(tool, dir(), { mode, "--map", "m.map", option, "given.x", "in.png", "t.bin", "p.pal" },
                  Refusal(status, error).printing(""));
}

void TestHostile::refusedInfo_data()
{
    QTest::addColumn<QByteArray>("input"); // the bytes of run.json; null: a folder
    QTest::addColumn<QByteArray>("error");

    // Viewer errors begin with "kestrine-view: info 'run.json'" and end in "!".
    const auto refused = [](const QByteArray &why) { return "kestrine-view: info 'run.json' " + why + "!\n"; };
    // A run's info as the converter writes it, but for one part.
    const auto info = [](const QByteArray &options, const QByteArray &maps) {
        // For example, info(bases, "[]") gives {"mode": "p", "turn": false, "options":
        // {"tileBase": 0, "paletteBase": 0}, "maps": []}. Each row changes one part of it.
        return R"({"mode": "p", "turn": false, "options": {)" + options + R"(}, "maps": )" + maps + "}";
    };
    const QByteArray bases = R"("tileBase": 0, "paletteBase": 0)";
    const QByteArray noBases = "has no options with a tileBase of 0 to 1023 and a paletteBase of 0 to 15";
    const QByteArray badBlock = "has a block that is not {width, height, columns}, each side 1 to 32";
    const QByteArray badMap = "has a map that is not {file, width, height}, its width 1 to 65535";

    // The text after "is not JSON:" and its byte offset come from QJsonParseError. The tool passes
    // the parser's own words through.
    QTest::newRow("empty") << QByteArray("") << refused("is not JSON: illegal value at byte 0");
    QTest::newRow("text") << QByteArray("mode: p\n") << refused("is not JSON: illegal value at byte 1");
    // Cutting the closing brace leaves the object open at the end. The offset is then the length
    // of what is left.
    const QByteArray cut = info(bases, "[]").chopped(1);
    QTest::newRow("cut short") << cut
                               << refused("is not JSON: unterminated object at byte " + QByteArray::number(cut.size()));
    // The length is given because a string literal with a NUL inside would otherwise end at the
    // NUL.
    QTest::newRow("a NUL inside") << QByteArray("{\"mode\": \"p\"\0}", 15)
                                  << refused("is not JSON: unterminated object at byte 13");
    // 100000 opening brackets, far deeper than the parser goes. It stops with its own depth error
    // and does not recurse through all of them.
    QTest::newRow("nested past the parser's depth")
            << QByteArray(100000, '[') + QByteArray(100000, ']')
            << refused("is not JSON: too deeply nested document at byte 1025");
    QTest::newRow("an array") << QByteArray("[1, 2]") << refused("is not a JSON object");
    QTest::newRow("no mode") << QByteArray(R"({"turn": false})") << refused("has no mode l, p or 4");
    QTest::newRow("mode x") << QByteArray(R"({"mode": "x", "turn": false})") << refused("has no mode l, p or 4");
    QTest::newRow("turn a number") << QByteArray(R"({"mode": "l", "turn": 1})") << refused("has no turn, true or false");
    QTest::newRow("no options") << QByteArray(R"({"mode": "l", "turn": true, "maps": []})") << refused(noBases);
    // A negative, fractional, too large or quoted base gets the same line. Only whole numbers in
    // range are taken.
    QTest::newRow("tile base -1") << info(R"("tileBase": -1, "paletteBase": 0)", "[]") << refused(noBases);
    QTest::newRow("tile base 1.5") << info(R"("tileBase": 1.5, "paletteBase": 0)", "[]") << refused(noBases);
    QTest::newRow("palette base 16") << info(R"("tileBase": 0, "paletteBase": 16)", "[]") << refused(noBases);
    QTest::newRow("tile base as text") << info(R"("tileBase": "0", "paletteBase": 0)", "[]") << refused(noBases);
    // Each side of a block must be 1 to 32. The block must be an object, and columns must be
    // present.
    QTest::newRow("block 33 wide") << info(bases + R"(, "block": {"width": 33, "height": 1, "columns": false})", "[]")
                                   << refused(badBlock);
    QTest::newRow("block as text") << info(bases + R"(, "block": "2x2")", "[]") << refused(badBlock);
    QTest::newRow("block without columns") << info(bases + R"(, "block": {"width": 2, "height": 2})", "[]")
                                           << refused(badBlock);
    QTest::newRow("maps an object") << info(bases, "{}") << refused("has no list of maps");
    QTest::newRow("map of width 0") << info(bases, R"([{"file": "m.map", "width": 0, "height": 1}])")
                                    << refused(badMap);
    // 1e308 is a valid JSON number far past 65535.
    QTest::newRow("map of width 1e308") << info(bases, R"([{"file": "m.map", "width": 1e308, "height": 1}])")
                                        << refused(badMap);
    QTest::newRow("map of a negative height") << info(bases, R"([{"file": "m.map", "width": 2, "height": -2}])")
                                              << refused(badMap);
    QTest::newRow("map without a file") << info(bases, R"([{"width": 2, "height": 2}])") << refused(badMap);
    QTest::newRow("a map that is a number") << info(bases, "[7]") << refused(badMap);
    // A folder cannot be opened. refusedInfo gives this row status 254 and the others 253.
    QTest::newRow("a folder") << QByteArray()
                              << QByteArray("Cant open inputFile (Info) 'run.json'!\n"
                                            "kestrine-view: 'run.json' is a folder\n");
}

// An info file that is not a run's is refused with one line, before any other input is read.
void TestHostile::refusedInfo()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, error);

    if (input.isNull())
        QVERIFY(QDir(dir()).mkdir("run.json"));
    else
        writeFile(path("run.json"), input);
    // m.map, t.bin and p.pal do not exist. A refusal for any of them would print a different line,
    // so a passing row shows that the info file was judged first.
    expectRefusal(viewer, dir(), { "--info", "run.json", "--map", "m.map", "t.bin", "p.pal", "v.png" },
                  Refusal(input.isNull() ? 254 : 253, error).printing(""));
}

void TestHostile::faults_data()
{
    // The file size limit that RunOptions puts on the tool's run for that row. The rows that give
    // 1000 or 16 need a write to fail partway.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<qint64>("fileSizeLimit");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");

    // big.png gives 64 KiB of tile data; in.png 16x8 gives 64 bytes and a 32-byte palette.
    QTest::newRow("tile data write fails") << QStringList{ "-l", "big.png", "t.bin", "p.pal" } << qint64(1000) << 253
                                           << QByteArray("Cant write outputFile (Picture) 't.bin'!\n");
    // in.png's 64 bytes of tile data go to a FIFO, and only the 32-byte palette file is over the
    // 16-byte limit. faults then checks that the FIFO got nothing, so the tool must fail before it
    // writes any tile data.
    QTest::newRow("palette write fails, tile data to a FIFO")
            << QStringList{ "-l", "in.png", "t.fifo", "p.pal" } << qint64(16) << 253
            << QByteArray("Cant write outputFile (Palette) 'p.pal'!\n");
    QTest::newRow("tile data is a folder")
            << QStringList{ "-l", "in.png", "folder", "p.pal" } << qint64(0) << 254
            << QByteArray("Cant open outputFile (Picture) 'folder'!\nkestrine: 'folder' is a folder\n");
    // The palette names a folder that does not exist. The second line says which folder is
    // missing.
    QTest::newRow("palette folder missing")
            << QStringList{ "-l", "in.png", "t.bin", "nowhere/p.pal" } << qint64(0) << 254
            << QByteArray("Cant open outputFile (Palette) 'nowhere/p.pal'!\n"
                          "kestrine: 'nowhere/p.pal' cannot be written: the folder 'nowhere' does not exist\n");
    // The same file twice: refused before anything is read or made, whatever the picture.
    const auto same = [](const char *output, const char *word, const char *other, const char *otherWord) {
        // For example, same(tiles, "in.png", input, "in.png") gives "Cant write outputFile
        // (Picture) 'in.png', it is the same file as inputFile (Picture) 'in.png'!". Each name
        // appears as it was typed.
        return "Cant write " + QByteArray(output) + " '" + word + "', it is the same file as " + other + " '"
                + otherWord + "'!\n";
    };
    const char *input = "inputFile (Picture)", *tiles = "outputFile (Picture)", *palette = "outputFile (Palette)";
    QTest::newRow("input as tile data") << QStringList{ "-l", "in.png", "in.png", "p.pal" } << qint64(0) << 254
                                        << same(tiles, "in.png", input, "in.png");
    // ./in.png and in.png are the same file. The message keeps both spellings.
    QTest::newRow("input as palette, ./name") << QStringList{ "-l", "in.png", "t.bin", "./in.png" } << qint64(0) << 254
                                              << same(palette, "./in.png", input, "in.png");
    // The input is given as "in" and found as in.png, so writing tile data to in.png would
    // overwrite it.
    QTest::newRow("input found without its suffix")
            << QStringList{ "-l", "in", "in.png", "p.pal" } << qint64(0) << 254 << same(tiles, "in.png", input, "in");
    QTest::newRow("input through a symbolic link") << QStringList{ "-l", "in.png", "link.png", "p.pal" } << qint64(0)
                                                   << 254 << same(tiles, "link.png", input, "in.png");
    QTest::newRow("input through a hard link") << QStringList{ "-l", "in.png", "t.bin", "hard.png" } << qint64(0) << 254
                                               << same(palette, "hard.png", input, "in.png");
    // rgb.png would be refused as a picture, but the same-file check comes first and decides the
    // line.
    QTest::newRow("refused picture as tile data") << QStringList{ "-l", "rgb.png", "rgb.png", "p.pal" } << qint64(0)
                                                  << 254 << same(tiles, "rgb.png", input, "rgb.png");
    QTest::newRow("both outputs one existing file") << QStringList{ "-l", "in.png", "t.bin", "t.bin" } << qint64(0)
                                                    << 254 << same(palette, "t.bin", tiles, "t.bin");
    // Neither path exists. folder/../new.bin still resolves to new.bin, so the tool must compare
    // where the files would be, not only files that exist.
    QTest::newRow("both outputs one new file")
            << QStringList{ "-l", "in.png", "new.bin", "folder/../new.bin" } << qint64(0) << 254
            << same(palette, "folder/../new.bin", tiles, "new.bin");
    // dangling.bin is a link to new.bin, which does not exist yet. Writing either output would
    // create the same file.
    QTest::newRow("both outputs one new file, one through a dangling link")
            << QStringList{ "-l", "in.png", "dangling.bin", "new.bin" } << qint64(0) << 254
            << same(palette, "new.bin", tiles, "dangling.bin");
    const char *map = "outputFile (Map)";
    QTest::newRow("map is the input") << QStringList{ "-l", "--map", "in.png", "in.png", "t.bin", "p.pal" } << qint64(0)
                                      << 254 << same(map, "in.png", input, "in.png");
    QTest::newRow("map is the tile data") << QStringList{ "-l", "--map", "t.bin", "in.png", "t.bin", "p.pal" }
                                          << qint64(0) << 254 << same(map, "t.bin", tiles, "t.bin");
    QTest::newRow("map folder missing") << QStringList{ "-l", "--map", "nowhere/m.map", "in.png", "t.bin", "p.pal" }
                                        << qint64(0) << 254
                                        << QByteArray("Cant open outputFile (Map) 'nowhere/m.map'!\n"
                                                      "kestrine: 'nowhere/m.map' cannot be written: the folder "
                                                      "'nowhere' does not exist\n");
    // big.png has 32x32 cells, flat.png as many of one tile: a 2 KiB map.
    QTest::newRow("map write fails") << QStringList{ "-l", "--unique", "--map", "m.map", "flat.png", "t.bin", "p.pal" }
                                     << qint64(1000) << 253 << QByteArray("Cant write outputFile (Map) 'm.map'!\n");
    // big.png has 1024 distinct tiles. From base 1 they would be numbered 1 to 1024, one past
    // 1023.
    QTest::newRow("map would name too many tiles")
            << QStringList{ "-p", "--map", "m.map", "--tile-base", "1", "big.png", "t.bin", "p.pal" } << qint64(0)
            << 253
            << QByteArray("Kestrine: 1024 tiles do not fit in a map from tile base 1: a map names tiles 0 to 1023 "
                          "(--unique keeps each distinct tile once)!\n");
    // From base 1023, the two distinct tiles of in.png need numbers 1023 and 1024.
    QTest::newRow("distinct tiles past the last tile number")
            << QStringList{ "-pr", "--flips", "--tile-base", "1023", "--map", "m.map", "in.png", "t.bin", "p.pal" }
            << qint64(0) << 253
            << QByteArray("Kestrine: 2 distinct tiles do not fit in a map from tile base 1023: a map names tiles 0 to "
                          "1023!\n");
    // many.png's right-hand cell (1, 0) has 17 colours. The second line gives the pixels it
    // covers, 8 to 15 across and 0 to 7 down.
    QTest::newRow("17 colors in a tile")
            << QStringList{ "-l", "--palettes", "16", "--map", "m.map", "many.png", "t.bin", "p.pal" } << qint64(0)
            << 253
            << QByteArray("Kestrine: tile at cell (1, 0) has 17 colors, a palette holds 16!\n"
                          "kestrine: 'many.png' cell (1, 0), pixels (8, 0) to (15, 7): 17 colors\n");
    // Every tile with too many colours is listed, up to eight, then counted.
    const auto tileLine = [](const char *picture, int x, int y) {
        // For example, tileLine("three.png", 2, 1) names cell (2, 1) and pixels (16, 8) to (23,
        // 15).
        return QByteArray("kestrine: '") + picture + "' cell (" + QByteArray::number(x) + ", " + QByteArray::number(y)
                + "), pixels (" + QByteArray::number(8 * x) + ", " + QByteArray::number(8 * y) + ") to ("
                + QByteArray::number(8 * x + 7) + ", " + QByteArray::number(8 * y + 7) + "): 17 colors\n";
    };
    // three.png is 3 x 2 cells, and cells 2, 3 and 5 in reading order are (2, 0), (0, 1) and (2,
    // 1). The first line names the first of them.
    QTest::newRow("17 colors in 3 tiles")
            << QStringList{ "-p", "--palettes", "4", "--map", "m.map", "three.png", "t.bin", "p.pal" } << qint64(0)
            << 253
            << "Kestrine: tile at cell (2, 0) has 17 colors, a palette holds 16!\n" + tileLine("three.png", 2, 0)
                    + tileLine("three.png", 0, 1) + tileLine("three.png", 2, 1);
    // twelve.png is 4 x 4 cells with 12 crowded ones. The first eight, 1 to 10, get a line each,
    // and 11, 13, 14 and 15 are left for the count of 4.
    QByteArray twelve = "Kestrine: tile at cell (1, 0) has 17 colors, a palette holds 16!\n";
    for (int cell : { 1, 2, 3, 5, 6, 7, 9, 10 })
        twelve += tileLine("gfx/twelve.png", cell % 4, cell / 4);
    QTest::newRow("17 colors in 12 tiles")
            << QStringList{ "-l", "--palettes", "1", "gfx/twelve.png", "t.bin", "p.pal" } << qint64(0) << 253
            << twelve + "kestrine: 'gfx/twelve.png' has 4 more such tiles\n";
    // With -p both tiles of many.png have 16 colours. The red channel still differs between the
    // two tiles, so they share no colour and need 2 palettes.
    QTest::newRow("more palettes needed than allowed")
            << QStringList{ "-p", "--palettes", "1", "many.png", "t.bin", "p.pal" } << qint64(0) << 253
            << QByteArray("Kestrine: the tiles need 2 palettes of 16 colors, more than --palettes 1 allows!\n");
    // A true-colour picture without --palettes is refused on reading. faults checks that the FIFO
    // named for its tile data stays empty.
    QTest::newRow("tile data to a FIFO, refused")
            << QStringList{ "-l", "rgb.png", "t.fifo", "p.pal" } << qint64(0) << 253
            << QByteArray("Kestrine::readImage(): Unsupported Colorformat, only 4 or 16 Colors allowed!\n"
                          "kestrine: 'rgb.png' is true color: --palettes N takes it, with up to N palettes (1 to 16) "
                          "built from its colors\n");
}

// Whatever fails, every file in the folder keeps its bytes, and a FIFO receives nothing.
void TestHostile::faults()
{
    QFETCH(QStringList, args);
    QFETCH(qint64, fileSizeLimit);
    QFETCH(int, status);
    QFETCH(QByteArray, error);

    // Every row gets the same pictures, written in the same way, even though each row names only
    // some of them.
    writeFile(path("in.png"), encoded(indexedImage(16, 8, 16, pattern), "PNG"));
    writeFile(path("big.png"), encoded(indexedImage(256, 256, 16, pattern), "PNG"));
    writeFile(path("rgb.png"), encoded(QImage(16, 16, QImage::Format_RGB32), "PNG"));
    // Every pixel has index 5, so each of the 1024 cells is the same tile.
    writeFile(path("flat.png"), encoded(indexedImage(256, 256, 16, [](int, int) { return 5; }), "PNG"));
    // 16 colours in the left tile, 17 others in the right one, or 16 with -p and one palette.
    const auto many = [&](int x, int y) {
        // Left cell: 16 colours. Right cell: 17 colours, or 16 when the arguments hold -p.
        const int colors = x < 8 || args.contains("-p") ? 16 : 17;
        // Each of the 64 pixels of a cell takes colour i in turn, from its place in the cell.
        const int i = (x % 8 + 8 * y) % colors;
        // Red 0 or 128 keeps the two cells from sharing a colour. i = 16 gives green 0 and blue
        // 128, which differs from i = 0 with green 0 and blue 64.
        return qRgb(x < 8 ? 0 : 128, i % 16 * 16, 64 + i / 16 * 64);
    };
    writeFile(path("many.png"), encoded(trueColorImage(16, 8, many), "PNG"));
    // Cells of 17 colours among cells of 4, in reading order: 3 of 6, and 12 of 16.
    const auto cells = [](int across, QList<int> crowded) {
        return [=](int x, int y) {
            // `across` is the number of cells in a row, so x / 8 + y / 8 * across numbers the
            // cells in reading order. In three.png, pixel (17, 9) is in cell 2 + 1 * 3 = 5.
            const int colors = crowded.contains(x / 8 + y / 8 * across) ? 17 : 4;
            const int i = (x % 8 + 8 * (y % 8)) % colors;
            // The same layout as `many`. Blue 0 and green from 64 upward keep i = 16 apart from i
            // = 0.
            return qRgb(i % 16 * 16, 64 + i / 16 * 64, 0);
        };
    };
    writeFile(path("three.png"), encoded(trueColorImage(24, 16, cells(3, { 2, 3, 5 })), "PNG"));
    // The folder makes the picture's path carry a folder name. The tool's lines must name the path
    // as it was given.
    QVERIFY(QDir(dir()).mkdir("gfx"));
    writeFile(path("gfx/twelve.png"),
              encoded(trueColorImage(32, 32, cells(4, { 1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15 })), "PNG"));
    QVERIFY(QDir(dir()).mkdir("folder"));
    // The link's target is relative, so it resolves to in.png in the same folder.
    QVERIFY(QFile::link("in.png", path("link.png")));
    // A hard link shares the file itself, so the name alone cannot show that hard.png is the
    // input.
    QVERIFY(::link(qPrintable(path("in.png")), qPrintable(path("hard.png"))) == 0);
    QVERIFY(QFile::link("new.bin", path("dangling.bin")));
    // Mode 0600. The FIFO must exist before the tool opens it as an output.
    QVERIFY(mkfifo(qPrintable(path("t.fifo")), 0600) == 0);
    // A non-blocking open for reading succeeds with no writer. It also gives the tool's open for
    // writing a reader, so that open does not block or fail.
    const int reader = open(qPrintable(path("t.fifo")), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);

    expectRefusal(tool, dir(), args, Refusal(status, error), RunOptions().limitFileSize(fileSizeLimit));
    char byte;
    // After the tool exits there is no writer. read returns 0 if nothing was written, or -1 if
    // nothing can be read. Either way 1 means a byte arrived.
    const ssize_t got = read(reader, &byte, 1);
    close(reader);
    QVERIFY(got <= 0);
}

// The reader of a FIFO output goes away while the tool still writes: a write failure like any
// other, not a death by SIGPIPE.
void TestHostile::vanishingReader()
{
    // 128 KiB of tile data: more than a pipe holds, so the tool is still writing when the reader goes.
    writeFile(path("in.png"), encoded(indexedImage(1024, 256, 16, pattern), "PNG"));
    // The FIFO is opened for reading only while the tool runs, by the callback below.
    QVERIFY(mkfifo(qPrintable(path("t.fifo")), 0600) == 0);
    bool filled = false;
    // Passed to RunOptions().during, so it runs while the tool is running.
    const auto leaveWhenFull = [&] {
        const int reader = open(qPrintable(path("t.fifo")), O_RDONLY | O_NONBLOCK);
        // F_GETPIPE_SZ gives the pipe's size, and FIONREAD the bytes waiting in it. They are equal
        // once the tool can write no more.
        const int capacity = fcntl(reader, F_GETPIPE_SZ);
        // Wait until the pipe is full, then leave; bounded so a broken tool cannot hang the test.
        for (int i = 0; i < 3000 && !filled; ++i) {
            int queued = 0;
            filled = ioctl(reader, FIONREAD, &queued) == 0 && queued >= capacity;
            if (!filled)
                usleep(10000);
        }
        // Closing the only reader while the tool is blocked on a full pipe makes its next write
        // fail.
        close(reader);
    };
    expectRefusal(tool, dir(), { "-l", "in.png", "t.fifo", "p.pal" },
                  Refusal(253, "Cant write outputFile (Picture) 't.fifo'!\n"), RunOptions().during(leaveWhenFull));
    // Checks that the pipe really filled. A tool that failed for some other reason before filling
    // it would not meet the condition the test is about.
    QVERIFY(filled);
}

void TestHostile::pictureFromAPipe_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");

    // A whole 16x8 BMP. Cutting 10 bytes leaves it short in its pixels.
    const QByteArray whole = bmp(16, 8, 4, 16, pattern);
    QTest::newRow("whole BMP") << whole << 0 << QByteArray();
    QTest::newRow("cut BMP") << whole.chopped(10) << 253
                             << unsupported + "kestrine: 'in.fifo' is a BMP cut short in its pixels\n";
}

// A pipe cannot be read twice, so the loader checks what came through it in memory.
void TestHostile::pictureFromAPipe()
{
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(QByteArray, error);

    // Mode 0600. The tool opens this FIFO as its input picture.
    QVERIFY(mkfifo(qPrintable(path("in.fifo")), 0600) == 0);
    const auto feed = [&] {
        // Opening a FIFO without a reader fails at once when not blocking: wait for the tool,
        // bounded so a tool that never reads cannot hang the test.
        int writer = -1;
        for (int i = 0; i < 3000 && writer < 0; ++i) {
            // A non-blocking open for writing fails while no reader has the FIFO open, so it is
            // retried until the tool opens it.
            writer = open(qPrintable(path("in.fifo")), O_WRONLY | O_NONBLOCK);
            if (writer < 0)
                usleep(10000);
        }
        if (writer >= 0) {
            // Clearing the flags switches the writer back to blocking, so write waits until every
            // byte is in the pipe and does not stop partway.
            fcntl(writer, F_SETFL, 0);
            QVERIFY(write(writer, input.constData(), size_t(input.size())) == input.size());
            close(writer);
        }
    };
    const QStringList args{ "-l", "in.fifo", "t.bin", "p.pal" };
    // Refused rows go through expectRefusal. The whole BMP must convert to the same tiles and
    // palette as the same pattern read from a file.
    if (status != 0) {
        expectRefusal(tool, dir(), args, Refusal(status, error), RunOptions().during(feed));
        return;
    }
    const Result result = runTool(dir(), args, RunOptions().during(feed));
    QCOMPARE(result.err, error);
    QCOMPARE(result.status, status);
    QCOMPARE(readFile(path("t.bin")), tilesOf(16, 8, pattern, 'l'));
    QCOMPARE(readFile(path("p.pal")), paletteOf(16));
}

void TestHostile::picturesAreNotOutputs_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("error");

    // held: the format's name after the article that goes with how it is spoken.
    const auto held = [](const char *label, const char *word, const char *format) {
        // For example, held("Palette", "c.png", "a PNG") gives "Cant write outputFile (Palette)
        // 'c.png', it holds a PNG picture: delete it first if it may go, or name another file!".
        return "Cant write outputFile (" + QByteArray(label) + ") '" + word + "', it holds " + format
                + " picture: delete it first if it may go, or name another file!\n";
    };
    // What a shell makes of kestrine -p *.png in a folder of pictures: the words after the
    // third name are ignored, the second picture is taken for the tile data.
    QTest::newRow("*.png of three pictures")
            << QStringList{ "-p", "a.png", "b.png", "c.png" } << held("Picture", "b.png", "a PNG");
    // a.png is the input, b.png the tile data and c.png the palette. d.png and e.png are ignored
    // with a warning, and the refusal names only b.png.
    QTest::newRow("*.png of five pictures")
            << QStringList{ "-p", "a.png", "b.png", "c.png", "d.png", "e.png" }
            << "kestrine: warning: 2 words after outputPalette are ignored: 'd.png', 'e.png'\n"
                    + held("Picture", "b.png", "a PNG");
    // Here a.png is the map, b.png the input, c.png the tile data and d.png the palette. The row
    // expects c.png to be named, as tile data.
    QTest::newRow("*.png of five pictures, with a map")
            << QStringList{ "-l", "--map", "a.png", "b.png", "c.png", "d.png", "e.png" }
            << "kestrine: warning: 1 word after outputPalette is ignored: 'e.png'\n" + held("Picture", "c.png", "a PNG");
    QTest::newRow("the palette over a picture")
            << QStringList{ "-l", "a.png", "t.bin", "c.png" } << held("Palette", "c.png", "a PNG");
    QTest::newRow("the map over a picture")
            << QStringList{ "-l", "--map", "d.png", "a.png", "t.bin", "p.pal" } << held("Map", "d.png", "a PNG");
    QTest::newRow("a GIF87a") << QStringList{ "-l", "a.png", "old.gif", "p.pal" }
                              << held("Picture", "old.gif", "a GIF");
    QTest::newRow("a GIF89a") << QStringList{ "-l", "a.png", "t.bin", "new.gif" }
                              << held("Palette", "new.gif", "a GIF");
    QTest::newRow("a JPEG") << QStringList{ "-l", "a.png", "photo.jpg", "p.pal" }
                            << held("Picture", "photo.jpg", "a JPEG");
    QTest::newRow("a BMP") << QStringList{ "-l", "a.png", "t.bin", "art.bmp" } << held("Palette", "art.bmp", "a BMP");
    QTest::newRow("an XPM") << QStringList{ "-l", "a.png", "icon.xpm", "p.pal" }
                            << held("Picture", "icon.xpm", "an XPM");
    // The glob of the report: two pictures of a folder of PPMs and TIFFs taken for the outputs.
    QTest::newRow("--palettes 1 a.ppm b.ppm c.tif")
            << QStringList{ "-p", "--palettes", "1", "a.ppm", "b.ppm", "c.tif" } << held("Picture", "b.ppm", "a PPM");
    QTest::newRow("--palettes 1 a.ppm c.tif b.ppm")
            << QStringList{ "-p", "--palettes", "1", "a.ppm", "c.tif", "b.ppm" } << held("Picture", "c.tif", "a TIFF");
    const struct
    {
        // Each entry is a file name and its format's name with its article, as held writes it.
        const char *name, *format;
    } others[] = { { "plain.pgm", "a PGM" },
                   { "art.pbm", "a PBM" },
                   { "art.pam", "a PAM" },
                   { "icon.xbm", "an XBM" },
                   { "icon.ico", "an ICO" },
                   { "pointer.cur", "a CUR" },
                   { "mm.tif", "a TIFF" },
                   { "big.tif", "a TIFF" },
                   { "photo.webp", "a WebP" },
                   { "layers.psd", "a PSD" },
                   { "large.psb", "a PSB" },
                   { "work.xcf", "an XCF" },
                   { "sprite.aseprite", "an Aseprite" },
                   { "paint.kra", "a Krita" },
                   { "paint.ora", "an OpenRaster" },
                   { "quick.qoi", "a QOI" },
                   { "old.tga", "a TGA" },
                   { "new.tga", "a TGA" },
                   { "art.pcx", "a PCX" } };
    // Each as the tile data, the palette and the map in turn.
    for (size_t i = 0; i < std::size(others); ++i) {
        const QString name = others[i].name;
        const char *word = others[i].name, *format = others[i].format;
        // i % 3 takes turns: 0 makes the file the tile data, 1 the palette and 2 the map. For
        // example, plain.pgm is tile data, art.pbm the palette and art.pam the map.
        if (i % 3 == 0)
            QTest::addRow("%s, %s", format, word)
                    << QStringList{ "-l", "a.png", name, "p.pal" } << held("Picture", word, format);
        else if (i % 3 == 1)
            QTest::addRow("%s, %s", format, word)
                    << QStringList{ "-l", "a.png", "t.bin", name } << held("Palette", word, format);
        else
            QTest::addRow("%s, %s", format, word)
                    << QStringList{ "-p", "--map", name, "a.png", "t.bin", "p.pal" } << held("Map", word, format);
    }
    // Half a PNG still starts as one and counts as a picture.
    QTest::newRow("a PNG cut short") << QStringList{ "-l", "a.png", "cut.png", "p.pal" }
                                     << held("Picture", "cut.png", "a PNG");
    // A file with no suffix is judged by its bytes, not by its name.
    QTest::newRow("a PNG named like tile data")
            << QStringList{ "-l", "a.png", "tiles", "p.pal" } << held("Picture", "tiles", "a PNG");
    // link.bin is a link to b.png, so the check follows links to what they point at.
    QTest::newRow("a link to a picture") << QStringList{ "-l", "a.png", "link.bin", "p.pal" }
                                         << held("Picture", "link.bin", "a PNG");
    // Refused before anything is read: the input's own faults come after.
    QTest::newRow("a picture as output, the input missing")
            << QStringList{ "-l", "missing.png", "b.png", "p.pal" } << held("Picture", "b.png", "a PNG");
    // An output that is the input is one mistake, said once, as ever.
    QTest::newRow("the input as its own tile data")
            << QStringList{ "-l", "a.png", "a.png", "p.pal" }
            << QByteArray("Cant write outputFile (Picture) 'a.png', it is the same file as inputFile (Picture) "
                          "'a.png'!\n");
}

// Source art is never written over: every file keeps its bytes, and nothing is read or written.
void TestHostile::picturesAreNotOutputs()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, error);

    // Each name's first letter shifts the indexes, so the five pictures differ. For 'a' (97) the
    // index is (x + y + 97) % 16.
    for (const char *name : { "a.png", "b.png", "c.png", "d.png", "e.png" })
        writeFile(path(name),
                  encoded(indexedImage(16, 8, 16, [&](int x, int y) { return (x + y + name[0]) % 16; }), "PNG"));
    // A 64x64 PNG, reused whole as "tiles" and inside the two archives, and cut in half for
    // cut.png.
    const QByteArray png = encoded(indexedImage(64, 64, 16, pattern), "PNG");
    writeFile(path("cut.png"), png.left(png.size() / 2));
    writeFile(path("tiles"), png);
    writeFile(path("old.gif"), gif("87a", 16, 8, pattern));
    writeFile(path("new.gif"), gif("89a", 16, 8, pattern));
    const QImage photo = trueColorImage(24, 16, [](int x, int y) { return qRgb(x * 10, y * 15, (x ^ y) * 8); });
    writeFile(path("photo.jpg"), encoded(photo, "JPEG"));
    writeFile(path("art.bmp"), encoded(indexedImage(16, 8, 16, pattern), "BMP"));
    writeFile(path("icon.xpm"), encoded(indexedImage(16, 8, 16, pattern), "XPM"));
    writeFile(path("a.ppm"), encoded(indexedImage(16, 8, 16, pattern), "PPM"));
    writeFile(path("b.ppm"), pnm('6', 16, 8, 255, pattern));
    writeFile(path("c.tif"), tiff(false, false, 16, 8, pattern));
    writeFile(path("plain.pgm"), pnm('2', 16, 8, 15, pattern));
    writeFile(path("art.pbm"), pnm('4', 16, 8, 1, pattern));
    writeFile(path("art.pam"), pam(16, 8, 4, 255, pattern));
    writeFile(path("icon.xbm"), xbm(16, 8, "icon", pattern));
    writeFile(path("icon.ico"), icon(1, 16, 8, iconBitmap(16, 8, pattern)));
    writeFile(path("pointer.cur"), icon(2, 16, 8, iconBitmap(16, 8, pattern)));
    writeFile(path("mm.tif"), tiff(true, false, 16, 8, pattern));
    writeFile(path("big.tif"), tiff(false, true, 16, 8, pattern));
    writeFile(path("photo.webp"), webp(vp8Chunk()));
    writeFile(path("layers.psd"), psd(1, 3, 3, 8, 16, 8, pattern));
    writeFile(path("large.psb"), psd(2, 3, 3, 8, 16, 8, pattern));
    writeFile(path("work.xcf"), xcf("v011", 16, 8, 2));
    writeFile(path("sprite.aseprite"), aseprite(16, 8, 8, pattern));
    writeFile(path("paint.kra"), zip({ { "mimetype", "application/x-krita" }, { "mergedimage.png", png } }));
    writeFile(path("paint.ora"), zip({ { "mimetype", "image/openraster" }, { "mergedimage.png", png } }));
    writeFile(path("quick.qoi"), qoi(16, 8, 4, pattern));
    writeFile(path("old.tga"), tga(9, 16, 8, TgaEnd::Nothing, pattern));
    writeFile(path("new.tga"), tga(2, 16, 8, TgaEnd::Extension, pattern));
    writeFile(path("art.pcx"), pcx(16, 8, pattern));
    // link.bin points at b.png, which the loop above wrote.
    QVERIFY(QFile::link("b.png", path("link.bin")));
    // Every row is refused with status 254 and the expected line alone.
    expectRefusal(tool, dir(), args, Refusal(254, error).printing(""));
}

void TestHostile::earlierOutputsAreReplaced_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("earlier"); // the tile data's first bytes
    QTest::addColumn<bool>("converted");     // earlier is what a first run wrote, not bytes written as they are

    // The length is given because the bytes hold NULs that would otherwise end the literal.
    const QByteArray bm = QByteArray("BM\0\0\0\0", 6), gif8 = "GIF8";
    // One tile whose 32 bytes start as a JPEG header does, with a first segment up to the end.
    const QByteArray jpegLike = QByteArray("\xFF\xD8\xFF\xE0\x00\x1C", 6);
    // Converted rows run once per mode, and the r modes too, so every layout is tried.
    for (const char *mode : { "-l", "-p", "-pr", "-4", "-4r" }) {
        QTest::addRow("%s tile data that starts BM", mode) << mode << bm << true;
        QTest::addRow("%s tile data that starts GIF8", mode) << mode << gif8 << true;
        QTest::addRow("%s tile data that starts FF D8 FF", mode) << mode << jpegLike << true;
        // One tile whose bytes start as the header of another format does, a header that does not
        // hold for a file of one tile.
        for (const PictureStart &start : pictureStarts) {
            // Only starts that name a picture format are used. Their bytes go into the first tile,
            // as with BM, GIF8 and the JPEG-like bytes above.
            if (start.startsAs)
                QTest::newRow(QByteArray(mode) + " tile data that starts as " + start.startsAs)
                        << mode << start.bytes << true;
        }
    }
    // A TGA header of 4x4 grey pixels: 18 bytes and 16 pixels are not one tile of 32.
    for (const char *mode : { "-l", "-p", "-pr" })
        QTest::addRow("%s tile data that starts as a TGA header", mode)
                << mode << QByteArray("\0\0\3\0\0\0\0\0\0\0\0\0\x04\0\x04\0\x08\x20", 18) << true;
    // Rows marked false are written to t.bin as they are, without a first run. Each is a start
    // that is not a whole picture.
    QTest::newRow("empty") << "-l" << QByteArray("") << false;
    QTest::newRow("FF D8 FF and garbage") << "-l" << QByteArray("\xFF\xD8\xFFgarbage") << false;
    // The 6 bytes and 25 more make 31 bytes. The size field says 0x20 = 32.
    QTest::newRow("BM and a size field one more than the file")
            << "-p" << QByteArray("BM\x20\0\0\0", 6) + QByteArray(25, 'x') << false;
    QTest::newRow("text") << "-4" << QByteArray("/* XPM") << false;
    QTest::newRow("P6 and garbage") << "-l" << QByteArray("P6\x01\x9C\xFF\0garbage", 13) << false;
    // A RIFF size counts the bytes after its first 8. The file has 25 + 7 = 32 bytes, so 24 would
    // be right, and the field says 25.
    QTest::newRow("RIFF WEBP of a size one more than the file")
            << "-l" << QByteArray("RIFF\x19\0\0\0WEBPVP8 \x04\0\0\0\0\0\x9D\x01\x2A", 25) + QByteArray(7, 0) << false;
    // Hostile headers: counts and offsets at the limits of their fields.
    QTest::newRow("II*\\0 of a directory of 0xFFFF entries")
            << "-p" << QByteArray("II*\0\x08\0\0\0\xFF\xFF", 10) + QByteArray(22, 0) << false;
    QTest::newRow("MM\\0+ of a directory at 2^64 - 1")
            << "-p" << QByteArray("MM\0+\0\x08\0\0", 8) + QByteArray(8, '\xFF') + QByteArray(16, 0) << false;
    QTest::newRow("an icon of 0xFFFF images at 0xFFFFFFFF")
            << "-4" << QByteArray("\0\0\1\0\xFF\xFF", 6) + QByteArray(26, '\xFF') << false;
    QTest::newRow("a TGA footer whose areas are at 0xFFFFFFFF")
            << "-l" << QByteArray("\0\0\2\0\0\0", 6) + QByteArray(8, '\xFF') + QByteArray("TRUEVISION-XFILE.\0", 18)
            << false;
}

// Tile data of every mode may start as a picture does by chance: a later run replaces it.
void TestHostile::earlierOutputsAreReplaced()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, earlier);
    QFETCH(bool, converted);

    const TileMode tileMode = Reference::modeOf(mode);
    // For converted rows, a first run makes the tool itself write tile data that starts with the
    // chosen bytes. The second run then has to overwrite its own output.
    if (converted) {
        // Builds an 8x8 picture whose first tile, in this mode and with or without r, encodes to
        // exactly `earlier`.
        const QImage first = Reference::withFirstRecord(indexedImage(8, 8, 16, pattern), earlier, tileMode,
                                                        mode.endsWith('r'));
        writeFile(path("first.png"), encoded(first, "PNG"));
        const Result result = runTool(dir(), { mode, "first.png", "t.bin", "p.pal" });
        QCOMPARE(result.err, mode.startsWith("-4") ? fourColorWarning("first.png", first) : QByteArray());
        QCOMPARE(result.status, 0);
        // On failure the message gives the tile data as hex, so a wrong first record can be seen.
        QVERIFY2(readFile(path("t.bin")).startsWith(earlier), readFile(path("t.bin")).toHex(' ').constData());
    } else {
        writeFile(path("t.bin"), earlier);
    }
    writeFile(path("in.png"), encoded(indexedImage(16, 8, 16, pattern), "PNG"));
    // Unlike the held rows of picturesAreNotOutputs, this run must not refuse t.bin just because
    // its bytes start like a picture.
    const Result result = runTool(dir(), { mode, "in.png", "t.bin", "p.pal" });
    QCOMPARE(result.err,
             mode.startsWith("-4") ? fourColorWarning("in.png", indexedImage(16, 8, 16, pattern)) : QByteArray());
    QCOMPARE(result.status, 0);
    const QByteArray tiles = Reference::tiles(indexedImage(16, 8, 16, pattern), tileMode, mode.endsWith('r'));
    // The output must be exactly the new tiles. No trace of the earlier bytes or of their length
    // may be left.
    QCOMPARE(readFile(path("t.bin")).toHex(' '), tiles.toHex(' '));
}

void TestHostile::permissionDenied_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");

    // An unreadable picture still gets the unsupported line first, with status 253. The other rows
    // fail to open a file and exit with 254.
    QTest::newRow("picture unreadable") << tool << QStringList{ "-l", "secret.png", "out.bin", "out.pal" } << 253
                                        << unsupported + "kestrine: 'secret.png' cannot be read: permission denied\n";
    QTest::newRow("tile data in a folder not to be written")
            << tool << QStringList{ "-l", "in.png", "ro/t.bin", "out.pal" } << 254
            << QByteArray("Cant open outputFile (Picture) 'ro/t.bin'!\n"
                          "kestrine: 'ro/t.bin' cannot be written: permission denied\n");
    QTest::newRow("map in a folder not to be written")
            << tool << QStringList{ "-l", "--map", "ro/m.map", "in.png", "out.bin", "out.pal" } << 254
            << QByteArray("Cant open outputFile (Map) 'ro/m.map'!\n"
                          "kestrine: 'ro/m.map' cannot be written: permission denied\n");
    // --each reads its runs from a list file, which cannot be opened here.
    QTest::newRow("list unreadable") << tool << QStringList{ "--each", "secret.list" } << 254
                                     << QByteArray("Cant open inputFile (List) 'secret.list'!\n"
                                                   "kestrine: 'secret.list' cannot be read: permission denied\n");
    QTest::newRow("view: tile data unreadable")
            << viewer << QStringList{ "-l", "secret.bin", "v.pal", "v.png" } << 254
            << QByteArray("Cant open inputFile (Tiles) 'secret.bin'!\n"
                          "kestrine-view: 'secret.bin' cannot be read: permission denied\n");
    QTest::newRow("view: map unreadable")
            << viewer << QStringList{ "-l", "--map", "secret.map", "-w", "1", "v.bin", "v.pal", "v.png" } << 254
            << QByteArray("Cant open inputFile (Map) 'secret.map'!\n"
                          "kestrine-view: 'secret.map' cannot be read: permission denied\n");
    QTest::newRow("view: picture in a folder not to be written")
            << viewer << QStringList{ "-l", "v.bin", "v.pal", "ro/v.png" } << 254
            << QByteArray("Cant open outputFile (Picture) 'ro/v.png'!\n"
                          "kestrine-view: 'ro/v.png' cannot be written: permission denied\n");
}

// Files the user may not read or write, as a user who is not root meets them.
void TestHostile::permissionDenied()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, error);

    // Gives the options needed to run the tools where permissions apply, or nothing if that cannot
    // be done. The rows are then skipped, not failed.
    const std::optional<RunOptions> options = permissionsHold();
    if (!options)
        QSKIP("run as root without a user 'nobody' to run the tools as");
    // The folder lets anyone in and write, so that only the files under test are out of bounds.
    const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // Everyone may enter and write in the folder, so a tool run as another user is stopped only by
    // the files and the folder set below.
    QVERIFY(QFile::setPermissions(dir(), all));
    writeFile(path("in.png"), encoded(indexedImage(16, 8, 16, pattern), "PNG"));
    writeFile(path("secret.png"), encoded(indexedImage(16, 8, 16, pattern), "PNG"));
    writeFile(path("secret.list"), "-l in.png l.bin l.pal\n");
    writeFile(path("v.bin"), QByteArray(32, 0x11));
    writeFile(path("v.pal"), Reference::palette(colorTable(16), 16));
    writeFile(path("secret.bin"), QByteArray(32, 0x11));
    writeFile(path("secret.map"), QByteArray(2, 0));
    // Owner write only: the files exist and stay in place, but no one may read them.
    for (const char *name : { "secret.png", "secret.list", "secret.bin", "secret.map" })
        QVERIFY(QFile::setPermissions(path(name), QFile::WriteOwner));
    QVERIFY(QDir(dir()).mkdir("ro"));
    // Read and enter but no write, so no file can be created in ro.
    QVERIFY(QFile::setPermissions(path("ro"),
                                  QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                                          | QFile::ReadOther | QFile::ExeOther));
    // The options from permissionsHold are passed on, so the tool runs as a user who meets the
    // permissions set above.
    expectRefusal(program, dir(), args, Refusal(status, error).printing(""), *options);
}

void TestHostile::fuzzRegressions_data()
{
    QTest::addColumn<QString>("file");

    // The folder of saved inputs comes from a build-time macro.
    const QDir regressions(KESTRINE_FUZZ_REGRESSIONS);
    // One row per file, in name order, so each input is reported under its own name.
    for (const QString &name : regressions.entryList(QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << regressions.filePath(name);
    // A missing or empty folder fails here, so the test cannot pass with no rows.
    QVERIFY(!regressions.entryList(QDir::Files).isEmpty());
}

// Every input fuzzing once found wrong keeps to every promise the fuzz target checks; a broken
// one aborts.
void TestHostile::fuzzRegressions()
{
    QFETCH(QString, file);

    const QByteArray bytes = readFile(file);
    // The check shows that "<missing>" is what readFile gives for a file it could not read, so
    // such a row fails and is not checked as input.
    QVERIFY(bytes != "<missing>");
    // The checks run the tool's code in this process. Its console output goes to a sink for as
    // long as `silence` lives, which is to the end of the function.
    Console::Discard discard;
    const Console::Redirect silence(&discard, &discard);
    FuzzChecks::checkInput(bytes);
}

// Runs the tests with a QCoreApplication and no GUI application.
QTEST_GUILESS_MAIN(TestHostile)
#include "tst_hostile.moc"
