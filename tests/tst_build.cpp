// The outputs for a game's build: the C header and source compiled with the system's C compiler
// against the binary outputs, the assembler symbols, the dependency file read by GNU make and by
// ninja, the info file, the view that takes a run's info, and what a run refuses of them.
#include "depfile.h"
#include "expect.h"
#include "facts.h"
#include "pictures.h"
#include "reference.h"
#include "symbols.h"

#include <QDateTime>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

using Facts = QMap<QString, qint64>;
using Files = QMap<QString, QByteArray>;

namespace {

// Indexes that differ in every tile of a picture up to 16 cells across: no tile repeats.
int distinct(int x, int y)
{
    return (x / 8 * 3 + y / 8 * 5 + x % 8 + 2 * (y % 8)) % 16;
}

// A true-colour picture of tiles side by side, each of the 16 colours of one group: group g holds
// the words 0x100 * g + 0x10 * i for i from 0 to 15, so that two groups never share a palette of 16.
QImage groupedPicture(int width, int height, const QList<int> &groupOfTile)
{
    return trueColorImage(width, height, [&](int x, int y) {
        const int group = groupOfTile[y / 8 * (width / 8) + x / 8];
        return Reference::shownColor(quint16(0x100 * group + 0x10 * ((x + 2 * y) % 16)));
    });
}

// Makes every file of files in dir, with the folders they need; a failure fails the test.
void writeFiles(const QString &dir, const Files &files)
{
    for (auto file = files.begin(); file != files.end() && !QTest::currentTestFailed(); ++file) {
        const QString path = QDir(dir).filePath(file.key());
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        writeFile(path, file.value());
    }
}

// The argument after option in args, or an empty string.
QString argumentOf(const QStringList &args, const QString &option)
{
    const qsizetype at = args.indexOf(option);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

// Builds program in dir from C sources with the system's C compiler, held to standard C by
// -pedantic and -Werror; options come before the output's. A failed test when there is no
// compiler (scripts/setup installs gcc) or the sources do not compile.
void compileC(const QString &dir, const QString &program, const QStringList &sources, const QStringList &options = {})
{
    const QString cc = QStandardPaths::findExecutable("cc");
    QVERIFY2(!cc.isEmpty(), "no C compiler: scripts/setup installs gcc");
    const Result compiled = runProgram(cc, dir,
                                       QStringList{ "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror" } + options
                                               + QStringList{ "-o", program } + sources);
    QVERIFY2(compiled.status == 0, compiled.err.constData());
}

// "name = value" lines, or lines in another format with the name and value at those words.
Facts factsOfLines(const QByteArray &text, int nameAt, int valueAt)
{
    Facts facts;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() > std::max(nameAt, valueAt))
            facts[QString::fromUtf8(words[nameAt])] = words[valueAt].toLongLong();
    }
    return facts;
}

// Sets the modification time of every file in dir: inputs older than outputs, both in the past,
// so that a build tool sees everything up to date however coarse the file system's clock is.
void age(const QString &dir, const QStringList &inputs)
{
    const QDateTime now = QDateTime::currentDateTime();
    QDirIterator files(dir, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString name = QDir(dir).relativeFilePath(path);
        if (name.startsWith(".ninja"))
            continue;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly));
        QVERIFY(file.setFileTime(now.addSecs(inputs.contains(name) ? -200 : -100), QFileDevice::FileModificationTime));
    }
}

// Marks an aged input changed: newer than every output.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-50), QFileDevice::FileModificationTime));
}

// A name as make reads it in a rule, written by hand here: the tool's own escaping is under test.
QString forMake(QString name)
{
    return name.replace("$", "$$").replace(" ", "\\ ").replace("#", "\\#").replace(":", "\\:");
}

// A name as a build.ninja file reads it in a build line.
QString forNinja(QString name)
{
    return name.replace("$", "$$").replace(" ", "$ ").replace(":", "$:");
}

// A word as a shell reads it, in single quotes.
QString quoted(QString word)
{
    return "'" + word.replace("'", "'\\''") + "'";
}

} // namespace

class TestBuild : public ToolTest
{
    Q_OBJECT

private slots:
    void symbolNames_data();
    void symbolNames();
    void depfileNames_data();
    void depfileNames();
    void blockCount_data();
    void blockCount();
    void buildOutputs_data();
    void buildOutputs();
    void symbolFormats_data();
    void symbolFormats();
    void assembled();
    void dependencies_data();
    void dependencies();
    void viewTakesInfo_data();
    void viewTakesInfo();
    void viewRefusesDisagreement_data();
    void viewRefusesDisagreement();
    void refused_data();
    void refused();
    void writeFails();
    void samplesDemo();
};

void TestBuild::symbolNames_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("symbol");

    QTest::newRow("plain") << QByteArray("level.bin") << "level";
    QTest::newRow("in folders") << QByteArray("build/gfx/l1.png") << "l1";
    QTest::newRow("the last suffix only") << QByteArray("font.4bpp.bin") << "font_4bpp";
    QTest::newRow("no suffix") << QByteArray("tiles") << "tiles";
    QTest::newRow("a leading dot is no suffix") << QByteArray(".bin") << "_bin";
    QTest::newRow("a leading digit") << QByteArray("2nd-level.bin") << "_2nd_level";
    QTest::newRow("blanks and signs") << QByteArray("my level (v2).bin") << "my_level__v2_";
    QTest::newRow("a letter past ASCII is one character") << QByteArray("h\xc3\xa9ros.bin") << "h_ros";
}

// The default name of the symbols: the file's name, made a C identifier.
void TestBuild::symbolNames()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, symbol);

    QCOMPARE(QString::fromStdString(symbolOf(file)), symbol);
    QVERIFY(isIdentifier(symbolOf(file)));
}

void TestBuild::depfileNames_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("target");
    QTest::addColumn<QString>("fault"); // empty: the name stands in the rule

    for (bool target : { false, true }) {
        const char *side = target ? "output" : "input";
        QTest::addRow("%s: escaped characters", side) << QByteArray("a b#c$d:e.png") << target << "";
        QTest::addRow("%s: plain punctuation", side)
                << QByteArray("gfx/a+b,c_d.e(f){g}@h]i!j-k~l.png") << target << "";
        QTest::addRow("%s: UTF-8", side) << QByteArray("h\xc3\xa9ros.png") << target << "";
        QTest::addRow("%s: a backslash before a plain character", side) << QByteArray("a\\b.png") << target << "";
        QTest::addRow("%s: a semicolon", side)
                << QByteArray("a;b.png") << target << "holds ';', which make and ninja do not both read in a name";
        QTest::addRow("%s: an equals sign", side)
                << QByteArray("a=b.png") << target << "holds '=', which make and ninja do not both read in a name";
        QTest::addRow("%s: a wildcard", side)
                << QByteArray("a[1].png") << target << "holds '[', which make and ninja do not both read in a name";
        QTest::addRow("%s: a quote", side)
                << QByteArray("hero's.png") << target << "holds ''', which make and ninja do not both read in a name";
        QTest::addRow("%s: a line break", side)
                << QByteArray("a\nb.png") << target << "holds a line break, which make and ninja do not both read in a name";
        QTest::addRow("%s: a backslash before a space", side)
                << QByteArray("a\\ b.png") << target
                << "holds a backslash before a space, #, $ or :, which make and ninja read otherwise";
        QTest::addRow("%s: a backslash at the end", side)
                << QByteArray("a\\") << target << "holds a backslash before its end, which make and ninja read otherwise";
        QTest::addRow("%s: a leading ~", side)
                << QByteArray("~a.png") << target << "starts with ~, which make reads as a home folder";
        QTest::addRow("%s: a : at the end", side)
                << QByteArray("a:") << target << "ends with :, which ninja reads as a drive letter's";
        QTest::addRow("%s: an archive member", side)
                << QByteArray("a(b)") << target << "ends with ), which make reads as a member of an archive";
    }
    QTest::newRow("input: %") << QByteArray("100%.png") << false << "";
    QTest::newRow("output: %") << QByteArray("100%.h") << true << "holds '%', which make reads as a pattern in an output";
}

// The names a dependency file can hold so that make and ninja both read them as they are (the
// escaped ones are read by both in dependencies()), and why it refuses the others.
void TestBuild::depfileNames()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, target);
    QFETCH(QString, fault);

    QCOMPARE(QString::fromStdString(depfileFault(name, target)), fault);
}

void TestBuild::blockCount_data()
{
    QTest::addColumn<int>("tiles");
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("blockCells");
    QTest::addColumn<int>("blocks");

    QTest::newRow("no given tiles") << 12 << 0 << 4 << 3;
    QTest::newRow("given tiles in whole blocks") << 12 << 4 << 4 << 3;
    // Three given tiles hold one whole block of two; the pictures' blocks start after the third.
    QTest::newRow("given tiles that end in a part block") << 7 << 3 << 2 << 3;
}

// Blocks in the tile data: the given tiles' whole blocks, then the pictures'.
void TestBuild::blockCount()
{
    QFETCH(int, tiles);
    QFETCH(int, given);
    QFETCH(int, blockCells);
    QFETCH(int, blocks);

    ConversionResult result;
    result.tileCount = tiles;
    result.givenTiles = given;
    result.blocks = BlockShape{ blockCells, 1, false };
    Facts facts;
    for (const Fact &fact : runFacts(result, { "t", {} }))
        facts[QString::fromStdString(fact.symbol)] = fact.value;
    QCOMPARE(facts.value("t_BLOCK_COUNT", -1), blocks);
    QCOMPARE(facts.value("t_GIVEN_TILE_COUNT", -1), given > 0 ? given : -1);
}

void TestBuild::buildOutputs_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<Facts>("facts");       // every fact of the run
    QTest::addColumn<QStringList>("arrays"); // "name file": each array of the C source and its binary output

    const auto png = [](const QImage &image) { return encoded(image, "PNG"); };
    const QStringList build{ "--header", "lvl.h", "--c", "lvl.c", "--symbols", "lvl.s", "--info", "lvl.json" };

    QTest::newRow("one picture, tiles and palette")
            << Files{ { "in.png", png(indexedImage(24, 16, 16, distinct)) } }
            << QStringList{ "-l" } + build + QStringList{ "in.png", "lvl.bin", "lvl.pal" }
            << Facts{ { "lvl_TILE_COUNT", 6 }, { "lvl_TILES_SIZE", 192 }, { "lvl_PALETTE_COUNT", 1 },
                      { "lvl_PALETTES_SIZE", 32 }, { "lvl_TILE_BASE", 0 }, { "lvl_PALETTE_BASE", 0 } }
            << QStringList{ "lvl_tiles lvl.bin", "lvl_palettes lvl.pal" };

    // Two tiles in turn across; turned, the map is 2 cells wide and 4 down.
    const QImage twoTiles = indexedImage(32, 16, 4, [](int x, int y) { return x / 8 % 2 ? (x * y) % 4 : (x + y) % 4; });
    QTest::newRow("a map of a turned picture, 4 colour, bases, a name, files in folders")
            << Files{ { "art/two.png", png(twoTiles) } }
            << QStringList{ "-4r", "--unique", "--map", "out/s.map", "--tile-base", "100", "--palette-base", "3",
                            "--name", "screen", "--header", "inc/screen.h", "--c", "src/screen.c", "--symbols",
                            "out/screen.inc", "--info", "out/screen.json", "art/two.png", "out/s.bin", "out/s.pal" }
            << Facts{ { "screen_TILE_COUNT", 2 }, { "screen_TILES_SIZE", 32 }, { "screen_PALETTE_COUNT", 1 },
                      { "screen_PALETTES_SIZE", 8 }, { "screen_MAP_WIDTH", 2 }, { "screen_MAP_HEIGHT", 4 },
                      { "screen_MAP_SIZE", 16 }, { "screen_TILE_BASE", 100 }, { "screen_PALETTE_BASE", 3 } }
            << QStringList{ "screen_tiles out/s.bin", "screen_palettes out/s.pal", "screen_map out/s.map" };

    QTest::newRow("a set in two palettes")
            << Files{ { "gfx/a.png", png(groupedPicture(16, 8, { 0, 0 })) },
                      { "gfx/b-2.png", png(groupedPicture(8, 16, { 1, 0 })) } }
            << QStringList{ "-p", "--palettes", "2", "--maps", "maps/%.map" } + build
                    + QStringList{ "gfx/a.png", "gfx/b-2.png", "lvl.bin", "lvl.pal" }
            << Facts{ { "lvl_TILE_COUNT", 4 },  { "lvl_TILES_SIZE", 128 },   { "lvl_PALETTE_COUNT", 2 },
                      { "lvl_PALETTES_SIZE", 64 }, { "a_MAP_WIDTH", 2 },     { "a_MAP_HEIGHT", 1 },
                      { "a_MAP_SIZE", 4 },      { "b_2_MAP_WIDTH", 1 },     { "b_2_MAP_HEIGHT", 2 },
                      { "b_2_MAP_SIZE", 4 },    { "lvl_TILE_BASE", 0 },     { "lvl_PALETTE_BASE", 0 } }
            << QStringList{ "lvl_tiles lvl.bin", "lvl_palettes lvl.pal", "a_map maps/a.map", "b_2_map maps/b-2.map" };

    // Two equal blocks of 2x1 after three given tiles: one block taken, after the given one.
    const QImage twoBlocks = indexedImage(32, 8, 16, [](int x, int y) { return distinct(x % 16, y); });
    QTest::newRow("blocks after given tiles, given palettes")
            << Files{ { "in.png", png(twoBlocks) }, { "font.bin", QByteArray(3 * 32, 0x11) },
                      { "font.pal", Reference::palette(colorTable(16), 16) } }
            << QStringList{ "-l", "--block", "2x1", "--unique", "--map", "m.map", "--tiles-in", "font.bin",
                            "--palette-in", "font.pal" }
                    + build + QStringList{ "in.png", "lvl.bin", "lvl.pal" }
            << Facts{ { "lvl_TILE_COUNT", 5 },         { "lvl_TILES_SIZE", 160 },    { "lvl_PALETTE_COUNT", 1 },
                      { "lvl_PALETTES_SIZE", 32 },     { "lvl_MAP_WIDTH", 4 },       { "lvl_MAP_HEIGHT", 1 },
                      { "lvl_MAP_SIZE", 8 },           { "lvl_TILE_BASE", 0 },       { "lvl_PALETTE_BASE", 0 },
                      { "lvl_BLOCK_COUNT", 2 },        { "lvl_BLOCK_WIDTH", 2 },     { "lvl_BLOCK_HEIGHT", 1 },
                      { "lvl_GIVEN_TILE_COUNT", 3 },   { "lvl_GIVEN_PALETTE_COUNT", 1 } }
            << QStringList{ "lvl_tiles lvl.bin", "lvl_palettes lvl.pal", "lvl_map m.map" };

    // Two frames of 2x2 tiles: one whole, in two tall sprites; one of a tile, in one.
    const QImage sheet = indexedImage(32, 16, 16, [](int x, int y) {
        return x >= 16 && (x >= 24 || y >= 8) ? 0 : 1 + (x + 3 * y) % 15;
    });
    QTest::newRow("sprites")
            << Files{ { "hero.png", png(sheet) } }
            << QStringList{ "-l", "--block", "2x2", "--sprites", "1x1,1x2", "--sprite-table", "lvl.spr" } + build
                    + QStringList{ "hero.png", "lvl.bin", "lvl.pal" }
            << Facts{ { "lvl_TILE_COUNT", 5 },    { "lvl_TILES_SIZE", 160 },  { "lvl_PALETTE_COUNT", 1 },
                      { "lvl_PALETTES_SIZE", 32 }, { "lvl_TILE_BASE", 0 },    { "lvl_PALETTE_BASE", 0 },
                      { "lvl_BLOCK_COUNT", 2 },   { "lvl_BLOCK_WIDTH", 2 },   { "lvl_BLOCK_HEIGHT", 2 },
                      { "lvl_FRAME_COUNT", 2 },   { "lvl_SPRITE_COUNT", 3 }, { "lvl_SPRITE_TABLE_SIZE", 28 } }
            << QStringList{ "lvl_tiles lvl.bin", "lvl_palettes lvl.pal", "lvl_sprites lvl.spr" };

    // 17 colours in a tile, fitted into one palette at a loss.
    const QImage crowded = trueColorImage(
            16, 8, [](int x, int y) { return Reference::shownColor(quint16(0x10 * ((x + 8 * y) % 17))); });
    QTest::newRow("colours fitted")
            << Files{ { "in.png", png(crowded) } }
            << QStringList{ "-p", "--palettes", "1", "--fit" } + build + QStringList{ "in.png", "lvl.bin", "lvl.pal" }
            << Facts{ { "lvl_TILE_COUNT", 2 },   { "lvl_TILES_SIZE", 64 }, { "lvl_PALETTE_COUNT", 1 },
                      { "lvl_PALETTES_SIZE", 32 }, { "lvl_TILE_BASE", 0 },  { "lvl_PALETTE_BASE", 0 } }
            << QStringList{ "lvl_tiles lvl.bin", "lvl_palettes lvl.pal" };
}

// A C program built against the header and the C source finds every fact the run has and every
// array equal, byte for byte, to its binary output; the symbols and the info file say the same,
// and the info file names every other output with its size.
void TestBuild::buildOutputs()
{
    QFETCH(Files, files);
    QFETCH(QStringList, args);
    QFETCH(Facts, facts);
    QFETCH(QStringList, arrays);

    writeFiles(dir(), files);
    if (QTest::currentTestFailed())
        return;
    for (const char *folder : { "out", "inc", "src", "maps" })
        QVERIFY(QDir().mkpath(path(folder)));
    const Result run = runTool(dir(), args);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.status, 0);

    // The program prints each fact and whether each array is its file; -Werror and -pedantic
    // hold the generated code to standard C.
    const QString header = argumentOf(args, "--header"), source = argumentOf(args, "--c");
    QByteArray program = "#include \"" + header.toUtf8() + "\"\n#include <stdio.h>\n#include <stdlib.h>\n"
                                                            "#include <string.h>\n"
                         "static int same(const char *file, const unsigned char *bytes, size_t size)\n"
                         "{\n"
                         "    unsigned char *got = malloc(size + 1);\n"
                         "    FILE *f = fopen(file, \"rb\");\n"
                         "    size_t n = f ? fread(got, 1, size + 1, f) : 0;\n"
                         "    int equal = f && n == size && memcmp(got, bytes, size) == 0;\n"
                         "    if (f)\n        fclose(f);\n"
                         "    free(got);\n"
                         "    return equal;\n"
                         "}\n"
                         "int main(void)\n{\n";
    for (auto fact = facts.begin(); fact != facts.end(); ++fact)
        program += "    printf(\"" + fact.key().toUtf8() + " %ld\\n\", (long) " + fact.key().toUtf8() + ");\n";
    for (const QString &array : arrays) {
        const QStringList parts = array.split(' ');
        const QByteArray name = parts[0].toUtf8();
        program += "    printf(\"" + name + " %d\\n\", same(\"" + parts[1].toUtf8() + "\", " + name + ", sizeof " + name
                + "));\n";
    }
    program += "    return 0;\n}\n";
    writeFile(path("check.c"), program);
    compileC(dir(), "check", { "check.c", source });
    if (QTest::currentTestFailed())
        return;
    const Result checked = runProgram(path("check"), dir(), {});
    QCOMPARE(checked.status, 0);
    Facts expected = facts;
    for (const QString &array : arrays)
        expected[array.split(' ')[0]] = 1;
    QCOMPARE(factsOfLines(checked.out, 0, 1), expected);
    // As C++ too: the header declares the arrays with C linkage.
    const Result cplusplus = runProgram("c++", dir(), { "-fsyntax-only", "-Wall", "-Werror", "-x", "c++", header });
    QVERIFY2(cplusplus.status == 0, cplusplus.err.constData());

    QCOMPARE(factsOfLines(readFile(path(argumentOf(args, "--symbols"))), 0, 2), facts);

    const QJsonObject info = QJsonDocument::fromJson(readFile(path(argumentOf(args, "--info")))).object();
    QCOMPARE(info.value("symbols").toObject().toVariantMap(), [&] {
        QVariantMap values;
        for (auto fact = facts.begin(); fact != facts.end(); ++fact)
            values[fact.key()] = fact.value();
        return values;
    }());
    const QString name = info.value("name").toString();
    const QJsonObject counts = info.value("counts").toObject();
    QCOMPARE(counts.value("tileCount").toInteger(), facts.value(name + "_TILE_COUNT"));
    QCOMPARE(counts.value("paletteCount").toInteger(), facts.value(name + "_PALETTE_COUNT"));
    QCOMPARE(info.value("mode").toString(), args.front().mid(1, 1));
    QCOMPARE(info.value("turn").toBool(), args.front().endsWith('r'));
    QCOMPARE(info.contains("fit"), args.contains("--fit"));
    // Every output but the info file itself, at its size.
    QStringList named;
    for (const QJsonValue &output : info.value("outputs").toArray()) {
        const QString file = output.toObject().value("name").toString();
        named << file;
        QCOMPARE(output.toObject().value("size").toInteger(), QFileInfo(path(file)).size());
    }
    QStringList written = { args[args.size() - 2], args.back(), header, source, argumentOf(args, "--symbols") };
    for (const QString &array : arrays)
        if (array.contains("_map ") || array.contains("_sprites "))
            written << array.split(' ')[1];
    named.sort();
    written.sort();
    QCOMPARE(named, written);
    for (const QJsonValue &value : info.value("maps").toArray()) {
        const QJsonObject map = value.toObject();
        const QString symbol = map.value("name").toString();
        QCOMPARE(map.value("width").toInteger(), facts.value(symbol + "_MAP_WIDTH"));
        QCOMPARE(map.value("height").toInteger(), facts.value(symbol + "_MAP_HEIGHT"));
        QVERIFY(arrays.contains(symbol + "_map " + map.value("file").toString()));
    }
    QList<qint64> words;
    for (const QJsonValue &palette : info.value("palettes").toArray())
        for (const QJsonValue &word : palette.toArray())
            words << word.toInteger();
    const QList<quint16> stored = Reference::words(readFile(path(args.back())));
    QCOMPARE(words, QList<qint64>(stored.begin(), stored.end()));
}

void TestBuild::symbolFormats_data()
{
    QTest::addColumn<QString>("format");

    QTest::newRow("default") << "";
    QTest::newRow("EQU") << "{name} EQU {value}";
    QTest::newRow("DEF ... EQU") << "DEF {name} EQU {value}";
    QTest::newRow(".define") << ".define {name} {value}";
    QTest::newRow("each placeholder twice") << "{name} {value} ; {name} is {value}";
}

// One line for each fact, the format's placeholders put in wherever they stand.
void TestBuild::symbolFormats()
{
    QFETCH(QString, format);

    writeFile(path("in.png"), encoded(indexedImage(16, 8, 16, distinct), "PNG"));
    QStringList args{ "-l", "--map", "m.map", "--symbols", "t.inc" };
    if (!format.isEmpty())
        args << "--symbol-format" << format;
    QCOMPARE(runTool(dir(), args + QStringList{ "in.png", "t.bin", "t.pal" }).status, 0);
    const Facts facts{ { "t_TILE_COUNT", 2 }, { "t_TILES_SIZE", 64 }, { "t_PALETTE_COUNT", 1 },
                       { "t_PALETTES_SIZE", 32 }, { "t_MAP_WIDTH", 2 }, { "t_MAP_HEIGHT", 1 },
                       { "t_MAP_SIZE", 4 }, { "t_TILE_BASE", 0 }, { "t_PALETTE_BASE", 0 } };
    QStringList lines;
    for (auto fact = facts.begin(); fact != facts.end(); ++fact)
        lines << QString(format.isEmpty() ? "{name} = {value}" : format)
                         .replace("{name}", fact.key())
                         .replace("{value}", QString::number(fact.value()));
    QStringList written = QString::fromUtf8(readFile(path("t.inc"))).split('\n');
    QCOMPARE(written.takeLast(), QString());
    written.sort();
    lines.sort();
    QCOMPARE(written, lines);
}

// GNU as reads the default format, and its symbols hold the facts.
void TestBuild::assembled()
{
    writeFile(path("in.png"), encoded(indexedImage(24, 16, 16, distinct), "PNG"));
    QCOMPARE(runTool(dir(), { "-p", "--symbols", "t.s", "in.png", "t.bin", "t.pal" }).status, 0);
    const Result assembled = runProgram("as", dir(), { "-o", "t.o", "t.s" });
    QVERIFY2(assembled.status == 0, assembled.err.constData());
    const Result symbols = runProgram("nm", dir(), { "t.o" });
    QCOMPARE(symbols.status, 0);
    Facts facts;
    for (const QByteArray &line : symbols.out.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 3)
            facts[QString::fromUtf8(words[2])] = words[0].toLongLong(nullptr, 16);
    }
    QCOMPARE(facts, (Facts{ { "t_TILE_COUNT", 6 }, { "t_TILES_SIZE", 192 }, { "t_PALETTE_COUNT", 1 },
                            { "t_PALETTES_SIZE", 32 }, { "t_TILE_BASE", 0 }, { "t_PALETTE_BASE", 0 } }));
}

void TestBuild::dependencies_data()
{
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("args");    // the converter's, run by the build
    QTest::addColumn<QStringList>("outputs"); // every output the rule names, the tile data first
    QTest::addColumn<QStringList>("inputs");  // every file the rule depends on

    const QByteArray picture = encoded(indexedImage(16, 16, 16, distinct), "PNG");
    const QByteArray palette = Reference::palette(colorTable(16), 16);
    QTest::newRow("a picture, a map and a header")
            << Files{ { "in.png", picture } }
            << QStringList{ "-l", "--map", "m.map", "--header", "t.h", "--depfile", "t.d", "in.png", "t.bin", "t.pal" }
            << QStringList{ "t.bin", "t.pal", "m.map", "t.h" } << QStringList{ "in.png" };
    QTest::newRow("a set in folders, given palettes and tiles, every output")
            << Files{ { "gfx/a.png", picture }, { "gfx/b.png", picture }, { "given/p.pal", palette },
                      { "given/t.bin", QByteArray(64, 0x22) } }
            << QStringList{ "-p", "--maps", "gfx/%.map", "--palette-in", "given/p.pal", "--tiles-in", "given/t.bin",
                            "--unique", "--c", "t.c", "--header", "t.h", "--symbols", "t.s", "--info", "t.json",
                            "--depfile", "t.d", "gfx/a.png", "gfx/b.png", "t.bin", "t.pal" }
            << QStringList{ "t.bin", "t.pal", "gfx/a.map", "gfx/b.map", "t.c", "t.h", "t.s", "t.json" }
            << QStringList{ "gfx/a.png", "gfx/b.png", "given/p.pal", "given/t.bin" };
    QTest::newRow("names make escapes")
            << Files{ { "a #1$:x.png", picture } }
            << QStringList{ "-l", "--map", "the map#$.map", "--header", "c:o n$.h", "--depfile", "t.d", "a #1$:x.png",
                            "t.bin", "t.pal" }
            << QStringList{ "t.bin", "t.pal", "the map#$.map", "c:o n$.h" } << QStringList{ "a #1$:x.png" };
    QTest::newRow("a picture named without its suffix")
            << Files{ { "art.png", picture } }
            << QStringList{ "-l", "--depfile", "t.d", "art", "t.bin", "t.pal" } << QStringList{ "t.bin", "t.pal" }
            << QStringList{ "art.png" };
    QTest::newRow("a line of a list")
            << Files{ { "in.png", picture },
                      { "list", "# the one screen\n-l --map m.map --depfile t.d in.png t.bin t.pal\n" } }
            << QStringList{ "--each", "list" } << QStringList{ "t.bin", "t.pal", "m.map" }
            << QStringList{ "in.png", "list" };
}

// GNU make (the rule included) and ninja (as a depfile, with every output declared, and with deps
// = gcc) read the rule: a build runs the converter once, then nothing until an input changes, and
// every input's change makes every output out of date.
void TestBuild::dependencies()
{
    QFETCH(Files, files);
    QFETCH(QStringList, args);
    QFETCH(QStringList, outputs);
    QFETCH(QStringList, inputs);

    QStringList command{ quoted(tool) };
    for (const QString &arg : args)
        command << quoted(arg);
    QStringList makeOutputs, ninjaOutputs;
    for (const QString &output : outputs) {
        makeOutputs << forMake(output);
        ninjaOutputs << forNinja(output);
    }
    const QString depfile = args.contains("--each") ? "t.d" : argumentOf(args, "--depfile");
    const QByteArray makefile = ("all: " + makeOutputs.join(' ') + "\n" + makeOutputs.join(' ') + ":\n\t"
                                 + command.join(' ').replace("$", "$$") + "\n-include " + forMake(depfile) + "\n")
                                        .toUtf8();
    const QString rule = "rule convert\n  command = " + command.join(' ').replace("$", "$$") + "\n  depfile = "
            + forNinja(depfile) + "\n";
    const struct
    {
        const char *name;
        QStringList program;
        QByteArray buildFile;
        QStringList checked; // the outputs whose state is asked for one by one
    } builds[] = {
        { "make", { "make", "-f", "Makefile.test" }, makefile, outputs },
        { "ninja, depfile", { "ninja" },
          (rule + "build " + ninjaOutputs.front() + " | " + ninjaOutputs.mid(1).join(' ') + ": convert\n").toUtf8(),
          outputs },
        { "ninja, deps = gcc", { "ninja" }, (rule + "  deps = gcc\nbuild " + ninjaOutputs.front() + ": convert\n").toUtf8(),
          outputs.mid(0, 1) },
    };
    for (const auto &build : builds) {
        const QString dir = path(build.name);
        writeFiles(dir, files);
        if (QTest::currentTestFailed())
            return;
        writeFile(QDir(dir).filePath(build.program.front() == "make" ? "Makefile.test" : "build.ninja"),
                  build.buildFile);
        const QString program = build.program.front();
        const QStringList options = build.program.mid(1);
        // Whether a build would convert for output (or for all of them).
        const auto outOfDate = [&](const QString &output) {
            const Result result = program == "make" ? runProgram(program, dir, options + QStringList{ "-q", output })
                                                    : runProgram(program, dir, { "-n", output });
            return program == "make" ? result.status != 0 : !result.out.contains("no work to do");
        };
        // Builds, and whether the build converted; a failed build fails the test.
        const auto converts = [&] {
            const Result result = runProgram(program, dir, options);
            if (result.status != 0)
                qWarning("%s", (result.out + result.err).constData());
            return std::make_pair(result.status == 0, result.out.contains("Done"));
        };
        QVERIFY2(converts() == std::make_pair(true, true), build.name);
        age(dir, inputs);
        QVERIFY2(converts() == std::make_pair(true, false), build.name);
        for (const QString &input : inputs) {
            touch(QDir(dir).filePath(input));
            for (const QString &output : build.checked)
                QVERIFY2(outOfDate(output), qPrintable(QString(build.name) + ": " + input + " changed, " + output));
            QVERIFY2(converts() == std::make_pair(true, true), qPrintable(QString(build.name) + ": " + input + " changed"));
            age(dir, inputs);
            for (const QString &output : build.checked)
                QVERIFY2(!outOfDate(output), qPrintable(QString(build.name) + ": nothing changed, " + output));
        }
    }
}

void TestBuild::viewTakesInfo_data()
{
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QStringList>("convert"); // the converter's options
    QTest::addColumn<QStringList>("view");    // the view's, with --info
    QTest::addColumn<QStringList>("spelled"); // the view's, written out

    QRandomGenerator random(7);
    const QImage frames = framedImage(random, 2, 2, 2, 3, 16, 16, 3, false);
    const QImage fourColorFrames = framedImage(random, 2, 2, 2, 3, 4, 4, 3, false);
    QTest::newRow("a map, turned, with bases")
            << pooledImage(random, 5, 3, 16, 16, 4)
            << QStringList{ "-pr", "--flips", "--tile-base", "9", "--palette-base", "2", "--map", "m.map" }
            << QStringList{ "--map", "m.map" }
            << QStringList{ "-pr", "--tile-base", "9", "--palette-base", "2", "--map", "m.map", "-w", "3" };
    QTest::newRow("a map named by another path, blocks in columns, the mode given too")
            << frames << QStringList{ "-l", "--block", "2x3", "--columns", "--unique", "--map", "maps/m.map" }
            << QStringList{ "-l", "--map", "./maps/../maps/m.map" }
            << QStringList{ "-l", "--block", "2x3", "--columns", "--map", "maps/m.map", "-w", "4" };
    QTest::newRow("tiles in blocks, no map")
            << fourColorFrames << QStringList{ "-4", "--block", "2x3" } << QStringList{ "-w", "8" }
            << QStringList{ "-4", "--block", "2x3", "-w", "8" };
}

// The view takes the mode, the turn, the blocks, the bases and the map's width from the info file
// of the run, and draws what it draws with them written out.
void TestBuild::viewTakesInfo()
{
    QFETCH(QImage, picture);
    QFETCH(QStringList, convert);
    QFETCH(QStringList, view);
    QFETCH(QStringList, spelled);

    QVERIFY(picture.save(path("in.png")));
    QVERIFY(QDir().mkpath(path("maps")));
    QCOMPARE(runTool(dir(), convert + QStringList{ "--info", "run.json", "in.png", "t.bin", "t.pal" }).status, 0);
    const QStringList files{ "t.bin", "t.pal" };
    const Result taken = runProgram(viewer, dir(), QStringList{ "--info", "run.json" } + view + files + QStringList{ "a.png" });
    QCOMPARE(taken.err, QByteArray());
    QCOMPARE(taken.status, 0);
    const Result written = runProgram(viewer, dir(), spelled + files + QStringList{ "b.png" });
    QCOMPARE(written.status, 0);
    QCOMPARE(taken.out, written.out);
    QVERIFY(readFile(path("a.png")) == readFile(path("b.png")));
}

void TestBuild::viewRefusesDisagreement_data()
{
    QTest::addColumn<QStringList>("convert");
    QTest::addColumn<QStringList>("view");
    QTest::addColumn<QByteArray>("why");

    const QStringList map{ "--map", "m.map" };
    const QByteArray info = " disagrees with --info 'run.json': its run ";
    QTest::newRow("another mode") << QStringList{ "-p" } + map << QStringList{ "-4" } + map << "-4" + info + "was -p";
    QTest::newRow("a turn") << QStringList{ "-p" } + map << QStringList{ "-r" } + map << "-r" + info + "did not turn its tiles";
    QTest::newRow("blocks, none taken") << QStringList{ "-l" } << QStringList{ "--block", "2x2" }
                                        << "--block 2x2" + info + "took no blocks";
    QTest::newRow("blocks of another shape") << QStringList{ "-l", "--block", "2x1" } << QStringList{ "--block", "1x2" }
                                             << "--block 1x2" + info + "took blocks of 2x1";
    QTest::newRow("columns") << QStringList{ "-l", "--block", "2x1" } << QStringList{ "--columns" }
                             << "--columns" + info + "took each block's cells row by row";
    QTest::newRow("a tile base") << QStringList{ "-l", "--tile-base", "4" } + map
                                 << QStringList{ "--tile-base", "5" } + map << "--tile-base 5" + info + "had tile base 4";
    QTest::newRow("a palette base") << QStringList{ "-l" } + map << QStringList{ "--palette-base", "1" } + map
                                    << "--palette-base 1" + info + "had palette base 0";
    QTest::newRow("a width") << QStringList{ "-l" } + map << QStringList{ "-w", "4" } + map
                             << "-w 4" + info + "wrote 'm.map' 2 cells wide";
    QTest::newRow("a map of no run") << QStringList{ "-l" } << map
                                     << QByteArray("--map 'm.map' is no map of --info 'run.json': its run wrote none");
}

// What the command line gives must agree with the info file: otherwise a bad command line, one
// line that names the difference, and nothing drawn.
void TestBuild::viewRefusesDisagreement()
{
    QFETCH(QStringList, convert);
    QFETCH(QStringList, view);
    QFETCH(QByteArray, why);

    writeFile(path("in.png"), encoded(indexedImage(16, 16, 16, distinct), "PNG"));
    QCOMPARE(runTool(dir(), convert + QStringList{ "--info", "run.json", "in.png", "t.bin", "t.pal" }).status, 0);
    writeFile(path("m.map"), QByteArray(8, 0));
    expectUsage(viewer, dir(), QStringList{ "--info", "run.json" } + view + QStringList{ "t.bin", "t.pal", "v.png" },
                "kestrine-view: " + why + "\n", false);
}

void TestBuild::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("error");

    const QStringList names{ "in.png", "t.bin", "t.pal" };
    const auto usage = [](const QByteArray &why) { return "kestrine: " + why + "\n"; };
    QTest::newRow("a name with a dash") << QStringList{ "-l", "--header", "t.h", "--name", "my-level" } + names << 255
                                        << usage("--name takes a C identifier (letters, digits and _, not a digit "
                                                 "first), not 'my-level'");
    QTest::newRow("a name that starts with a digit")
            << QStringList{ "-l", "--c", "t.c", "--name", "1up" } + names << 255
            << usage("--name takes a C identifier (letters, digits and _, not a digit first), not '1up'");
    QTest::newRow("an empty name") << QStringList{ "-l", "--info", "t.json", "--name", "" } + names << 255
                                   << usage("--name takes a C identifier (letters, digits and _, not a digit first), "
                                            "not ''");
    QTest::newRow("a name for no symbols")
            << QStringList{ "-l", "--name", "level", "--depfile", "t.d" } + names << 255
            << usage("--name names the symbols of --header, --c, --symbols and --info: it needs one of them");
    QTest::newRow("a format without symbols") << QStringList{ "-l", "--symbol-format", "{name} EQU {value}" } + names
                                              << 255
                                              << usage("--symbol-format says how --symbols writes a line: it needs "
                                                       "--symbols");
    QTest::newRow("a format without placeholders")
            << QStringList{ "-l", "--symbols", "t.s", "--symbol-format", "name EQU value" } + names << 255
            << usage("--symbol-format takes a line with {name} and {value}, not 'name EQU value': it lacks {name} "
                     "and {value}");
    QTest::newRow("a format without its value")
            << QStringList{ "-l", "--symbols", "t.s", "--symbol-format", "{name} EQU" } + names << 255
            << usage("--symbol-format takes a line with {name} and {value}, not '{name} EQU': it lacks {value}");
    QTest::newRow("a format of two lines")
            << QStringList{ "-l", "--symbols", "t.s", "--symbol-format", "{name}\n= {value}" } + names << 255
            << usage("--symbol-format takes a line with {name} and {value}, not '{name}\n= {value}': it holds a line "
                     "break: each symbol is one line");
    QTest::newRow("two maps of one symbol")
            << QStringList{ "-l", "--maps", "%.map", "--header", "t.h", "a-1.png", "a_1.png", "t.bin", "t.pal" } << 255
            << usage("the maps of 'a-1.png' and 'a_1.png' would both have the symbol name 'a_1': name the pictures "
                     "apart");
    QTest::newRow("a header the source cannot include")
            << QStringList{ "-l", "--c", "t.c", "--header", "a\"b.h" } + names << 255
            << usage("--c cannot include --header 'a\"b.h': an #include names no file with a quote, a backslash or a "
                     "line break");
    QTest::newRow("a name the dependency file cannot hold")
            << QStringList{ "-l", "--depfile", "t.d", "--header", "a;b.h" } + names << 255
            << usage("--depfile cannot name 'a;b.h' in its rule: it holds ';', which make and ninja do not both read "
                     "in a name");

    const auto same = [](const char *output, const char *word, const char *other, const char *otherWord) {
        return "Cant write " + QByteArray(output) + " '" + word + "', it is the same file as " + other + " '"
                + otherWord + "'!\n";
    };
    QTest::newRow("header and source one file") << QStringList{ "-l", "--header", "x.h", "--c", "x.h" } + names << 254
                                                << same("outputFile (Header)", "x.h", "outputFile (C)", "x.h");
    QTest::newRow("the header as the tile data")
            << QStringList{ "-l", "--header", "t.bin" } + names << 254
            << same("outputFile (Header)", "t.bin", "outputFile (Picture)", "t.bin");
    QTest::newRow("the info file as the picture")
            << QStringList{ "-l", "--info", "in.png" } + names << 254
            << same("outputFile (Info)", "in.png", "inputFile (Picture)", "in.png");
    QTest::newRow("the symbols as the map") << QStringList{ "-l", "--map", "m.map", "--symbols", "m.map" } + names
                                            << 254 << same("outputFile (Symbols)", "m.map", "outputFile (Map)", "m.map");
    QTest::newRow("the dependency file as the given palettes")
            << QStringList{ "-l", "--palette-in", "p.hex", "--depfile", "p.hex" } + names << 254
            << same("outputFile (Depfile)", "p.hex", "inputFile (Palettes)", "p.hex");
    QTest::newRow("the C source over a picture")
            << QStringList{ "-l", "--c", "other.png" } + names << 254
            << QByteArray("Cant write outputFile (C) 'other.png', it holds a PNG picture: delete it first if it may "
                          "go, or name another file!\n");
}

// Refused before anything is read: every file keeps its bytes.
void TestBuild::refused()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QByteArray, error);

    writeFile(path("in.png"), encoded(indexedImage(16, 8, 16, distinct), "PNG"));
    writeFile(path("other.png"), encoded(indexedImage(16, 8, 16, distinct), "PNG"));
    writeFile(path("p.hex"), "123456\n");
    writeFile(path("t.bin"), "earlier tiles");
    if (status == 255)
        expectUsage(tool, dir(), args, error, false);
    else
        expectRefusal(tool, dir(), args, Refusal(status, error).printing(""));
}

// An output that cannot be written whole leaves every file as it was, the binary ones written
// before it too.
void TestBuild::writeFails()
{
    writeFile(path("in.png"), encoded(indexedImage(16, 8, 16, distinct), "PNG"));
    writeFile(path("t.c"), "earlier source");
    // 64 bytes of tiles and 32 of palette fit; their C source does not.
    expectRefusal(tool, dir(), { "-l", "--c", "t.c", "--header", "t.h", "in.png", "t.bin", "t.pal" },
                  Refusal(253, "Cant write outputFile (C) 't.c'!\n"), RunOptions().limitFileSize(300));
}

// The demo's C program, built against the sample's C source, draws the sample as the picture
// holds it.
void TestBuild::samplesDemo()
{
    const QString samples = QStringLiteral(KESTRINE_SOURCE_DIR) + "/samples";
    QCOMPARE(runTool(dir(), { "-l", "--unique", "--map", "kestrel.map", "--c", "kestrel.c", "--header",
                                        "kestrel.h", samples + "/kestrel.png", "kestrel.bin", "kestrel.pal" })
                     .status,
             0);
    compileC(dir(), "demo", { samples + "/kestrel-demo.c", "kestrel.c" }, { "-I." });
    if (QTest::currentTestFailed())
        return;
    const Result drawn = runProgram(path("demo"), dir(), {});
    QCOMPARE(drawn.status, 0);
    // Each pixel as the demo draws it: darker colours as denser characters.
    const QImage picture(samples + "/kestrel.png");
    QByteArray expected;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const quint16 word = Reference::paletteWord(picture.pixel(x, y));
            const int light = (word >> 8) * 3 + ((word >> 4) & 0xF) * 6 + (word & 0xF);
            expected += " .:-=+*#%@"[9 - light * 10 / 151];
        }
        expected += '\n';
    }
    QCOMPARE(drawn.out, expected);
}

QTEST_GUILESS_MAIN(TestBuild)
#include "tst_build.moc"
