#ifndef FORMATS_H
#define FORMATS_H

// Pictures of the formats that the guard tells and Qt does not write (or not in every kind: plain
// PNM, 16-bit samples, cursors), built byte by byte as their writers lay them out: a small header,
// pixels from an index function, and the sizes that hold the two together. Each builder lays
// out one common shape of its format; a test that needs a broken one changes the bytes it gets.

#include "pictures.h"

#include <QByteArray>
#include <QtEndian>

#include <utility>

// Appends value as bytes bytes, big-endian when big.
inline void put(QByteArray &file, quint64 value, int bytes, bool big = false)
{
    for (int i = 0; i < bytes; ++i)
        file += char(value >> 8 * (big ? bytes - 1 - i : i));
}

// PBM, PGM or PPM of kind '1' to '6' (plain 1 to 3, binary 4 to 6) with a comment in its header;
// samples are index(x, y) up to maxval (1 for a PBM), two bytes each in a binary file past 255.
inline QByteArray pnm(char kind, int width, int height, int maxval, const IndexAt &index)
{
    const bool bits = kind == '1' || kind == '4', plain = kind <= '3';
    const int channels = kind == '3' || kind == '6' ? 3 : 1;
    QByteArray file = QByteArray("P") + kind + "\n# made in code\n" + QByteArray::number(width) + ' '
            + QByteArray::number(height) + '\n';
    if (!bits)
        file += QByteArray::number(maxval) + '\n';
    for (int y = 0; y < height; ++y) {
        QByteArray packed((width + 7) / 8, 0);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int sample = (index(x, y) + c) % ((bits ? 1 : maxval) + 1);
                if (plain)
                    file += QByteArray::number(sample) + ' ';
                else if (bits)
                    packed[x / 8] = char(packed[x / 8] | sample << (7 - x % 8));
                else
                    put(file, quint64(sample), maxval > 255 ? 2 : 1, true);
            }
        }
        file += plain ? QByteArray("\n") : bits ? packed : QByteArray();
    }
    return file;
}

// A PAM of depth samples a pixel up to maxval, its header as Netpbm writes it.
inline QByteArray pam(int width, int height, int depth, int maxval, const IndexAt &index)
{
    QByteArray file = "P7\nWIDTH " + QByteArray::number(width) + "\nHEIGHT " + QByteArray::number(height) + "\nDEPTH "
            + QByteArray::number(depth) + "\nMAXVAL " + QByteArray::number(maxval)
            + (depth == 4 ? "\nTUPLTYPE RGB_ALPHA" : "\nTUPLTYPE GRAYSCALE") + "\nENDHDR\n";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < depth; ++c)
                put(file, quint64((index(x, y) + c) % (maxval + 1)), maxval > 255 ? 2 : 1, true);
    return file;
}

// An X11 bitmap of the bits of index(x, y), its names after name, after the text before.
inline QByteArray xbm(int width, int height, const QByteArray &name, const IndexAt &index,
                      const QByteArray &before = {})
{
    QByteArray file = before + "#define " + name + "_width " + QByteArray::number(width) + "\n#define " + name
            + "_height " + QByteArray::number(height) + "\nstatic unsigned char " + name + "_bits[] = {\n";
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; x += 8) {
            int byte = 0;
            for (int bit = 0; bit < 8 && x + bit < width; ++bit)
                byte |= (index(x + bit, y) & 1) << bit;
            file += "0x" + QByteArray::number(byte, 16).rightJustified(2, '0') + ", ";
        }
    }
    return file + "};\n";
}

// The bitmap an icon holds: an info header of twice the height, 16 colours, the pixels at 4 bits
// bottom row first, then the mask of 1 bit a pixel.
inline QByteArray iconBitmap(int width, int height, const IndexAt &index)
{
    QByteArray image;
    put(image, 40, 4);
    put(image, quint32(width), 4);
    put(image, quint32(2 * height), 4);
    put(image, 1, 2);
    put(image, 4, 2);
    image += QByteArray(24, 0);
    for (QRgb c : colorTable(16))
        put(image, c & 0xFFFFFF, 4);
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row((width * 4 + 31) / 32 * 4, 0);
        for (int x = 0; x < width; ++x)
            row[x / 2] = char(row[x / 2] | (index(x, y) & 15) << (x % 2 ? 0 : 4));
        image += row;
    }
    return image + QByteArray((width + 31) / 32 * 4 * height, 0);
}

// An ICO (type 1) or CUR (type 2) of one image, a bitmap as iconBitmap() makes or a PNG.
inline QByteArray icon(int type, int width, int height, const QByteArray &image)
{
    QByteArray file;
    put(file, 0, 2);
    put(file, quint16(type), 2);
    put(file, 1, 2);
    file += char(width % 256), file += char(height % 256), file += char(16), file += char(0);
    put(file, type == 1 ? 1 : quint16(width / 2), 2); // planes, or the hot spot of a cursor
    put(file, type == 1 ? 4 : quint16(height / 2), 2);
    put(file, quint32(image.size()), 4);
    put(file, 22, 4);
    return file + image;
}

// A grey TIFF of 8 bits a pixel in one strip, little-endian ("II") or big-endian ("MM"), classic
// or BigTIFF; the directory after the pixels as libtiff writes it, with its resolution a value
// out of line in a classic file.
inline QByteArray tiff(bool bigEndian, bool bigTiff, int width, int height, const IndexAt &index)
{
    const int offsetBytes = bigTiff ? 8 : 4;
    QByteArray file = bigEndian ? "MM" : "II";
    put(file, bigTiff ? 43 : 42, 2, bigEndian);
    if (bigTiff)
        put(file, 8, 2, bigEndian), put(file, 0, 2, bigEndian);
    const int pixels = file.size() + offsetBytes;
    const int resolution = pixels + (width * height + 1) / 2 * 2;
    const int directory = resolution + 8;
    put(file, quint64(directory), offsetBytes, bigEndian);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            file += char(index(x, y) * 16);
    if (file.size() % 2)
        file += char(0);
    put(file, 72, 4, bigEndian), put(file, 1, 4, bigEndian);
    const struct
    {
        quint16 tag, type;
        quint64 value;
    } entries[] = { { 256, 3, quint64(width) },
                    { 257, 3, quint64(height) },
                    { 258, 3, 8 },
                    { 259, 3, 1 },
                    { 262, 3, 1 },
                    { 273, 4, quint64(pixels) },
                    { 278, 3, quint64(height) },
                    { 279, 4, quint64(width * height) },
                    { 282, 5, quint64(resolution) } };
    Q_ASSERT(file.size() == directory);
    put(file, std::size(entries), bigTiff ? 8 : 2, bigEndian);
    for (const auto &entry : entries) {
        put(file, entry.tag, 2, bigEndian);
        put(file, entry.type, 2, bigEndian);
        put(file, 1, offsetBytes, bigEndian);
        // A value is left-justified in its field; a rational fits in a BigTIFF's.
        if (entry.type == 5 && bigTiff)
            put(file, 72, 4, bigEndian), put(file, 1, 4, bigEndian);
        else if (entry.type == 3)
            put(file, entry.value, 2, bigEndian), file += QByteArray(offsetBytes - 2, 0);
        else
            put(file, entry.value, 4, bigEndian), file += QByteArray(offsetBytes - 4, 0);
    }
    put(file, 0, offsetBytes, bigEndian);
    return file;
}

// The first chunk of two small WebPs of 8x8 red pixels that libwebp wrote, lossy and lossless.
inline QByteArray vp8Chunk()
{
    return QByteArray("VP8 0\0\0\0", 8)
            + QByteArray::fromHex("d001009d012a0800080002003425a00274ba01f80003b000fef0c40bff20b96175c8d7ff203fe407fc"
                                  "80fff8f2000000");
}
inline QByteArray vp8lChunk()
{
    return QByteArray("VP8L\x0f\0\0\0", 8) + QByteArray::fromHex("2f07c001000710fd8ffe0722a2ff0100");
}

// A WebP of chunks (each with its header and padding); extended when it starts with VP8X.
inline QByteArray webp(const QByteArray &chunks)
{
    QByteArray file = "RIFF";
    put(file, quint32(4 + chunks.size()), 4);
    return file + "WEBP" + chunks;
}

// The VP8X chunk of an extended WebP of width by height pixels, no feature flags set.
inline QByteArray vp8xChunk(int width, int height)
{
    QByteArray chunk("VP8X\x0a\0\0\0\0\0\0\0", 12);
    put(chunk, quint32(width - 1), 3);
    put(chunk, quint32(height - 1), 3);
    return chunk;
}

// A PSD (version 1) or PSB (2) of channels planes at depth bits in colour mode (2: indexed, with
// its 768-byte table; 1: grey; 3: RGB), no resources or layers, its pixels stored raw.
inline QByteArray psd(int version, int channels, int mode, int depth, int width, int height, const IndexAt &index)
{
    QByteArray file = "8BPS";
    put(file, quint16(version), 2, true);
    file += QByteArray(6, 0);
    put(file, quint16(channels), 2, true);
    put(file, quint32(height), 4, true);
    put(file, quint32(width), 4, true);
    put(file, quint16(depth), 2, true);
    put(file, quint16(mode), 2, true);
    put(file, mode == 2 ? 768 : 0, 4, true);
    if (mode == 2)
        for (int i = 0; i < 768; ++i)
            file += char(i * 16);
    put(file, 0, 4, true);                    // image resources
    put(file, 0, version == 2 ? 8 : 4, true); // layers and masks
    put(file, 0, 2, true);                    // raw pixels
    for (int channel = 0; channel < channels; ++channel) {
        for (int y = 0; y < height; ++y) {
            if (depth == 1) {
                QByteArray row((width + 7) / 8, 0);
                for (int x = 0; x < width; ++x)
                    row[x / 8] = char(row[x / 8] | (index(x, y) & 1) << (7 - x % 8));
                file += row;
            } else {
                for (int x = 0; x < width; ++x)
                    put(file, quint64(index(x, y) + channel) * 16, depth / 8, true);
            }
        }
    }
    return file;
}

// An XCF of no layers, of a version "file" (0) or "v" and three digits, width by height pixels of
// base type 0 (RGB), 1 (grey) or 2 (indexed): the header, the end of its properties, and the ends
// of its layer and channel lists, pointers 8 bytes wide from version 11 on.
inline QByteArray xcf(const char *version, int width, int height, int base)
{
    QByteArray file = QByteArray("gimp xcf ") + version + '\0';
    put(file, quint32(width), 4, true);
    put(file, quint32(height), 4, true);
    put(file, quint32(base), 4, true);
    const int number = QByteArray(version) == "file" ? 0 : QByteArray(version).mid(1).toInt();
    if (number >= 4)
        put(file, 150, 4, true); // 8-bit gamma precision
    put(file, 0, 8, true);       // the end of the properties
    const int pointer = number >= 11 ? 8 : 4;
    put(file, 0, pointer, true);
    put(file, 0, pointer, true);
    return file;
}

// An Aseprite file of one frame: a layer chunk and a cel of raw pixels at depth 8 (indexed),
// 16 (grey and alpha) or 32 (RGBA) bits.
inline QByteArray aseprite(int width, int height, int depth, const IndexAt &index)
{
    QByteArray layer;
    put(layer, 3, 2), put(layer, 0, 2), put(layer, 0, 2), put(layer, 0, 2), put(layer, 0, 2), put(layer, 0, 2);
    layer += char(255), layer += QByteArray(3, 0);
    put(layer, 5, 2);
    layer += "Layer";
    QByteArray cel;
    put(cel, 0, 2), put(cel, 0, 2), put(cel, 0, 2), cel += char(255);
    put(cel, 0, 2), put(cel, 0, 2), cel += QByteArray(5, 0);
    put(cel, quint16(width), 2), put(cel, quint16(height), 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            put(cel, quint64(index(x, y)) * 0x01010101u, depth / 8);
    QByteArray chunks;
    for (const auto &[type, data] : { std::pair{ 0x2004, layer }, std::pair{ 0x2005, cel } }) {
        put(chunks, quint32(6 + data.size()), 4);
        put(chunks, quint16(type), 2);
        chunks += data;
    }
    QByteArray frame;
    put(frame, quint32(16 + chunks.size()), 4);
    put(frame, 0xF1FA, 2), put(frame, 2, 2), put(frame, 100, 2), frame += QByteArray(2, 0), put(frame, 2, 4);
    frame += chunks;
    QByteArray header;
    put(header, quint32(128 + frame.size()), 4);
    put(header, 0xA5E0, 2), put(header, 1, 2), put(header, quint16(width), 2), put(header, quint16(height), 2);
    put(header, quint16(depth), 2), put(header, 1, 4), put(header, 100, 2), header += QByteArray(8, 0);
    header += char(0), header += QByteArray(3, 0);
    put(header, depth == 8 ? 16 : 0, 2), header += char(1), header += char(1);
    return header + QByteArray(128 - header.size(), 0) + frame;
}

// A zip of stored entries, names and contents in order, with its central directory; with
// descriptor the first entry's sizes and CRC follow its data instead of its local header.
inline QByteArray zip(const QList<std::pair<QByteArray, QByteArray>> &entries, bool descriptor = false)
{
    QByteArray file, directory;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const auto &[name, data] = entries[i];
        const bool later = descriptor && i == 0;
        const quint32 offset = quint32(file.size());
        QByteArray common;
        put(common, 10, 2), put(common, later ? 8 : 0, 2), put(common, 0, 2), put(common, 0, 2), put(common, 0, 2);
        QByteArray sizes;
        put(sizes, crc32(data), 4), put(sizes, quint32(data.size()), 4), put(sizes, quint32(data.size()), 4);
        file += "PK\3\4" + common + (later ? QByteArray(12, 0) : sizes);
        put(file, quint16(name.size()), 2), put(file, 0, 2);
        file += name + data;
        if (later)
            file += "PK\7\x08" + sizes;
        directory += "PK\1\2";
        put(directory, 20, 2);
        directory += common + sizes;
        put(directory, quint16(name.size()), 2), directory += QByteArray(12, 0);
        put(directory, offset, 4);
        directory += name;
    }
    QByteArray end = "PK\5\6";
    put(end, 0, 4), put(end, quint16(entries.size()), 2), put(end, quint16(entries.size()), 2);
    put(end, quint32(directory.size()), 4), put(end, quint32(file.size()), 4), put(end, 0, 2);
    return file + directory + end;
}

// A QOI of every pixel written whole (QOI_OP_RGB or QOI_OP_RGBA), then its end marker.
inline QByteArray qoi(int width, int height, int channels, const IndexAt &index)
{
    QByteArray file = "qoif";
    put(file, quint32(width), 4, true);
    put(file, quint32(height), 4, true);
    file += char(channels), file += char(0);
    const QList<QRgb> table = colorTable(16);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb c = table[index(x, y) % 16];
            file += char(channels == 4 ? 0xFF : 0xFE), file += char(qRed(c)), file += char(qGreen(c));
            file += char(qBlue(c));
            if (channels == 4)
                file += char(255);
        }
    }
    return file + QByteArray("\0\0\0\0\0\0\0\1", 8);
}

// What follows a TGA's pixels.
enum class TgaEnd {
    Nothing,   // an old TGA: the pixels end the file
    Footer,    // the footer alone, both its offsets 0
    Extension, // an extension area of 495 bytes, then the footer that points at it
};

// A TGA of type 1 (16-colour map of 24 bits, 8-bit indexes), 2 (24-bit pixels) or 3 (8-bit grey),
// or the same run-length encoded (9, 10, 11: a run where pixels repeat, else a raw packet), with
// an ID of two bytes, stored top row first, ending as end says.
inline QByteArray tga(int type, int width, int height, TgaEnd end, const IndexAt &index)
{
    const bool mapped = type % 8 == 1;
    const int pixelBytes = type % 8 == 2 ? 3 : 1;
    QByteArray file;
    file += char(2), file += char(mapped ? 1 : 0), file += char(type);
    put(file, 0, 2), put(file, mapped ? 16 : 0, 2), file += char(mapped ? 24 : 0);
    put(file, 0, 2), put(file, 0, 2), put(file, quint16(width), 2), put(file, quint16(height), 2);
    file += char(8 * pixelBytes), file += char(0x20);
    file += "id";
    const QList<QRgb> table = colorTable(16);
    if (mapped)
        for (QRgb c : table)
            file += char(qBlue(c)), file += char(qGreen(c)), file += char(qRed(c));
    QList<QByteArray> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = index(x, y) % 16;
            pixels << (pixelBytes == 3
                               ? QByteArray() + char(qBlue(table[i])) + char(qGreen(table[i])) + char(qRed(table[i]))
                               : QByteArray(1, char(mapped ? i : i * 16)));
        }
    }
    for (qsizetype i = 0; i < pixels.size();) {
        qsizetype run = 1;
        while (type > 8 && i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i])
            ++run;
        if (type < 8)
            file += pixels[i];
        else if (run > 1)
            file += char(0x80 | (run - 1)), file += pixels[i];
        else
            file += char(0), file += pixels[i];
        i += type < 8 ? 1 : run;
    }
    if (end == TgaEnd::Nothing)
        return file;
    const quint32 extension = end == TgaEnd::Extension ? quint32(file.size()) : 0;
    if (extension) {
        QByteArray area(495, 0);
        putLe16(area, 0, 495);
        file += area;
    }
    put(file, extension, 4), put(file, 0, 4);
    return file + QByteArray("TRUEVISION-XFILE.\0", 18);
}

// A PCX of version 5 with 8-bit indexes in one plane, run-length encoded (a run where bytes
// repeat or reach 0xC0), lines of an even number of bytes, and the 256-colour table at the end.
inline QByteArray pcx(int width, int height, const IndexAt &index)
{
    const int lineBytes = (width + 1) / 2 * 2;
    QByteArray file(128, 0);
    file[0] = 0x0A, file[1] = 5, file[2] = 1, file[3] = 8;
    putLe16(file, 8, quint16(width - 1));
    putLe16(file, 10, quint16(height - 1));
    putLe16(file, 12, 72), putLe16(file, 14, 72);
    file[65] = 1;
    putLe16(file, 66, quint16(lineBytes));
    putLe16(file, 68, 1);
    for (int y = 0; y < height; ++y) {
        QByteArray line(lineBytes, 0);
        for (int x = 0; x < width; ++x)
            line[x] = char(index(x, y));
        for (int x = 0; x < lineBytes;) {
            int run = 1;
            while (x + run < lineBytes && run < 63 && line[x + run] == line[x])
                ++run;
            if (run > 1 || uchar(line[x]) >= 0xC0)
                file += char(0xC0 | run);
            file += line[x];
            x += run;
        }
    }
    file += char(0x0C);
    for (QRgb c : colorTable(256))
        file += char(qRed(c)), file += char(qGreen(c)), file += char(qBlue(c));
    return file;
}

// Starts of files of the formats the guard tells, as tile data may begin by chance: each is cut
// short, or goes on with fields that a file of one or a few tiles cannot hold. The tests that
// write such tile data name their rows after label ("8BPS, planar, 1 tile") or after what the
// data starts as ("-p tile data that starts as 8BPS of no height"); a start without one of the two
// is not in that test.
struct PictureStart
{
    const char *label;
    const char *startsAs;
    QByteArray bytes;
};

inline const QList<PictureStart> pictureStarts{
    { "BM, size field 0", nullptr, QByteArray("BM\0\0\0\0", 6) },
    { "BM, size field 97", nullptr, QByteArray("BM\x61\0\0\0", 6) },
    { "BM, size field 16 MiB and 32", nullptr, QByteArray("BM\x20\0\0\x01", 6) },
    { "GIF8", nullptr, QByteArray("GIF8") },
    { "PNG signature less its last byte", "a PNG signature", QByteArray("\x89PNG\r\n\x1a", 7) },
    { "FF D8 FF", nullptr, QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10) },
    { "P6, a raster longer than the file", "P6 of a raster longer than the file", "P6\n16 8\n255\n" },
    { nullptr, "P1 of samples that are not digits", "P1\n8 8\n" },
    { "P3, then tile bytes", nullptr, "P3\n8 8\n15\n" },
    { "P7", nullptr, "P7\nWIDTH 8\n" },
    { "#define", nullptr, "#define a_width 8\n" },
    { "icon of one image", nullptr, QByteArray("\0\0\1\0\1\0\x08\x08\x10\0\1\0\4\0", 14) },
    { nullptr, "an icon of an image of 0 bytes", QByteArray("\0\0\1\0\1\0\x10\x08", 8) },
    { "cursor of one image", nullptr, QByteArray("\0\0\2\0\1\0\x08\x08", 8) },
    { "II*\\0, a directory at 8", "II*\\0 of a directory of no entries", QByteArray("II*\0\x08\0\0\0", 8) },
    { "MM\\0*, a directory of one entry at 8", "MM\\0* of a directory of an entry of type 0",
      QByteArray("MM\0*\0\0\0\x08\0\1", 10) },
    { "RIFF of the size of one tile", "RIFF of the size of one tile", QByteArray("RIFF\x18\0\0\0WEBPVP8 ", 16) },
    { "8BPS", "8BPS of no height", QByteArray("8BPS\0\1\0\0\0\0\0\0\0\3", 14) },
    { "gimp xcf file", "gimp xcf of width 0", QByteArray("gimp xcf file\0", 14) },
    { "Aseprite of the size of one tile", "Aseprite of the size of one tile", QByteArray("\x20\0\0\0\xE0\xA5\1\0", 8) },
    { "zip", "a zip", QByteArray("PK\3\4\x0A\0\0\0\0\0", 10) },
    { "qoif", "qoif without its end marker", QByteArray("qoif\0\0\0\x08\0\0\0\x08\4\0", 14) },
    { "TGA header of 8x8 true colour", nullptr, QByteArray("\0\0\2\0\0\0\0\0\0\0\0\0\x08\0\x08\0\x18\x20", 18) },
    { "PCX header", "a PCX header", QByteArray("\x0A\x05\x01\x08\0\0\0\0\x07\0\x07\0", 12) },
};

#endif
