/*
 * Runs the kestrine command-line tool end to end and checks its stderr, stdout, exit status and
 * the bytes it writes. init() saves sample() as in.png in the test folder before each test, and
 * tests that need other inputs write them beside it. Data functions feed rows of arguments and
 * expected text to the expect helpers, which compare a run's whole answer. Tile and palette bytes
 * are compared against Reference's encodings of the same picture. The FIFO and symlink tests use
 * POSIX calls to make the special files and to read what reached them.
 */
#include "expect.h"
#include "pictures.h"
#include "reference.h"

#include <QImage>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A 16x8 16-colour picture whose two tiles differ, with a colour table that tells entries apart.
static QImage sample(int colors = 16, int width = 16, int height = 8)
{
    // Indexed8 keeps the colour table exactly as set, so the tool sees a paletted picture with the
    // given number of entries.
    QImage image(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int i = 0; i < colors; ++i)
        table << qRgb(i * 17, 255 - i * 17, (i * 5 % 16) * 17);
    image.setColorTable(table);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, uint((x * 3 + y * 5 + x * y) % colors));
    return image;
}

// Each private slot is one Qt Test function, and the _data slots supply its rows. The tool under
// test is `tool`, and dir()/path() name the per-test folder, all inherited from ToolTest.
class TestCli : public ToolTest
{
    Q_OBJECT

private slots:
    // The folder, with sample() in it as in.png.
    void init();
    void usageAnswers_data();
    void usageAnswers();
    void longOptions_data();
    void longOptions();
    void missingFolderComesFirst_data();
    void missingFolderComesFirst();
    void ignoredWordsAreNamed_data();
    void ignoredWordsAreNamed();
    void helpListsEveryLongOption_data();
    void helpListsEveryLongOption();
    void optionsAndNames_data();
    void optionsAndNames();
    void rejectedPictureTouchesNothing_data();
    void rejectedPictureTouchesNothing();
    void unopenableOutput_data();
    void unopenableOutput();
    void writeFailureTouchesNothing_data();
    void writeFailureTouchesNothing();
    void paletteWriteFailure();
    void oneFifoForBothOutputs();
    void fifoOutputsAreWrittenInPlace();
    void symlinkOutputKeepsTheLink();
    void nonAsciiNames();
};

// The base init runs first so that dir() exists before in.png is saved into it. A failed save
// stops the test at once.
void TestCli::init()
{
    ToolTest::init();
    QVERIFY(sample().save(path("in.png")));
}

// Rows for runs that end with a usage answer: a wrong command line, a value out of range or an
// option pair that does not go together.
void TestCli::usageAnswers_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("env");
    QTest::addColumn<QByteArray>("err"); // the whole of stderr, or what the parser's diagnostic holds
    // When true, err is only a piece that the option parser's own diagnostic must contain. When
    // false, err is the whole of stderr.
    QTest::addColumn<bool>("parserSpoke");

    const QStringList none;
    const QByteArray noMode = "kestrine: no mode letter, one of -l, -p or -4 is needed\n";
    const auto names = [](int given) {
        return "kestrine: 3 names are needed (inputPicture outputPicture outputPalette), " + QByteArray::number(given)
                + " given\n";
    };
    QTest::newRow("no words") << QStringList{} << none << noMode << false;
    // With fewer than four words the tool answers with the mode or name-count line first, so the
    // unknown -x never reaches the parser.
    QTest::newRow("three words, parser not called")
            << QStringList{ "-x", "in.png", "out.bin" } << none << noMode << false;
    // The count given is 2 because -l is an option, leaving only two names.
    QTest::newRow("three words with a mode") << QStringList{ "-l", "in.png", "out.bin" } << none << names(2) << false;
    QTest::newRow("three names, parser not called")
            << QStringList{ "in.png", "out.bin", "out.pal" } << none << noMode << false;
    // -h asks for help, so stderr stays empty whatever else is on the line.
    QTest::newRow("-h") << QStringList{ "-h", "in.png", "out.bin", "out.pal" } << none << QByteArray() << false;
    QTest::newRow("-h alone") << QStringList{ "-h" } << none << QByteArray() << false;
    QTest::newRow("-? takes the next word")
            << QStringList{ "-?", "in.png", "out.bin", "out.pal" } << none << QByteArray() << false;
    // Placed last, -? has no word left to take, so the parser complains itself.
    QTest::newRow("-? without argument") << QStringList{ "in.png", "out.bin", "out.pal", "-?" } << none
                                         << QByteArray("requires an argument") << true;
    QTest::newRow("unknown letter") << QStringList{ "-x", "in.png", "out.bin", "out.pal" } << none
                                    << QByteArray("invalid option") << true;
    // The h in the bundle -lh still asks for help.
    QTest::newRow("-lh") << QStringList{ "-lh", "in.png", "out.bin", "out.pal" } << none << QByteArray() << false;
    QTest::newRow("-r alone") << QStringList{ "-r", "in.png", "out.bin", "out.pal" } << none << noMode << false;
    QTest::newRow("two names left") << QStringList{ "-l", "-r", "in.png", "out.bin" } << none << names(2) << false;
    // A name that starts with a hyphen is read as a bundle of option letters. Its first letter, o,
    // is unknown to the parser.
    QTest::newRow("hyphen name is an option")
            << QStringList{ "-l", "in.png", "out.bin", "-out.pal" } << none << QByteArray("invalid option") << true;
    // POSIXLY_CORRECT makes parsing stop at the first non-option, so the trailing -l becomes a
    // fourth name and no mode is set.
    QTest::newRow("names first, POSIXLY_CORRECT") << QStringList{ "in.png", "out.bin", "out.pal", "-l" }
                                                  << QStringList{ "POSIXLY_CORRECT=1" } << noMode << false;
    QTest::newRow("unknown long option") << QStringList{ "--frobnicate", "-l", "in.png", "out.bin", "out.pal" } << none
                                         << QByteArray("unrecognized option") << true;
    QTest::newRow("unknown long option, short line")
            << QStringList{ "--frobnicate" } << none << QByteArray("unrecognized option") << true;
    QTest::newRow("long option with an argument it does not take")
            << QStringList{ "--quiet=yes", "-l", "in.png", "out.bin", "out.pal" } << none
            << QByteArray("doesn't allow an argument") << true;
    QTest::newRow("--quiet keeps the usage")
            << QStringList{ "--quiet", "-r", "in.png", "out.bin", "out.pal" } << none << noMode << false;
    // --tile-base accepts 0 to 1023. 1024 is the first value refused, and the message quotes the
    // word as given.
    QTest::newRow("--tile-base past 1023")
            << QStringList{ "-l", "--map", "m", "--tile-base", "1024", "in.png", "out.bin", "out.pal" } << none
            << QByteArray("kestrine: --tile-base takes a number from 0 to 1023, not '1024'\n") << false;
    QTest::newRow("--palette-base past 15")
            << QStringList{ "-l", "--map", "m", "--palette-base=16", "in.png", "out.bin", "out.pal" } << none
            << QByteArray("kestrine: --palette-base takes a number from 0 to 15, not '16'\n") << false;
    // "-1" is taken as the option's value rather than as an option, and it is refused by the same
    // range line.
    QTest::newRow("--tile-base not a number")
            << QStringList{ "-l", "--tile-base", "-1", "in.png", "out.bin", "out.pal" } << none
            << QByteArray("kestrine: --tile-base takes a number from 0 to 1023, not '-1'\n") << false;
    QTest::newRow("--palettes 0") << QStringList{ "-l", "--palettes", "0", "in.png", "out.bin", "out.pal" } << none
                                  << QByteArray("kestrine: --palettes takes a number from 1 to 16, not '0'\n") << false;
    QTest::newRow("--palettes 17") << QStringList{ "-l", "--palettes=17", "--map", "m", "in.png", "out.bin", "out.pal" }
                                   << none << QByteArray("kestrine: --palettes takes a number from 1 to 16, not '17'\n")
                                   << false;
    // With more than one palette, the choice of palette for each tile can only be recorded in a
    // map.
    QTest::newRow("--palettes 2 without a map")
            << QStringList{ "-l", "--palettes", "2", "in.png", "out.bin", "out.pal" } << none
            << QByteArray("kestrine: --palettes 2 needs --map: without a map the tile data cannot say which palette a "
                          "tile uses\n")
            << false;
    QTest::newRow("--map without its file") << QStringList{ "-l", "in.png", "out.bin", "out.pal", "--map" } << none
                                            << QByteArray("requires an argument") << true;
    QTest::newRow("--fit without palettes")
            << QStringList{ "-p", "--fit", "--map", "m", "in.png", "out.bin", "out.pal" } << none
            << QByteArray("kestrine: --fit needs --palettes or --palette-in: it fits the colors into the palettes "
                          "they allow\n")
            << false;
    QTest::newRow("--dither without --fit")
            << QStringList{ "-p", "--palettes", "4", "--map", "m", "--dither", "ordered", "in.png", "out.bin",
                            "out.pal" }
            << none
            << QByteArray("kestrine: --dither goes with --fit: an exact conversion has nothing to dither\n") << false;
    QTest::newRow("--dither of another kind")
            << QStringList{ "-p", "--palettes", "4", "--map", "m", "--fit", "--dither", "floyd", "in.png", "out.bin",
                            "out.pal" }
            << none << QByteArray("kestrine: --dither takes ordered or diffusion, not 'floyd'\n") << false;
    // --quiet silences progress output but not usage errors. Here only in.png is counted as a
    // name.
    QTest::newRow("--quiet on a short line") << QStringList{ "--quiet", "-l", "in.png" } << none << names(1) << false;
}

void TestCli::usageAnswers()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, env);
    QFETCH(QByteArray, err);
    QFETCH(bool, parserSpoke);

    // env is added to the tool's environment; only the POSIXLY_CORRECT row sets it.
    expectUsage(tool, dir(), args, err, parserSpoke, RunOptions().addEnv(env));
}

void TestCli::longOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("out");

// The version line goes to stdout, and a full command line after --version does not change it.
QTest::newRow("--version") << QStringList{ "--version" } << QByteArray("kestrine 1.3.0\n");
    QTest::newRow("--version with a whole line")
            << QStringList{ "--version", "-l", "in.png", "t", "p" } << QByteArray("kestrine 1.3.0\n");
}

// --help and --version answer on stdout with status 0 and write nothing.
void TestCli::longOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, out);

    // expectAnswer checks the answer text against out for each row.
    expectAnswer(tool, dir(), args, out);
}

void TestCli::missingFolderComesFirst_data()
{
    QTest::addColumn<QStringList>("args");
    // The output is written as the refusal line prints it: its kind in brackets, then the quoted
    // name.
    QTest::addColumn<QByteArray>("output"); // the output whose folder is missing, as its line names it

    QTest::newRow("and a missing picture") << QStringList{ "-l", "missing.png", "build/t.bin", "p.pal" }
                                           << QByteArray("(Picture) 'build/t.bin'");
    QTest::newRow("and missing given palettes")
            << QStringList{ "-l", "--palette-in", "missing.hex", "--map", "m", "in.png", "build/t.bin", "p.pal" }
            << QByteArray("(Picture) 'build/t.bin'");
    // The "%" in --maps takes each picture's base name, so in.png's map is build/in.map.
    // four.png's 4-entry table differs from in.png's 16.
    QTest::newRow("a set, and tables that differ")
            << QStringList{ "-l", "--maps", "build/%.map", "in.png", "four.png", "t.bin", "p.pal" }
            << QByteArray("(Map) 'build/in.map'");
    QTest::newRow("a set, and more tiles than a map names")
            << QStringList{ "-l", "--maps", "build/%.map", "in.png", "wide.png", "t.bin", "p.pal" }
            << QByteArray("(Map) 'build/in.map'");
}

// An output whose folder is missing is the first and only thing a run says, before any input is
// read, whatever else is wrong.
void TestCli::missingFolderComesFirst()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, output);

    // These inputs are made here because only this test's rows name them. four.png has 4 colours;
    // wide.png is 8800 by 8 pixels, 1100 tiles.
    QVERIFY(sample(4).save(path("four.png")));
    QVERIFY(sample(16, 8 * 1100, 8).save(path("wide.png")));
    // The step cuts the quoted name out of the output text. "(Map) 'build/in.map'" gives
    // build/in.map: the part after the first quote, with the closing quote chopped off.
    const QByteArray word = output.mid(output.indexOf('\'') + 1).chopped(1);
    // Status 254 is the code for an output that cannot be opened. printing("") requires empty
    // stdout, so no input was read.
    expectRefusal(tool, dir(), args,
                  Refusal(254,
                          "Cant open outputFile " + output + "!\nkestrine: '" + word
                                  + "' cannot be written: the folder 'build' does not exist\n")
                          .printing(""));
}

void TestCli::ignoredWordsAreNamed_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("err");

    // The trailing z.map is ignored even with --flips. The test checks below that no file of that
    // name appears.
    QTest::newRow("a map forgotten") << QStringList{ "-p", "--flips", "in.png", "t", "p", "z.map" }
                                     << QByteArray("kestrine: warning: 1 word after outputPalette is ignored: 'z.map'\n");
    // Only the first three ignored words are quoted; the rest are counted as "2 more".
    QTest::newRow("a glob's worth") << QStringList{ "-l", "in.png", "t", "p", "a", "b", "c", "d", "e" }
                                    << QByteArray("kestrine: warning: 5 words after outputPalette are ignored: 'a', "
                                                  "'b', 'c' and 2 more\n");
    QTest::newRow("none") << QStringList{ "-l", "in.png", "t", "p" } << QByteArray();
}

// Words after the names that the run leaves alone are named in a warning; the run is as it is
// without them.
void TestCli::ignoredWordsAreNamed()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, err);

    // The run must succeed despite the warning and must reach its final progress line.
    const Result result = runTool(dir(), args);
    QCOMPARE(result.err, err);
    QCOMPARE(result.status, 0);
    QVERIFY(result.out.endsWith("Done ...\n"));
    const QByteArray tiles = readFile(path("t"));
    // The args are cut just after the outputPalette name "p". That second run must write the same
    // tile bytes, which shows the extra words changed nothing.
    const Result without = runTool(dir(), args.mid(0, args.indexOf("p") + 1));
    QCOMPARE(without.status, 0);
    QCOMPARE(readFile(path("t")), tiles);
    QVERIFY(!QFile::exists(path("z.map")));
}

void TestCli::helpListsEveryLongOption_data()
{
    // The rows are the ways of asking for help that addHelpRows supplies.
    addHelpRows();
}

// --help lists every long option the tool takes, once, aligned and within 80 columns.
void TestCli::helpListsEveryLongOption()
{
    QFETCH(QStringList, args);

    // Names are given without their leading dashes. "c" is a long option here, not a letter.
    expectHelp(tool, dir(), args,
               { "map", "maps", "unique", "flips", "tile-base", "palette-base", "palettes", "palette-in", "tiles-in",
                 "zero", "round", "fit", "dither", "block", "columns", "sprites", "sprite-table", "c", "header",
                 "symbols", "symbol-format", "name", "info", "depfile", "each", "quiet", "help", "version" });
}

void TestCli::optionsAndNames_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("tiles");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<QByteArray>("expected");

    // in.png is 16x8 pixels, which gives 2x1 tiles. The progress lines differ only in "with" or
    // "without" rotation.
    const QByteArray linear =
            "Convert Colors (16 of 16)...\nConvert Image (2x1 Tiles without rotation) ...\nDone ...\n";
    const QByteArray linearTurned =
            "Convert Colors (16 of 16)...\nConvert Image (2x1 Tiles with rotation) ...\nDone ...\n";
    const QByteArray four = "Convert Colors (4 of 16)...\nConvert Image (2x1 Tiles without rotation) ...\nDone ...\n";

    // Letters in a bundle may come in either order; r adds rotation to the linear layout.
    QTest::newRow("-lr") << QStringList{ "-lr", "in.png", "t", "p" } << "lr"
                         << "16" << linearTurned;
    QTest::newRow("-rl") << QStringList{ "-rl", "in.png", "t", "p" } << "lr"
                         << "16" << linearTurned;
    QTest::newRow("-l -r") << QStringList{ "-l", "-r", "in.png", "t", "p" } << "lr"
                           << "16" << linearTurned;
    // Option words are taken wherever they stand among the names.
    QTest::newRow("option word last") << QStringList{ "in.png", "t", "p", "-lr" } << "lr"
                                      << "16" << linearTurned;
    QTest::newRow("option word between") << QStringList{ "in.png", "-l", "t", "p" } << "l"
                                         << "16" << linear;
    // A name given without a suffix still finds in.png.
    QTest::newRow("name without suffix finds in.png") << QStringList{ "-l", "in", "t", "p" } << "l"
                                                      << "16" << linear;
    QTest::newRow("fifth word ignored") << QStringList{ "-l", "in.png", "t", "p", "extra" } << "l"
                                        << "16" << linear;
    // When two mode letters appear, the last one decides: -lp is planar and -4l is linear.
    QTest::newRow("-lp is planar") << QStringList{ "-lp", "in.png", "t", "p" } << "p"
                                   << "16" << linear;
    QTest::newRow("-4l is linear") << QStringList{ "-4l", "in.png", "t", "p" } << "l"
                                   << "16" << linear;
    // -4 keeps 4 of in.png's 16 colours and warns about it. optionsAndNames adds the warning to
    // the expected stderr.
    QTest::newRow("-4") << QStringList{ "-4", "in.png", "t", "p" } << "4"
                        << "4" << four;
    // "--" ends the options, so -odd.png is taken as a name. The test renames in.png to match.
    QTest::newRow("-- then a hyphen name") << QStringList{ "-l", "--", "-odd.png", "t", "p" } << "l"
                                           << "16" << linear;
    // --quiet empties stdout wherever it stands, even after the names.
    QTest::newRow("--quiet") << QStringList{ "--quiet", "-lr", "in.png", "t", "p" } << "lr"
                             << "16" << QByteArray();
    QTest::newRow("--quiet after the names") << QStringList{ "-4", "in.png", "t", "p", "--quiet" } << "4"
                                             << "4" << QByteArray();
}

// Tile data of sample() by the plain rules: "l", "lr", "p", "4" and so on.
static QByteArray sampleTiles(const QString &layout)
{
    // A layout ending in 'r' asks for rotated tiles. The mode comes from the rest of the layout
    // string.
    return Reference::tiles(sample(), Reference::modeOf(layout), layout.endsWith('r'));
}

static QByteArray samplePalette(int count)
{
    // The reference palette is the first count entries of sample()'s table, encoded the way the
    // tool writes them.
    return Reference::palette(sample().colorTable(), count);
}

void TestCli::optionsAndNames()
{
    QFETCH(QStringList, args);
    QFETCH(QString, tiles);
    QFETCH(QString, palette);
    QFETCH(QByteArray, expected);

    if (args.contains("-odd.png"))
        QVERIFY(QFile::rename(path("in.png"), path("-odd.png")));
    const Result result = runTool(dir(), args);
    QByteArray warnings;
    // Only the four-colour mode drops colours from the 16-colour sample, so only it warns.
    if (tiles == "4")
        warnings += fourColorWarning("in.png", sample());
    if (args.contains("extra"))
        warnings += "kestrine: warning: 1 word after outputPalette is ignored: 'extra'\n";
    QCOMPARE(result.err, warnings);
    QCOMPARE(result.out, expected);
    QCOMPARE(result.status, 0);
    // Comparing hex dumps with spaces makes a failure show the differing bytes readably.
    QCOMPARE(readFile(path("t")).toHex(' '), sampleTiles(tiles).toHex(' '));
    QCOMPARE(readFile(path("p")).toHex(' '), samplePalette(palette.toInt()).toHex(' '));
}

void TestCli::rejectedPictureTouchesNothing_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("outputsExist");
    QTest::addColumn<QByteArray>("error");

    // Each rejection starts with the reader's fixed line, followed by the tool's own explanation.
    const QByteArray unsupported = "Kestrine::readImage(): Unsupported Pictureformat!\n";
    const QByteArray colorFormat = "Kestrine::readImage(): Unsupported Colorformat, only 4 or 16 Colors allowed!\n";
    const auto colorCount = [](int colors) {
        return "Kestrine::readImage(): Unsupported count of Colors " + QByteArray::number(colors)
                + ", only 4 or 16 allowed!\n";
    };
    const auto takenWithPalettes = [](const char *input, const char *kind) {
        return "kestrine: '" + QByteArray(input) + "' is " + kind
                + ": --palettes N takes it, with up to N palettes (1 to 16) built from its colors\n";
    };
    // Every rejection is checked once with no earlier outputs and once with earlier files at the
    // output names.
    for (bool exist : { false, true }) {
        const char *suffix = exist ? ", outputs exist" : ", no outputs";
        QTest::addRow("missing input%s", suffix)
                << "missing.png" << exist << unsupported + "kestrine: 'missing.png' does not exist\n";
        QTest::addRow("undecodable%s", suffix) << "garbage.png" << exist
                                               << unsupported
                        + "kestrine: 'garbage.png' is a PNG picture that could not be decoded: cut short or damaged\n";
        QTest::addRow("true colour%s", suffix)
                << "rgb.png" << exist << colorFormat + takenWithPalettes("rgb.png", "true color");
        QTest::addRow("2 colours%s", suffix)
                << "two.bmp" << exist << colorCount(2) + takenWithPalettes("two.bmp", "indexed with 2 colors");
        // Seven pixels is one below the 8-pixel minimum.
        QTest::addRow("7 wide%s", suffix) << "narrow.png" << exist
                                          << QByteArray("Kestrine::readImage(): Picture is to small, lowest size is "
                                                        "8x8 Pixel!\nkestrine: 'narrow.png' is 7x8 pixels\n");
    }
    QTest::newRow("true colour with alpha")
            << "rgba.png" << false << colorFormat + takenWithPalettes("rgba.png", "true color with alpha");
    QTest::newRow("true colour, 16 bits a channel")
            << "rgb16.png" << false << colorFormat + takenWithPalettes("rgb16.png", "true color, 16 bits a channel");
    QTest::newRow("grey") << "grey.png" << false << colorFormat + takenWithPalettes("grey.png", "grey, 8 bits a pixel");
    // The 256-entry table goes past 255 in sample()'s formula. qRgb masks each channel, so only
    // the entry count matters here.
    QTest::newRow("256 colours") << "many.png" << true
                                 << colorCount(256) + takenWithPalettes("many.png", "indexed with 256 colors");
    // The loader hands a GIF over in true colour, whatever its table held: saying "true color"
    // would leave the artist puzzled.
    QTest::newRow("an indexed GIF")
            << "indexed.gif" << false
            << colorFormat
                    + "kestrine: 'indexed.gif' is a GIF, which the loader hands over in true color without its color "
                      "table: --palettes N takes it, with up to N palettes (1 to 16) built from its colors, or save "
                      "it as an indexed PNG to keep its slots\n";
}

void TestCli::rejectedPictureTouchesNothing()
{
    QFETCH(QString, input);
    QFETCH(bool, outputsExist);
    QFETCH(QByteArray, error);

    // The inputs are made fresh for every row: true colour, alpha, 16-bit, grey, 256 and 2
    // entries, and 7 pixels wide.
    QVERIFY(QImage(16, 16, QImage::Format_RGB32).save(path("rgb.png")));
    QVERIFY(QImage(16, 16, QImage::Format_ARGB32).save(path("rgba.png")));
    QVERIFY(QImage(16, 16, QImage::Format_RGBX64).save(path("rgb16.png")));
    QVERIFY(QImage(16, 16, QImage::Format_Grayscale8).save(path("grey.png")));
    QVERIFY(sample(256).save(path("many.png")));
    QVERIFY(sample(2).save(path("two.bmp")));
    QVERIFY(sample(16, 7, 8).save(path("narrow.png")));
    // The file has a PNG signature followed by junk, so it is recognised as PNG but cannot be
    // decoded.
    writeFile(path("garbage.png"), "\x89PNG\r\n\x1a\nnot really");
    writeFile(path("indexed.gif"), gif("89a", 16, 8, [](int x, int y) { return (x + y) % 16; }));
    // The earlier contents differ from anything the tool would write, so any change to them would
    // show.
    if (outputsExist) {
        writeFile(path("t.bin"), "earlier tiles");
        writeFile(path("p.pal"), "earlier palette");
    }
    // Every line is the tool's: libpng's own complaints about a broken file are kept out.
    expectRefusal(tool, dir(), { "-p", input, "t.bin", "p.pal" }, Refusal(253, error).printing(""));
}

void TestCli::unopenableOutput_data()
{
    QTest::addColumn<QString>("tiles");
    QTest::addColumn<QString>("palette");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("tile data folder missing")
            << "nowhere/t.bin"
            << "p.pal"
            << QByteArray("Cant open outputFile (Picture) 'nowhere/t.bin'!\n"
                          "kestrine: 'nowhere/t.bin' cannot be written: the folder 'nowhere' does not exist\n");
    QTest::newRow("tile data two folders missing")
            << "build/gfx/t.bin"
            << "p.pal"
            << QByteArray("Cant open outputFile (Picture) 'build/gfx/t.bin'!\n"
                          "kestrine: 'build/gfx/t.bin' cannot be written: the folder 'build/gfx' does not exist\n");
    // "folder" is created by unopenableOutput itself, so the output name is an existing directory.
    QTest::newRow("tile data is a folder")
            << "folder"
            << "p.pal" << QByteArray("Cant open outputFile (Picture) 'folder'!\nkestrine: 'folder' is a folder\n");
    // The t.bin file written at the start of the test stands where a folder is needed.
    QTest::newRow("tile data under a file")
            << "t.bin/t.bin"
            << "p.pal"
            << QByteArray("Cant open outputFile (Picture) 't.bin/t.bin'!\n"
                          "kestrine: 't.bin/t.bin' cannot be written: 't.bin' is not a folder\n");
    QTest::newRow("palette folder missing")
            << "t.bin"
            << "nowhere/p.pal"
            << QByteArray("Cant open outputFile (Palette) 'nowhere/p.pal'!\n"
                          "kestrine: 'nowhere/p.pal' cannot be written: the folder 'nowhere' does not exist\n");
    QTest::newRow("palette is a folder")
            << "t.bin"
            << "folder" << QByteArray("Cant open outputFile (Palette) 'folder'!\nkestrine: 'folder' is a folder\n");
    // The path is resolved before the missing folder is reported, so the message names 'nowhere'
    // rather than the path as written.
    QTest::newRow("palette folder missing, with ./ and ..")
            << "t.bin"
            << "./folder/../nowhere/p.pal"
            << QByteArray("Cant open outputFile (Palette) './folder/../nowhere/p.pal'!\n"
                          "kestrine: './folder/../nowhere/p.pal' cannot be written: the folder 'nowhere' does not "
                          "exist\n");
}

void TestCli::unopenableOutput()
{
    QFETCH(QString, tiles);
    QFETCH(QString, palette);
    QFETCH(QByteArray, error);

    // The earlier t.bin makes the "under a file" row possible. It also gives an existing output
    // for the palette rows.
    QVERIFY(QDir(dir()).mkdir("folder"));
    writeFile(path("t.bin"), "earlier tiles");
    expectRefusal(tool, dir(), { "-l", "in.png", tiles, palette }, Refusal(254, error).printing(""));
}

void TestCli::writeFailureTouchesNothing_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("outputsExist");

    // 128x64 gives 4 KiB of tile data, still in Qt's buffer when the step ends; 512x256 gives 64 KiB.
    QTest::newRow("buffered, no outputs") << 128 << false;
    QTest::newRow("buffered, outputs exist") << 128 << true;
    QTest::newRow("streamed, no outputs") << 512 << false;
    QTest::newRow("streamed, outputs exist") << 512 << true;
}

void TestCli::writeFailureTouchesNothing()
{
    QFETCH(int, width);
    QFETCH(bool, outputsExist);

    QVERIFY(sample(16, width, width / 2).save(path("big.png")));
    if (outputsExist) {
        writeFile(path("t.bin"), "earlier tiles");
        writeFile(path("p.pal"), "earlier palette");
    }
    // Status 253 is a failed write. The palette is not named, so the tile write fails first.
    expectRefusal(tool, dir(), { "-pr", "big.png", "t.bin", "p.pal" },
                  Refusal(253, "Cant write outputFile (Picture) 't.bin'!\n"), RunOptions().limitFileSize(1000));
}

void TestCli::paletteWriteFailure()
{
    // Tile data goes to a FIFO, which the size limit does not cover; the 32-byte palette does not fit.
    QVERIFY(mkfifo(qPrintable(path("tiles.fifo")), 0600) == 0);
    const int reader = open(qPrintable(path("tiles.fifo")), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    writeFile(path("p.pal"), "earlier palette");
    // stdout stops after the colour line. A 16-colour palette is 16 two-byte words, 32 bytes, over
    // the 16-byte limit.
    expectRefusal(tool, dir(), { "-l", "in.png", "tiles.fifo", "p.pal" },
                  Refusal(253, "Cant write outputFile (Palette) 'p.pal'!\n").printing("Convert Colors (16 of 16)...\n"),
                  RunOptions().limitFileSize(16));
    char byte;
    // With no writer left, a non-blocking read returns 0 at end of data or -1 when empty. Either
    // way, no tile bytes reached the FIFO before the palette failed.
    const ssize_t got = read(reader, &byte, 1);
    close(reader);
    QVERIFY(got <= 0);
}

void TestCli::fifoOutputsAreWrittenInPlace()
{
    QVERIFY(mkfifo(qPrintable(path("t.fifo")), 0600) == 0);
    QVERIFY(mkfifo(qPrintable(path("p.fifo")), 0600) == 0);
    const int tiles = open(qPrintable(path("t.fifo")), O_RDONLY | O_NONBLOCK);
    const int palette = open(qPrintable(path("p.fifo")), O_RDONLY | O_NONBLOCK);
    QVERIFY(tiles >= 0 && palette >= 0);
    const Result result = runTool(dir(), { "-4", "in.png", "t.fifo", "p.fifo" });
    // Reading happens after the tool has exited. The bytes wait in the pipe because the read ends
    // stay open, and 4096 bytes is enough room for a single read to take them all.
    QByteArray tileBytes(4096, 0), paletteBytes(4096, 0);
    tileBytes.resize(qMax<ssize_t>(0, read(tiles, tileBytes.data(), tileBytes.size())));
    paletteBytes.resize(qMax<ssize_t>(0, read(palette, paletteBytes.data(), paletteBytes.size())));
    close(tiles);
    close(palette);
    QCOMPARE(result.status, 0);
    QCOMPARE(tileBytes, sampleTiles("4"));
    QCOMPARE(paletteBytes, samplePalette(4));
    struct stat info;
    // After the run both names must still be FIFOs, not regular files put in their place.
    QVERIFY(stat(qPrintable(path("t.fifo")), &info) == 0 && S_ISFIFO(info.st_mode));
    QVERIFY(stat(qPrintable(path("p.fifo")), &info) == 0 && S_ISFIFO(info.st_mode));
}

// The same-file guard covers regular files only: one FIFO may take both outputs, palette first.
void TestCli::oneFifoForBothOutputs()
{
    QVERIFY(mkfifo(qPrintable(path("both.fifo")), 0600) == 0);
    const int reader = open(qPrintable(path("both.fifo")), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    const Result result = runTool(dir(), { "-4", "in.png", "both.fifo", "both.fifo" });
    QByteArray bytes(4096, 0);
    bytes.resize(qMax<ssize_t>(0, read(reader, bytes.data(), bytes.size())));
    close(reader);
    QCOMPARE(result.err, fourColorWarning("in.png", sample()));
    QCOMPARE(result.status, 0);
    // Through one FIFO, the palette bytes arrive before the tile bytes.
    QCOMPARE(bytes.toHex(' '), (samplePalette(4) + sampleTiles("4")).toHex(' '));
}

void TestCli::symlinkOutputKeepsTheLink()
{
    writeFile(path("target.bin"), "earlier tiles");
    // The link target is relative and resolves inside the test folder. Writing through link.bin
    // must change target.bin and leave the link itself in place.
    QVERIFY(QFile::link("target.bin", path("link.bin")));
    const Result result = runTool(dir(), { "-l", "in.png", "link.bin", "p" });
    QCOMPARE(result.status, 0);
    QVERIFY(QFileInfo(path("link.bin")).isSymLink());
    QCOMPARE(readFile(path("target.bin")), sampleTiles("l"));
}

void TestCli::nonAsciiNames()
{
    // The UTF-8 escapes give names outside ASCII for the input and both outputs.
    const QString input = QString::fromUtf8("bild-\xc3\xa4.png");
    QVERIFY(QFile::rename(path("in.png"), path(input)));
    const QString tiles = QString::fromUtf8("kacheln-\xc3\xb8.bin");
    const Result result = runTool(dir(), { "-l", input, tiles, QString::fromUtf8("\xe2\x82\xac.pal") });
    QCOMPARE(result.status, 0);
    QCOMPARE(readFile(path(tiles)), sampleTiles("l"));
    QCOMPARE(readFile(path(QString::fromUtf8("\xe2\x82\xac.pal"))), samplePalette(16));

    // The refusal quotes the non-ASCII folder name byte for byte, in both lines.
    expectRefusal(tool, dir(), { "-l", input, QString::fromUtf8("n\xc3\xb6/t"), "p" },
                  Refusal(254,
                          "Cant open outputFile (Picture) 'n\xc3\xb6/t'!\n"
                          "kestrine: 'n\xc3\xb6/t' cannot be written: the folder 'n\xc3\xb6' does not exist\n"));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI application object.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
