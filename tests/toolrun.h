#ifndef TOOLRUN_H
#define TOOLRUN_H

// Runs the built tools as a script would, and looks at the files they leave behind.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <grp.h>
#include <memory>
#include <optional>
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

// The built converter and view, as the build hands them to the test.
static const QString tool = QStringLiteral(KESTRINE_TOOL);
static const QString viewer = QStringLiteral(KESTRINE_VIEW_TOOL);

// What a run of a program gave back.
struct Result
{
    int status = -1; // -1 also when the tool did not end by itself: killed, hung or not started
    QByteArray out, err;
};

// How runProgram runs a program: a test sets only what it needs, as in
// RunOptions().limitFileSize(1000).
struct RunOptions
{
    qint64 fileSizeLimit = 0;                    // > 0: writes past that many bytes fail with EFBIG
    QStringList env;                             // added to the test's own environment
    std::function<void()> whileRunning;          // called once the program has started, before waiting for its end
    QByteArray input;                            // the program's standard input, unless null
    std::optional<std::pair<uid_t, gid_t>> user; // the user and group the program runs as, when set

    // Each sets or extends one field and returns these options, so that calls chain.
    RunOptions &limitFileSize(qint64 bytes)
    {
        fileSizeLimit = bytes;
        return *this;
    }
    RunOptions &addEnv(const QStringList &variables)
    {
        env += variables;
        return *this;
    }
    RunOptions &during(std::function<void()> action)
    {
        whileRunning = std::move(action);
        return *this;
    }
    RunOptions &feed(const QByteArray &bytes)
    {
        input = bytes;
        return *this;
    }
    RunOptions &runAs(uid_t uid, gid_t gid)
    {
        user = std::make_pair(uid, gid);
        return *this;
    }
};

// Options under which file permissions hold for the program: root passes them all, so a test run
// as root runs the program as the user "nobody"; any other user is held to them already. Null
// when neither can be had.
inline std::optional<RunOptions> permissionsHold()
{
    if (geteuid() != 0)
        return RunOptions();
    const passwd *nobody = getpwnam("nobody");
    if (!nobody)
        return std::nullopt;
    return RunOptions().runAs(nobody->pw_uid, nobody->pw_gid);
}

// Runs a built program in dir as a shell would, without POSIXLY_CORRECT unless options add it;
// a status of -1 when it did not end by itself within a minute.
inline Result runProgram(const QString &program, const QString &dir, const QStringList &args,
                         const RunOptions &options = {})
{
    QProcess process;
    process.setWorkingDirectory(dir);
    QStringList env = QProcess::systemEnvironment();
    env.removeIf([](const QString &v) { return v.startsWith("POSIXLY_CORRECT="); });
    process.setEnvironment(env + options.env);
    process.setChildProcessModifier([fileSizeLimit = options.fileSizeLimit, user = options.user] {
        // As a shell leaves it: a vanished reader kills a writer that does not take care.
        signal(SIGPIPE, SIG_DFL);
        if (fileSizeLimit > 0) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{ rlim_t(fileSizeLimit), rlim_t(fileSizeLimit) };
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Groups first: once the user is dropped they can no longer be changed. A program that
        // kept root's rights would pass the checks it is meant to meet, so it does not start.
        if (user && (setgroups(0, nullptr) != 0 || setgid(user->second) != 0 || setuid(user->first) != 0))
            _exit(127);
    });
    process.start(program, args);
    if (!options.input.isNull() && process.waitForStarted()) {
        process.write(options.input);
        process.closeWriteChannel();
    }
    if (options.whileRunning && process.waitForStarted())
        options.whileRunning();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return { process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError() };
}

// The converter, as runProgram runs it.
inline Result runTool(const QString &dir, const QStringList &args, const RunOptions &options = {})
{
    return runProgram(tool, dir, args, options);
}

// A file's bytes, or "<missing>" when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Makes path hold exactly bytes; a failure fails the test.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Every entry in a folder with a hash of its contents, to show that a run left nothing behind.
inline QStringList snapshot(const QString &dir)
{
    QStringList entries;
    for (const QFileInfo &info :
         QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        QByteArray hash = info.isFile()
                ? QCryptographicHash::hash(readFile(info.filePath()), QCryptographicHash::Sha256).toHex()
                : QByteArray("not a file");
        entries << info.fileName() + ' ' + hash;
    }
    return entries;
}

// The base of a test class that runs the tools: each test function gets a folder of its own, new
// and empty, so that no test sees another's files. QtTest calls init() before every test function
// and runs none of this class's slots as a test (init is the only one, and is not private). A
// class that prepares more before each test declares an init() slot of its own, which QtTest
// calls instead, and calls this one first.
class ToolTest : public QObject
{
    Q_OBJECT

protected:
    // The running test's folder, where the tools run.
    QString dir() const { return folder->path(); }

    // A file of that folder: what the tools see as name.
    QString path(const QString &name) const { return folder->filePath(name); }

protected slots:
    // Gives the next test function a new folder; the last one goes with its files.
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
    }

private:
    std::unique_ptr<QTemporaryDir> folder;
};

#endif
