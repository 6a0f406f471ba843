#include "guard.h"

#include "console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QtEndian>

#include <cstring>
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
                Console::cantWrite(files[i].label, files[i].word,
                                   "it is the same file as " + Console::fileKind(files[j].output, files[j].label) + " '"
                                           + files[j].word + "'");
                return false;
            }
        }
    }
    return true;
}

namespace {

// Bytes of a file looked at to tell what it holds: enough for the headers of every format named.
constexpr qint64 HeadBytes = 64 * 1024;

bool startsWith(const QByteArray &head, const char *signature, size_t size)
{
    return size_t(head.size()) >= size && std::memcmp(head.constData(), signature, size) == 0;
}

// A JPEG is a start-of-image mark followed by segments, each a marker and a big-endian length;
// three bytes alone would be met by chance in tile data. Walks the segments that head holds.
bool jpegSegments(const QByteArray &head, qint64 fileSize)
{
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
    if (!startsWith(head, "\xFF\xD8\xFF", 3))
        return false;
    qint64 at = 2;
    int segments = 0;
    while (at + 4 <= head.size()) {
        if (bytes[at] != 0xFF)
            return false;
        while (at + 4 <= head.size() && bytes[at + 1] == 0xFF) // fill bytes before a marker
            ++at;
        if (at + 4 > head.size())
            break;
        const uchar marker = bytes[at + 1];
        if (marker == 0x00)
            return false;
        if (marker == 0xDA) // the scan starts: entropy-coded data follows
            return segments > 0;
        const qint64 length = qFromBigEndian<quint16>(bytes + at + 2);
        if (length < 2 || at + 2 + length > fileSize)
            return false;
        at += 2 + length;
        ++segments;
    }
    // Segments that end with the file, before any scan, hold no picture: only a head that stops
    // short of the file may have its scan still to come.
    return segments > 0 && head.size() < fileSize;
}

} // namespace

const char *pictureFormat(const QByteArray &head, qint64 fileSize)
{
    if (startsWith(head, "\x89PNG\r\n\x1A\n", 8))
        return "PNG";
    if (startsWith(head, "GIF87a", 6) || startsWith(head, "GIF89a", 6))
        return "GIF";
    if (jpegSegments(head, fileSize))
        return "JPEG";
    if (startsWith(head, "BM", 2) && head.size() >= 6
        && qFromLittleEndian<quint32>(head.constData() + 2) == quint64(fileSize))
        return "BMP";
    if (startsWith(head, "/* XPM */", 9))
        return "XPM";
    return nullptr;
}

bool drawnByView(const QByteArray &head)
{
    if (!startsWith(head, "\x89PNG\r\n\x1A\n", 8))
        return false;
    const QByteArray text = QByteArray("Software") + '\0' + ViewMark;
    for (qint64 at = 8; at + 8 <= head.size();) {
        const qint64 length = qFromBigEndian<quint32>(head.constData() + at);
        const QByteArray type = head.mid(at + 4, 4);
        if (type == "IDAT" || type == "IEND")
            return false;
        if (type == "tEXt" && head.mid(at + 8, length) == text)
            return true;
        at += 12 + length;
    }
    return false;
}

bool mayOverwrite(const std::vector<RunFile> &files, Overwrite rule)
{
    for (const RunFile &file : files) {
        struct stat status;
        if (!file.output || ::stat(QFile::encodeName(file.name).constData(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        QFile existing(file.name);
        const QByteArray head = existing.open(QIODevice::ReadOnly) ? existing.read(HeadBytes) : QByteArray();
        if (rule == Overwrite::AnythingButPictures) {
            if (const char *format = pictureFormat(head, status.st_size)) {
                Console::cantWrite(file.label, file.word,
                                   "it holds " + Console::withArticle(format)
                                           + " picture: delete it first if it may go, or name another file");
                return false;
            }
        } else if (status.st_size > 0 && !drawnByView(head)) {
            Console::cantWrite(file.label, file.word,
                               std::string("it is not a picture that ") + ViewMark
                                       + " drew: delete it first if it may go, or name another file");
            return false;
        }
    }
    return true;
}
