/*
 * Installs the build tree into a temporary prefix with cmake, then checks what landed there. It
 * looks at the installed files and their execute bits, each tool's usage text, a picture sent
 * through the installed converter and back through the viewer, and each man page as man renders
 * it. Every check reads paths under the one prefix member, which initTestCase fills. QTest runs
 * that slot before all others, so a failed install fails the whole run.
 */
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Outcome of one child process; status stays -1 when the process did not finish normally within
// the time limit.
struct Result
{
    int status = -1;
    QByteArray out, err;
};

// Starts program in dir with extraEnv appended to the system environment, and waits up to 120000
// ms, two minutes. On a timeout, a start failure or a crash it returns status -1 with QProcess's
// error text in err.
static Result run(const QString &program, const QStringList &args, const QString &dir = {},
                  const QStringList &extraEnv = {})
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setEnvironment(QProcess::systemEnvironment() + extraEnv);
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return { -1, {}, process.errorString().toLocal8Bit() };
    return { process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError() };
}

// Installs the build tree into a temporary prefix once, and tries what landed there.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installedFiles_data();
    void installedFiles();
    void usageFromPrefix_data();
    void usageFromPrefix();
    void convertAndViewFromPrefix();
    void manPageRenders_data();
    void manPageRenders();

private:
    // Removed along with the test object; installed() maps a relative path such as bin/kestrine to
    // its place under it.
    QTemporaryDir prefix;
    QString installed(const QString &name) const { return prefix.filePath(name); }
};

void TestInstall::initTestCase()
{
    QVERIFY(prefix.isValid());
    // On failure the message is cmake's stdout followed by its stderr.
    const Result result = run(QStringLiteral(CMAKE_COMMAND),
                              { "--install", QStringLiteral(KESTRINE_BUILD_DIR), "--prefix", prefix.path() });
    QVERIFY2(result.status == 0, result.out + result.err);
}

void TestInstall::installedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("executable");

    // The second column is the expected execute bit, so a man page installed as executable fails
    // too.
    QTest::newRow("converter") << "bin/kestrine" << true;
    QTest::newRow("viewer") << "bin/kestrine-view" << true;
    QTest::newRow("converter page") << "share/man/man1/kestrine.1" << false;
    QTest::newRow("viewer page") << "share/man/man1/kestrine-view.1" << false;
}

void TestInstall::installedFiles()
{
    QFETCH(QString, file);
    QFETCH(bool, executable);

    const QFileInfo info(installed(file));
    QVERIFY2(info.isFile(), qPrintable(file));
    QCOMPARE(info.isExecutable(), executable);
}

void TestInstall::usageFromPrefix_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QByteArray>("synopsis");

    QTest::newRow("converter") << "bin/kestrine" << QByteArray(" -[l4rph?] inputPicture outputPicture outputPalette\n");
    QTest::newRow("viewer") << "bin/kestrine-view"
                            << QByteArray(" -[l4prh?] [-w tilesAcross] tileData palette outputPicture\n");
}

void TestInstall::usageFromPrefix()
{
    QFETCH(QString, tool);
    QFETCH(QByteArray, synopsis);

    // With no arguments the tool must exit with 255 and print a usage line that starts with the
    // full installed path it was started by, then the row's synopsis.
    const Result result = run(installed(tool), {});
    QCOMPARE(result.status, 255);
    QVERIFY2(result.out.startsWith("Usage: " + installed(tool).toLocal8Bit() + synopsis), result.out);
}

void TestInstall::convertAndViewFromPrefix()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    // Two tiles across, one down; (x + y) % 4 puts all four indexes in every row. The 0xF0
    // channels lose nothing when cut to four bits, and they come back from the viewer as 0xFF.
    QImage source(16, 8, QImage::Format_Indexed8);
    source.setColorTable({ qRgb(0, 0, 0), qRgb(0xF0, 0, 0), qRgb(0, 0xF0, 0), qRgb(0, 0, 0xF0) });
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            source.setPixel(x, y, uint((x + y) % 4));
    QVERIFY(source.save(work.filePath("in.png")));

    // Both tools get the same flags and run in the work directory, so the relative file names meet
    // there.
    Result result = run(installed("bin/kestrine"), { "-4r", "in.png", "t.bin", "p.pal" }, work.path());
    QVERIFY2(result.status == 0, result.err);
    result = run(installed("bin/kestrine-view"), { "-4r", "t.bin", "p.pal", "view.png" }, work.path());
    QVERIFY2(result.status == 0, result.err);
    QVERIFY(result.out.endsWith("Done ...\n"));
    const QImage view(work.filePath("view.png"));
    QCOMPARE(view.size(), source.size());
    QCOMPARE(view.colorTable(), QList<QRgb>({ qRgb(0, 0, 0), qRgb(0xFF, 0, 0), qRgb(0, 0xFF, 0), qRgb(0, 0, 0xFF) }));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            QCOMPARE(view.pixelIndex(x, y), source.pixelIndex(x, y));
}

void TestInstall::manPageRenders_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("nameLine");

    QTest::newRow("kestrine.1") << "share/man/man1/kestrine.1" << QByteArray("kestrine - convert an indexed picture");
    QTest::newRow("kestrine-view.1") << "share/man/man1/kestrine-view.1"
                                     << QByteArray("kestrine-view - draw tile data");
}

void TestInstall::manPageRenders()
{
    QFETCH(QString, page);
    QFETCH(QByteArray, nameLine);

    // Without man the test fails rather than skips. The environment fixes an 80-column width,
    // pages through cat and pins the locale.
    const QString man = QStandardPaths::findExecutable("man");
    if (man.isEmpty())
        QFAIL("man is missing; scripts/setup installs man-db");
    // groff's warnings come out on stderr, so a markup slip fails here.
    const Result result = run(man, { "--warnings", "-l", installed(page) }, prefix.path(),
                              { "MANWIDTH=80", "MANPAGER=cat", "PAGER=cat", "LC_ALL=C.UTF-8" });
    // Stderr is compared first, so a warning becomes the failure message.
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.contains(nameLine), result.out);
    // Each heading must stand alone on its own line.
    for (const char *section :
         { "\nNAME\n", "\nSYNOPSIS\n", "\nOPTIONS\n", "\nFORMAT\n", "\nEXIT STATUS\n", "\nEXAMPLE\n" })
        QVERIFY2(result.out.contains(section), section);
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
