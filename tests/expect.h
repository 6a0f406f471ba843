#ifndef EXPECT_H
#define EXPECT_H

// What every refused run of either tool must show, checked in one place so that the converter,
// the view and lists of conversions are held to the same rule: a status, the reason on stderr,
// no "Done", and not one file in the folder touched.

#include "toolrun.h"

#include <QImage>

#include <optional>

// The text that program prints on stdout when it refuses its command line.
inline QByteArray usageOf(const QString &program)
{
    if (program == viewer)
        return "Usage: " + viewer.toLocal8Bit()
                + " -[l4prh?] [-w tilesAcross] tileData palette outputPicture\n\n"
                  "       -l  = linear\n"
                  "       -p  = planar\n"
                  "       -pr = planar (rotated)\n"
                  "       -4  = 4 color mode\n"
                  "       -4r = 4 color mode (rotated)\n"
                  "       -w  = tiles in a row of the picture, 1 to 65535 (default 16)\n"
                  "       -h or -? = this\n";
    return "Usage: " + program.toLocal8Bit()
            + " -[l4rph?] inputPicture outputPicture outputPalette\n\n"
              "       -l  = linear\n"
              "       -p  = planar\n"
              "       -pr = planar (rotated)\n"
              "       -4  = 4 color mode (use only the first 4 colors of a 16 color picture)\n"
              "       -4r = 4 color mode (rotated)\n"
              "       -h or -? = this\n";
}

// What a refused run must show besides a folder left as it was.
struct Refusal
{
    // How stderr must match the error.
    enum Match {
        Whole,   // stderr is the error
        OneLine, // one line holding it: the C library's option parser words its own diagnostics
    };

    // A refusal with status and error, matched as match says; stdout may hold anything but "Done".
    Refusal(int status, QByteArray error, Match match = Whole) : status(status), error(std::move(error)), match(match)
    { }

    // Asks for stdout to be exactly text.
    Refusal &printing(QByteArray text)
    {
        out = std::move(text);
        return *this;
    }

    int status;
    QByteArray error;
    Match match;
    std::optional<QByteArray> out;
};

// Runs program in dir as runProgram does, and checks that it refused as refusal says and left
// every entry of dir with the bytes it had.
inline void expectRefusal(const QString &program, const QString &dir, const QStringList &args, const Refusal &refusal,
                          const RunOptions &options = {})
{
    const QStringList before = snapshot(dir);
    const Result result = runProgram(program, dir, args, options);
    QCOMPARE(result.status, refusal.status);
    switch (refusal.match) {
    case Refusal::Whole:
        QCOMPARE(result.err, refusal.error);
        break;
    case Refusal::OneLine:
        QVERIFY2(result.err.contains(refusal.error) && result.err.count('\n') == 1, result.err);
        break;
    }
    if (refusal.out)
        QCOMPARE(result.out, *refusal.out);
    else
        QVERIFY2(!result.out.contains("Done"), result.out);
    QCOMPARE(snapshot(dir), before);
}

// program refuses its command line: status 255, its usage text on stdout, and on stderr its
// reason line, or when parserSpoke one line of the option parser's holding why.
inline void expectUsage(const QString &program, const QString &dir, const QStringList &args, const QByteArray &why,
                        bool parserSpoke, const RunOptions &options = {})
{
    expectRefusal(program, dir, args,
                  Refusal(255, why, parserSpoke ? Refusal::OneLine : Refusal::Whole).printing(usageOf(program)),
                  options);
}

// program answers on stdout alone, exactly out, with status 0, and touches nothing: --help and
// --version.
inline void expectAnswer(const QString &program, const QString &dir, const QStringList &args, const QByteArray &out)
{
    const QStringList before = snapshot(dir);
    const Result result = runProgram(program, dir, args);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, out);
    QCOMPARE(result.status, 0);
    QCOMPARE(snapshot(dir), before);
}

// The warning the converter gives for an indexed picture named word in 4 colour mode: the pixels
// of its whole cells whose index is 4 or more, if any; an empty text when there are none.
inline QByteArray fourColorWarning(const QString &word, const QImage &picture)
{
    int past = 0;
    for (int y = 0; y < picture.height() / 8 * 8; ++y)
        for (int x = 0; x < picture.width() / 8 * 8; ++x)
            past += picture.pixelIndex(x, y) >= 4;
    if (past == 0 || picture.colorCount() <= 4)
        return {};
    return "kestrine: warning: '" + word.toUtf8() + "' has " + QByteArray::number(past)
            + (past == 1 ? " pixel" : " pixels")
            + " of index 4 or more, which 4 color mode writes as their index modulo 4: --palettes N fits their "
              "colors into palettes of 4 instead\n";
}

// The rows of a test of expectHelp, for either tool: a column "args", what comes after --help on
// the command line: nothing, a whole command line, or a letter the tool does not take.
inline void addHelpRows()
{
    QTest::addColumn<QStringList>("args");

    QTest::newRow("alone") << QStringList();
    QTest::newRow("with a whole line") << QStringList{ "-l", "in.png", "t", "p" };
    QTest::newRow("before a bad letter") << QStringList{ "-x" };
}

// program answers --help (with args after it) as a reader needs it: status 0, nothing on stderr,
// nothing touched, the usage text, then "Long options:" and one line for each of options (names
// without their "--"), each once, in any order: the option and its argument seven blanks in,
// every option's words starting in one column (a form too long for it has them on the next line),
// and no line past 80 columns.
inline void expectHelp(const QString &program, const QString &dir, const QStringList &args, QStringList options)
{
    const QStringList before = snapshot(dir);
    const Result result = runProgram(program, dir, QStringList{ "--help" } + args);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QCOMPARE(snapshot(dir), before);
    const QByteArray head = usageOf(program) + "\nLong options:\n";
    QVERIFY2(result.out.startsWith(head), result.out);
    const QList<QByteArray> lines = result.out.mid(head.size()).chopped(1).split('\n');
    qsizetype column = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &line = lines[i];
        QVERIFY2(line.size() <= 80, line);
        QVERIFY2(line.startsWith("       --"), line);
        const QByteArray name = line.mid(9).split(' ').front();
        QVERIFY2(options.removeOne(QString::fromLatin1(name)), "listed twice, or not an option: " + name);
        // The words start past two blanks after the form, or on the next line, in the one column.
        QByteArray words = line;
        qsizetype at = line.indexOf("  ", 9);
        if (at < 0) {
            QVERIFY2(i + 1 < lines.size() && lines[i + 1].startsWith("         "), line);
            words = lines[++i];
            at = 0;
        }
        while (at < words.size() && words[at] == ' ')
            ++at;
        QVERIFY2(at < words.size(), line);
        QVERIFY2(words.size() <= 80, words);
        if (column < 0)
            column = at;
        QCOMPARE(at, column);
    }
    QVERIFY2(options.isEmpty(), qPrintable("not listed: " + options.join(", ")));
}

#endif
