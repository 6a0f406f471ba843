// What a run may write over: a picture is told from tile data, palettes and maps by its first
// bytes alone, and a PNG the view drew by its mark, so both rules are held to files byte by byte.
#include "guard.h"
#include "inmemory.h"
#include "pictures.h"
#include "reference.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>

Q_DECLARE_METATYPE(TileMode)

namespace {

int pattern(int x, int y)
{
    return (x * 3 + y * 5 + x * y) % 16;
}

QByteArray bytes(const char *text, int size)
{
    return QByteArray(text, size);
}

// What pictureFormat() makes of a file: the format, or "" when it is none.
QByteArray formatOf(const QByteArray &file)
{
    QBuffer buffer;
    buffer.setData(file);
    buffer.open(QIODevice::ReadOnly);
    const char *format = pictureFormat(buffer);
    return format ? QByteArray(format) : QByteArray("");
}

// PNG chunks after the signature; the mark is the view's Software text.
QByteArray pngOf(const QList<QByteArray> &chunks)
{
    QByteArray file = "\x89PNG\r\n\x1a\n";
    for (const QByteArray &chunk : chunks)
        file += chunk;
    return file;
}

QByteArray text(const QByteArray &key, const QByteArray &value)
{
    return pngChunk("tEXt", key + '\0' + value);
}

} // namespace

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
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("format");

    const QImage indexed = indexedImage(16, 8, 16, pattern);
    const QImage photo = trueColorImage(24, 16, [](int x, int y) { return qRgb(x * 10, y * 15, (x ^ y) * 8); });
    const QByteArray jpeg = encoded(photo, "JPEG");
    QTest::newRow("PNG that Qt wrote") << encoded(indexed, "PNG") << QByteArray("PNG");
    QTest::newRow("BMP that Qt wrote") << encoded(indexed, "BMP") << QByteArray("BMP");
    QTest::newRow("BMP, run-length") << bmp(16, 8, 8, 16, pattern, Rle8) << QByteArray("BMP");
    QTest::newRow("JPEG that Qt wrote") << jpeg << QByteArray("JPEG");
    QTest::newRow("JPEG that Qt wrote, grey")
            << encoded(indexed.convertToFormat(QImage::Format_Grayscale8), "JPEG") << QByteArray("JPEG");
    QTest::newRow("XPM that Qt wrote") << encoded(indexed, "XPM") << QByteArray("XPM");
    QTest::newRow("GIF87a") << gif("87a", 16, 8, pattern) << QByteArray("GIF");
    QTest::newRow("GIF89a") << gif("89a", 16, 8, pattern) << QByteArray("GIF");
    // A damaged picture is still somebody's picture, as long as its start says what it is.
    QTest::newRow("PNG cut after its signature") << QByteArray("\x89PNG\r\n\x1a\n") << QByteArray("PNG");
    QTest::newRow("JPEG cut in its pixels") << jpeg.left(jpeg.size() - 40) << QByteArray("JPEG");
    QTest::newRow("BM and the file's size, nothing else") << bytes("BM\x06\0\0\0", 6) << QByteArray("BMP");

    QTest::newRow("empty") << QByteArray("") << QByteArray("");
    QTest::newRow("earlier tiles") << QByteArray("earlier tiles") << QByteArray("");
    QTest::newRow("FF D8 FF alone") << bytes("\xFF\xD8\xFF", 3) << QByteArray("");
    QTest::newRow("FF D8 FF and garbage") << bytes("\xFF\xD8\xFF\xE0garbage, not a segment", 26) << QByteArray("");
    QTest::newRow("FF D8 FF, a segment past the end")
            << bytes("\xFF\xD8\xFF\xE0\x00\x20", 6) + QByteArray(26, 1) << QByteArray("");
    QTest::newRow("FF D8 FF, no marker after the first segment")
            << bytes("\xFF\xD8\xFF\xE0\x00\x04\x01\x02\x00\xDA", 10) + QByteArray(22, 1) << QByteArray("");
    QTest::newRow("FF D8 FF, a scan with no segment before it")
            << bytes("\xFF\xD8\xFF\xDA\x00\x04", 6) + QByteArray(26, 1) << QByteArray("");
    // One segment that ends where the file ends: no scan, so no picture, however well it adds up.
    QTest::newRow("FF D8 FF, one segment up to the end")
            << bytes("\xFF\xD8\xFF\xE0\x00\x1C", 6) + QByteArray(26, 1) << QByteArray("");
    QTest::newRow("FF D8 FF, segments up to a byte before the end")
            << bytes("\xFF\xD8\xFF\xE0\x00\x04\x01\x02\xFF\xE1\x00\x15", 12) + QByteArray(20, 1) << QByteArray("");
    QTest::newRow("BM, size field one more") << bytes("BM\x21\0\0\0", 6) + QByteArray(26, 0) << QByteArray("");
    QTest::newRow("BM, size field one less") << bytes("BM\x1F\0\0\0", 6) + QByteArray(26, 0) << QByteArray("");
    QTest::newRow("BM, size field cut") << bytes("BM\x05\0\0", 5) << QByteArray("");
    QTest::newRow("GIF8 without its version") << QByteArray("GIF8") + QByteArray(28, 0) << QByteArray("");
    QTest::newRow("GIF87b") << QByteArray("GIF87b") + QByteArray(26, 0) << QByteArray("");
    QTest::newRow("PNG signature, last byte wrong") << bytes("\x89PNG\r\n\x1a\x0b", 8) << QByteArray("");
    QTest::newRow("PNG signature cut") << bytes("\x89PNG\r\n", 6) << QByteArray("");
    QTest::newRow("XPM comment cut") << QByteArray("/* XPM") << QByteArray("");
    // Fill bytes may run up to the end of what the guard reads: nothing past it is looked at.
    QTest::newRow("FF D8 FF, a segment, then fill bytes to the end")
            << bytes("\xFF\xD8\xFF\xE0\x00\x04xx\xFF\xFF\xFF\xFF\xFF", 13) << QByteArray("");
}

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
    const QByteArray jpeg = encoded(indexedImage(16, 8, 16, pattern), "JPEG");
    QByteArray segment = bytes("\xFF\xE1\xFF\xFF", 4) + QByteArray(0xFFFF - 2, 'x');
    const QByteArray file = jpeg.left(2) + segment + segment + jpeg.mid(2);
    QCOMPARE(formatOf(file), QByteArray("JPEG"));
    // The same start of a file that ends inside the first segment.
    QCOMPARE(formatOf(file.left(2 + 0xFFFF)), QByteArray(""));
}

void TestGuard::tileDataStartingAsAPicture_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<TileMode>("mode");
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<int>("tiles");

    const struct
    {
        const char *name;
        QByteArray start;
    } starts[] = {
        { "BM, size field 0", bytes("BM\0\0\0\0", 6) },
        { "BM, size field 97", bytes("BM\x61\0\0\0", 6) },
        { "BM, size field 16 MiB and 32", bytes("BM\x20\0\0\x01", 6) },
        { "GIF8", QByteArray("GIF8") },
        { "PNG signature less its last byte", bytes("\x89PNG\r\n\x1a", 7) },
        { "FF D8 FF", bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10) },
    };
    for (const auto &start : starts) {
        for (TileMode mode : { Linear, Planar, FourColor }) {
            for (bool rotate : { false, true }) {
                const char *modeName = mode == Linear ? "linear" : mode == Planar ? "planar" : "4 colour";
                QTest::addRow("%s, %s%s, 1 tile", start.name, modeName, rotate ? " turned" : "")
                        << start.start << mode << rotate << 1;
                QTest::addRow("%s, %s%s, 3 tiles", start.name, modeName, rotate ? " turned" : "")
                        << start.start << mode << rotate << 3;
            }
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

    QRandomGenerator random(quint32(qHash(QTest::currentDataTag())));
    Run run(Reference::withFirstRecord(randomIndexedImage(random, 8 * tiles, 8, 16, 16), start, mode, rotate), mode,
            rotate);
    {
        CaughtConsole console;
        QVERIFY(run.all());
    }
    const int recordSize = mode == FourColor ? 16 : 32;
    QVERIFY2(run.tiles.startsWith(start.left(recordSize)), run.tiles.toHex(' ').constData());
    // "BM" with the file's own size is a BMP by the rule: a row that reached it would test nothing.
    QVERIFY(!run.tiles.startsWith("BM") || qFromLittleEndian<quint32>(run.tiles.constData() + 2) != run.tiles.size());
    QCOMPARE(formatOf(run.tiles), QByteArray(""));
}

void TestGuard::randomOutputsAreNotPictures_data()
{
    addSeedRows(600);
}

// Tile data, palettes and maps of random pictures in every mode, some starting with the first
// bytes of a picture: none is taken for one.
void TestGuard::randomOutputsAreNotPictures()
{
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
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
    const int across = random.bounded(1, 12), down = random.bounded(1, 6);
    QImage image = randomIndexedImage(random, 8 * across, 8 * down, 16, 16);
    ConvertOptions options;
    if (seed % 4 == 0) {
        QByteArray start;
        if (seed % 8 == 0) {
            // A size field of 16 MiB or more: no tile data here is that long.
            start = "BM";
            for (int i = 0; i < 3; ++i)
                start += char(random.bounded(256));
            start += char(random.bounded(1, 256));
        } else {
            const auto &signature = signatureStarts[random.bounded(int(std::size(signatureStarts)))];
            start = signature.prefix;
            const char next = char(random.bounded(256));
            start += next == signature.next ? char(next + 1) : next;
        }
        while (start.size() < 12)
            start += char(random.bounded(256));
        image = Reference::withFirstRecord(image, start, mode, rotate);
    } else if (seed % 4 == 1) {
        // Fits in 8 palettes or fewer, as the converter must find.
        image = paletteDrawnImage(random, across, down, random.bounded(1, 9), mode == FourColor ? 3 : 15,
                                  seed % 8 == 1);
        options.palettes = 16;
    }
    options.unique = seed % 5 == 1;
    options.flips = seed % 5 == 2;
    options.tileBase = random.bounded(1024 - across * down + 1);
    options.paletteBase = options.palettes ? 0 : random.bounded(16);
    Run run(image, mode, rotate, options, true);
    {
        CaughtConsole console;
        QVERIFY2(run.all(), console.err.str().c_str());
    }
    for (const QByteArray *output : { &run.tiles, &run.palette, &run.map })
        QVERIFY2(formatOf(*output).isEmpty(), output->left(16).toHex(' ').constData());
}

void TestGuard::viewMark_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("drawn");

    QByteArray header(13, 0);
    qToBigEndian(quint32(8), header.data());
    qToBigEndian(quint32(8), header.data() + 4);
    header[8] = 8;
    header[9] = 3;
    const QByteArray ihdr = pngChunk("IHDR", header), plte = pngChunk("PLTE", QByteArray(48, 7));
    const QByteArray idat = pngChunk("IDAT", qCompress(QByteArray(8 * 9, 0)).mid(4)), iend = pngChunk("IEND", {});
    const QByteArray mark = text("Software", "kestrine-view");
    QImage marked = indexedImage(16, 8, 16, pattern);
    marked.setText("Software", "kestrine-view");

    QTest::newRow("the mark before the pixels") << pngOf({ ihdr, plte, mark, idat, iend }) << true;
    QTest::newRow("the mark after other texts")
            << pngOf({ ihdr, text("Comment", "x"), plte, text("Title", "y"), mark, idat, iend }) << true;
    QTest::newRow("the mark that Qt's writer puts in") << encoded(marked, "PNG") << true;
    QTest::newRow("the mark after the pixels") << pngOf({ ihdr, plte, idat, mark, iend }) << false;
    QTest::newRow("no text") << pngOf({ ihdr, plte, idat, iend }) << false;
    QTest::newRow("a PNG that Qt wrote") << encoded(indexedImage(16, 8, 16, pattern), "PNG") << false;
    QTest::newRow("another program's name") << pngOf({ ihdr, text("Software", "GIMP 2.10"), idat, iend }) << false;
    QTest::newRow("a longer name") << pngOf({ ihdr, text("Software", "kestrine-viewer"), idat, iend }) << false;
    QTest::newRow("a shorter name") << pngOf({ ihdr, text("Software", "kestrine-vie"), idat, iend }) << false;
    QTest::newRow("the name under another key")
            << pngOf({ ihdr, text("Comment", "kestrine-view"), idat, iend }) << false;
    QTest::newRow("the name compressed") << pngOf({ ihdr, pngChunk("zTXt", bytes("Software\0\0x", 11)), idat, iend })
                                         << false;
    QTest::newRow("the mark cut off") << pngOf({ ihdr, mark }).chopped(6) << false;
    QTest::newRow("a chunk longer than the file")
            << pngOf({ bytes("\xFF\xFF\xFF\xF0IHDR", 8), mark, idat, iend }) << false;
    QTest::newRow("the mark in a GIF") << QByteArray("GIF89a") + mark << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestGuard::viewMark()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, drawn);

    QCOMPARE(drawnByView(head), drawn);
}

QTEST_GUILESS_MAIN(TestGuard)
#include "tst_guard.moc"
