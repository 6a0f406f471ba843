// Conversions whose colours are fitted into the palettes (--fit): the files keep every rule of the
// tool's formats, a picture that converts exactly is the same with the option, and the colour line
// tells the error the files show.
#include "expect.h"
#include "inmemory.h"
#include "pictures.h"
#include "reference.h"

#include <QImage>
#include <QRandomGenerator>

#include <cmath>

namespace {

// A photo-like picture: smooth gradients in every channel, a little noise, and with clear a
// transparent disc in the middle.
QImage gradientPicture(int width, int height, quint32 seed, bool clear)
{
    QRandomGenerator random(seed);
    const int phase = random.bounded(64);
    return trueColorImage(width, height, [&](int x, int y) {
        const int dx = x - width / 2, dy = y - height / 2;
        if (clear && dx * dx + dy * dy < width * height / 16)
            return qRgba(10, 20, 30, 40);
        const auto wave = [&](int k) { return int(127 + 120 * std::sin((x * k + y * (7 - k) + phase) / 11.0)); };
        return qRgb(std::clamp(wave(2) + random.bounded(9) - 4, 0, 255), std::clamp(wave(3) + random.bounded(9) - 4, 0, 255),
                    std::clamp(wave(5) + random.bounded(9) - 4, 0, 255));
    });
}

ConvertOptions fitted(int palettes, Fit::Dither dither = Fit::Dither::None, bool flips = false)
{
    ConvertOptions options;
    options.palettes = palettes;
    options.fit = true;
    options.dither = dither;
    options.flips = flips;
    return options;
}

} // namespace

class TestFitted : public ToolTest
{
    Q_OBJECT

private slots:
    void exactIsUnchanged_data();
    void exactIsUnchanged();
    void filesKeepTheRules_data();
    void filesKeepTheRules();
    void givenPalettesFirst_data();
    void givenPalettesFirst();
    void setSharesItsPalettes();
};

void TestFitted::exactIsUnchanged_data()
{
    addSeedRows(24);
}

// Pictures whose tiles the palettes hold exactly (drawn from K palettes, some transparent, kept
// tables, blocks, distinct tiles) give the same bytes and lines with --fit: the option can stand
// in every build rule.
void TestFitted::exactIsUnchanged()
{
    QFETCH(quint32, seed);

    QRandomGenerator random(seed);
    const TileMode mode = TileMode(seed % 3);
    const bool rotate = seed / 3 % 2;
    const int size = mode == FourColor ? 4 : 16;
    const bool transparency = seed % 4 < 2;
    const QList<QRgb> palettes = drawnPalettes(random, random.bounded(1, 6), size - transparency);
    const QImage picture = seed % 5 == 0
            ? indexedImage(32, 16, size, [](int x, int y) { return (x * 3 + y) % 4; })
            : drawnImage(random, palettes, size - transparency, random.bounded(1, 7), random.bounded(1, 7), transparency);
    ConvertOptions options;
    options.palettes = 16;
    options.unique = seed % 2;
    options.flips = seed % 6 == 1;
    if (seed % 7 == 3 && picture.width() % 16 == 0 && picture.height() % 16 == 0)
        options.blocks = BlockShape{ 2, 2, false };

    Run exact(picture, mode, rotate, options, true, "in.png");
    options.fit = true;
    Run fit(picture, mode, rotate, options, true, "in.png");
    QByteArray lines[2];
    for (Run *run : { &exact, &fit }) {
        CaughtConsole console;
        QVERIFY(run->all());
        lines[run == &fit] = QByteArray::fromStdString(console.out.str() + console.err.str());
    }
    QCOMPARE(fit.palette, exact.palette);
    QCOMPARE(fit.tiles, exact.tiles);
    QCOMPARE(fit.map, exact.map);
    QCOMPARE(lines[1], lines[0]);
}

void TestFitted::filesKeepTheRules_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("rotate");
    QTest::addColumn<int>("palettes");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<int>("dither");
    QTest::addColumn<bool>("flips");

    QTest::newRow("planar, 16 palettes") << int(Planar) << false << 16 << false << int(Fit::Dither::None) << false;
    QTest::newRow("linear turned, 4 palettes, clear")
            << int(Linear) << true << 4 << true << int(Fit::Dither::None) << false;
    QTest::newRow("4 colour, 8 palettes") << int(FourColor) << false << 8 << false << int(Fit::Dither::None) << false;
    QTest::newRow("4 colour turned, 2 palettes, clear, flips")
            << int(FourColor) << true << 2 << true << int(Fit::Dither::None) << true;
    QTest::newRow("one palette, flips") << int(Planar) << false << 1 << false << int(Fit::Dither::None) << true;
    QTest::newRow("ordered dither, clear") << int(Planar) << false << 4 << true << int(Fit::Dither::Ordered) << false;
    QTest::newRow("diffusion, 4 colour") << int(FourColor) << true << 4 << false << int(Fit::Dither::Diffusion)
                                         << false;
}

// Fitted files keep the rules every file of the tool keeps: at most the palettes asked for, each
// cell one palette, transparent pixels slot 0 and no opaque pixel of a clear picture there, and
// (undithered) every pixel a nearest colour of its cell's palette. The colour line tells the pixels
// shown in another colour than their nearest 12-bit one and the PSNR, as the files show them; the
// same picture gives the same bytes again.
void TestFitted::filesKeepTheRules()
{
    QFETCH(int, mode);
    QFETCH(bool, rotate);
    QFETCH(int, palettes);
    QFETCH(bool, clear);
    QFETCH(int, dither);
    QFETCH(bool, flips);

    const TileMode tileMode = TileMode(mode);
    const QImage picture = gradientPicture(64, 48, quint32(mode * 7 + palettes), clear);
    Run run(picture, tileMode, rotate, fitted(palettes, Fit::Dither(dither), flips), true, "in.png");
    QByteArray out;
    {
        CaughtConsole console;
        QVERIFY(run.all());
        QCOMPARE(console.err.str(), std::string());
        out = QByteArray::fromStdString(console.out.str());
    }
    const int size = tileMode == FourColor ? 4 : 16;
    QCOMPARE(run.palette.size() % (2 * size), 0);
    const int count = int(run.palette.size()) / (2 * size);
    QVERIFY(count >= 1 && count <= palettes);

    const int across = 8, down = 6;
    const QList<Reference::Pixel> pixels =
            Reference::decodedPixels(run.tiles, run.map, tileMode, rotate, across, down, 0, 0);
    const QList<int> words =
            Reference::decodedWords(run.tiles, run.palette, run.map, tileMode, rotate, across, down, 0, 0, clear);
    const QList<quint16> stored = Reference::words(run.palette);
    qint64 changed = 0, opaque = 0;
    double squared = 0;
    for (int y = 0; y < 8 * down; ++y) {
        for (int x = 0; x < 8 * across; ++x) {
            const int at = y * 8 * across + x;
            const QRgb source = picture.pixel(x, y);
            const Reference::Pixel pixel = pixels[at];
            const QString where = QString("pixel %1,%2").arg(x).arg(y);
            QVERIFY2(pixel.palette >= 0 && pixel.palette < count, qPrintable(where));
            QVERIFY2(pixel.palette == pixels[(y / 8 * 8) * 8 * across + x / 8 * 8].palette, qPrintable(where));
            if (qAlpha(source) < 128) {
                QVERIFY2(pixel.index == 0, qPrintable(where));
                continue;
            }
            QVERIFY2(!clear || pixel.index != 0, qPrintable(where));
            const int word = words[at];
            QVERIFY2(word >= 0, qPrintable(where));
            if (Fit::Dither(dither) == Fit::Dither::None) {
                for (int slot = clear; slot < size; ++slot) {
                    const quint16 other = stored[pixel.palette * size + slot];
                    QVERIFY2(Reference::shownDistance(source, quint16(word)) <= Reference::shownDistance(source, other),
                             qPrintable(where));
                }
            }
            ++opaque;
            squared += Reference::shownDistance(source, quint16(word));
            changed += word != Reference::roundedWord(source);
        }
    }
    char psnr[32];
    std::snprintf(psnr, sizeof psnr, "PSNR %.2f dB", 10 * std::log10(255.0 * 255.0 * 3.0 * double(opaque) / squared));
    const QByteArray line = ", fitted: " + QByteArray::number(changed) + (changed == 1 ? " pixel" : " pixels")
            + " changed, " + psnr + ")...\n";
    QVERIFY2(out.startsWith("Convert Colors (") && out.contains(line), out);

    Run again(picture, tileMode, rotate, fitted(palettes, Fit::Dither(dither), flips), true, "in.png");
    CaughtConsole quiet;
    QVERIFY(again.all());
    QCOMPARE(again.palette, run.palette);
    QCOMPARE(again.tiles, run.tiles);
    QCOMPARE(again.map, run.map);
}

void TestFitted::givenPalettesFirst_data()
{
    QTest::addColumn<int>("palettes"); // 0: none besides the given ones

    QTest::newRow("the given palettes are all there is") << 0;
    QTest::newRow("room for 3 more") << 5;
}

// Given palettes come first, byte for byte, as ever; without --palettes they are all there is, and
// every pixel shows a nearest colour of the given palette its cell takes.
void TestFitted::givenPalettesFirst()
{
    QFETCH(int, palettes);

    const QList<quint16> warm{ 0x000, 0x200, 0x400, 0x600, 0x800, 0xA00, 0xC00, 0xE00,
                               0xF20, 0xF40, 0xF60, 0xF80, 0xFA0, 0xFC0, 0xFE0, 0xFFF };
    const QList<quint16> cold{ 0x002, 0x004, 0x006, 0x008, 0x00A, 0x00C, 0x00E, 0x02F,
                               0x04F, 0x06F, 0x08F, 0x0AF, 0x0CF, 0x0EF, 0x2FF, 0x8FF };
    ConvertOptions options = fitted(palettes);
    options.givenPalettes = { std::vector<quint16>(warm.begin(), warm.end()),
                              std::vector<quint16>(cold.begin(), cold.end()) };
    const QImage picture = gradientPicture(32, 32, 5, false);
    Run run(picture, Planar, false, options, true, "in.png");
    CaughtConsole console;
    QVERIFY(run.all());
    const QByteArray given = Reference::wordBytes(warm + cold);
    QVERIFY(run.palette.startsWith(given));
    if (palettes == 0)
        QCOMPARE(run.palette, given);
    QVERIFY(run.palette.size() <= 32 * qMax(2, palettes));

    const QList<int> words = Reference::decodedWords(run.tiles, run.palette, run.map, Planar, false, 4, 4, 0, 0, false);
    const QList<Reference::Pixel> pixels = Reference::decodedPixels(run.tiles, run.map, Planar, false, 4, 4, 0, 0);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int p = pixels[y * 32 + x].palette;
            if (p >= 2)
                continue;
            for (quint16 other : p == 0 ? warm : cold)
                QVERIFY2(Reference::shownDistance(picture.pixel(x, y), quint16(words[y * 32 + x]))
                                 <= Reference::shownDistance(picture.pixel(x, y), other),
                         qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
        }
    }
}

// The pictures of a set are fitted together: one palette file of at most N palettes that every
// map names, each picture drawn back by the view as the files show it.
void TestFitted::setSharesItsPalettes()
{
    QVERIFY(gradientPicture(48, 32, 1, false).save(path("a.png")));
    QVERIFY(gradientPicture(32, 40, 2, true).save(path("b.png")));
    const QStringList args{ "-p", "--palettes", "6", "--fit", "--maps", "%.map", "a.png", "b.png", "s.bin", "s.pal" };
    const Result result = runTool(dir(), args);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QVERIFY2(result.out.startsWith("Convert Colors (") && result.out.contains(" palettes, fitted: "), result.out);
    const QByteArray palette = readFile(path("s.pal"));
    QVERIFY(palette.size() % 32 == 0 && palette.size() / 32 <= 6);
    const QByteArray first = readFile(path("s.bin"));
    QCOMPARE(runTool(dir(), args).status, 0);
    QCOMPARE(readFile(path("s.bin")), first);

    for (const auto &[name, across] : { std::pair("a", 6), std::pair("b", 4) }) {
        const QString map = QString(name) + ".map";
        const Result view = runProgram(
                viewer, dir(), { "-p", "--map", map, "-w", QString::number(across), "s.bin", "s.pal", "v.png" });
        QVERIFY2(view.status == 0, view.err);
        const QImage drawn(path("v.png"));
        const QImage source(path(QString(name) + ".png"));
        const QList<int> words = Reference::decodedWords(first, palette, readFile(path(map)), Planar, false, across,
                                                         source.height() / 8, 0, 0, QByteArray(name) == "b");
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const int word = words[y * drawn.width() + x];
                if (word >= 0)
                    QCOMPARE(drawn.pixel(x, y), Reference::shownColor(quint16(word)));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestFitted)
#include "tst_fitted.moc"
