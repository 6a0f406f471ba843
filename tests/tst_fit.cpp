/*
 * Tests Fit::fit, which takes a Request of pictures made of 8x8 cells and returns built palettes,
 * a palette number per cell and a slot per pixel. The first helpers build seeded, repeatable
 * pictures: smooth photo-like fields, flat pixel art, and photos with transparent patches. The
 * other helpers judge a result independently of Fit. mayTake and cellError work out which slots
 * and palettes a cell could use, simpleFitError computes a plain k-means baseline, and
 * blurredError compares blurred differences. Each test slot builds a Request, calls Fit::fit one
 * or more times, and checks the result's shape, its optimality, its repeatability across thread
 * counts, or its error against those baselines.
 */
#include "fit.h"
#include "reference.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

// Registers Fit::Dither as a metatype so it can be a QTest data column and be read back with
// QFETCH; addColumn<Fit::Dither> needs this.
Q_DECLARE_METATYPE(Fit::Dither)

namespace {

using Words = std::vector<quint16>;

// A picture of across x down cells whose pixels come from colorAt(x, y).
template <typename ColorAt>
Fit::Picture pictureOf(int across, int down, ColorAt colorAt)
{
    Fit::Picture picture;
    picture.across = across;
    picture.down = down;
    // Pixels are stored row by row across the whole picture, width 8 * across, so pixel (x, y)
    // sits at y * 8 * across + x; every helper below indexes it this way.
    for (int y = 0; y < 8 * down; ++y)
        for (int x = 0; x < 8 * across; ++x)
            picture.pixels.push_back(colorAt(x, y));
    // clear is true when any pixel has alpha below 128, the same threshold the helpers use to skip
    // a pixel as transparent.
    picture.clear = std::any_of(picture.pixels.begin(), picture.pixels.end(), [](QRgb p) { return qAlpha(p) < 128; });
    return picture;
}

// A photo-like picture: smooth colour fields with noise and a few hard edges.
Fit::Picture photo(quint32 seed, int across, int down)
{
    // The generator supplies both the wave parameters and the per-pixel noise, and pictureOf
    // visits pixels in a fixed order, so one seed always yields the same picture.
    QRandomGenerator random(seed);
    // Four values in [0, 1) per channel: the x frequency and x phase, then the y frequency and y
    // phase.
    double waves[3][4];
    for (auto &wave : waves)
        for (double &v : wave)
            v = random.generateDouble();
    return pictureOf(across, down, [&](int x, int y) {
        int c[3];
        for (int ch = 0; ch < 3; ++ch) {
            const double *w = waves[ch];
            // A sine in x times a cosine in y, centred on 128 with amplitude 90, so v stays within
            // 38..218 before the stripe flip and the noise.
            double v = 128 + 90 * std::sin(x * (0.02 + 0.1 * w[0]) + 6 * w[1]) * std::cos(y * (0.02 + 0.1 * w[2]) + 6 * w[3]);
            // Diagonal stripes where (x + 2y) mod 37 is below 5 invert the value and give hard
            // edges; for example x = 0, y = 2 gives 4, inside a stripe, while x = 3, y = 1 gives
            // 5, outside.
            if ((x + 2 * y) % 37 < 5)
                v = 255 - v;
            // bounded(13) gives 0..12, so the noise is -6..6, and the clamp keeps the channel in
            // 0..255.
            c[ch] = std::clamp(int(v) + int(random.bounded(13)) - 6, 0, 255);
        }
        return qRgb(c[0], c[1], c[2]);
    });
}

// Pixel art: flat runs of 24 colours, more to a tile than a palette holds.
Fit::Picture pixelArt(quint32 seed, int across, int down)
{
    QRandomGenerator random(seed);
    std::vector<QRgb> colors;
    for (int i = 0; i < 24; ++i)
        colors.push_back(0xFF000000u | random.bounded(0x1000000));
    // The index mixes x in steps of 2, y in steps of 3 and a product term, so runs are short and
    // one cell draws on many of the 24 colours; for example x = 4, y = 3 gives (2 + 3 + 12 / 11) %
    // 24 = 6.
    return pictureOf(across, down, [&](int x, int y) { return colors[size_t((x / 2 + 3 * (y / 3) + x * y / 11) % 24)]; });
}

// A photo whose top-left quarter of every cell is transparent, some cells wholly.
Fit::Picture withHoles(quint32 seed, int across, int down)
{
    Fit::Picture picture = photo(seed, across, down);
    const int width = 8 * across;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        // Recovers (x, y) from the flat index using the picture's row width.
        const int x = int(i) % width, y = int(i) / width;
        // A pixel is made transparent if it lies in the top-left 4x4 of its cell, or if its cell's
        // column plus row is 3 modulo 7, which clears the whole cell, e.g. cell (3, 0) or (1, 2).
        // Clearing the top bit drops alpha from 0xFF to 0x7F, below 128, and keeps the RGB.
        if ((x % 8 < 4 && y % 8 < 4) || (x / 8 + y / 8) % 7 == 3)
            picture.pixels[i] &= 0x7FFFFFFFu;
    }
    // Set directly rather than recomputed: every cell loses its top-left quarter, so each picture
    // made here has transparent pixels.
    picture.clear = true;
    return picture;
}

// The words of palette p of a result: the fixed ones first.
const Words &paletteWords(const Fit::Request &request, const Fit::Result &result, int p)
{
    // Palette numbers count the fixed palettes first, then the built ones: with 2 fixed palettes,
    // p = 3 means built[1].
    return p < int(request.fixed.size()) ? request.fixed[size_t(p)] : result.built[size_t(p) - request.fixed.size()];
}

// Whether a pixel of the picture may take slot s of palette p.
bool mayTake(const Fit::Request &request, const Fit::Picture &picture, int p, int s)
{
    // Any slot above 0 is always allowed. Slot 0 is refused to opaque pixels when the picture has
    // any transparency, or when p is a built palette and builtClear reserves slot 0. So only a
    // fixed palette, or a built one without builtClear, in a fully opaque picture may use slot 0.
    return s > 0 || !(picture.clear || (p >= int(request.fixed.size()) && request.builtClear));
}

// The error of a cell's opaque pixels under palette p, each at its nearest slot it may take.
qint64 cellError(const Fit::Request &request, const Fit::Result &result, const Fit::Picture &picture, int cell, int p)
{
    const Words &words = paletteWords(request, result, p);
    const int width = 8 * picture.across;
    qint64 error = 0;
    for (int k = 0; k < 64; ++k) {
        // cell / across gives the cell's row and cell % across its column, and k walks its 64
        // pixels row by row. For example, with across 6, cell 7 and k 9 give x = 9, y = 9.
        const QRgb pixel = picture.pixels[size_t((cell / picture.across * 8 + k / 8) * width + cell % picture.across * 8 + k % 8)];
        // Transparent pixels add nothing, using the same threshold as pictureOf's clear.
        if (qAlpha(pixel) < 128)
            continue;
        // If no slot is allowed, as with a one-word palette whose slot 0 is reserved, best stays
        // at the int maximum, so that palette scores far worse than any other.
        int best = std::numeric_limits<int>::max();
        for (int s = 0; s < int(words.size()); ++s)
            if (mayTake(request, picture, p, s))
                best = std::min(best, Reference::shownDistance(pixel, words[size_t(s)]));
        error += best;
    }
    return error;
}

// The error of a whole picture set when every cell takes the palette that shows it best: what a
// simple fit of its own reaches, computed the slow way. Tiles are grouped by their mean colours,
// each group's palette is found by k-means over its pixels, rounded to the grid, and the tiles
// choose again, a few rounds; the best error seen is the answer.
double simpleFitError(const Fit::Picture &picture, int palettes, int colors)
{
    const int cells = picture.across * picture.down, width = 8 * picture.across;
    // Same cell and pixel indexing as cellError.
    auto pixelOf = [&](int cell, int k) {
        return picture.pixels[size_t((cell / picture.across * 8 + k / 8) * width + cell % picture.across * 8 + k % 8)];
    };
    using Point = std::array<double, 3>;
    // Through pointers: unoptimised builds would call an accessor for every channel.
    auto dist = [](const Point &a, const Point &b) {
        const double *p = a.data(), *q = b.data();
        return (p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) + (p[2] - q[2]) * (p[2] - q[2]);
    };
    // Farthest-point seeding: start from the first point, then keep adding the point farthest from
    // its nearest chosen centre. nearestDistance is only updated against the newest centre,
    // because the older centres were folded in on earlier passes.
    auto kmeans = [&](const std::vector<Point> &points, int k) {
        // points[0] is read without a check, so the point set must not be empty; the group loop
        // below skips empty groups before calling this.
        std::vector<Point> centres { points[0] };
        std::vector<double> nearestDistance(points.size(), std::numeric_limits<double>::max());
        while (int(centres.size()) < k) {
            size_t far = 0;
            // Starting at -1 means even a zero distance picks a point; with duplicate points, the
            // same point can become more than one centre.
            double farthest = -1;
            for (size_t i = 0; i < points.size(); ++i) {
                nearestDistance[i] = std::min(nearestDistance[i], dist(points[i], centres.back()));
                if (nearestDistance[i] > farthest) {
                    farthest = nearestDistance[i];
                    far = i;
                }
            }
            centres.push_back(points[far]);
        }
        std::vector<size_t> nearest(points.size(), 0);
        // At most 20 Lloyd rounds. Each point goes to its nearest centre, with ties going to the
        // lower index, then each centre moves to the mean of its points.
        for (int round = 0; round < 20; ++round) {
            std::vector<Point> sums(centres.size(), Point {});
            std::vector<int> counts(centres.size(), 0);
            bool moved = false;
            for (size_t i = 0; i < points.size(); ++i) {
                const Point &p = points[i];
                size_t best = 0;
                double least = dist(p, centres[0]);
                for (size_t c = 1; c < centres.size(); ++c) {
                    const double d = dist(p, centres[c]);
                    if (d < least) {
                        least = d;
                        best = c;
                    }
                }
                // Round 0 always counts as moved because nearest starts at 0 for every point;
                // after that, the loop ends once no assignment changes.
                moved |= round == 0 || best != nearest[i];
                nearest[i] = best;
                for (int ch = 0; ch < 3; ++ch)
                    sums[best][size_t(ch)] += p[size_t(ch)];
                counts[best]++;
            }
            if (!moved)
                break;
            // A centre with no points keeps its old position, which avoids dividing by zero.
            for (size_t c = 0; c < centres.size(); ++c)
                if (counts[c])
                    for (int ch = 0; ch < 3; ++ch)
                        centres[c][size_t(ch)] = sums[c][size_t(ch)] / counts[c];
        }
        return centres;
    };
    // Each cell's mean colour: shifts 16, 8 and 0 take red, green and blue, and each pixel is
    // weighted 1/64.
    std::vector<Point> means(size_t(cells), Point {});
    for (int c = 0; c < cells; ++c)
        for (int k = 0; k < 64; ++k)
            for (int ch = 0; ch < 3; ++ch)
                means[size_t(c)][size_t(ch)] += ((pixelOf(c, k) >> (16 - 8 * ch)) & 0xFF) / 64.0;
    const std::vector<Point> groupMeans = kmeans(means, palettes);
    std::vector<int> group(static_cast<size_t>(cells), 0);
    // Each cell starts in the group whose mean is nearest its own; a strict < keeps the lower
    // index on ties.
    for (int c = 0; c < cells; ++c) {
        group[size_t(c)] = 0;
        for (int g = 1; g < palettes; ++g)
            if (dist(means[size_t(c)], groupMeans[size_t(g)]) < dist(means[size_t(c)], groupMeans[size_t(group[size_t(c)])]))
                group[size_t(c)] = g;
    }
    double best = std::numeric_limits<double>::max();
    // Six rounds of two steps: fit a palette to each group's pixels, then move each cell to the
    // palette that shows it best. The lowest total is kept, since a round can come out worse than
    // the one before.
    for (int round = 0; round < 6; ++round) {
        std::vector<Words> words(static_cast<size_t>(palettes));
        for (int g = 0; g < palettes; ++g) {
            std::vector<Point> points;
            for (int c = 0; c < cells; ++c)
                if (group[size_t(c)] == g)
                    for (int k = 0; k < 64; ++k)
                        points.push_back({ double(qRed(pixelOf(c, k))), double(qGreen(pixelOf(c, k))), double(qBlue(pixelOf(c, k))) });
            if (points.empty())
                continue;
            // Each centre becomes a 12-bit word of three 4-bit levels, with red highest.
            for (const Point &centre : kmeans(points, colors)) {
                // Rounds a channel to the nearest multiple of 17: for example 200 / 17 = 11.76
                // rounds to level 12, which is 204.
                auto level = [](double v) { return std::clamp(int(std::lround(v / 17)), 0, 15); };
                words[size_t(g)].push_back(quint16(level(centre[0]) << 8 | level(centre[1]) << 4 | level(centre[2])));
            }
        }
        double error = 0;
        for (int c = 0; c < cells; ++c) {
            // Every cell belongs to some group, so at least one palette is non-empty and least is
            // always replaced.
            qint64 least = std::numeric_limits<qint64>::max();
            for (int g = 0; g < palettes; ++g) {
                if (words[size_t(g)].empty())
                    continue;
                qint64 e = 0;
                // All 64 pixels are counted, with no alpha check and no reserved slot.
                for (int k = 0; k < 64; ++k) {
                    int d = std::numeric_limits<int>::max();
                    for (quint16 w : words[size_t(g)])
                        d = std::min(d, Reference::shownDistance(pixelOf(c, k), w));
                    e += d;
                }
                if (e < least) {
                    least = e;
                    // Moving the cell here regroups it for the next round's k-means.
                    group[size_t(c)] = g;
                }
            }
            error += double(least);
        }
        best = std::min(best, error);
    }
    return best;
}

// The squared error over opaque pixels, after a Gaussian blur of sigma 1 (radius 4, edges
// repeated) of both the source and what the result shows: how dithering is judged, from afar.
double blurredError(const Fit::Request &request, const Fit::Result &result)
{
    // Only the first picture of the request is judged.
    const Fit::Picture &picture = request.pictures[0];
    const int w = 8 * picture.across, h = 8 * picture.down;
    double kernel[9], sum = 0;
    // Weights exp(-i²/2) for i = -4..4; dividing by their sum below makes them add up to 1.
    for (int i = -4; i <= 4; ++i)
        sum += kernel[i + 4] = std::exp(-0.5 * i * i);
    // Signed per-channel difference between the shown and the source colour, three doubles per
    // pixel. Transparent pixels stay 0, and still count as zeros when their opaque neighbours are
    // blurred.
    std::vector<double> difference(size_t(3 * w * h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(y * w + x);
            const QRgb pixel = picture.pixels[at];
            if (qAlpha(pixel) < 128)
                continue;
            // The pixel's cell picks the palette, and its slot indexes that palette's words
            // directly.
            const Words &words = paletteWords(request, result, result.paletteOfCell[0][size_t(y / 8 * picture.across + x / 8)]);
            const QRgb shown = Reference::shownColor(words[result.slotOfPixel[0][at]]);
            for (int ch = 0; ch < 3; ++ch)
                difference[3 * at + size_t(ch)] = double((shown >> (16 - 8 * ch)) & 0xFF)
                        - ((pixel >> (16 - 8 * ch)) & 0xFF);
        }
    // Horizontal pass of the separable blur; columns beyond the edges read the nearest edge pixel.
    std::vector<double> across(difference.size(), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch)
                for (int i = -4; i <= 4; ++i)
                    across[size_t(3 * (y * w + x) + ch)] += kernel[i + 4] / sum * difference[size_t(3 * (y * w + std::clamp(x + i, 0, w - 1)) + ch)];
    double error = 0;
    // The vertical pass runs inline, and its squares are summed only where the source pixel is
    // opaque.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (qAlpha(picture.pixels[size_t(y * w + x)]) < 128)
                continue;
            for (int ch = 0; ch < 3; ++ch) {
                double v = 0;
                for (int i = -4; i <= 4; ++i)
                    v += kernel[i + 4] / sum * across[size_t(3 * (std::clamp(y + i, 0, h - 1) * w + x) + ch)];
                error += v * v;
            }
        }
    return error;
}

} // namespace

// QTest runs these slots in declaration order; for each slot with a _data partner, the partner
// fills a table first and the slot runs once per row.
class TestFit : public QObject
{
    Q_OBJECT

private slots:
    void contract_data();
    void contract();
    void lossless_data();
    void lossless();
    void fixedPalettes();
    void betterThanSimpleFit_data();
    void betterThanSimpleFit();
    void diffusionShowsGradients();
    void degenerate_data();
    void degenerate();
    void dithersNeverWorseFromAfar_data();
    void dithersNeverWorseFromAfar();
};

void TestFit::contract_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("palettes");
    QTest::addColumn<int>("paletteSize");
    QTest::addColumn<bool>("builtClear");
    QTest::addColumn<int>("fixedCount");
    QTest::addColumn<int>("pictures");
    QTest::addColumn<Fit::Dither>("dither");
    // Seven rows for each dither mode. The set row adds a second picture with holes; its 3x4 cells
    // differ in size from the first picture's 6x5.
    for (Fit::Dither dither : { Fit::Dither::None, Fit::Dither::Ordered, Fit::Dither::Diffusion }) {
        const char *d = dither == Fit::Dither::None ? "" : dither == Fit::Dither::Ordered ? ", ordered" : ", diffusion";
        QTest::addRow("photo, 4 of 16%s", d) << "photo" << 4 << 16 << false << 0 << 1 << dither;
        QTest::addRow("photo, 3 of 4%s", d) << "photo" << 3 << 4 << false << 0 << 1 << dither;
        QTest::addRow("holes, 4 of 16, built clear%s", d) << "holes" << 4 << 16 << true << 0 << 1 << dither;
        QTest::addRow("holes, 2 of 4, not built clear%s", d) << "holes" << 2 << 4 << false << 0 << 1 << dither;
        // Two fixed palettes next to built palettes that reserve slot 0, in a picture with holes.
        QTest::addRow("holes, 3 of 16, 2 fixed%s", d) << "holes" << 3 << 16 << true << 2 << 1 << dither;
        QTest::addRow("art, 2 of 16, 1 fixed%s", d) << "art" << 2 << 16 << false << 1 << 1 << dither;
        QTest::addRow("set of photo and holes, 5 of 16%s", d) << "photo" << 5 << 16 << true << 0 << 2 << dither;
    }
    // The fixed count equals the palette count, so no palette can be built.
    QTest::addRow("art, 2 fixed and no room") << "art" << 2 << 16 << false << 2 << 1 << Fit::Dither::None;
    // 40 palettes for only 6 x 5 = 30 cells.
    QTest::addRow("photo, more palettes than cells") << "photo" << 40 << 4 << false << 0 << 1 << Fit::Dither::None;
    QTest::addRow("one palette of 4, built clear") << "holes" << 1 << 4 << true << 0 << 1 << Fit::Dither::None;
}

// Every result keeps the contract: palettes, slots and error as promised; undithered, every cell
// takes its best palette and every pixel its nearest slot; the same request, the same result, on
// one thread as on two.
void TestFit::contract()
{
    QFETCH(QString, kind);
    QFETCH(int, palettes);
    QFETCH(int, paletteSize);
    QFETCH(bool, builtClear);
    QFETCH(int, fixedCount);
    QFETCH(int, pictures);
    QFETCH(Fit::Dither, dither);

    Fit::Request request;
    request.palettes = palettes;
    request.paletteSize = paletteSize;
    request.builtClear = builtClear;
    request.dither = dither;
    // Each kind gets its own seed, so the rows differ but repeat from run to run.
    request.pictures.push_back(kind == "photo" ? photo(7, 6, 5) : kind == "holes" ? withHoles(8, 6, 5) : pixelArt(9, 6, 5));
    if (pictures > 1)
        request.pictures.push_back(withHoles(10, 3, 4));
    QRandomGenerator random(11);
    for (int f = 0; f < fixedCount; ++f) {
        // The first fixed palette is full size and later ones are one word short, so both sizes
        // are tested; the words are random 12-bit values.
        Words words(size_t(f == 0 ? paletteSize : paletteSize - 1));
        for (quint16 &w : words)
            w = quint16(random.bounded(0x1000));
        request.fixed.push_back(words);
    }

    const Fit::Result result = Fit::fit(request);
    QCOMPARE(result.built.size() + request.fixed.size() <= size_t(palettes), true);
    for (const Words &words : result.built)
        QCOMPARE(words.size() <= size_t(paletteSize) && !words.empty(), true);
    QCOMPARE(result.paletteOfCell.size(), request.pictures.size());
    QCOMPARE(result.slotOfPixel.size(), request.pictures.size());
    double squaredError = 0;
    qint64 opaque = 0;
    for (size_t i = 0; i < request.pictures.size(); ++i) {
        const Fit::Picture &picture = request.pictures[i];
        const int width = 8 * picture.across;
        QCOMPARE(result.paletteOfCell[i].size(), size_t(picture.across * picture.down));
        QCOMPARE(result.slotOfPixel[i].size(), picture.pixels.size());
        for (int cell = 0; cell < picture.across * picture.down; ++cell) {
            const int p = result.paletteOfCell[i][size_t(cell)];
            QVERIFY2(p >= 0 && p < int(request.fixed.size() + result.built.size()), qPrintable(QString::number(p)));
            const Words &words = paletteWords(request, result, p);
            for (int k = 0; k < 64; ++k) {
                const size_t at = size_t((cell / picture.across * 8 + k / 8) * width + cell % picture.across * 8 + k % 8);
                const QRgb pixel = picture.pixels[at];
                const int slot = result.slotOfPixel[i][at];
                // Transparent pixels must report slot 0, whatever their palette.
                if (qAlpha(pixel) < 128) {
                    QCOMPARE(slot, 0);
                    continue;
                }
                QVERIFY2(slot < int(words.size()) && mayTake(request, picture, p, slot),
                         qPrintable(QStringLiteral("cell %1 pixel %2: slot %3 of palette %4").arg(cell).arg(k).arg(slot).arg(p)));
                squaredError += Reference::shownDistance(pixel, words[size_t(slot)]);
                ++opaque;
                // Dithering may move a pixel off its nearest slot, so nearness is only checked
                // when undithered.
                if (dither != Fit::Dither::None)
                    continue;
                for (int s = 0; s < int(words.size()); ++s) {
                    const int nearer = Reference::shownDistance(pixel, words[size_t(s)])
                            - Reference::shownDistance(pixel, words[size_t(slot)]);
                    // No allowed slot may be nearer than the chosen one, and an equally near one
                    // may not have a lower index; so ties go to the lowest slot.
                    QVERIFY2(!mayTake(request, picture, p, s) || nearer > 0 || (nearer == 0 && s >= slot),
                             qPrintable(QStringLiteral("cell %1 pixel %2: slot %3, not the nearest %4").arg(cell).arg(k).arg(slot).arg(s)));
                }
            }
            if (dither != Fit::Dither::None)
                continue;
            const qint64 own = cellError(request, result, picture, cell, p);
            for (int q = 0; q < int(request.fixed.size() + result.built.size()); ++q) {
                const qint64 other = cellError(request, result, picture, cell, q);
                // The same rule for palettes: among palettes with equal cell error, the cell must
                // take the lowest number.
                QVERIFY2(other > own || (other == own && q >= p), qPrintable(QStringLiteral("cell %1 shows better in palette %2 than in %3").arg(cell).arg(q).arg(p)));
            }
        }
    }
    // Compared exactly: each term is an int from shownDistance, so this double sum has no rounding
    // for these sizes.
    QCOMPARE(result.squaredError, squaredError);
    QCOMPARE(result.opaquePixels, opaque);

    // Forcing one thread must reproduce every built word and every choice of the first run.
    request.threads = 1;
    const Fit::Result again = Fit::fit(request);
    QCOMPARE(again.built, result.built);
    QCOMPARE(again.paletteOfCell, result.paletteOfCell);
    QCOMPARE(again.slotOfPixel, result.slotOfPixel);
}

void TestFit::lossless_data()
{
    QTest::addColumn<int>("paletteSize");
    QTest::addColumn<int>("palettes");
    QTest::addColumn<bool>("clear");
    QTest::addRow("4 palettes of 16") << 16 << 4 << false;
    QTest::addRow("4 palettes of 16, transparency") << 16 << 4 << true;
    QTest::addRow("6 palettes of 4") << 4 << 6 << false;
}

// Art that fits exactly (every tile's colours on the grid and within one of the palettes allowed,
// the palettes far apart) is shown without error.
void TestFit::lossless()
{
    QFETCH(int, paletteSize);
    QFETCH(int, palettes);
    QFETCH(bool, clear);
    // With transparency, slot 0 is reserved, so each set holds one colour fewer.
    const int colors = paletteSize - (clear ? 1 : 0);
    QRandomGenerator random(5);
    std::vector<std::vector<QRgb>> sets(static_cast<size_t>(palettes));
    for (int p = 0; p < palettes; ++p)
        for (int c = 0; c < colors; ++c) {
            // Every channel is 17 times a level 0..15, so every colour lies on the 4-bit grid; for
            // example p = 1, c = 2 gives red level 7, which is 119.
            const int level = (p * 5 + c) % 16;
            sets[size_t(p)].push_back(qRgb(17 * level, 17 * ((p * 3 + c / 2) % 16), 17 * ((p * 7 + c * 3) % 16)));
        }
    Fit::Request request;
    request.palettes = palettes;
    request.paletteSize = paletteSize;
    request.builtClear = clear;
    request.pictures.push_back(pictureOf(8, 6, [&](int x, int y) {
        // A cell's coordinates choose one set for all its pixels, so each cell fits one palette;
        // for example cell (1, 1) takes set (5 + 3) % palettes.
        const std::vector<QRgb> &set = sets[size_t((x / 8 * 5 + y / 8 * 3) % palettes)];
        // Every ninth diagonal is transparent, so the picture is clear and built palettes must
        // keep slot 0 free.
        if (clear && (x + y) % 9 == 0)
            return qRgba(1, 2, 3, 0);
        // Pixels draw at random from their cell's set, so a cell need not use every colour.
        return set[size_t(random.bounded(int(set.size())))];
    }));
    const Fit::Result result = Fit::fit(request);
    QCOMPARE(result.squaredError, 0.0);
}

// Given palettes are used as they are: with no room, they are all there is; with room, built
// palettes take what they show badly and the error drops, while a cell that a given palette shows
// exactly keeps that palette.
void TestFit::fixedPalettes()
{
    const Words grey = { 0x000, 0x111, 0x222, 0x333 };
    Fit::Request request;
    request.pictures.push_back(photo(3, 6, 6));
    // Cell 1 (x 8..15, y 0..7, rows of 48 pixels) becomes greys of level 0..3 times 17, the same
    // levels as the grey palette's words.
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x)
            request.pictures[0].pixels[size_t(y * 48 + x)] = qRgb(17 * ((x + y) % 4), 17 * ((x + y) % 4), 17 * ((x + y) % 4));
    // Two fixed palettes of 4 and 5 words. The photo is opaque, so mayTake allows their slot 0.
    request.fixed = { grey, { 0xF00, 0xF80, 0xFF0, 0xFFF, 0x888 } };
    // Palettes equal the fixed count, so there is no room to build.
    request.palettes = 2;
    const Fit::Result none = Fit::fit(request);
    QVERIFY(none.built.empty());
    request.palettes = 4;
    const Fit::Result room = Fit::fit(request);
    // The two spare palettes are built.
    QCOMPARE(room.built.size(), size_t(2));
    QVERIFY(room.squaredError < none.squaredError / 2);
    // Cell 1 must keep palette 0; if a built palette shows it just as well, the tie still goes to
    // the lower number.
    QCOMPARE(room.paletteOfCell[0][1], 0);
}

void TestFit::betterThanSimpleFit_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("palettes");
    QTest::addColumn<int>("paletteSize");
    QTest::addRow("photo, 4 of 16") << "photo" << 4 << 16;
    QTest::addRow("photo, 8 of 16") << "photo" << 8 << 16;
    QTest::addRow("photo, 4 of 4") << "photo" << 4 << 4;
    QTest::addRow("photo, 8 of 4") << "photo" << 8 << 4;
    QTest::addRow("photo, 1 of 4") << "photo" << 1 << 4;
    QTest::addRow("photo, 1 of 16") << "photo" << 1 << 16;
    QTest::addRow("pixel art, 2 of 16") << "art" << 2 << 16;
    QTest::addRow("pixel art, 4 of 4") << "art" << 4 << 4;
}

// The fit shows pictures no worse than a simple alternating fit does.
void TestFit::betterThanSimpleFit()
{
    QFETCH(QString, kind);
    QFETCH(int, palettes);
    QFETCH(int, paletteSize);
    Fit::Request request;
    request.palettes = palettes;
    request.paletteSize = paletteSize;
    request.pictures.push_back(kind == "photo" ? photo(21, 8, 8) : pixelArt(22, 8, 8));
    // Both fits use the same 8x8-cell picture and the same palette count and size.
    const double simple = simpleFitError(request.pictures[0], palettes, paletteSize);
    const double error = Fit::fit(request).squaredError;
    // Equality passes: the fit only has to match the baseline.
    QVERIFY2(error <= simple, qPrintable(QStringLiteral("%1 against %2").arg(error).arg(simple)));
}

// Error diffusion shows a gradient better than the plain fit once both are seen from afar, and
// ordered dithering no worse.
void TestFit::diffusionShowsGradients()
{
    Fit::Request request;
    request.palettes = 1;
    request.paletteSize = 4;
    // A 64x64 gradient, with red 0..252 across, green 0..252 down and blue fixed at 128, that one
    // palette of 4 words must cover.
    request.pictures.push_back(pictureOf(8, 8, [](int x, int y) { return qRgb(x * 4, y * 4, 128); }));
    const Fit::Picture &picture = request.pictures[0];
    // The mean error over boxes of 4x4 pixels, squared.
    auto blurredError = [&](const Fit::Result &result) {
        double error = 0;
        for (int by = 0; by < 64; by += 4)
            for (int bx = 0; bx < 64; bx += 4)
                for (int ch = 0; ch < 3; ++ch) {
                    double sum = 0;
                    for (int y = by; y < by + 4; ++y)
                        for (int x = bx; x < bx + 4; ++x) {
                            const size_t at = size_t(y * 64 + x);
                            // With one palette and none fixed, built[0] is the palette for every
                            // cell.
                            const QRgb shown = Reference::shownColor(result.built[0][result.slotOfPixel[0][at]]);
                            sum += double((picture.pixels[at] >> (16 - 8 * ch)) & 0xFF)
                                    - ((shown >> (16 - 8 * ch)) & 0xFF);
                        }
                    // The box sum squared over 256 = 16² is the square of the box's mean error, so
                    // errors that cancel inside a box cost nothing.
                    error += sum * sum / 256;
                }
        return error;
    };
    const double plain = blurredError(Fit::fit(request));
    request.dither = Fit::Dither::Diffusion;
    const double diffused = blurredError(Fit::fit(request));
    request.dither = Fit::Dither::Ordered;
    const double ordered = blurredError(Fit::fit(request));
    QVERIFY2(diffused < plain, qPrintable(QStringLiteral("%1 against %2").arg(diffused).arg(plain)));
    QVERIFY2(ordered < plain, qPrintable(QStringLiteral("%1 against %2").arg(ordered).arg(plain)));
}

void TestFit::degenerate_data()
{
    QTest::addColumn<int>("pictures"); // 0: none; 1: a transparent one; 2: and one of a single cell
    QTest::addColumn<int>("palettes");
    QTest::addColumn<int>("paletteSize");
    QTest::addColumn<bool>("fixed");
    QTest::addColumn<Fit::Dither>("dither");
    for (Fit::Dither dither : { Fit::Dither::None, Fit::Dither::Ordered, Fit::Dither::Diffusion }) {
        const char *d = dither == Fit::Dither::None ? "" : dither == Fit::Dither::Ordered ? ", ordered" : ", diffusion";
        // No picture at all: the result must still have matching empty per-picture lists.
        QTest::addRow("no picture%s", d) << 0 << 3 << 16 << false << dither;
        QTest::addRow("transparent picture%s", d) << 1 << 1 << 4 << false << dither;
        // 16 palettes for a single opaque cell beside six transparent ones.
        QTest::addRow("transparent picture and one cell, 16 of 16%s", d) << 2 << 16 << 16 << false << dither;
        // A fixed black-and-white palette of two words, with room for two built ones.
        QTest::addRow("transparent picture and one cell, a fixed palette%s", d) << 2 << 3 << 4 << true << dither;
    }
}

// Requests with nothing to fit, or next to nothing, give results of the promised shape: cells with
// no opaque pixel take palette 0, and their pixels slot 0.
void TestFit::degenerate()
{
    QFETCH(int, pictures);
    QFETCH(int, palettes);
    QFETCH(int, paletteSize);
    QFETCH(bool, fixed);
    QFETCH(Fit::Dither, dither);
    Fit::Request request;
    request.palettes = palettes;
    request.paletteSize = paletteSize;
    // Built palettes always reserve slot 0 in these rows.
    request.builtClear = true;
    request.dither = dither;
    if (fixed)
        request.fixed = { { 0x000, 0xFFF } };
    if (pictures >= 1)
        request.pictures.push_back(pictureOf(3, 2, [](int, int) { return qRgba(0, 0, 0, 0); }));
    if (pictures >= 2)
        request.pictures.push_back(pictureOf(1, 1, [](int x, int y) { return qRgb(30 * x, 30 * y, 128); }));
    const Fit::Result result = Fit::fit(request);
    QVERIFY(result.built.size() + request.fixed.size() <= size_t(palettes));
    QCOMPARE(result.paletteOfCell.size(), request.pictures.size());
    QCOMPARE(result.slotOfPixel.size(), request.pictures.size());
    if (pictures >= 1) {
        QCOMPARE(result.paletteOfCell[0], std::vector<int>(6, 0));
        QCOMPARE(result.slotOfPixel[0], std::vector<uchar>(6 * 64, 0));
    }
    // Only the one-cell picture contributes opaque pixels: 64 of them, or none without it.
    QCOMPARE(result.opaquePixels, qint64(pictures >= 2 ? 64 : 0));
}

void TestFit::dithersNeverWorseFromAfar_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("palettes");
    QTest::addColumn<int>("paletteSize");
    QTest::addColumn<Fit::Dither>("dither");
    QTest::addColumn<bool>("better"); // strictly better than undithered
    for (Fit::Dither dither : { Fit::Dither::Ordered, Fit::Dither::Diffusion }) {
        const char *d = dither == Fit::Dither::Ordered ? "ordered" : "diffusion";
        QTest::addRow("photo, 4 of 16, %s", d) << "photo" << 4 << 16 << dither << true;
        QTest::addRow("photo, 3 of 4, %s", d) << "photo" << 3 << 4 << dither << true;
        QTest::addRow("holes, 2 of 4, %s", d) << "holes" << 2 << 4 << dither << false;
        QTest::addRow("art, 2 of 16, %s", d) << "art" << 2 << 16 << dither << false;
        QTest::addRow("art, 2 of 4, %s", d) << "art" << 2 << 4 << dither << false;
    }
}

// Seen from afar, a dithered picture is never worse than the undithered one, and a photo is better.
void TestFit::dithersNeverWorseFromAfar()
{
    QFETCH(QString, kind);
    QFETCH(int, palettes);
    QFETCH(int, paletteSize);
    QFETCH(Fit::Dither, dither);
    QFETCH(bool, better);
    Fit::Request request;
    request.palettes = palettes;
    request.paletteSize = paletteSize;
    // Only the pictures with holes ask built palettes to keep slot 0 clear.
    request.builtClear = kind == "holes";
    request.pictures.push_back(kind == "photo" ? photo(31, 8, 6) : kind == "holes" ? withHoles(32, 8, 6) : pixelArt(33, 8, 6));
    // The same request is fitted twice, undithered and then dithered, and both results are judged
    // on the first picture.
    const double plain = blurredError(request, Fit::fit(request));
    request.dither = dither;
    const double dithered = blurredError(request, Fit::fit(request));
    QVERIFY2(dithered <= plain, qPrintable(QStringLiteral("%1 against %2").arg(dithered).arg(plain)));
    if (better)
        QVERIFY2(dithered < plain, qPrintable(QStringLiteral("%1 against %2").arg(dithered).arg(plain)));
}

// Runs TestFit without creating an application object; the moc include supplies the Q_OBJECT code
// for a class defined in this .cpp.
QTEST_APPLESS_MAIN(TestFit)
#include "tst_fit.moc"
