#include "guard.h"

#include "console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <sys/stat.h>

namespace {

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

// The guard's rule for two names of one file: the inode of an existing file, the path of one that
// is still to be made.
bool sameFile(const FilePlace &a, const FilePlace &b)
{
    if (a.exists != b.exists)
        return false;
    if (a.exists)
        return a.regular && b.regular && a.device == b.device && a.inode == b.inode;
    return a.path == b.path;
}

} // namespace

FilePlace placeOf(const QString &name)
{
    FilePlace place;
    struct stat status;
    if (::stat(QFile::encodeName(name).constData(), &status) == 0) {
        place.exists = true;
        place.regular = S_ISREG(status.st_mode);
        place.device = status.st_dev;
        place.inode = status.st_ino;
    }
    place.path = pathToCreate(name);
    return place;
}

bool mayBeOneFile(const FilePlace &a, const FilePlace &b)
{
    return a.path == b.path || (a.exists && b.exists && a.device == b.device && a.inode == b.inode);
}

bool distinctFiles(const std::vector<RunFile> &files)
{
    std::vector<FilePlace> places;
    for (const RunFile &file : files)
        places.push_back(placeOf(file.name));
    // Each output against every file before it, inputs first: the line names what would be lost.
    for (size_t i = 0; i < files.size(); ++i) {
        for (size_t j = 0; files[i].output && j < i; ++j) {
            // A missing input is reported by its reader; only outputs are still to be made.
            if ((places[j].exists || files[j].output) && sameFile(places[i], places[j])) {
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

// Numbers read from a file are kept below this, so that the sum of any two is still a qint64; no
// offset or size in a file that exists comes near it.
constexpr qint64 NumberLimit = qint64(1) << 62;

// True when bytes hold text at offset at, all of its size bytes.
bool holds(const QByteArray &bytes, qint64 at, const char *text, qint64 size)
{
    return at >= 0 && at <= bytes.size() - size && std::memcmp(bytes.constData() + at, text, size_t(size)) == 0;
}

// The unsigned number of width bytes at offset at, big-endian when big; -1 when not all of them
// lie within bytes, or the number reaches NumberLimit. The readers below take numbers through here
// and signatures through holds(), so that none reads past the bytes it was given.
qint64 number(const QByteArray &bytes, qint64 at, int width, bool big)
{
    if (at < 0 || at > bytes.size() - width)
        return -1;
    quint64 value = 0;
    for (int i = 0; i < width; ++i) {
        const quint64 byte = uchar(bytes[at + (big ? i : width - 1 - i)]);
        value = value << 8 | byte;
    }
    return value < quint64(NumberLimit) ? qint64(value) : -1;
}

// number() of one byte, and of two or four bytes in either order.
qint64 byteAt(const QByteArray &bytes, qint64 at)
{
    return number(bytes, at, 1, false);
}
qint64 le16(const QByteArray &bytes, qint64 at)
{
    return number(bytes, at, 2, false);
}
qint64 le32(const QByteArray &bytes, qint64 at)
{
    return number(bytes, at, 4, false);
}
qint64 be16(const QByteArray &bytes, qint64 at)
{
    return number(bytes, at, 2, true);
}
qint64 be32(const QByteArray &bytes, qint64 at)
{
    return number(bytes, at, 4, true);
}

// The product of factors, none negative; -1 when one is, or when the product reaches NumberLimit.
qint64 product(std::initializer_list<qint64> factors)
{
    qint64 result = 1;
    for (qint64 factor : factors) {
        if (factor < 0 || (factor > 0 && result >= NumberLimit / factor))
            return -1;
        result *= factor;
    }
    return result;
}

// True when value is one of values.
bool oneOf(qint64 value, std::initializer_list<qint64> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// The file the guard looks into: its size, its first HeadBytes, and any other bytes it asks for.
class Looked
{
public:
    explicit Looked(QIODevice &device) : device(device), size(device.size()), head(read(0, HeadBytes)) { }

    // Up to count bytes from offset at: fewer where the file ends or cannot be read.
    QByteArray read(qint64 at, qint64 count) const
    {
        if (at < 0 || at >= size || count <= 0 || !device.seek(at))
            return {};
        return device.read(std::min(count, size - at));
    }

    QIODevice &device;
    const qint64 size;
    const QByteArray head;
};

// A JPEG is a start-of-image mark followed by segments, each a marker and a big-endian length;
// three bytes alone would be met by chance in tile data. Walks the segments that head holds.
bool jpegSegments(const QByteArray &head, qint64 fileSize)
{
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
    if (!holds(head, 0, "\xFF\xD8\xFF", 3))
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

// True when bytes hold whitespace (as C's isspace() in the C locale) at offset at.
bool isSpace(const QByteArray &bytes, qint64 at)
{
    const qint64 c = byteAt(bytes, at);
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// True when bytes hold a decimal digit at offset at.
bool isDigit(const QByteArray &bytes, qint64 at)
{
    const qint64 c = byteAt(bytes, at);
    return c >= '0' && c <= '9';
}

// The decimal number of 1 to 9 digits at offset at, which moves past it; -1 when there is none,
// or it is longer: no picture in these formats is a billion pixels wide.
qint64 decimal(const QByteArray &bytes, qint64 &at)
{
    qint64 value = 0;
    int digits = 0;
    for (; isDigit(bytes, at); ++at, ++digits)
        if (digits < 9)
            value = value * 10 + (bytes[at] - '0');
    return digits >= 1 && digits <= 9 ? value : -1;
}

// Moves at past whitespace and the comments of a PNM header, from '#' to the end of its line.
void skipPnmSpace(const QByteArray &bytes, qint64 &at)
{
    for (;;) {
        if (isSpace(bytes, at)) {
            ++at;
        } else if (byteAt(bytes, at) == '#') {
            while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r')
                ++at;
        } else {
            return;
        }
    }
}

// The samples of a plain PBM, PGM or PPM from at: digits and whitespace alone, none above maxval
// (every digit a pixel of its own in a PBM, which may run them together). When head is the whole
// file it must hold all of them; a longer file is taken on the part that head shows.
bool plainSamples(const Looked &file, qint64 at, qint64 samples, bool bits, qint64 maxval)
{
    const QByteArray &head = file.head;
    qint64 found = 0;
    while (at < head.size()) {
        if (isSpace(head, at)) {
            ++at;
            continue;
        }
        if (!isDigit(head, at))
            return false;
        qint64 value = 0;
        if (bits) {
            value = head[at++] - '0';
        } else {
            for (int digits = 0; isDigit(head, at); ++at)
                if (++digits <= 5)
                    value = value * 10 + (head[at] - '0');
                else
                    value = NumberLimit;
        }
        if (value > maxval)
            return false;
        ++found;
    }
    return head.size() < file.size || found >= samples;
}

// PAM (P7): lines of WIDTH, HEIGHT, DEPTH and MAXVAL (TUPLTYPE and comments too) up to ENDHDR,
// then width * height * depth samples of one or two bytes, all within the file.
bool pam(const Looked &file)
{
    const QByteArray &head = file.head;
    if (!holds(head, 0, "P7\n", 3))
        return false;
    qint64 width = -1, height = -1, depth = -1, maxval = -1;
    for (qint64 at = 3; at < head.size();) {
        while (isSpace(head, at))
            ++at;
        const qint64 lineEnd = head.indexOf('\n', at);
        if (lineEnd < 0)
            return false;
        const auto keyword = [&](const char *word, qint64 &value) {
            const qint64 size = qint64(std::strlen(word));
            if (!holds(head, at, word, size) || !isSpace(head, at + size))
                return false;
            at += size;
            while (byteAt(head, at) == ' ' || byteAt(head, at) == '\t')
                ++at;
            value = decimal(head, at);
            while (at < lineEnd && isSpace(head, at))
                ++at;
            return at == lineEnd;
        };
        if (holds(head, at, "ENDHDR", 6)) {
            const qint64 raster = product({ width, height, depth, maxval < 256 ? 1 : 2 });
            return width > 0 && height > 0 && depth > 0 && maxval > 0 && maxval <= 65535 && lineEnd == at + 6
                    && raster >= 0 && raster <= file.size - (lineEnd + 1);
        }
        if (byteAt(head, at) != '#' && !holds(head, at, "TUPLTYPE", 8) && !keyword("WIDTH", width)
            && !keyword("HEIGHT", height) && !keyword("DEPTH", depth) && !keyword("MAXVAL", maxval))
            return false;
        at = lineEnd + 1;
    }
    return false;
}

// PBM, PGM and PPM (P1 to P6): the magic, whitespace, then width, height and (but for PBM) maxval
// as decimals with comments between them, and one whitespace byte before the raster. A binary
// raster must fit in the file; a plain one is digits and whitespace, as plainSamples() says.
const char *pnm(const Looked &file)
{
    const QByteArray &head = file.head;
    if (pam(file))
        return "PAM";
    if (byteAt(head, 0) != 'P' || !isDigit(head, 1) || head[1] < '1' || head[1] > '6' || !isSpace(head, 2))
        return nullptr;
    const int kind = head[1] - '0';
    const bool bits = kind == 1 || kind == 4, binary = kind >= 4;
    qint64 values[3] = { 0, 0, 1 };
    qint64 at = 2;
    for (int i = 0; i < (bits ? 2 : 3); ++i) {
        skipPnmSpace(head, at);
        values[i] = decimal(head, at);
        if (values[i] < 1 || (!isSpace(head, at) && byteAt(head, at) != '#'))
            return nullptr;
    }
    const qint64 width = values[0], height = values[1], maxval = values[2];
    if (maxval > 65535 || !isSpace(head, at))
        return nullptr;
    ++at;
    const int channels = kind % 3 == 0 ? 3 : 1;
    if (binary) {
        const qint64 raster = bits ? product({ (width + 7) / 8, height })
                                   : product({ width, height, channels, maxval < 256 ? 1 : 2 });
        if (raster < 0 || raster > file.size - at)
            return nullptr;
    } else if (!plainSamples(file, at, product({ width, height, channels }), bits, maxval)) {
        return nullptr;
    }
    return bits ? "PBM" : channels == 1 ? "PGM" : "PPM";
}

// XBM: after blank lines and C comments, "#define NAME_width W" and "#define NAME_height H" on the
// next line, W and H at least 1: C source that no tile data starts as.
bool xbm(const QByteArray &head)
{
    qint64 at = 0;
    for (;;) {
        if (isSpace(head, at)) {
            ++at;
        } else if (holds(head, at, "/*", 2)) {
            const qint64 end = head.indexOf("*/", at + 2);
            if (end < 0)
                return false;
            at = end + 2;
        } else {
            break;
        }
    }
    // One "#define NAME VALUE" line; name is the name, blanks around it.
    const auto define = [&](QByteArray &name, qint64 &value) {
        if (!holds(head, at, "#define", 7))
            return false;
        at += 7;
        const auto blanks = [&] {
            const qint64 from = at;
            while (byteAt(head, at) == ' ' || byteAt(head, at) == '\t')
                ++at;
            return at > from;
        };
        if (!blanks())
            return false;
        const qint64 from = at;
        while (byteAt(head, at) > ' ' && byteAt(head, at) < 0x7F)
            ++at;
        name = head.mid(from, at - from);
        if (!blanks())
            return false;
        value = decimal(head, at);
        blanks();
        if (byteAt(head, at) == '\r')
            ++at;
        if (value < 1 || byteAt(head, at) != '\n')
            return false;
        ++at;
        return true;
    };
    QByteArray width, height;
    qint64 w = 0, h = 0;
    return define(width, w) && width.endsWith("_width") && define(height, h) && height == width.chopped(6) + "_height";
}

// ICO and CUR: reserved 0, type 1 or 2, at least one image, every directory entry's image within
// the file after the directory (and for an ICO, planes and bits a pixel as icons have them), and
// the first image a PNG or a bitmap with an info header of its own.
const char *icon(const Looked &file)
{
    const QByteArray &head = file.head;
    const qint64 type = le16(head, 2), count = le16(head, 4);
    if (le16(head, 0) != 0 || (type != 1 && type != 2) || count < 1)
        return nullptr;
    const qint64 directoryEnd = 6 + 16 * count;
    const QByteArray directory = file.read(6, 16 * count);
    if (directory.size() != 16 * count)
        return nullptr;
    for (qint64 entry = 0; entry < directory.size(); entry += 16) {
        const qint64 planes = le16(directory, entry + 4), bits = le16(directory, entry + 6);
        const qint64 size = le32(directory, entry + 8), offset = le32(directory, entry + 12);
        if (type == 1 && (planes > 1 || !oneOf(bits, { 0, 1, 4, 8, 16, 24, 32 })))
            return nullptr;
        if (size < 1 || offset < directoryEnd || offset + size > file.size)
            return nullptr;
    }
    const QByteArray image = file.read(le32(directory, 12), 16);
    const qint64 infoSize = le32(image, 0), bits = le16(image, 14);
    const bool png = holds(image, 0, "\x89PNG\r\n\x1A\n", 8);
    const bool bitmap = oneOf(infoSize, { 40, 52, 56, 108, 124 }) && le16(image, 12) == 1
            && oneOf(bits, { 1, 4, 8, 16, 24, 32 });
    if (!png && !bitmap)
        return nullptr;
    return type == 1 ? "ICO" : "CUR";
}

// TIFF: "II*\0" or "MM\0*" (BigTIFF: "II+\0" or "MM\0+" with offsets of 8 bytes), the first
// directory within the file with 1 to 4096 entries, each of a known type with its values within
// the file, among them a width and a height of at least 1.
bool tiff(const Looked &file)
{
    const QByteArray &head = file.head;
    const bool big = holds(head, 0, "MM", 2);
    if (!holds(head, 0, big ? "MM" : "II", 2))
        return false;
    const qint64 version = number(head, 2, 2, big);
    const bool wide = version == 43;
    if (version != 42 && !(wide && number(head, 4, 2, big) == 8 && number(head, 6, 2, big) == 0))
        return false;
    // Classic and BigTIFF differ in the width of counts and offsets, and so of every entry.
    const int offsetBytes = wide ? 8 : 4, countBytes = wide ? 8 : 2, entryBytes = wide ? 20 : 12;
    const qint64 directory = number(head, wide ? 8 : 4, offsetBytes, big);
    if (directory < (wide ? 16 : 8))
        return false;
    const QByteArray countField = file.read(directory, countBytes);
    const qint64 entries = number(countField, 0, countBytes, big);
    if (entries < 1 || entries > 4096 || directory + countBytes + entries * entryBytes + offsetBytes > file.size)
        return false;
    const QByteArray table = file.read(directory + countBytes, entries * entryBytes);
    bool width = false, height = false;
    for (qint64 entry = 0; entry < entries; ++entry) {
        const qint64 at = entry * entryBytes;
        const qint64 tag = number(table, at, 2, big), type = number(table, at + 2, 2, big);
        // An entry's count and its value (or the offset of its values) are as wide as an offset.
        const qint64 count = number(table, at + 4, offsetBytes, big);
        static const int typeBytes[] = { 0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8 };
        if (type < 1 || type > 18 || typeBytes[type] == 0 || (type >= 16 && !wide))
            return false;
        const qint64 size = product({ count, typeBytes[type] });
        const qint64 valueAt = at + 4 + offsetBytes;
        if (size < 0)
            return false;
        if (size > offsetBytes) {
            const qint64 offset = number(table, valueAt, offsetBytes, big);
            if (offset < 0 || offset + size > file.size)
                return false;
        }
        if ((tag == 256 || tag == 257) && count == 1 && (type == 3 || type == 4 || type == 16)) {
            const qint64 value = number(table, valueAt, typeBytes[type], big);
            (tag == 256 ? width : height) = value >= 1;
        }
    }
    return width && height;
}

// WebP: a RIFF whose size is the file's, of the form WEBP, whose first chunk is VP8 (a key frame's
// start code), VP8L (its signature byte) or VP8X (its size of 10) and fits in the file.
bool webp(const Looked &file)
{
    const QByteArray &head = file.head;
    if (!holds(head, 0, "RIFF", 4) || !holds(head, 8, "WEBP", 4) || le32(head, 4) + 8 != file.size)
        return false;
    const qint64 chunk = le32(head, 16);
    if (chunk < 0 || 20 + chunk > file.size)
        return false;
    if (holds(head, 12, "VP8 ", 4))
        return (byteAt(head, 20) & 1) == 0 && holds(head, 23, "\x9D\x01\x2A", 3);
    if (holds(head, 12, "VP8L", 4))
        return byteAt(head, 20) == 0x2F;
    return holds(head, 12, "VP8X", 4) && chunk == 10;
}

// PSD and PSB (version 2): "8BPS", six zero bytes, 1 to 56 channels, a size, depth and colour mode
// that Photoshop has, then the sections of colour data (768 bytes for an indexed picture), image
// resources and layers, each within the file, and the pixel data's compression of 0 to 3.
const char *psd(const Looked &file)
{
    const QByteArray &head = file.head;
    const qint64 version = be16(head, 4);
    if (!holds(head, 0, "8BPS", 4) || (version != 1 && version != 2) || !holds(head, 6, "\0\0\0\0\0\0", 6))
        return nullptr;
    const qint64 channels = be16(head, 12), height = be32(head, 14), width = be32(head, 18);
    const qint64 depth = be16(head, 22), mode = be16(head, 24);
    const qint64 largest = version == 1 ? 30000 : 300000;
    if (channels < 1 || channels > 56 || height < 1 || height > largest || width < 1 || width > largest
        || !oneOf(depth, { 1, 8, 16, 32 }) || !oneOf(mode, { 0, 1, 2, 3, 4, 7, 8, 9 }))
        return nullptr;
    qint64 at = 26;
    for (int section = 0; section < 3; ++section) {
        // The layer section of a PSB has a length of 8 bytes.
        const int lengthBytes = section == 2 && version == 2 ? 8 : 4;
        const qint64 length = number(file.read(at, lengthBytes), 0, lengthBytes, true);
        if (length < 0 || (section == 0 && mode == 2 && length != 768))
            return nullptr;
        at += lengthBytes + length;
        if (at > file.size)
            return nullptr;
    }
    const qint64 compression = be16(file.read(at, 2), 0);
    if (compression < 0 || compression > 3)
        return nullptr;
    return version == 1 ? "PSD" : "PSB";
}

// XCF: "gimp xcf ", "file" or a version "v" and three digits, a zero byte, then a width and height
// of 1 to 524288 (GIMP's largest) and a base type of RGB, grey or indexed.
bool xcf(const QByteArray &head)
{
    if (!holds(head, 0, "gimp xcf ", 9) || byteAt(head, 13) != 0)
        return false;
    if (!holds(head, 9, "file", 4)
        && !(byteAt(head, 9) == 'v' && isDigit(head, 10) && isDigit(head, 11) && isDigit(head, 12)))
        return false;
    const qint64 width = be32(head, 14), height = be32(head, 18), base = be32(head, 22);
    return width >= 1 && width <= 524288 && height >= 1 && height <= 524288 && base >= 0 && base <= 2;
}

// Aseprite: the file's size, the magic 0xA5E0, at least one frame, a width and height of at least
// 1, 8, 16 or 32 bits a pixel, and after the 128-byte header a first frame within the file with
// the frame magic 0xF1FA.
bool aseprite(const Looked &file)
{
    const QByteArray &head = file.head;
    const qint64 depth = le16(head, 12), frame = le32(head, 128);
    return le32(head, 0) == file.size && le16(head, 4) == 0xA5E0 && le16(head, 6) >= 1 && le16(head, 8) >= 1
            && le16(head, 10) >= 1 && oneOf(depth, { 8, 16, 32 }) && frame >= 16 && 128 + frame <= file.size
            && le16(head, 132) == 0xF1FA;
}

// Krita and OpenRaster: a zip whose first entry is "mimetype", stored as it is, holding the
// format's media type (with its size in the local header unless a data descriptor follows).
const char *zipPicture(const Looked &file)
{
    const QByteArray &head = file.head;
    if (!holds(head, 0, "PK\3\4", 4) || le16(head, 8) != 0 || le16(head, 26) != 8 || !holds(head, 30, "mimetype", 8))
        return nullptr;
    const qint64 flags = le16(head, 6), extra = le16(head, 28);
    static const struct
    {
        const char *type;
        const char *format;
    } types[] = { { "application/x-krita", "Krita" }, { "image/openraster", "OpenRaster" } };
    for (const auto &[type, format] : types) {
        const qint64 size = qint64(std::strlen(type));
        const bool sized = le32(head, 18) == size && le32(head, 22) == size;
        if ((sized || (flags & 8)) && holds(file.read(38 + extra, size), 0, type, size))
            return format;
    }
    return nullptr;
}

// QOI: "qoif", a width and height of at least 1, 3 or 4 channels, colour space 0 or 1, and the
// end marker of seven zero bytes and a 1 as the file's last bytes.
bool qoi(const Looked &file)
{
    const QByteArray &head = file.head;
    const qint64 channels = byteAt(head, 12), space = byteAt(head, 13);
    return holds(head, 0, "qoif", 4) && be32(head, 4) >= 1 && be32(head, 8) >= 1 && (channels == 3 || channels == 4)
            && (space == 0 || space == 1) && file.size >= 14 + 8
            && file.read(file.size - 8, 8) == QByteArray("\0\0\0\0\0\0\0\1", 8);
}

// A file read byte after byte from an offset, a chunk at a time: the walk of a run-length stream.
class Walk
{
public:
    Walk(const Looked &file, qint64 at) : at(at), file(file) { }

    // The next byte, or -1 past the end of the file.
    qint64 next()
    {
        if (at < chunkAt || at >= chunkAt + chunk.size()) {
            chunkAt = at;
            chunk = file.read(at, HeadBytes);
        }
        const qint64 byte = byteAt(chunk, at - chunkAt);
        if (byte >= 0)
            ++at;
        return byte;
    }

    qint64 at; // the offset of the next byte

private:
    const Looked &file;
    QByteArray chunk;
    qint64 chunkAt = 0;
};

// What a TGA header says of the pixel data that follows it.
struct TgaPixels
{
    qint64 start; // where it starts: after the header, the ID and the colour map
    qint64 count; // pixels
    int bytes;    // bytes a pixel in a run-length packet
    qint64 raw;   // bytes of the pixels as they are: rows of 1 bit a pixel start on a byte
    bool runs;    // run-length packets, rather than the raw pixels
};

// The pixel data of a TGA header whose fields hold together: a colour map exactly when the type
// is colour-mapped (1 or 9; 2 and 10 true colour, 3 and 11 grey) with entries of 15 to 32 bits,
// bits a pixel that the type has (1 for grey too, as Pillow writes black and white), a width and
// height of at least 1, no interleaving. Nothing for any other header.
std::optional<TgaPixels> tgaHeader(const QByteArray &head)
{
    const qint64 mapType = byteAt(head, 1), type = byteAt(head, 2), mapLength = le16(head, 5);
    const qint64 entryBits = byteAt(head, 7), depth = byteAt(head, 16), descriptor = byteAt(head, 17);
    const qint64 width = le16(head, 12), height = le16(head, 14);
    const bool mapped = type == 1 || type == 9, grey = type == 3 || type == 11;
    if (!oneOf(type, { 1, 2, 3, 9, 10, 11 }) || descriptor < 0 || (descriptor & 0xC0) != 0 || (descriptor & 0x0F) > 8
        || width < 1 || height < 1)
        return std::nullopt;
    const bool map = mapped ? mapType == 1 && mapLength >= 1 && oneOf(entryBits, { 15, 16, 24, 32 })
                            : mapType == 0 && holds(head, 3, "\0\0\0\0\0", 5);
    const bool bits = (mapped && oneOf(depth, { 8, 16 })) || (grey && oneOf(depth, { 1, 8, 16 }))
            || (!mapped && !grey && oneOf(depth, { 15, 16, 24, 32 }));
    if (!map || !bits)
        return std::nullopt;
    const int bytes = int(depth + 7) / 8;
    return TgaPixels{ 18 + byteAt(head, 0) + mapLength * ((entryBits + 7) / 8), width * height, bytes,
                      depth == 1 ? (width + 7) / 8 * height : width * height * bytes, type >= 9 };
}

// True when the run-length packets from at describe exactly pixels pixels of pixelBytes bytes and
// end where the file ends.
bool tgaPacketsFillFile(const Looked &file, qint64 at, qint64 pixels, int pixelBytes)
{
    Walk walk(file, at);
    while (pixels > 0) {
        const qint64 packet = walk.next();
        const qint64 count = (packet & 0x7F) + 1;
        if (packet < 0 || count > pixels)
            return false;
        pixels -= count;
        walk.at += (packet & 0x80 ? 1 : count) * pixelBytes;
    }
    return walk.at == file.size;
}

// TGA: its footer ("TRUEVISION-XFILE.\0" after the offsets of the extension and developer areas,
// each 0 or within the file) and a header that holds, its pixel data before those areas. A TGA
// without a footer has no signature at all: its header alone, a few bytes of small numbers, could
// be met at the start of tile data. It is taken only when its pixel data ends exactly where the
// file ends, as the raw pixels or the run-length packets that its header calls for.
bool tga(const Looked &file)
{
    const std::optional<TgaPixels> pixels = tgaHeader(file.head);
    if (!pixels)
        return false;
    const QByteArray footer = file.read(file.size - 26, 26);
    if (holds(footer, 8, "TRUEVISION-XFILE.\0", 18)) {
        const qint64 extension = le32(footer, 0), developer = le32(footer, 4);
        qint64 end = file.size - 26;
        if (extension != 0 && (extension < pixels->start || extension + 495 > end))
            return false;
        if (developer != 0 && (developer < pixels->start || developer > end))
            return false;
        for (qint64 area : { extension, developer })
            if (area != 0)
                end = std::min(end, area);
        return pixels->start + (pixels->runs ? 0 : pixels->raw) <= end;
    }
    if (pixels->runs)
        return tgaPacketsFillFile(file, pixels->start, pixels->count, pixels->bytes);
    return pixels->start + pixels->raw == file.size;
}

// PCX: the mark 0x0A, a version of 0 to 5, run-length encoding, 1 to 8 bits a pixel in 1 to 4
// planes, a window whose far corner is not before its near one, a zero reserved byte, lines of
// enough bytes, and a run-length stream that gives every line before the file ends.
bool pcx(const Looked &file)
{
    const QByteArray &head = file.head;
    const qint64 version = byteAt(head, 1), bits = byteAt(head, 3), planes = byteAt(head, 65);
    const qint64 width = le16(head, 8) - le16(head, 4) + 1, height = le16(head, 10) - le16(head, 6) + 1;
    const qint64 lineBytes = le16(head, 66);
    if (byteAt(head, 0) != 0x0A || version < 0 || version > 5 || version == 1 || byteAt(head, 2) != 1
        || !oneOf(bits, { 1, 2, 4, 8 }) || planes < 1 || planes > 4 || byteAt(head, 64) != 0 || width < 1 || height < 1
        || lineBytes < (width * bits + 7) / 8)
        return false;
    Walk walk(file, 128);
    for (qint64 left = planes * lineBytes * height; left > 0;) {
        const qint64 byte = walk.next();
        if (byte < 0)
            return false;
        if ((byte & 0xC0) == 0xC0) {
            if (walk.next() < 0)
                return false;
            left -= byte & 0x3F;
        } else {
            --left;
        }
    }
    return true;
}

} // namespace

const char *pictureFormat(QIODevice &file)
{
    const Looked looked(file);
    const QByteArray &head = looked.head;
    // The readers take a head shorter than HeadBytes for the whole file: one that could not be
    // read so far is not looked into.
    if (head.size() < qMin<qint64>(looked.size, HeadBytes))
        return nullptr;
    if (holds(head, 0, "\x89PNG\r\n\x1A\n", 8))
        return "PNG";
    if (holds(head, 0, "GIF87a", 6) || holds(head, 0, "GIF89a", 6))
        return "GIF";
    if (jpegSegments(head, looked.size))
        return "JPEG";
    if (holds(head, 0, "BM", 2) && le32(head, 2) == looked.size)
        return "BMP";
    if (holds(head, 0, "/* XPM */", 9))
        return "XPM";
    if (const char *format = pnm(looked))
        return format;
    if (xbm(head))
        return "XBM";
    if (const char *format = icon(looked))
        return format;
    if (tiff(looked))
        return "TIFF";
    if (webp(looked))
        return "WebP";
    if (const char *format = psd(looked))
        return format;
    if (xcf(head))
        return "XCF";
    if (aseprite(looked))
        return "Aseprite";
    if (const char *format = zipPicture(looked))
        return format;
    if (qoi(looked))
        return "QOI";
    if (pcx(looked))
        return "PCX";
    if (tga(looked))
        return "TGA";
    return nullptr;
}

bool drawnByView(const QByteArray &head)
{
    if (!holds(head, 0, "\x89PNG\r\n\x1A\n", 8))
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
        const bool opened = existing.open(QIODevice::ReadOnly);
        if (rule == Overwrite::AnythingButPictures) {
            if (const char *format = opened ? pictureFormat(existing) : nullptr) {
                Console::cantWrite(file.label, file.word,
                                   "it holds " + Console::withArticle(format)
                                           + " picture: delete it first if it may go, or name another file");
                return false;
            }
        } else if (status.st_size > 0 && !drawnByView(opened ? existing.read(HeadBytes) : QByteArray())) {
            Console::cantWrite(file.label, file.word,
                               std::string("it is not a picture that ") + ViewMark
                                       + " drew: delete it first if it may go, or name another file");
            return false;
        }
    }
    return true;
}
