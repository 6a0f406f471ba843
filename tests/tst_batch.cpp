/*
 * Checks the list mode, which runs one conversion per line of a text file. It covers how a line
 * splits into words, and how lines are read and numbered. It checks that every list line behaves
 * exactly as the same words run alone, how bad lists and bad lines are refused, and that --quiet
 * silences a whole list. The end-to-end cases run the tool in a temporary folder that makePictures
 * fills. sideBySide instead calls Batch::runList directly, with a job factory whose runs are test
 * lambdas synchronised by a mutex and a condition variable, and it captures the console with
 * Console::Redirect.
 */
#include "batch.h"
#include "expect.h"
#include "pictures.h"

#include "console.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using Words = QList<QByteArray>;

// Each private slot is a Qt Test case, and a slot ending in _data fills the rows its namesake
// reads with QFETCH.
class TestBatch : public ToolTest
{
    Q_OBJECT

private slots:
    void splitWords_data();
    void splitWords();
    void readLines();
    void sameAsAlone_data();
    void sameAsAlone();
    void refused_data();
    void refused();
    void quietList();
    void sideBySide();

private:
    // Puts the pictures the lists convert in the folder: in/a.png, "in/b c.png", in/rgb.png and
    // in/big.png, whose fit takes a while.
    void makePictures();
};

void TestBatch::splitWords_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<Words>("words");
    // why is the reason splitWords must give for refusing the line; an empty why means the line
    // must split into exactly words.
    QTest::addColumn<QByteArray>("why");

    QTest::newRow("blanks and tabs") << QByteArray("  -l\ta.png   b.bin c.pal ")
                                     << Words{ "-l", "a.png", "b.bin", "c.pal" } << QByteArray();
    // Inside single quotes, backslash, double quote and $ stay as they are, and quoted parts
    // touching unquoted ones make one word, so c'd'e gives cde.
    QTest::newRow("single quotes keep everything")
            << QByteArray("'a b' '\\\"$x' c'd'e") << Words{ "a b", "\\\"$x", "cde" } << QByteArray();
    // Inside double quotes a backslash only escapes a double quote or another backslash. The third
    // word, written as backslash n backslash backslash, comes out as backslash n backslash.
    QTest::newRow("double quotes") << QByteArray("\"a b\" \"x\\\"y\" \"\\n\\\\\" \"it's\"")
                                   << Words{ "a b", "x\"y", "\\n\\", "it's" } << QByteArray();
    // Outside quotes a backslash makes the next character plain, so an escaped blank joins two
    // parts and an escaped # starts no comment.
    QTest::newRow("backslash outside quotes")
            << QByteArray("a\\ b c\\'d \\#e") << Words{ "a b", "c'd", "#e" } << QByteArray();
    QTest::newRow("empty quotes are a word") << QByteArray("a '' \"\" b") << Words{ "a", "", "", "b" } << QByteArray();
    // A # starts a comment only at the start of a word; inside a word, even right after a closing
    // quote, it is kept.
    QTest::newRow("a comment") << QByteArray("  # all of it") << Words{} << QByteArray();
    QTest::newRow("a comment after words") << QByteArray("-l a.png #x b") << Words{ "-l", "a.png" } << QByteArray();
    QTest::newRow("# inside a word") << QByteArray("a#b 'c'#d") << Words{ "a#b", "c#d" } << QByteArray();
    QTest::newRow("nothing is expanded") << QByteArray("$HOME ~ *.png") << Words{ "$HOME", "~", "*.png" }
                                         << QByteArray();
    QTest::newRow("blank line") << QByteArray("   ") << Words{} << QByteArray();
    // An unclosed quote or a trailing backslash refuses the whole line: no words are expected,
    // only the reason.
    QTest::newRow("single quote open") << QByteArray("-l 'a.png b c") << Words{}
                                       << QByteArray("a single quote is not closed");
    QTest::newRow("double quote open") << QByteArray("-l \"a.png\\\"") << Words{}
                                       << QByteArray("a double quote is not closed");
    QTest::newRow("backslash at the end")
            << QByteArray("-l a.png\\") << Words{} << QByteArray("a backslash ends the line");
}

void TestBatch::splitWords()
{
    QFETCH(QByteArray, line);
    QFETCH(Words, words);
    QFETCH(QByteArray, why);

    Words split;
    std::string reason;
    // The result must be true exactly when no reason is expected, and reason must match byte for
    // byte, staying empty on success.
    QCOMPARE(Batch::splitWords(line, split, reason), why.isEmpty());
    QCOMPARE(QByteArray::fromStdString(reason), why);
    // On a refusal the contents of split are not checked.
    if (why.isEmpty())
        QCOMPARE(split, words);
}

// Blank lines and comments are left out but counted; a Windows line end is dropped.
void TestBatch::readLines()
{
    QByteArray text = "# list\r\n\r\n-l a b c\r\n  \n-p 'd e' f g\n-l 'open\n";
    QBuffer buffer(&text);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const std::vector<Batch::Line> lines = Batch::readLines(buffer);
    QCOMPARE(lines.size(), size_t(3));
    QCOMPARE(lines[0].number, 3);
    QCOMPARE(lines[0].words, (Words{ "-l", "a", "b", "c" }));
    QCOMPARE(lines[1].number, 5);
    QCOMPARE(lines[1].words, (Words{ "-p", "d e", "f", "g" }));
    // A line that cannot be split is still returned, so a list run can report it by its number
    // instead of dropping it.
    QCOMPARE(lines[2].number, 6);
    QCOMPARE(lines[2].why, std::string("a single quote is not closed"));
}

void TestBatch::makePictures()
{
    // Each save is checked, so a picture that cannot be written fails the calling test at once.
    QVERIFY(QDir(dir()).mkpath("in"));
    QVERIFY(indexedImage(16, 16, 16, [](int x, int y) { return (x * 3 + y) % 16; }).save(path("in/a.png")));
    QVERIFY(indexedImage(24, 8, 4, [](int x, int y) { return (x + y) % 4; }).save(path("in/b c.png")));
    QVERIFY(trueColorImage(16, 8, [](int x, int y) {
                return qRgb(x % 4 * 64, y % 4 * 64, 255);
            }).save(path("in/rgb.png")));
    // Red and green follow x and y, so this picture has many distinct colours for a palette fit to
    // reduce.
    QVERIFY(trueColorImage(256, 256, [](int x, int y) {
                return qRgb(x, y, (x * 7 + y * 13) % 256);
            }).save(path("in/big.png")));
}

void TestBatch::sameAsAlone_data()
{
    QTest::addColumn<QList<QStringList>>("lines"); // each line's words; a line with one word is written as it is
    // status is the exit status the list must end with; sameAsAlone also requires it to equal the
    // first failing line's status when run alone, or 0 when none fails.
    QTest::addColumn<int>("status");

    // The two single-word entries become a comment line and a blank line: they count toward list
    // line numbers but not toward conversions.
    const QList<QStringList> mixed = {
        { "# converted one by one" },
        { "-l", "in/a.png", "a.bin", "a.pal" },
        { "" },
        { "-4r", "--map", "bc.map", "--flips", "in/b c.png", "bc.bin", "bc.pal" },
        { "-l", "in/missing.png", "m.bin", "m.pal" },
        { "-x", "in/a.png", "x.bin", "x.pal" },
        { "-p", "--palettes", "1", "in/rgb.png", "rgb.bin", "rgb.pal" },
        { "-l", "in/a.png", "in/a.png", "a2.pal" },
        { "--quiet", "-pr", "in/a.png", "q.bin", "q.pal" },
        { "-p", "--block", "1x2", "--columns", "--map", "blk.map", "--flips", "in/a.png", "blk.bin", "blk.pal" },
        { "-l", "--block", "3x1", "in/a.png", "odd.bin", "odd.pal" },
        { "-l", "--palette-in", "in/a.png", "--tiles-in", "a.bin", "--unique", "--map", "g.map", "in/a.png", "g.bin",
          "g.pal" },
        { "-p", "--flips", "in/a.png", "z.bin", "z.pal", "z.map" },
    };
    QTest::newRow("good, bad, missing, quoted, refused") << mixed << 253;
    // Lines 1 and 2 read the picture that line 3 would write over: it is refused, as it is alone,
    // and leaves the picture and what lines 1 and 2 wrote as they are.
    const QList<QStringList> chained = {
        { "-l", "in/a.png", "first.bin", "first.pal" },
        { "-l", "--map", "first.map", "in/a.png", "first.bin", "second.pal" },
        { "-p", "in/b c.png", "in/a.png", "third.pal" },
    };
    QTest::newRow("a later line writes what an earlier one read") << chained << 254;
    QTest::newRow("all good") << QList<QStringList>{ mixed[1], mixed[3], mixed[6] } << 0;
    // Lines that may run side by side, among lines that read what an earlier one wrote, write it
    // again, warn and fail: each still sees the files as the lines before it left them.
    const QList<QStringList> beside = {
        { "-l", "in/a.png", "f1.bin", "f1.pal" },
        { "-p", "--palettes", "4", "--fit", "--dither", "diffusion", "--map", "f2.map", "in/rgb.png", "f2.bin",
          "f2.pal" },
        { "-p", "--palettes", "4", "--fit", "--dither", "diffusion", "--map", "f3.map", "in/big.png", "f3.bin",
          "f1.pal" },
        { "-p", "--palette-in", "f1.pal", "--palettes", "5", "--fit", "--map", "f4.map", "in/rgb.png", "f4.bin",
          "f4.pal" },
        { "-p", "--tiles-in", "f2.bin", "--unique", "in/a.png", "f5.bin", "f5.pal", "extra" },
        { "-4", "in/rgb.png", "f6.bin", "f6.pal" },
        { "-p", "--palette-in", "f4.pal", "--palettes", "1", "--fit", "--map", "f7.map", "in/rgb.png", "f7.bin",
          "f7.pal" },
    };
    QTest::newRow("side by side, reading and writing each other's files") << beside << 253;
}

// Every line does exactly what the same words do on a command line of their own: the same
// files, the same console lines; the list adds a line for each failure and a summary. A line that
// cannot run says why in one line that names it, without the usage text.
void TestBatch::sameAsAlone()
{
    QFETCH(QList<QStringList>, lines);
    QFETCH(int, status);

    // Both folders start from the same pictures and the same list text, so their final snapshots
    // can be compared whole.
    makePictures();
    QByteArray list;
    // Words of a multi-word entry are wrapped in single quotes, which splitWords keeps literally,
    // so in/b c.png stays one word. A single-word entry goes in bare, so a # entry stays a comment
    // and an empty one stays a blank line.
    for (const QStringList &words : lines) {
        QStringList quoted;
        for (const QString &word : words)
            quoted << (words.size() == 1 ? word : "'" + word + "'");
        list += quoted.join(' ').toUtf8() + "\n";
    }
    // The same folder twice: one for the list, one for the lines run alone.
    QTemporaryDir aloneDir;
    QVERIFY(QDir(aloneDir.path()).mkpath("in"));
    for (const QString &name : QDir(path("in")).entryList(QDir::Files))
        QVERIFY(QFile::copy(path("in/" + name), aloneDir.filePath("in/" + name)));
    // The list also goes into the alone folder, only so both sides of the whole-folder snapshot
    // hold the same file.
    writeFile(path("list"), list);
    writeFile(aloneDir.filePath("list"), list);

    QByteArray out, err;
    int firstStatus = 0, firstLine = 0, failed = 0, conversions = 0;
    // The expected streams are built from lone runs in list order; i + 1 is the list line number
    // because every entry became exactly one line.
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].size() == 1)
            continue;
        ++conversions;
        const Result alone = runTool(aloneDir.path(), lines[i]);
        const QByteArray where = "kestrine: line " + QByteArray::number(i + 1) + " of 'list'";
        if (alone.status == 255) {
            // Alone: "program: why" and the usage text. In a list: where the line stands, and why.
            QCOMPARE(alone.err.count('\n'), 1);
            QCOMPARE(alone.out, usageOf(tool));
            err += where + alone.err.mid(alone.err.indexOf(": "));
        } else {
            // A warning says where its line stands, as a reason does.
            out += alone.out;
            err += QByteArray(alone.err).replace("kestrine: warning: ",
                                                 "kestrine: warning: line " + QByteArray::number(i + 1) + " of 'list': ");
        }
        if (alone.status != 0) {
            // The failure line shows the status as a signed byte: 255 prints as -1 and 253 as -3.
            // firstStatus keeps the unsigned value the list must exit with.
            const int signedStatus = qint8(alone.status);
            err += where + " failed with status " + QByteArray::number(signedStatus) + "\n";
            // Only the first failure sets firstStatus and firstLine; later ones only raise failed.
            if (failed++ == 0)
                firstStatus = alone.status, firstLine = i + 1;
        }
    }
    // With failures, the summary goes to stderr and names the first failing line. Otherwise a Done
    // line with both counts goes to stdout after every line's own output.
    if (failed)
        err += "kestrine: " + QByteArray::number(failed) + " of " + QByteArray::number(conversions)
                + " conversions failed (first at line " + QByteArray::number(firstLine) + ")\n";
    else
        out += "Done " + QByteArray::number(conversions) + " of " + QByteArray::number(conversions) + " ...\n";
    QCOMPARE(firstStatus, status);

    // The list runs in the test's own folder, after all lone runs have finished in the other one.
    const Result result = runTool(dir(), { "--each", "list" });
    QCOMPARE(result.err, err);
    QCOMPARE(result.out, out);
    QCOMPARE(result.status, status);
    // in/ is compared first, so a picture that a line wrote over shows up on its own; then every
    // file of both folders must match.
    QCOMPARE(snapshot(path("in")), snapshot(aloneDir.filePath("in")));
    QCOMPARE(snapshot(dir()), snapshot(aloneDir.path()));
}

void TestBatch::refused_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("err");
    // usage says whether stdout must carry the tool's usage text; err is the whole expected
    // stderr.
    QTest::addColumn<bool>("usage");

    // --each refuses other options and extra names on the command line itself, before any list
    // line runs, and prints the usage text as any bad command line does.
    const QByteArray alone =
            "kestrine: --each takes no other option but --quiet, and no names: they stand in the list\n";
    const QByteArray good = "-l in/a.png a.bin a.pal\n";
    QTest::newRow("with a mode letter") << QStringList{ "--each", "list", "-l" } << good << 255 << alone << true;
    QTest::newRow("with a name") << QStringList{ "--each", "list", "extra" } << good << 255 << alone << true;
    QTest::newRow("with a map") << QStringList{ "--map", "m", "--each", "list" } << good << 255 << alone << true;
    // A list that cannot be opened gives two lines, the open error and a short reason, with status
    // 254 and no usage text.
    QTest::newRow("list missing") << QStringList{ "--each", "missing.list" } << good << 254
                                  << QByteArray("Cant open inputFile (List) 'missing.list'!\n"
                                                "kestrine: 'missing.list' does not exist\n")
                                  << false;
    QTest::newRow("list is a folder") << QStringList{ "--each", "in" } << good << 254
                                      << QByteArray("Cant open inputFile (List) 'in'!\nkestrine: 'in' is a folder\n")
                                      << false;
    // The line names ./list as its output while the list was opened as list; the tool finds they
    // are one file, so the line fails with -2 and the summary counts it.
    QTest::newRow("a line writes over the list")
            << QStringList{ "--each", "list" } << QByteArray("-l in/a.png ./list x.pal\n") << 254
            << QByteArray("Cant write outputFile (Picture) './list', it is the same file as inputFile (List) 'list'!\n"
                          "kestrine: line 1 of 'list' failed with status -2\n"
                          "kestrine: 1 of 1 conversions failed (first at line 1)\n")
            << false;
    // A nested --each is a bad line rather than a bad command line: -1 for the line, 255 for the
    // list.
    QTest::newRow("--each in a list") << QStringList{ "--each", "list" } << QByteArray("--each list\n") << 255
                                      << QByteArray("kestrine: line 1 of 'list': --each cannot stand in a list\n"
                                                    "kestrine: line 1 of 'list' failed with status -1\n"
                                                    "kestrine: 1 of 1 conversions failed (first at line 1)\n")
                                      << false;
    QTest::newRow("a quote left open") << QStringList{ "--each", "list" } << QByteArray("\n-l \"in/a.png a.bin a.pal\n")
                                       << 255
                                       << QByteArray("kestrine: line 2 of 'list': a double quote is not closed\n"
                                                     "kestrine: line 2 of 'list' failed with status -1\n"
                                                     "kestrine: 1 of 1 conversions failed (first at line 2)\n")
                                       << false;

    // Bad lines, each in one line that says where it stands and why; never the usage text.
    const QByteArray badLines = "-x in/a.png a.bin a.pal\n"
                                "--frobnicate -l in/a.png a.bin a.pal\n"
                                "-l in/a.png a.bin a.pal --map\n"
                                "-l --quiet=yes in/a.png a.bin a.pal\n"
                                "# the usage text, the long options and the version are for a command line\n"
                                "-h\n"
                                "-l -? in/a.png a.bin a.pal\n"
                                "--help\n"
                                "--version -l in/a.png a.bin a.pal\n"
                                "-l in/a.png\n"
                                "-l --palettes 2 in/a.png a.bin a.pal\n"
                                "-l --tile-base 1024 --map m in/a.png a.bin a.pal\n"
                                "-l --pal 2 --map m in/a.png a.bin a.pal\n";
    QByteArray why;
    int failed = 0;
    // line appends the two stderr lines each bad list line produces, its reason and then its
    // failure with status -1, and counts it for the summary.
    const auto line = [&](int number, const char *reason) {
        why += "kestrine: line " + QByteArray::number(number) + " of 'list': " + reason + "\n";
        why += "kestrine: line " + QByteArray::number(number) + " of 'list' failed with status -1\n";
        ++failed;
    };
    line(1, "invalid option -- 'x'");
    line(2, "unrecognized option '--frobnicate'");
    line(3, "option '--map' requires an argument");
    line(4, "option '--quiet' doesn't allow an argument");
    line(6, "-h and -? ask for the usage text, which a list line does not show");
    line(7, "-h and -? ask for the usage text, which a list line does not show");
    line(8, "--help stands on a command line of its own");
    line(9, "--version stands on a command line of its own");
    line(10, "3 names are needed (inputPicture outputPicture outputPalette), 1 given");
    line(11, "--palettes 2 needs --map: without a map the tile data cannot say which palette a tile uses");
    line(12, "--tile-base takes a number from 0 to 1023, not '1024'");
    line(13, "option '--pal' is ambiguous");
    why += "kestrine: " + QByteArray::number(failed) + " of " + QByteArray::number(failed)
            + " conversions failed (first at line 1)\n";
    QTest::newRow("bad lines") << QStringList{ "--each", "list" } << badLines << 255 << why << false;
    // --quiet before --each hides neither reasons nor failure lines: the expected stderr is
    // unchanged.
    QTest::newRow("bad lines, quiet") << QStringList{ "--quiet", "--each", "list" } << badLines << 255 << why << false;
    // With - the list comes from standard input, which refused feeds in every row, and messages
    // name it '-'.
    QTest::newRow("bad lines from standard input")
            << QStringList{ "--each", "-" } << badLines << 255 << QByteArray(why).replace("'list'", "'-'") << false;
}

// Refused lists and list lines: one line says why, and every file stays as it was.
void TestBatch::refused()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, list);
    QFETCH(int, status);
    QFETCH(QByteArray, err);
    QFETCH(bool, usage);

    makePictures();
    writeFile(path("list"), list);
    // Every row also feeds the list on stdin, which only the - row reads; the usage text is
    // expected on stdout only when usage is set.
    expectRefusal(tool, dir(), args, Refusal(status, err).printing(usage ? usageOf(tool) : ""),
                  RunOptions().feed(list));
}

// --quiet before --each quietens every line and the summary; the list may come on stdin.
void TestBatch::quietList()
{
    makePictures();
    const QByteArray list = "-l in/a.png a.bin a.pal\n-4 --map m.map 'in/b c.png' b.bin b.pal\n";
    // The list name - makes the tool read the list from the fed stdin.
    const Result result = runTool(dir(), { "--quiet", "--each", "-" }, RunOptions().feed(list));
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.status, 0);
    // Every output must exist and be non-empty, so the silent run still converted both lines.
    for (const char *name : { "a.bin", "a.pal", "b.bin", "b.pal", "m.map" })
        QVERIFY2(QFileInfo(path(name)).size() > 0, name);

    const Result loud = runTool(dir(), { "--each", "-" }, RunOptions().feed(list));
    // Without --quiet, the last line's own Done line is followed by the list summary Done 2 of 2.
    QVERIFY2(loud.out.endsWith("Done ...\nDone 2 of 2 ...\n"), loud.out);
}

// Lines run side by side only when they share no file and their pictures are not too large
// together: a line that reads what a running one writes waits for it, and so does a line whose
// pixels with a running line's pass the budget; a line with a pipe or an untold size waits for
// every line before it, the
// last line has the machine to itself when it is left alone, and what each line prints comes out
// whole, in the list's order, whichever ends first.
void TestBatch::sideBySide()
{
    if (std::thread::hardware_concurrency() < 2)
        QSKIP("one core: every line runs alone");
    writeFile(path("shared"), "read by line 4");
    QVERIFY(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600) == 0);
    // The list's words are placeholders: the factory below ignores them and takes each job from
    // the table by line number.
    writeFile(path("list"), "1\n2\n3\n4\n5\n6\n7\n8\n9\n");

    struct Line
    {
        std::vector<RunFile> files;
        // The job's picture size as runList sees it; -1 leaves the size untold.
        qint64 pixels;
        int status;
    };
    const auto output = [&](const char *name) { return RunFile{ true, "Tiles", name, path(name) }; };
    const auto input = [&](const char *name) { return RunFile{ false, "Tiles", name, path(name) }; };
    const std::vector<Line> lines = {
        { { output("one") }, 64, 0 },
        { { output("two") }, 64, 0 },
        { { output("shared") }, 64, 2 },
        { { input("shared"), output("four") }, 64, 0 },
        { { output("five") }, Batch::PixelsBeside / 2 + 1, 0 },
        { { output("six") }, Batch::PixelsBeside / 2 + 1, 0 },
        { { output("seven") }, -1, 0 },
        { { output("pipe") }, 64, 0 },
        { { output("nine") }, 64, 0 },
    };

    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> running;
    QStringList events;
    // Each alone flag is set when its line starts with no other line running and runList passes
    // fitThreads 0.
    bool besideOne = false, aloneSeven = false, aloneEight = false, aloneNine = false;
    // run is the body of every job. It records its start under the lock, keeps some lines open so
    // wrong scheduling can show, then records its end and prints.
    const auto run = [&](int number, int fitThreads) {
        std::unique_lock<std::mutex> held(lock);
        if (number == 7)
            aloneSeven = running.empty() && fitThreads == 0;
        if (number == 8)
            aloneEight = running.empty() && fitThreads == 0;
        if (number == 9)
            aloneNine = running.empty() && fitThreads == 0;
        running.push_back(number);
        events << QString("start %1").arg(number);
        changed.notify_all();
        // Line 1 ends only once line 2 has started beside it, so line 2 ends first.
        if (number == 1)
            besideOne = changed.wait_for(held, std::chrono::seconds(20), [&] { return events.contains("start 2"); });
        if (number == 3 || number == 5)
            changed.wait_for(held, std::chrono::milliseconds(200));
        // A job leaves running before logging its end, so a later start sees running empty only
        // once every earlier job has ended.
        running.erase(std::find(running.begin(), running.end(), number));
        events << QString("end %1").arg(number);
        // Printing happens after the lock is released, so jobs may print in any order; the ordered
        // output checked below has to come from runList.
        held.unlock();
        Console::out() << "out " << number << std::endl;
        Console::err() << "err " << number << std::endl;
        return lines[size_t(number - 1)].status;
    };

    std::ostringstream out, err;
    int status = 0;
    {
        // Console::out and Console::err go into the string streams while runList runs inside this
        // block.
        const Console::Redirect redirect(out.rdbuf(), err.rdbuf());
        status = Batch::runList(QFile::encodeName(path("list")).constData(), false,
                                [&](const Batch::Line &line, const RunFile *) {
                                    Batch::Job job;
                                    job.files = lines[size_t(line.number - 1)].files;
                                    job.pixels = lines[size_t(line.number - 1)].pixels;
                                    // The job's run holds the test's run by reference and the line
                                    // number by value, so each job calls back with its own number
                                    // and the fitThreads it is given.
                                    job.run = [&run, number = line.number](int fitThreads) {
                                        return run(number, fitThreads);
                                    };
                                    return job;
                                });
    }
    QVERIFY2(besideOne, qPrintable(events.join(", ")));
    QVERIFY2(events.indexOf("end 3") < events.indexOf("start 4"), qPrintable(events.join(", ")));
    QVERIFY2(events.indexOf("end 5") < events.indexOf("start 6"), qPrintable(events.join(", ")));
    QVERIFY2(aloneSeven && aloneEight && aloneNine, qPrintable(events.join(", ")));
    QCOMPARE(status, 2);
    QCOMPARE(QByteArray::fromStdString(out.str()), "out 1\nout 2\nout 3\nout 4\nout 5\nout 6\nout 7\nout 8\nout 9\n");
    const QByteArray listWord = QFile::encodeName(path("list"));
    QCOMPARE(QByteArray::fromStdString(err.str()),
             "err 1\nerr 2\nerr 3\nkestrine: line 3 of '" + listWord
                     + "' failed with status 2\nerr 4\nerr 5\nerr 6\nerr 7\nerr 8\nerr 9\nkestrine: 1 of 9 conversions failed (first at line 3)\n");
}

QTEST_GUILESS_MAIN(TestBatch)
#include "tst_batch.moc"
