// What a run may write over: a picture is told from tile data, palettes and maps by its first
// bytes alone, and a PNG the view drew by its mark, so both rules are held to files byte by byte.
#include "formats.h"
#include "guard.h"
#include "inmemory.h"
#include "pictures.h"
#include "reference.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>

// Registering TileMode as a metatype lets it serve as a QTest data column: addColumn<TileMode> and
// QFETCH in tileDataStartingAsAPicture depend on it.
Q_DECLARE_METATYPE(TileMode)

namespace {

// Colour index for pixel (x, y), always 0 to 15 for the non-negative coordinates used here, mixed
// so that neighbouring pixels and rows differ. For example, (2, 1) gives 6 + 5 + 2 = 13. Every
// builder below that takes a pixel function is given this one unless a row needs other values.
int pattern(int x, int y)
{
    return (x * 3 + y * 5 + x * y) % 16;
}

// The explicit size keeps embedded zero bytes. QByteArray built from a bare C string stops at the
// first zero, so "BM\x06\0\0\0" would keep only 3 of its 6 bytes.
QByteArray bytes(const char *text, int size)
{
    return QByteArray(text, size);
}

// What pictureFormat() makes of a file: the format, or "" when it is none.
QByteArray formatOf(const QByteArray &file)
{
    // pictureFormat reads from a device, so the bytes are wrapped in a read-only buffer, as a file
    // on disk would be opened.
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    const char *format = pictureFormat(buffer);
    // A null result becomes an empty array, so rows that expect no format can compare against ""
    // like any other name.
    return format ? QByteArray(format) : QByteArray("");
}

// PNG chunks after the signature; the mark is the view's Software text.
QByteArray pngOf(const QList<QByteArray> &chunks)
{
    // The eight-byte PNG signature comes first, then the chunks in the order given. This lets
    // viewMark rows put the mark before or after the pixel data.
    QByteArray file = "\x89PNG\r\n\x1a\n";
    for (const QByteArray &chunk : chunks)
        file += chunk;
    return file;
}

// A tEXt body is the keyword, one zero byte, then the text. Changing the key or the value lets the
// view-mark rows test each half of the match separately.
QByteArray text(const QByteArray &key, const QByteArray &value)
{
    return pngChunk("tEXt", key + '\0' + value);
}

} // namespace

// Each test with a _data partner is run once for each row that partner adds, and it fetches that
// row's columns by name.
class TestGuard : public QObject
{
    Q_OBJECT

private slots:
    void formats_data();
    void formats();
    void largeJpegHeaders();
    void tileDataStartingAsAPicture_data();
    void tileDataStartingAsAPicture();
    void randomOutputsAreNotPictures_data();
    void randomOutputsAreNotPictures();
    void viewMark_data();
    void viewMark();
};

void TestGuard::formats_data()
{
    // The bytes of a whole file, as pictureFormat will see them.
    QTest::addColumn<QByteArray>("file");
    // The name pictureFormat must return, or "" when the bytes must not count as any picture.
    QTest::addColumn<QByteArray>("format");

    // One indexed picture feeds every row that Qt's own writers produce, so those rows differ only
    // in the format.
    const QImage indexed = indexedImage(16, 8, 16, pattern);
    // Smooth colour ramps give the JPEG writer real content. At (3, 2) the pixel is qRgb(30, 30,
    // 8). The largest values are 23 * 10 = 230, 15 * 15 = 225 and 31 * 8 = 248, so every channel
    // stays within 0 to 255.
    const QImage photo = trueColorImage(24, 16, [](int x, int y) { return qRgb(x * 10, y * 15, (x ^ y) * 8); });
    const QByteArray jpeg = encoded(photo, "JPEG");
    QTest::newRow("PNG that Qt wrote") << encoded(indexed, "PNG") << QByteArray("PNG");
    QTest::newRow("BMP that Qt wrote") << encoded(indexed, "BMP") << QByteArray("BMP");
    // A run-length BMP must be recognised as well as the plain one Qt writes.
    QTest::newRow("BMP, run-length") << bmp(16, 8, 8, 16, pattern, Rle8) << QByteArray("BMP");
    QTest::newRow("JPEG that Qt wrote") << jpeg << QByteArray("JPEG");
    QTest::newRow("JPEG that Qt wrote, grey")
            << encoded(indexed.convertToFormat(QImage::Format_Grayscale8), "JPEG") << QByteArray("JPEG");
    QTest::newRow("XPM that Qt wrote") << encoded(indexed, "XPM") << QByteArray("XPM");
    QTest::newRow("GIF87a") << gif("87a", 16, 8, pattern) << QByteArray("GIF");
    QTest::newRow("GIF89a") << gif("89a", 16, 8, pattern) << QByteArray("GIF");
    // A damaged picture is still somebody's picture, as long as its start says what it is.
    QTest::newRow("PNG cut after its signature") << QByteArray("\x89PNG\r\n\x1a\n") << QByteArray("PNG");
    // Dropping the last 40 bytes removes the end of the scan and the end marker. The segments and
    // the start of the scan remain, and those are what make it a JPEG here.
    QTest::newRow("JPEG cut in its pixels") << jpeg.left(jpeg.size() - 40) << QByteArray("JPEG");
    // The size field, little-endian 6, equals the file's 6 bytes. That match alone makes a BMP;
    // the "one more" and "one less" rows below break it.
    QTest::newRow("BM and the file's size, nothing else") << bytes("BM\x06\0\0\0", 6) << QByteArray("BMP");

    // An empty file is no picture.
    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("earlier tiles") << QByteArray("earlier tiles") << QByteArray("");
    // The JPEG start markers alone are not enough: a segment chain leading to a scan must follow.
    QTest::newRow("FF D8 FF alone") << bytes("\xFF\xD8\xFF", 3) << QByteArray("");
    QTest::newRow("FF D8 FF and garbage") << bytes("\xFF\xD8\xFF\xE0garbage, not a segment", 26) << QByteArray("");
    // The length 0x20 = 32 counts from the length bytes at offset 4, so the segment would run to
    // offset 36, but the file has only 6 + 26 = 32 bytes.
    QTest::newRow("FF D8 FF, a segment past the end")
            << bytes("\xFF\xD8\xFF\xE0\x00\x20", 6) + QByteArray(26, 1) << QByteArray("");
    // The first segment's length of 4 covers offsets 4 to 7. At offset 8 comes 00 DA, which does
    // not begin with FF, so no marker follows.
    QTest::newRow("FF D8 FF, no marker after the first segment")
            << bytes("\xFF\xD8\xFF\xE0\x00\x04\x01\x02\x00\xDA", 10) + QByteArray(22, 1) << QByteArray("");
    // A scan marker directly after the start marker, with no segment before it, does not count.
    QTest::newRow("FF D8 FF, a scan with no segment before it")
            << bytes("\xFF\xD8\xFF\xDA\x00\x04", 6) + QByteArray(26, 1) << QByteArray("");
    // One segment that ends where the file ends: no scan, so no picture, however well it adds up.
    QTest::newRow("FF D8 FF, one segment up to the end")
            << bytes("\xFF\xD8\xFF\xE0\x00\x1C", 6) + QByteArray(26, 1) << QByteArray("");
    // The first segment covers offsets 4 to 7. The second, of length 0x15 = 21 from offset 10,
    // ends at offset 31. The file is 12 + 20 = 32 bytes, leaving one byte where a two-byte marker
    // would need to start.
    QTest::newRow("FF D8 FF, segments up to a byte before the end")
            << bytes("\xFF\xD8\xFF\xE0\x00\x04\x01\x02\xFF\xE1\x00\x15", 12) + QByteArray(20, 1) << QByteArray("");
    // 0x21 = 33 against a file of 6 + 26 = 32 bytes.
    QTest::newRow("BM, size field one more") << bytes("BM\x21\0\0\0", 6) + QByteArray(26, 0) << QByteArray("");
    // 0x1F = 31 against the same 32 bytes.
    QTest::newRow("BM, size field one less") << bytes("BM\x1F\0\0\0", 6) + QByteArray(26, 0) << QByteArray("");
    // Only three of the four size bytes are present, so there is nothing to compare.
    QTest::newRow("BM, size field cut") << bytes("BM\x05\0\0", 5) << QByteArray("");
    // A GIF needs "87a" or "89a" after "GIF"; these two rows break that by cutting the version
    // short and by changing its last letter.
    QTest::newRow("GIF8 without its version") << QByteArray("GIF8") + QByteArray(28, 0) << QByteArray("");
    QTest::newRow("GIF87b") << QByteArray("GIF87b") + QByteArray(26, 0) << QByteArray("");
    // Only the last of the eight signature bytes differs from the row above that is taken as a
    // PNG.
    QTest::newRow("PNG signature, last byte wrong") << bytes("\x89PNG\r\n\x1a\x0b", 8) << QByteArray("");
    QTest::newRow("PNG signature cut") << bytes("\x89PNG\r\n", 6) << QByteArray("");
    // The start of an XPM comment, cut before the rest of it.
    QTest::newRow("XPM comment cut") << QByteArray("/* XPM") << QByteArray("");
    // Fill bytes may run up to the end of what the guard reads: nothing past it is looked at.
    QTest::newRow("FF D8 FF, a segment, then fill bytes to the end")
            << bytes("\xFF\xD8\xFF\xE0\x00\x04xx\xFF\xFF\xFF\xFF\xFF", 13) << QByteArray("");

    // The formats beyond those five, as Qt writes them where it does, else built as their writers
    // lay them out: every kind, byte order and ending that the guard tells apart.
    QTest::newRow("PPM that Qt wrote") << encoded(indexed, "PPM") << QByteArray("PPM");
    QTest::newRow("PGM that Qt wrote") << encoded(indexed, "PGM") << QByteArray("PGM");
    QTest::newRow("PBM that Qt wrote") << encoded(indexed, "PBM") << QByteArray("PBM");
    QTest::newRow("XBM that Qt wrote") << encoded(indexed, "XBM") << QByteArray("XBM");
    QTest::newRow("ICO that Qt wrote") << encoded(indexed, "ICO") << QByteArray("ICO");
    // Qt writes a cursor with the type of an icon: what the file says, not what it was called.
    QTest::newRow("CUR that Qt wrote") << encoded(indexed, "CUR") << QByteArray("ICO");
    // Each entry gives a Netpbm kind digit, a maxval, and the name expected back. The rows cover
    // both ASCII and raw kinds, and maxvals above 255, which take two bytes per sample in the raw
    // kinds.
    const struct
    {
        char kind;
        int maxval;
        const char *format;
    } netpbm[] = { { '1', 1, "PBM" },   { '2', 15, "PGM" },    { '3', 255, "PPM" }, { '4', 1, "PBM" },
                   { '5', 255, "PGM" }, { '5', 65535, "PGM" }, { '6', 255, "PPM" }, { '6', 1023, "PPM" } };
    // Row names come out as, for example, "P6 of maxval 1023".
    for (const auto &[kind, maxval, format] : netpbm)
        QTest::addRow("P%c of maxval %d", kind, maxval) << pnm(kind, 13, 5, maxval, pattern) << QByteArray(format);
    // PAM (P7) files with four channels at one byte each, and with one channel at two bytes each.
    QTest::newRow("PAM of RGB and alpha") << pam(13, 5, 4, 255, pattern) << QByteArray("PAM");
    QTest::newRow("PAM of 16-bit grey") << pam(13, 5, 1, 65535, pattern) << QByteArray("PAM");
    QTest::newRow("XBM") << xbm(13, 5, "art", pattern) << QByteArray("XBM");
    // A leading comment and blank lines must not hide the defines that follow them.
    QTest::newRow("XBM after a comment") << xbm(13, 5, "art", pattern, "/* made\n   in code */\n\n")
                                         << QByteArray("XBM");
    // The first argument is the type field: 1 gives an icon and 2 a cursor. A built cursor is
    // reported as "CUR", unlike the one Qt writes with type 1.
    QTest::newRow("ICO of a bitmap") << icon(1, 16, 8, iconBitmap(16, 8, pattern)) << QByteArray("ICO");
    QTest::newRow("ICO of a PNG") << icon(1, 16, 8, encoded(indexed, "PNG")) << QByteArray("ICO");
    QTest::newRow("CUR of a bitmap") << icon(2, 16, 8, iconBitmap(16, 8, pattern)) << QByteArray("CUR");
    // Four rows: II and MM byte orders, each as classic TIFF and as BigTIFF.
    for (bool bigEndian : { false, true }) {
        for (bool bigTiff : { false, true }) {
            QTest::addRow("%sTIFF, %s", bigTiff ? "Big" : "", bigEndian ? "MM" : "II")
                    << tiff(bigEndian, bigTiff, 13, 5, pattern) << QByteArray("TIFF");
        }
    }
    // libtiff writes the directory after the pixels, past what the guard reads first.
    QTest::newRow("TIFF, its directory past the first 64 KiB")
            << tiff(false, false, 300, 300, pattern) << QByteArray("TIFF");
    // One row each for the lossy, lossless and extended chunk kinds.
    QTest::newRow("WebP, lossy") << webp(vp8Chunk()) << QByteArray("WebP");
    QTest::newRow("WebP, lossless") << webp(vp8lChunk()) << QByteArray("WebP");
    QTest::newRow("WebP, extended") << webp(vp8xChunk(8, 8) + vp8lChunk()) << QByteArray("WebP");
    // A first argument of 1 gives PSD and 2 gives PSB, as the expected names show. The rows cover
    // the indexed, RGB, 16-bit grey and bitmap colour modes.
    QTest::newRow("PSD, indexed") << psd(1, 1, 2, 8, 13, 5, pattern) << QByteArray("PSD");
    QTest::newRow("PSD, RGB") << psd(1, 3, 3, 8, 13, 5, pattern) << QByteArray("PSD");
    QTest::newRow("PSD, 16-bit grey") << psd(1, 1, 1, 16, 13, 5, pattern) << QByteArray("PSD");
    QTest::newRow("PSD, black and white") << psd(1, 1, 0, 1, 13, 5, pattern) << QByteArray("PSD");
    QTest::newRow("PSB") << psd(2, 3, 3, 8, 13, 5, pattern) << QByteArray("PSB");
    // The three version strings an XCF header may carry after "gimp xcf ".
    for (const char *version : { "file", "v003", "v011" })
        QTest::addRow("XCF, %s", version) << xcf(version, 13, 5, 0) << QByteArray("XCF");
    // 8, 16 and 32 bits are accepted; a depth of 24 is refused below.
    for (int depth : { 8, 16, 32 })
        QTest::addRow("Aseprite, %d bits", depth) << aseprite(13, 5, depth, pattern) << QByteArray("Aseprite");
    const QByteArray png = encoded(indexed, "PNG");
    // A zip counts only by its first entry, "mimetype", and the media type stored in it. The entry
    // after it does not decide the format.
    QTest::newRow("Krita") << zip({ { "mimetype", "application/x-krita" }, { "mergedimage.png", png } })
                           << QByteArray("Krita");
    // The final true puts the entry sizes after the data; this too must be read as Krita.
    QTest::newRow("Krita, sizes after the data")
            << zip({ { "mimetype", "application/x-krita" }, { "mergedimage.png", png } }, true) << QByteArray("Krita");
    QTest::newRow("OpenRaster") << zip({ { "mimetype", "image/openraster" }, { "mergedimage.png", png } })
                                << QByteArray("OpenRaster");
    // Three- and four-channel QOI; any other channel count is refused below.
    QTest::newRow("QOI, RGB") << qoi(13, 5, 3, pattern) << QByteArray("QOI");
    QTest::newRow("QOI, RGBA") << qoi(13, 5, 4, pattern) << QByteArray("QOI");
    // The three ways a TGA can end: with no footer, with a footer, or with a footer pointing to an
    // extension area.
    const struct
    {
        TgaEnd end;
        const char *name;
    } endings[] = { { TgaEnd::Nothing, "no footer" },
                    { TgaEnd::Footer, "a footer" },
                    { TgaEnd::Extension, "an extension" } };
    // 6 image types times 3 endings makes 18 rows. Types 1, 2 and 3 are the uncompressed
    // colour-mapped, true-colour and grey kinds; 9, 10 and 11 are their run-length versions.
    for (int type : { 1, 2, 3, 9, 10, 11 })
        for (const auto &ending : endings)
            QTest::addRow("TGA of type %d, %s", type, ending.name)
                    << tga(type, 13, 5, ending.end, pattern) << QByteArray("TGA");
    // Without a footer, nothing at the end marks the file, so the runs must be followed beyond the
    // first 64 KiB to check that they fill the picture.
    QTest::newRow("TGA without a footer, its runs past the first 64 KiB")
            << tga(10, 300, 300, TgaEnd::Nothing, pattern) << QByteArray("TGA");
    QTest::newRow("PCX") << pcx(13, 5, pattern) << QByteArray("PCX");
    // Pixel bytes from 0xC0 up have both top bits set, so PCX run-length coding can only store
    // them as runs of one. Here x + y reaches at most 12 + 4, so the bytes run from 0xC0 to 0xD0.
    QTest::newRow("PCX of bytes from 0xC0 up")
            << pcx(13, 5, [](int x, int y) { return 0xC0 + x + y; }) << QByteArray("PCX");

    // Their signatures, and a header that does not hold: tile data, or a file of some other kind.
    const auto changed = [](QByteArray file, qsizetype at, const QByteArray &bytes) {
        return file.replace(at, bytes.size(), bytes);
    };
    const QByteArray ppm = pnm('6', 13, 5, 255, pattern);
    // A P6 signature followed by bytes that are not a whitespace-separated header.
    QTest::newRow("P6 and garbage") << bytes("P6\x01\x9C\xFF\x00garbage", 13) + QByteArray(18, 7) << QByteArray("");
    // The raster must fill the file exactly, so one byte short is not a picture.
    QTest::newRow("P6, its raster a byte short") << ppm.chopped(1) << QByteArray("");
    // 13 * 5 * 3 = 195 bytes is the raster these dimensions need at one byte per sample, so the
    // only thing wrong is the maxval of 0.
    QTest::newRow("P6 of maxval 0") << QByteArray("P6 13 5 0\n") + QByteArray(195, 0) << QByteArray("");
    // 390 is the two-bytes-per-sample raster for 13 by 5. 65536 is one above the largest maxval
    // Netpbm allows.
    QTest::newRow("P6 of maxval 65536") << QByteArray("P6 13 5 65536\n") + QByteArray(390, 0) << QByteArray("");
    QTest::newRow("P6 of width 0") << QByteArray("P6 0 5 255\n") + QByteArray(32, 0) << QByteArray("");
    QTest::newRow("P6 and a letter in its width") << QByteArray("P6 1x 5 255\n") + QByteArray(32, 0) << QByteArray("");
    // P8 is not one of the kinds P1 to P7.
    QTest::newRow("P8") << QByteArray("P8 13 5 255\n") + QByteArray(195, 0) << QByteArray("");
    QTest::newRow("P3, a letter in its samples") << changed(pnm('3', 13, 5, 255, pattern), 40, "x") << QByteArray("");
    // The single pixel's middle sample is 16, one above the maxval of 15.
    QTest::newRow("P3, a sample above maxval") << QByteArray("P3 1 1 15\n1 16 1\n") << QByteArray("");
    QTest::newRow("P1, a row of samples short") << pnm('1', 13, 5, 1, pattern).chopped(27) << QByteArray("");
    // The header has no ENDHDR line to end it.
    QTest::newRow("P7 without ENDHDR") << QByteArray("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n") + QByteArray(8, 0)
                                       << QByteArray("");
    // COLOUR is not a PAM keyword.
    QTest::newRow("P7 of another keyword")
            << QByteArray("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nCOLOUR 3\nENDHDR\n") + QByteArray(8, 0)
            << QByteArray("");
    QTest::newRow("P7, its raster a byte short") << pam(13, 5, 4, 255, pattern).chopped(1) << QByteArray("");
    // A width define with no height define after it.
    QTest::newRow("#define alone") << QByteArray("#define art_width 13\n") << QByteArray("");
    // Width and height must share one name; here "art" and "arts" differ.
    QTest::newRow("XBM, a height of another name")
            << QByteArray("#define art_width 13\n#define arts_height 5\n") << QByteArray("");
    QTest::newRow("XBM of width 0") << xbm(0, 5, "art", pattern) << QByteArray("");
    // The rows below change fields of a one-image icon: type at offset 2, count at 4, planes at
    // 10, the image's byte size at 14, its offset at 18, and the image itself at 22.
    const QByteArray ico = icon(1, 16, 8, iconBitmap(16, 8, pattern));
    QTest::newRow("ICO, its image a byte short") << ico.chopped(1) << QByteArray("");
    QTest::newRow("ICO of no image") << changed(ico, 4, bytes("\0\0", 2)) << QByteArray("");
    QTest::newRow("ICO of type 3") << changed(ico, 2, bytes("\3\0", 2)) << QByteArray("");
    // Offset 0x15 = 21 points inside the header and single directory entry, which end at 6 + 16 =
    // 22.
    QTest::newRow("ICO, its image inside the directory") << changed(ico, 18, bytes("\x15\0\0\0", 4)) << QByteArray("");
    // The first byte of the image changes, so it begins neither as a bitmap header nor as a PNG
    // signature.
    QTest::newRow("ICO of an image neither bitmap nor PNG") << changed(ico, 22, bytes("\x29\0", 2)) << QByteArray("");
    QTest::newRow("ICO of 7 planes") << changed(ico, 10, bytes("\7\0", 2)) << QByteArray("");
    // A classic little-endian TIFF and a big-endian BigTIFF to change below.
    const QByteArray tif = tiff(false, false, 13, 5, pattern), bigTif = tiff(true, true, 13, 5, pattern);
    // A classic TIFF keeps its first directory offset, four bytes, at offset 4.
    const qsizetype directory = qFromLittleEndian<quint32>(tif.constData() + 4);
    // BigTIFF keeps it as eight big-endian bytes at offset 8.
    const qsizetype bigDirectory = qsizetype(qFromBigEndian<quint64>(bigTif.constData() + 8));
    QTest::newRow("II*\\0, its directory past the end") << changed(tif, 4, bytes("\xF0\0\0\0", 4)) << QByteArray("");
    // Offset 4 lies inside the eight-byte header itself.
    QTest::newRow("II*\\0, its directory inside the header") << changed(tif, 4, bytes("\4\0\0\0", 4)) << QByteArray("");
    // A directory starts with its entry count; zero entries describe no picture.
    QTest::newRow("II*\\0 of no entries") << changed(tif, directory, bytes("\0\0", 2)) << QByteArray("");
    QTest::newRow("TIFF cut in its directory") << tif.chopped(5) << QByteArray("");
    // Two bytes past the count is the first entry; two more is its type field.
    QTest::newRow("TIFF, an entry of type 0") << changed(tif, directory + 2 + 2, bytes("\0\0", 2)) << QByteArray("");
    QTest::newRow("TIFF, a value past the end")
            << changed(tif, tif.size() - 4 - 4, bytes("\xF0\0\0\0", 4)) << QByteArray("");
    // The second entry's tag is replaced, so no height tag remains in the directory.
    QTest::newRow("TIFF without a height") << changed(tif, directory + 2 + 12, bytes("\x02\x01", 2)) << QByteArray("");
    // 0x29 = 41 where the version 42 belongs.
    QTest::newRow("TIFF of version 41") << changed(tif, 2, bytes("\x29\0", 2)) << QByteArray("");
    // BigTIFF requires an offset size of 8, stored at offset 4.
    QTest::newRow("BigTIFF of offsets of 4 bytes") << changed(bigTif, 4, bytes("\0\4", 2)) << QByteArray("");
    const QByteArray lossy = webp(vp8Chunk());
    // The RIFF size at offset 4 must equal the file length minus 8. Raising its low byte by one
    // breaks that, and so does lowering it in the next row.
    QTest::newRow("RIFF, a size one more") << changed(lossy, 4, bytes("\x3D", 1)) << QByteArray("");
    QTest::newRow("RIFF, a size one less") << changed(lossy, 4, bytes("\x3B", 1)) << QByteArray("");
    // The form type at offset 8 must be WEBP, not WAVE.
    QTest::newRow("RIFF of a WAVE") << changed(lossy, 8, "WAVE") << QByteArray("");
    // The first chunk's tag at offset 12 must be VP8, VP8L or VP8X.
    QTest::newRow("RIFF WEBP of another chunk") << changed(lossy, 12, "VP9 ") << QByteArray("");
    // The first chunk's size at offset 16 is raised so that its data would run past the file.
    QTest::newRow("RIFF WEBP, a chunk past the end") << changed(lossy, 16, bytes("\x31", 1)) << QByteArray("");
    // The VP8 frame data starts at offset 20 with a three-byte frame tag; the start code follows
    // at 23, and its last byte is changed here.
    QTest::newRow("VP8 without its start code") << changed(lossy, 23, bytes("\x9D\x01\x2B", 3)) << QByteArray("");
    // The signature byte opening VP8L data at offset 20 is changed.
    QTest::newRow("VP8L without its signature") << changed(webp(vp8lChunk()), 20, bytes("\x2E", 1)) << QByteArray("");
    // A VP8X chunk must be 10 bytes; its size at offset 16 is set to 11.
    QTest::newRow("VP8X of 11 bytes") << changed(webp(vp8xChunk(8, 8) + vp8lChunk()), 16, bytes("\x0B", 1))
                                      << QByteArray("");
    // PSD header fields changed below: version at 4, reserved bytes 6 to 11, channels at 12, depth
    // at 22, colour mode at 24, then the lengths of the colour data (26), resources (30) and
    // layers (34), and the compression at 38.
    const QByteArray rgbPsd = psd(1, 3, 3, 8, 13, 5, pattern);
    QTest::newRow("8BPS of version 3") << changed(rgbPsd, 5, bytes("\3", 1)) << QByteArray("");
    // The six reserved bytes must all stay zero.
    QTest::newRow("8BPS, a reserved byte set") << changed(rgbPsd, 9, bytes("\1", 1)) << QByteArray("");
    // 57 channels is more than a PSD may hold.
    QTest::newRow("8BPS of 57 channels") << changed(rgbPsd, 13, bytes("\x39", 1)) << QByteArray("");
    QTest::newRow("8BPS of depth 7") << changed(rgbPsd, 23, bytes("\7", 1)) << QByteArray("");
    QTest::newRow("8BPS of colour mode 5") << changed(rgbPsd, 25, bytes("\5", 1)) << QByteArray("");
    // An indexed PSD needs a colour table of 768 bytes; 0x2FF is 767.
    QTest::newRow("PSD, indexed with a table of 767 bytes")
            << changed(psd(1, 1, 2, 8, 13, 5, pattern), 26, bytes("\0\0\x02\xFF", 4)) << QByteArray("");
    // The resources length at 30 becomes 0x100 = 256 bytes, more than the rest of the file holds.
    QTest::newRow("PSD, its resources past the end") << changed(rgbPsd, 30, bytes("\0\0\1\0", 4)) << QByteArray("");
    // Compression methods run from 0 to 3; 4 is refused.
    QTest::newRow("PSD of compression 4") << changed(rgbPsd, 38, bytes("\0\4", 2)) << QByteArray("");
    // Byte 12 is the last digit of "v011", so the version is cut to "v01".
    QTest::newRow("gimp xcf of version v01") << changed(xcf("v011", 13, 5, 0), 12, bytes("\0", 1)) << QByteArray("");
    // Base types 0 to 2 are accepted; 3 is not.
    QTest::newRow("gimp xcf of base type 3") << xcf("v011", 13, 5, 3) << QByteArray("");
    QTest::newRow("gimp xcf of width 0") << xcf("v011", 0, 5, 0) << QByteArray("");
    // 524289 is one above 524288, too wide to be accepted.
    QTest::newRow("gimp xcf of width 524289") << xcf("v011", 524289, 5, 0) << QByteArray("");
    // Aseprite fields changed below: file size at 0, frame count at 6, depth at 12, and the first
    // frame at 128, with its size there and its magic at 132.
    const QByteArray ase = aseprite(13, 5, 32, pattern);
    // The size field at offset 0 must equal the file length, so one byte more is refused.
    QTest::newRow("Aseprite, a size one more") << ase + 'x' << QByteArray("");
    QTest::newRow("Aseprite of depth 24") << changed(ase, 12, bytes("\x18", 1)) << QByteArray("");
    QTest::newRow("Aseprite of no frames") << changed(ase, 6, bytes("\0", 1)) << QByteArray("");
    QTest::newRow("Aseprite without its frame magic") << changed(ase, 132, bytes("\xFA\xF2", 2)) << QByteArray("");
    QTest::newRow("zip of another media type")
            << zip({ { "mimetype", "application/vnd.oasis.opendocument.text" }, { "content.xml", "<x/>" } })
            << QByteArray("");
    QTest::newRow("zip whose first entry is not mimetype")
            << zip({ { "mergedimage.png", png }, { "mimetype", "application/x-krita" } }) << QByteArray("");
    // Offset 8 is the entry's compression method. The mimetype entry must be stored, not deflated
    // (8).
    QTest::newRow("zip of the Krita type compressed")
            << changed(zip({ { "mimetype", "application/x-krita" } }), 8, bytes("\x08", 1)) << QByteArray("");
    // Offset 18 is the compressed size. "application/x-krita" is 19 bytes, and 0x14 = 20.
    QTest::newRow("zip of the Krita type, its sizes wrong")
            << changed(zip({ { "mimetype", "application/x-krita" } }), 18, bytes("\x14", 1)) << QByteArray("");
    // QOI fields changed below: width at 4, height at 8, channels at 12, colour space at 13, and
    // the eight-byte end marker that closes the file.
    const QByteArray rgbQoi = qoi(13, 5, 3, pattern);
    // Cutting one byte off the end breaks the end marker.
    QTest::newRow("qoif without its end marker") << rgbQoi.chopped(1) << QByteArray("");
    // A QOI has 3 or 4 channels.
    QTest::newRow("qoif of 5 channels") << changed(rgbQoi, 12, bytes("\5", 1)) << QByteArray("");
    // The colour space may only be 0 or 1.
    QTest::newRow("qoif of colour space 2") << changed(rgbQoi, 13, bytes("\2", 1)) << QByteArray("");
    QTest::newRow("qoif of height 0") << changed(rgbQoi, 8, bytes("\0\0\0\0", 4)) << QByteArray("");
    // A TGA footer is its last 26 bytes: the extension offset, the developer offset, then the
    // signature ending in "." and a zero byte.
    const QByteArray footed = tga(2, 13, 5, TgaEnd::Extension, pattern), old = tga(2, 13, 5, TgaEnd::Nothing, pattern);
    QTest::newRow("TGA footer, its extension past the end")
            << changed(footed, footed.size() - 26, bytes("\0\xF0\0\0", 4)) << QByteArray("");
    // 0x20 = 32 points into the pixels, not past them, where an extension area could start.
    QTest::newRow("TGA footer, its extension in the pixels")
            << changed(footed, footed.size() - 26, bytes("\x20\0\0\0", 4)) << QByteArray("");
    QTest::newRow("TGA footer, its developer area past the end")
            << changed(footed, footed.size() - 22, bytes("\0\xF0\0\0", 4)) << QByteArray("");
    // 4 is not one of the image types listed above.
    QTest::newRow("TGA footer after a header of type 4") << changed(footed, 2, bytes("\4", 1)) << QByteArray("");
    // The footer stays, but one pixel byte at offset 40 is removed, so the pixels no longer fill
    // the space before it.
    QTest::newRow("TGA footer after pixels cut short")
            << tga(2, 13, 5, TgaEnd::Footer, pattern).remove(40, 1) << QByteArray("");
    // Size minus 2 is the "." at the end of the signature.
    QTest::newRow("TGA footer, a byte of the mark wrong")
            << changed(footed, footed.size() - 2, bytes(",", 1)) << QByteArray("");
    // Without a footer, only an exact file size counts, so one byte more or less is refused.
    QTest::newRow("TGA without a footer, a byte more") << old + 'x' << QByteArray("");
    QTest::newRow("TGA without a footer, a byte short") << old.chopped(1) << QByteArray("");
    // The pixel depth at offset 16 becomes 25, not a depth TGA uses.
    QTest::newRow("TGA without a footer, 25 bits a pixel") << changed(old, 16, bytes("\x19", 1)) << QByteArray("");
    // A colour map type of 1 on a true-colour image.
    QTest::newRow("TGA without a footer, a colour map of true colour")
            << changed(old, 1, bytes("\1", 1)) << QByteArray("");
    // 0x60 sets the interleave bits of the descriptor byte at offset 17.
    QTest::newRow("TGA without a footer, interleaved") << changed(old, 17, bytes("\x60", 1)) << QByteArray("");
    // Run packets must end exactly at the end of the file, with nothing extra, none cut short and
    // none left over.
    QTest::newRow("TGA runs without a footer, a byte more")
            << tga(10, 13, 5, TgaEnd::Nothing, pattern) + 'x' << QByteArray("");
    QTest::newRow("TGA runs without a footer, cut in a packet")
            << tga(10, 13, 5, TgaEnd::Nothing, pattern).chopped(1) << QByteArray("");
    QTest::newRow("TGA runs without a footer, a packet too many")
            << tga(10, 13, 5, TgaEnd::Nothing, pattern) + bytes("\0\1\2\3", 4) << QByteArray("");
    const QByteArray pcxFile = pcx(13, 5, pattern);
    // The first 140 bytes keep the 128-byte header but cut into the runs after it.
    QTest::newRow("PCX cut in its runs") << pcxFile.left(140) << QByteArray("");
    // PCX version bytes are 0, 2, 3, 4 or 5; 1 is not one of them.
    QTest::newRow("PCX of version 1") << changed(pcxFile, 1, bytes("\1", 1)) << QByteArray("");
    // 3 bits per pixel is refused.
    QTest::newRow("PCX of 3 bits") << changed(pcxFile, 3, bytes("\3", 1)) << QByteArray("");
    // Offset 66 is the bytes per line: 12 is too few for a width of 13.
    QTest::newRow("PCX, its lines too short") << changed(pcxFile, 66, bytes("\x0C\0", 2)) << QByteArray("");
    // The window's left edge at offset 4 becomes 13, past its right edge of 12 for a width of 13.
    QTest::newRow("PCX, its window turned") << changed(pcxFile, 4, bytes("\x0D\0", 2)) << QByteArray("");

    // Hostile headers: sizes and offsets near the limits of their fields, whose sums and products
    // would overflow; nothing is read that the file does not hold.
    const QByteArray ones(8, '\xFF');
    QTest::newRow("P6 of 999999999 by 999999999 at 16 bits")
            << QByteArray("P6 999999999 999999999 65535\n") + QByteArray(32, 0) << QByteArray("");
    // 18446744073709551617 is 2^64 + 1, which does not fit in 64 bits.
    QTest::newRow("P6 of a width of 20 digits")
            << QByteArray("P6 18446744073709551617 1 255\n") + QByteArray(32, 0) << QByteArray("");
    // The product of the three sizes, about 10^27, is far beyond 64 bits.
    QTest::newRow("P7 of 999999999 by 999999999 by 999999999")
            << QByteArray("P7\nWIDTH 999999999\nHEIGHT 999999999\nDEPTH 999999999\nMAXVAL 65535\nENDHDR\n")
                    + QByteArray(32, 0)
            << QByteArray("");
    // 0xFFFF directory entries at 16 bytes each would need about a megabyte the file does not
    // have.
    QTest::newRow("ICO of 0xFFFF images") << changed(ico, 4, ones.left(2)) << QByteArray("");
    // Eight bytes at offset 14 set both the image size and its offset to 0xFFFFFFFF.
    QTest::newRow("ICO, an image at 0xFFFFFFFF of 0xFFFFFFFF bytes") << changed(ico, 14, ones) << QByteArray("");
    // 0xFFFF entries at 12 bytes each.
    QTest::newRow("TIFF of 0xFFFF entries") << changed(tif, directory, ones.left(2)) << QByteArray("");
    QTest::newRow("TIFF, its directory at 0xFFFFFFFF") << changed(tif, 4, ones.left(4)) << QByteArray("");
    // The first entry's four-byte count and its value field both become 0xFFFFFFFF.
    QTest::newRow("TIFF, 0xFFFFFFFF values at 0xFFFFFFFF") << changed(tif, directory + 2 + 4, ones) << QByteArray("");
    // BigTIFF's first directory offset, eight bytes at offset 8.
    QTest::newRow("BigTIFF, its directory at 2^64 - 1") << changed(bigTif, 8, ones) << QByteArray("");
    // A BigTIFF directory's entry count is eight bytes wide.
    QTest::newRow("BigTIFF of 2^64 - 1 entries") << changed(bigTif, bigDirectory, ones) << QByteArray("");
    // 8 bytes past the start of the directory is the first entry; 4 more is its eight-byte count.
    QTest::newRow("BigTIFF, 2^64 - 1 values") << changed(bigTif, bigDirectory + 8 + 4, ones) << QByteArray("");
    // Twelve bytes at offset 26 set the colour data, resources and layer section lengths to
    // 0xFFFFFFFF each; their sum exceeds 32 bits.
    QTest::newRow("PSD, three sections of 0xFFFFFFFF bytes")
            << changed(rgbPsd, 26, ones + ones.left(4)) << QByteArray("");
    // In a PSB the layer section length at offset 34 is eight bytes.
    QTest::newRow("PSB, a layer section of 2^64 - 1 bytes")
            << changed(psd(2, 3, 3, 8, 13, 5, pattern), 34, ones) << QByteArray("");
    QTest::newRow("Aseprite, a frame of 0xFFFFFFFF bytes") << changed(ase, 128, ones.left(4)) << QByteArray("");
    // Offset 28 of the local header is the extra field length.
    QTest::newRow("zip, an extra field of 0xFFFF bytes")
            << changed(zip({ { "mimetype", "application/x-krita" } }), 28, ones.left(2)) << QByteArray("");
    // Eight bytes at the start of the footer set both offsets.
    QTest::newRow("TGA footer, both areas at 0xFFFFFFFF")
            << changed(footed, footed.size() - 26, ones) << QByteArray("");
    // Offset 12 holds the width and then the height, two bytes each.
    QTest::newRow("TGA runs of 65535 by 65535 in a small file")
            << changed(tga(10, 13, 5, TgaEnd::Nothing, pattern), 12, ones.left(4)) << QByteArray("");
    // Offset 8 holds the window's right and bottom edges.
    QTest::newRow("PCX of 65535 by 65535 in a small file") << changed(pcxFile, 8, ones.left(4)) << QByteArray("");
    // A QOI's size is not weighed against its file: its end marker says enough.
    QTest::newRow("QOI of 0xFFFFFFFF by 0xFFFFFFFF") << changed(rgbQoi, 4, ones) << QByteArray("QOI");
}

// Each row's file must give exactly its expected name; an empty name means no format.
void TestGuard::formats()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, format);

    QCOMPARE(formatOf(file), format);
}

// A JPEG may carry more metadata before its pixels than the guard looks at: segments that run
// past the head are still a JPEG when they fit in the file.
void TestGuard::largeJpegHeaders()
{
    // One of Qt's JPEGs, split after its two-byte start marker.
    const QByteArray jpeg = encoded(indexedImage(16, 8, 16, pattern), "JPEG");
    // The length 0xFFFF counts its own two bytes, so each segment is 2 + 0xFFFF = 65537 bytes
    // including its marker.
    QByteArray segment = bytes("\xFF\xE1\xFF\xFF", 4) + QByteArray(0xFFFF - 2, 'x');
    // Two such segments add 131074 bytes between the start marker and the JPEG's own segments.
    const QByteArray file = jpeg.left(2) + segment + segment + jpeg.mid(2);
    QCOMPARE(formatOf(file), QByteArray("JPEG"));
    // The same start of a file that ends inside the first segment.
    QCOMPARE(formatOf(file.left(2 + 0xFFFF)), QByteArray(""));
}

// Rows cover each labelled picture start, for every mode and rotation, in pictures of one and
// three tiles.
void TestGuard::tileDataStartingAsAPicture_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<TileMode>("mode");
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<int>("tiles");

    // A TGA footer at the end of one tile of 32 bytes, after a header of type 2 whose width, in
    // the footer's offsets, is 0.
    const QByteArray footer = bytes("\0\0\2\0\0\0\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0", 32);
    // The loops make 3 modes times 2 rotations.
    for (TileMode mode : { Linear, Planar, FourColor }) {
        for (bool rotate : { false, true }) {
            const char *modeName = mode == Linear ? "linear" : mode == Planar ? "planar" : "4 colour";
            for (const PictureStart &start : pictureStarts) {
                // Starts without a label are not given rows here.
                if (!start.label)
                    continue;
                QTest::addRow("%s, %s%s, 1 tile", start.label, modeName, rotate ? " turned" : "")
                        << start.bytes << mode << rotate << 1;
                QTest::addRow("%s, %s%s, 3 tiles", start.label, modeName, rotate ? " turned" : "")
                        << start.bytes << mode << rotate << 3;
            }
            // The 32-byte footer fills one record only where records are 32 bytes. In four-colour
            // mode they are 16, as recordSize below shows.
            if (mode != FourColor)
                QTest::addRow("TGA footer, %s%s, 1 tile", modeName, rotate ? " turned" : "")
                        << footer << mode << rotate << 1;
        }
    }
}

// Tile data that starts as a picture does by chance, but whose next bytes do not say the same,
// is tile data: the converter writes it, and replaces it, like any other.
void TestGuard::tileDataStartingAsAPicture()
{
    QFETCH(QByteArray, start);
    QFETCH(TileMode, mode);
    QFETCH(bool, rotate);
    QFETCH(int, tiles);

    // The generator is seeded from the row's tag, so the rows draw different random pictures.
    QRandomGenerator random(quint32(qHash(QTest::currentDataTag())));
    // The random picture is 8 * tiles wide and 8 high, and its first tile is set from start. The
    // converter's first record must then begin with those bytes, which the check below confirms.
    Run run(Reference::withFirstRecord(randomIndexedImage(random, 8 * tiles, 8, 16, 16), start, mode, rotate), mode,
            rotate);
    {
        // This captures what the run prints while it is in scope, so the output stays out of the
        // test log.
        CaughtConsole console;
        QVERIFY(run.all());
    }
    // One tile's record is 16 bytes in four-colour mode and 32 otherwise; only that much of start
    // was written into the picture.
    const int recordSize = mode == FourColor ? 16 : 32;
    // On failure, the message shows the tile bytes in hex.
    QVERIFY2(run.tiles.startsWith(start.left(recordSize)), run.tiles.toHex(' ').constData());
    // "BM" with the file's own size is a BMP by the rule: a row that reached it would test nothing.
    QVERIFY(!run.tiles.startsWith("BM") || qFromLittleEndian<quint32>(run.tiles.constData() + 2) != run.tiles.size());
    // Even with a picture's first bytes, the tile data must be given no format.
    QCOMPARE(formatOf(run.tiles), QByteArray(""));
}

void TestGuard::randomOutputsAreNotPictures_data()
{
    // 600 rows of seeds, enough to pass many times through the 12 combinations of seed % 3 and
    // seed % 4 below.
    addSeedRows(600);
}

// Tile data, palettes and maps of random pictures in every mode, some starting with the first
// bytes of a picture, or with the whole signature of one and random bytes after it: none is
// taken for one.
void TestGuard::randomOutputsAreNotPictures()
{
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    // seed % 3 picks the mode and (seed / 3) % 2 the rotation. For example, seed 7 gives mode 1
    // and no rotation, since 7 / 3 = 2 is even.
    const TileMode mode = TileMode(seed % 3);
    const bool rotate = seed / 3 % 2;
    // The first bytes of each signature, then any byte but next: the one that would go on as the
    // signature does, or for a JPEG a fill byte, so that a marker of a random segment follows.
    const struct
    {
        QByteArray prefix;
        char next;
    } signatureStarts[] = { { "GIF87", 'a' },
                            { "GIF89", 'a' },
                            { bytes("\x89PNG\r\n", 6), '\x1a' },
                            { bytes("\xFF\xD8\xFF", 3), '\xFF' },
                            { "/* XP", 'M' } };
    // Whole signatures of the formats told by more than their first bytes, random bytes after them.
    const QByteArray signatures[] = { "P1\n",
                                      "P2 ",
                                      "P3\t",
                                      "P4\n",
                                      "P5\r",
                                      "P6\n",
                                      "P7\n",
                                      "#define ",
                                      bytes("\0\0\1\0", 4),
                                      bytes("\0\0\2\0", 4),
                                      bytes("II*\0", 4),
                                      bytes("MM\0*", 4),
                                      bytes("II+\0\x08\0\0\0", 8),
                                      bytes("MM\0+\0\x08\0\0", 8),
                                      "RIFF",
                                      bytes("8BPS\0\1\0\0\0\0\0\0", 12),
                                      bytes("8BPS\0\2\0\0\0\0\0\0", 12),
                                      bytes("gimp xcf v011\0", 14),
                                      bytes("PK\3\4\x14\0\0\0\0\0", 10),
                                      "qoif",
                                      bytes("\x0A\x05\x01\x08", 4),
                                      bytes("\0\0\x02\0\0\0\0\0", 8),
                                      bytes("\0\1\x01\0\0", 5) };
    // 1 to 11 tiles across and 1 to 5 down, each tile 8 pixels square.
    const int across = random.bounded(1, 12), down = random.bounded(1, 6);
    QImage image = randomIndexedImage(random, 8 * across, 8 * down, 16, 16);
    ConvertOptions options;
    // One seed in four starts the first record with a near-signature, one in four with a whole
    // signature, and one in four uses a picture drawn from palettes; the rest stay plain random.
    if (seed % 4 == 0) {
        QByteArray start;
        if (seed % 8 == 0) {
            // A size field of 16 MiB or more: no tile data here is that long.
            start = "BM";
            for (int i = 0; i < 3; ++i)
                start += char(random.bounded(256));
            // The size field is four little-endian bytes with a top byte of 1 or more. With a top
            // byte of 1 and the rest 0, it is already 16777216.
            start += char(random.bounded(1, 256));
        } else {
            // A random prefix is chosen from the five near-signatures.
            const auto &signature = signatureStarts[random.bounded(int(std::size(signatureStarts)))];
            start = signature.prefix;
            const char next = char(random.bounded(256));
            // A byte that would complete the signature is moved on by one. "GIF87" followed by 'a'
            // becomes "GIF87b". For the JPEG entry, FF wraps round to 00.
            start += next == signature.next ? char(next + 1) : next;
        }
        // Random bytes fill the start up to 12 in total.
        while (start.size() < 12)
            start += char(random.bounded(256));
        image = Reference::withFirstRecord(image, start, mode, rotate);
    } else if (seed % 4 == 3) {
        QByteArray start = signatures[random.bounded(int(std::size(signatures)))];
        // Here the start is filled out to 32 bytes, the full record in the modes that use 32-byte
        // records.
        while (start.size() < 32)
            start += char(random.bounded(256));
        image = Reference::withFirstRecord(image, start, mode, rotate);
    } else if (seed % 4 == 1) {
        // Fits in 8 palettes or fewer, as the converter must find.
        image = paletteDrawnImage(random, across, down, random.bounded(1, 9), mode == FourColor ? 3 : 15,
                                  seed % 8 == 1);
        // The picture fits in up to 8 palettes, and 16 are allowed.
        options.palettes = 16;
    }
    // seed % 5 turns on unique tiles for 1 and flips for 2, so each is tried in every mode over
    // the seeds.
    options.unique = seed % 5 == 1;
    options.flips = seed % 5 == 2;
    // bounded excludes its upper bound, so the base leaves room for every tile below 1024. For 11
    // by 5 = 55 tiles the base is at most 969, so the last tile is 1023.
    options.tileBase = random.bounded(1024 - across * down + 1);
    // When the palettes are found by the run, they start at 0; otherwise the base is random from 0
    // to 15.
    options.paletteBase = options.palettes ? 0 : random.bounded(16);
    Run run(image, mode, rotate, options, true);
    {
        CaughtConsole console;
        // On failure, the message shows what the run printed to its error stream.
        QVERIFY2(run.all(), console.err.str().c_str());
    }
    // The tile data, palette and map are each checked; a failure shows an output's first 16 bytes
    // in hex.
    for (const QByteArray *output : { &run.tiles, &run.palette, &run.map })
        QVERIFY2(formatOf(*output).isEmpty(), output->left(16).toHex(' ').constData());
}

void TestGuard::viewMark_data()
{
    // The start of a PNG file, as drawnByView is given it.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("drawn");

    // The 13-byte IHDR body: width 8 and height 8 (big-endian), bit depth 8, colour type 3
    // (palette), and zero for compression, filter and interlace.
    QByteArray header(13, 0);
    qToBigEndian(quint32(8), header.data());
    qToBigEndian(quint32(8), header.data() + 4);
    header[8] = 8;
    header[9] = 3;
    // 48 bytes of PLTE make 16 entries of 3 bytes each.
    const QByteArray ihdr = pngChunk("IHDR", header), plte = pngChunk("PLTE", QByteArray(48, 7));
    // Each of the 8 rows is 1 filter byte and 8 pixel bytes, so 8 * 9 = 72. qCompress puts a
    // four-byte length in front of the zlib stream; mid(4) drops it, because IDAT holds only the
    // stream.
    const QByteArray idat = pngChunk("IDAT", qCompress(QByteArray(8 * 9, 0)).mid(4)), iend = pngChunk("IEND", {});
    const QByteArray mark = text("Software", "kestrine-view");
    QImage marked = indexedImage(16, 8, 16, pattern);
    // Setting the text lets Qt's PNG writer put the mark into the file it writes.
    marked.setText("Software", "kestrine-view");

    // The mark counts when it comes before the first IDAT, even after other text chunks.
    QTest::newRow("the mark before the pixels") << pngOf({ ihdr, plte, mark, idat, iend }) << true;
    QTest::newRow("the mark after other texts")
            << pngOf({ ihdr, text("Comment", "x"), plte, text("Title", "y"), mark, idat, iend }) << true;
    QTest::newRow("the mark that Qt's writer puts in") << encoded(marked, "PNG") << true;
    // The same mark after the pixels does not count.
    QTest::newRow("the mark after the pixels") << pngOf({ ihdr, plte, idat, mark, iend }) << false;
    QTest::newRow("no text") << pngOf({ ihdr, plte, idat, iend }) << false;
    // A PNG that Qt wrote without setting the text has no mark.
    QTest::newRow("a PNG that Qt wrote") << encoded(indexedImage(16, 8, 16, pattern), "PNG") << false;
    QTest::newRow("another program's name") << pngOf({ ihdr, text("Software", "GIMP 2.10"), idat, iend }) << false;
    // The name must match exactly: neither longer nor shorter will do.
    QTest::newRow("a longer name") << pngOf({ ihdr, text("Software", "kestrine-viewer"), idat, iend }) << false;
    QTest::newRow("a shorter name") << pngOf({ ihdr, text("Software", "kestrine-vie"), idat, iend }) << false;
    // The name must be under the Software key.
    QTest::newRow("the name under another key")
            << pngOf({ ihdr, text("Comment", "kestrine-view"), idat, iend }) << false;
    // A compressed text chunk is not read as the mark.
    QTest::newRow("the name compressed") << pngOf({ ihdr, pngChunk("zTXt", bytes("Software\0\0x", 11)), idat, iend })
                                         << false;
    // Removing 6 bytes cuts into the end of the mark chunk, so the mark is not whole.
    QTest::newRow("the mark cut off") << pngOf({ ihdr, mark }).chopped(6) << false;
    // The length field 0xFFFFFFF0 makes the first chunk run far past the file.
    QTest::newRow("a chunk longer than the file")
            << pngOf({ bytes("\xFF\xFF\xFF\xF0IHDR", 8), mark, idat, iend }) << false;
    // The mark bytes after a GIF signature do not count, since only a PNG can carry the mark.
    QTest::newRow("the mark in a GIF") << QByteArray("GIF89a") + mark << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestGuard::viewMark()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, drawn);

    // drawnByView is given only the file's head, as a bool answer for each row.
    QCOMPARE(drawnByView(head), drawn);
}

// Runs the tests without a GUI application object; the QImage work here does not need one.
QTEST_GUILESS_MAIN(TestGuard)
#include "tst_guard.moc"
