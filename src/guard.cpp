#include "guard.h"

#include "console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// What tells two names of one file apart from two files: the inode of an existing file, the
// resolved path of one that is still to be made.
struct Identity
{
    bool exists = false;
    bool regular = false;
    dev_t device = 0;
    ino_t inode = 0;
    QString path;
};

// The absolute path that creating name would create: symbolic links followed, also dangling ones,
// and the folder made canonical where it exists.
QString pathToCreate(const QString &name)
{
    QString path = QFileInfo(name).absoluteFilePath();
    for (int hops = 0; hops < 40; ++hops) {
        const QString target = QFileInfo(path).symLinkTarget(); // absolute, dangling or not
        if (target.isEmpty())
            break;
        path = target;
    }
    const QFileInfo info(path);
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? QDir::cleanPath(path) : folder + u'/' + info.fileName();
}

Identity identify(const QString &name)
{
    Identity identity;
    struct stat status;
    if (::stat(QFile::encodeName(name).constData(), &status) == 0) {
        identity.exists = true;
        identity.regular = S_ISREG(status.st_mode);
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
    } else {
        identity.path = pathToCreate(name);
    }
    return identity;
}

bool sameFile(const Identity &a, const Identity &b)
{
    if (a.exists != b.exists)
        return false;
    if (a.exists)
        return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
    return a.path == b.path;
}

} // namespace

bool distinctFiles(const std::vector<RunFile> &files)
{
    std::vector<Identity> identities;
    for (const RunFile &file : files)
        identities.push_back(identify(file.name));
    // Each output against every file before it, inputs first: the line names what would be lost.
    for (size_t i = 0; i < files.size(); ++i) {
        for (size_t j = 0; files[i].output && j < i; ++j) {
            // A missing input is reported by its reader; only outputs are still to be made.
            if ((identities[j].exists || files[j].output) && sameFile(identities[i], identities[j])) {
                Console::sameFile(Console::fileKind(true, files[i].label), files[i].word,
                                  Console::fileKind(files[j].output, files[j].label), files[j].word);
                return false;
            }
        }
    }
    return true;
}
