#include "picture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QtEndian>

#include "console.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// False, with what in *why when the caller asks why.
bool failed(std::string *why, const std::string &what)
{
    if (why)
        *why = what;
    return false;
}

enum BmpCompression { Rgb = 0, Rle8 = 1, Rle4 = 2, BitFields = 3, AlphaBitFields = 6 };

// Walks a run-length stream the way a decoder would fill the picture, bottom row first, and tells
// whether every pixel of every row was written before the stream ended. A run that reaches past
// its row is refused too: Qt does not skip the rest of such a literal run and reads its bytes as
// codes, so where it goes from there is its own.
bool rleCoversAll(QIODevice *device, bool rle4, qint64 width, qint64 height)
{
    qint64 x = 0, y = 0;
    auto next = [device](uchar &byte) { return device->getChar(reinterpret_cast<char *>(&byte)); };
    uchar count, value;
    while (next(count) && next(value)) {
        if (count > 0) {
            x += count;
            if (x > width)
                return false;
            continue;
        }
        switch (value) {
        case 0: // end of line
            if (x != width)
                return false;
            x = 0;
            if (++y == height)
                return true; // the decoder stops here, mark or not
            break;
        case 1: // end of bitmap
            return y == height - 1 && x == width;
        case 2: // a delta skips pixels, leaving them unwritten
            return false;
        default: { // a literal run, padded to an even number of bytes
            const qint64 bytes = rle4 ? (value + 1) / 2 : value;
            if (device->skip(bytes + bytes % 2) != bytes + bytes % 2)
                return false;
            x += value;
            if (x > width)
                return false;
        }
        }
    }
    return false;
}

// Whether an ICO or CUR of icons entries (the first 6 bytes of its header already read) holds all the pixels
// of its first icon, the one the reader decodes: a PNG, which its decoder checks, or a bitmap
// whose info header adds up and whose colour table, pixels and mask lie within its entry and the
// file. Qt decodes a bitmap with a colour count past its depth, or one cut short, and leaves the
// rest of the picture as whatever memory held.
bool iconHoldsAllPixels(QIODevice *device, int icons, std::string *why)
{
    const qint64 fileSize = device->size();
    const QByteArray entry = device->read(16);
    if (entry.size() < 16)
        return failed(why, "is an ICO cut short in its directory");
    const auto *e = reinterpret_cast<const uchar *>(entry.constData());
    const qint64 bytes = qFromLittleEndian<quint32>(e + 8), offset = qFromLittleEndian<quint32>(e + 12);
    if (offset < 6 + 16 * qint64(icons) || offset + bytes > fileSize)
        return failed(why, "is an ICO whose first icon lies outside the file");
    if (!device->seek(offset))
        return failed(why, "is an ICO cut short in its icons");
    const QByteArray info = device->read(40);
    if (info.startsWith("\x89PNG"))
        return true;
    const auto *h = reinterpret_cast<const uchar *>(info.constData());
    if (info.size() < 40 || qFromLittleEndian<quint32>(h) != 40)
        return failed(why, "is an ICO whose first icon is neither a PNG nor a bitmap the tool reads");
    const qint64 width = qFromLittleEndian<qint32>(h + 4), rows = std::llabs(qFromLittleEndian<qint32>(h + 8)) / 2;
    const int bitsPerPixel = qFromLittleEndian<quint16>(h + 14);
    const quint32 compression = qFromLittleEndian<quint32>(h + 16);
    const qint64 colorsUsed = qFromLittleEndian<quint32>(h + 32);
    const bool knownDepth = bitsPerPixel == 1 || bitsPerPixel == 4 || bitsPerPixel == 8 || bitsPerPixel == 16
            || bitsPerPixel == 24 || bitsPerPixel == 32;
    if (width <= 0 || rows <= 0 || !knownDepth || compression != Rgb
        || (bitsPerPixel <= 8 && colorsUsed > (qint64(1) << bitsPerPixel)))
        return failed(why, "is an ICO whose first icon has a bitmap header that does not add up");
    const qint64 colors = bitsPerPixel > 8 ? 0 : colorsUsed ? colorsUsed : qint64(1) << bitsPerPixel;
    const qint64 pixels = (width * bitsPerPixel + 31) / 32 * 4 * rows, mask = (width + 31) / 32 * 4 * rows;
    if (40 + 4 * colors + pixels + mask > std::min(bytes, fileSize - offset))
        return failed(why, "is an ICO cut short in the pixels of its first icon");
    return true;
}

} // namespace

bool holdsAllPixels(QIODevice *device, std::string *why)
{
    // File header (14 bytes), then the info header; an OS/2 core header has 16-bit sides.
    const QByteArray head = device->read(14 + 40);
    const auto *h = reinterpret_cast<const uchar *>(head.constData());
    // An icon directory (reserved 0, type 1 for ICO or 2 for CUR, at least one icon) that the
    // reader takes for one.
    if (head.size() >= 6 && qFromLittleEndian<quint16>(h) == 0 && (h[2] == 1 || h[2] == 2) && h[3] == 0
        && qFromLittleEndian<quint16>(h + 4) > 0 && device->seek(0)) {
        const QByteArray format = QImageReader::imageFormat(device);
        if (format == "ico" || format == "cur")
            return device->seek(6) && iconHoldsAllPixels(device, qFromLittleEndian<quint16>(h + 4), why);
        return true;
    }
    if (!head.startsWith("BM"))
        return true;
    const qint64 fileSize = device->size();
    const qint64 dataOffset = qFromLittleEndian<quint32>(h + 10);
    const qint64 infoSize = qFromLittleEndian<quint32>(h + 14);
    // Qt also decodes some headers of other sizes, reading their fields in ways of its own; what
    // their pixel data should be cannot be told from here, so they are not taken on trust.
    const bool core = infoSize == 12;
    if (!core && infoSize != 40 && infoSize != 64 && infoSize != 108 && infoSize != 124)
        return failed(why, "is a BMP with an info header of a size the tool does not read");
    if (head.size() < 14 + (core ? 12 : 40))
        return failed(why, "is a BMP cut short in its header");
    const qint64 width = core ? qFromLittleEndian<quint16>(h + 18) : qFromLittleEndian<qint32>(h + 18);
    const qint64 height = std::llabs(core ? qFromLittleEndian<qint16>(h + 20) : qFromLittleEndian<qint32>(h + 22));
    const int bitsPerPixel = qFromLittleEndian<quint16>(h + (core ? 24 : 28));
    const quint32 compression = core ? quint32(Rgb) : qFromLittleEndian<quint32>(h + 30);
    qint64 colors = 0;
    if (bitsPerPixel <= 8) {
        colors = core ? 0 : qFromLittleEndian<quint32>(h + 46);
        if (colors == 0)
            colors = qint64(1) << bitsPerPixel;
    }
    qint64 masks = 0;
    if (infoSize == 40 && compression == BitFields)
        masks = 12;
    else if (infoSize == 40 && compression == AlphaBitFields)
        masks = 16;
    // Pixel data starts at the header's offset unless the colour table reaches beyond it.
    const qint64 dataStart = qMax(dataOffset, 14 + infoSize + masks + colors * (core ? 3 : 4));
    if (width <= 0 || height <= 0 || dataStart > fileSize)
        return failed(why, "is a BMP cut short before its pixels, or with a header that does not add up");

    if (compression == Rle8 || compression == Rle4)
        return (device->seek(dataStart) && rleCoversAll(device, compression == Rle4, width, height))
                || failed(why, "is a run-length BMP whose pixel data is cut short or leaves pixels out");

    // Rows are padded to 4 bytes, the last one too: Qt reads whole rows or gives up on the rest.
    const qint64 stride = (width * bitsPerPixel + 31) / 32 * 4;
    return stride == 0 || height <= (fileSize - dataStart) / stride || failed(why, "is a BMP cut short in its pixels");
}

namespace {

// The formats the loader reads, for a line that says a file is none of them: "BMP, GIF, ...".
std::string formatNames()
{
    std::string names;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        names += (names.empty() ? "" : ", ") + format.toUpper().toStdString();
    return names;
}

// The checks every picture passes before Qt decodes it, on a random-access device.
bool admit(QIODevice *device, std::string *why)
{
    static const int defaultLimit = QImageReader::allocationLimit();
    QImageReader reader(device);
    const QSize size = reader.size();
    if (qint64(size.width()) * size.height() > qint64(MaxPictureSide) * MaxPictureSide)
        return failed(why,
                      "claims " + std::to_string(size.width()) + "x" + std::to_string(size.height())
                              + " pixels, more than the tool decodes (" + std::to_string(MaxPictureSide) + "x"
                              + std::to_string(MaxPictureSide) + " in all)");
    // Qt 6.4 budgets 4 bytes a pixel whatever the format, so its default limit of 128 MiB stops
    // indexed pictures at about 5800x5800. Only they get room: 1 byte a pixel is what they cost.
    // The limit is process-wide: set it for every picture, not just raise it once.
    const bool indexed = size.isValid() && reader.imageFormat() == QImage::Format_Indexed8;
    QImageReader::setAllocationLimit(indexed ? 4 * MaxPictureSide / 1024 * MaxPictureSide / 1024 : defaultLimit);
    return device->seek(0) && holdsAllPixels(device, why) && device->seek(0);
}

// Sends what is written to stderr's file descriptor nowhere while it lives. libpng reports a
// broken file there itself, not through Qt: its words would stand before the tool's own lines.
// The descriptor and the reader's allocation limit belong to the whole process, so the muting,
// and the decoding under it, hold Console::stderrMutex(): pictures of lines that run side by side
// are decoded one at a time.
class MutedStderr
{
public:
    MutedStderr()
        : held(Console::stderrMutex()), sink(memfd_create("muted-stderr", 0)),
          saved(sink >= 0 ? dup(STDERR_FILENO) : -1)
    {
        if (saved >= 0) {
            fflush(stderr);
            dup2(sink, STDERR_FILENO);
        }
    }
    ~MutedStderr()
    {
        if (saved >= 0) {
            fflush(stderr);
            dup2(saved, STDERR_FILENO);
            close(saved);
        }
        if (sink >= 0)
            close(sink);
    }
    MutedStderr(const MutedStderr &) = delete;
    MutedStderr &operator=(const MutedStderr &) = delete;

private:
    std::lock_guard<std::mutex> held;
    int sink, saved;
};

// Decodes a picture after the checks of admit(); why takes the reason it could not be, format
// the format its contents announce.
QImage decode(QIODevice *device, std::string *why, std::string *format)
{
    if (format && device->seek(0)) {
        *format = QImageReader::imageFormat(device).toStdString();
        device->seek(0);
    }
    if (device->size() == 0) {
        failed(why, "is empty");
        return QImage();
    }
    QImage image;
    {
        const MutedStderr muted;
        if (!admit(device, why))
            return QImage();
        image = QImageReader(device).read();
    }
    if (image.isNull() && why && device->seek(0)) {
        const QByteArray format = QImageReader::imageFormat(device);
        *why = format.isEmpty() ? "is not a picture in a format the tool reads (" + formatNames() + ")"
                                : "is " + Console::withArticle(format.toUpper().toStdString())
                        + " picture that could not be decoded: cut short or damaged";
    }
    return image;
}

} // namespace

QString pictureFileName(const QString &fileName)
{
    if (QFile::exists(fileName))
        return fileName;
    for (const QByteArray &suffix : QImageReader::supportedImageFormats()) {
        const QString candidate = fileName + u'.' + QString::fromLatin1(suffix);
        if (QFile::exists(candidate))
            return candidate;
    }
    return fileName;
}

QSize pictureSize(const QString &fileName)
{
    if (!QFileInfo(fileName).isFile())
        return {};
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? pictureSize(&file) : QSize();
}

QSize pictureSize(QIODevice *device)
{
    const MutedStderr muted;
    return QImageReader(device).size();
}

const char *const GifWithoutTable = "a GIF, which the loader hands over in true color without its color table";

QImage loadPicture(const QString &fileName, std::string *why, std::string *format)
{
    QFile file(pictureFileName(fileName));
    if (QFileInfo(file.fileName()).isDir() || !file.open(QIODevice::ReadOnly)) {
        failed(why, Console::whyCannotOpen(file.fileName(), false, file.errorString()));
        return QImage();
    }
    // A pipe cannot be read twice: take it in whole and look at it in memory.
    if (file.isSequential())
        return loadPicture(file.readAll(), why, format);
    return decode(&file, why, format);
}

QImage loadPicture(const QByteArray &bytes, std::string *why, std::string *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decode(&buffer, why, format);
}

bool isIndexed(const QImage &image)
{
    return image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
            || image.format() == QImage::Format_MonoLSB;
}

std::string describeColors(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Indexed8:
        return "indexed with " + std::to_string(image.colorCount()) + " colors";
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        return "1-bit with " + std::to_string(image.colorCount()) + " colors";
    case QImage::Format_Grayscale8:
        return "grey, 8 bits a pixel";
    case QImage::Format_Grayscale16:
        return "grey, 16 bits a pixel";
    default:
        return std::string("true color") + (image.hasAlphaChannel() ? " with alpha" : "")
                + (image.depth() == 64 ? ", 16 bits a channel" : "");
    }
}
