#include "spritecut.h"

#include <QTest>

#include <algorithm>
#include <optional>
#include <random>
#include <tuple>

namespace {

// A frame as SpriteCutter::cut takes it.
struct Frame
{
    int width = 0;
    int height = 0;
    std::vector<int> cells; // reading order, -1 empty, else the palette
};

// A frame drawn as rows of '.' (empty) and digits (palettes).
Frame drawn(const QStringList &rows)
{
    Frame frame { int(rows.value(0).size()), int(rows.size()), {} };
    for (const QString &row : rows)
        for (QChar c : row)
            frame.cells.push_back(c == '.' ? -1 : c.digitValue());
    return frame;
}

// A frame of random tiles: each non-empty with the given chance in percent, of palettes 0 to
// palettes - 1.
Frame randomFrame(std::mt19937 &random, int width, int height, int palettes, int percent)
{
    Frame frame { width, height, std::vector<int>(size_t(width) * height) };
    for (int &cell : frame.cells)
        cell = int(random() % 100) < percent ? int(random() % unsigned(palettes)) : -1;
    return frame;
}

std::vector<SpriteSize> sizesOf(const QString &word)
{
    std::vector<SpriteSize> sizes;
    std::string why;
    if (!parseSpriteSizes(word.toUtf8().constData(), sizes, why))
        qFatal("bad sizes in a test: %s", why.c_str());
    return sizes;
}

// A cover as "x,y WxH" for each sprite, joined by "; ".
QString listed(const std::vector<Sprite> &sprites, const std::vector<SpriteSize> &sizes)
{
    QStringList items;
    for (const Sprite &s : sprites)
        items << QStringLiteral("%1,%2 %3x%4").arg(s.x).arg(s.y).arg(sizes[s.size].width).arg(sizes[s.size].height);
    return items.join(QStringLiteral("; "));
}

int tiles(const std::vector<Sprite> &sprites, const std::vector<SpriteSize> &sizes)
{
    int n = 0;
    for (const Sprite &s : sprites)
        n += sizes[s.size].width * sizes[s.size].height;
    return n;
}

int nonEmpty(const Frame &frame)
{
    return int(std::count_if(frame.cells.begin(), frame.cells.end(), [](int c) { return c >= 0; }));
}

// Why sprites are not a cover of the frame listed by top-left tile, drawing them back onto a grid
// that reaches 8 tiles past the right and bottom edges; empty when they are.
QString fault(const Frame &frame, const std::vector<SpriteSize> &sizes, const std::vector<Sprite> &sprites)
{
    const int across = frame.width + 8, down = frame.height + 8;
    std::vector<int> drawnBy(size_t(across) * down, -1);
    for (size_t i = 0; i < sprites.size(); ++i) {
        const Sprite &s = sprites[i];
        if (s.size < 0 || s.size >= int(sizes.size()))
            return QStringLiteral("sprite %1 has size %2").arg(i).arg(s.size);
        if (s.x < 0 || s.y < 0 || s.x >= frame.width || s.y >= frame.height)
            return QStringLiteral("sprite %1 starts at %2,%3").arg(i).arg(s.x).arg(s.y);
        if (i > 0 && std::make_pair(sprites[i - 1].y, sprites[i - 1].x) >= std::make_pair(s.y, s.x))
            return QStringLiteral("sprite %1 is out of reading order").arg(i);
        int palette = -1;
        bool holds = false;
        for (int y = s.y; y < s.y + sizes[s.size].height; ++y) {
            for (int x = s.x; x < s.x + sizes[s.size].width; ++x) {
                int &by = drawnBy[size_t(y) * across + x];
                if (by >= 0)
                    return QStringLiteral("sprites %1 and %2 overlap at %3,%4").arg(by).arg(i).arg(x).arg(y);
                by = int(i);
                const int cell = x < frame.width && y < frame.height ? frame.cells[size_t(y) * frame.width + x] : -1;
                if (cell < 0)
                    continue;
                if (palette >= 0 && cell != palette)
                    return QStringLiteral("sprite %1 holds palettes %2 and %3").arg(i).arg(palette).arg(cell);
                palette = cell;
                holds = true;
            }
        }
        if (!holds)
            return QStringLiteral("sprite %1 holds no non-empty tile").arg(i);
    }
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (frame.cells[size_t(y) * frame.width + x] >= 0 && drawnBy[size_t(y) * across + x] < 0)
                return QStringLiteral("tile %1,%2 is not drawn").arg(x).arg(y);
    return QString();
}

// The tiles of the frame cut on the grid of the size of largest area (the first listed of those),
// anchored at the top left, keeping the cells that hold a non-empty tile, and the cells kept;
// nothing when a kept cell holds two palettes.
std::optional<std::pair<int, int>> gridCut(const Frame &frame, const std::vector<SpriteSize> &sizes)
{
    SpriteSize largest = sizes[0];
    for (const SpriteSize &s : sizes)
        if (s.width * s.height > largest.width * largest.height)
            largest = s;
    int cells = 0;
    for (int y0 = 0; y0 < frame.height; y0 += largest.height) {
        for (int x0 = 0; x0 < frame.width; x0 += largest.width) {
            int palette = -1;
            for (int y = y0; y < std::min(y0 + largest.height, frame.height); ++y) {
                for (int x = x0; x < std::min(x0 + largest.width, frame.width); ++x) {
                    const int cell = frame.cells[size_t(y) * frame.width + x];
                    if (cell >= 0 && palette >= 0 && cell != palette)
                        return std::nullopt;
                    palette = cell >= 0 ? cell : palette;
                }
            }
            cells += palette >= 0;
        }
    }
    return std::make_pair(cells * largest.width * largest.height, cells);
}

// The best cover found by trying them all: each time the first non-empty tile up to last (reading
// order) not yet drawn, every place of every size that holds it on free tiles of one palette. Best
// is fewest sprites, then tiles, then the first list of (y, x, size) by top-left tile; a partial
// cover already worse in sprites and tiles is not pursued.
class Reference
{
public:
    Reference(const Frame &frame, const std::vector<SpriteSize> &sizes, int last)
        : frame(frame), sizes(sizes), last(last), taken(size_t(frame.width + 8) * (frame.height + 8), 0)
    {
        search();
    }

    std::optional<std::vector<Sprite>> best() const
    {
        if (!found)
            return std::nullopt;
        std::vector<Sprite> sprites;
        for (auto [y, x, s] : bestList)
            sprites.push_back({ x, y, s });
        return sprites;
    }

private:
    using List = std::vector<std::tuple<int, int, int>>;

    char &at(int x, int y) { return taken[size_t(y) * (frame.width + 8) + x]; }
    int cell(int x, int y) const
    {
        return x < frame.width && y < frame.height ? frame.cells[size_t(y) * frame.width + x] : -1;
    }

    void search()
    {
        // Sprites only add to both counts: a list already past the best cannot end up before it.
        int area = 0;
        for (auto [y, x, s] : current)
            area += sizes[s].width * sizes[s].height;
        if (found && std::make_pair(current.size(), area) > std::make_pair(bestList.size(), bestArea))
            return;
        int first = -1;
        for (int i = 0; i <= last && first < 0; ++i)
            if (frame.cells[i] >= 0 && !at(i % frame.width, i / frame.width))
                first = i;
        if (first < 0) {
            List list = current;
            std::sort(list.begin(), list.end());
            const auto key = std::make_tuple(list.size(), area, list);
            if (!found || key < std::make_tuple(bestList.size(), bestArea, bestList)) {
                found = true;
                bestList = list;
                bestArea = area;
            }
            return;
        }
        const int fx = first % frame.width, fy = first / frame.width;
        for (int s = 0; s < int(sizes.size()); ++s) {
            const int w = sizes[s].width, h = sizes[s].height;
            for (int y0 = std::max(0, fy - h + 1); y0 <= fy; ++y0) {
                for (int x0 = std::max(0, fx - w + 1); x0 <= fx; ++x0) {
                    bool fits = true;
                    int palette = -1;
                    for (int y = y0; y < y0 + h; ++y) {
                        for (int x = x0; x < x0 + w; ++x) {
                            fits = fits && !at(x, y) && (cell(x, y) < 0 || palette < 0 || cell(x, y) == palette);
                            palette = cell(x, y) >= 0 ? cell(x, y) : palette;
                        }
                    }
                    if (!fits)
                        continue;
                    for (int y = y0; y < y0 + h; ++y)
                        for (int x = x0; x < x0 + w; ++x)
                            at(x, y) = true;
                    current.emplace_back(y0, x0, s);
                    search();
                    current.pop_back();
                    for (int y = y0; y < y0 + h; ++y)
                        for (int x = x0; x < x0 + w; ++x)
                            at(x, y) = false;
                }
            }
        }
    }

    const Frame &frame;
    const std::vector<SpriteSize> &sizes;
    const int last;
    std::vector<char> taken;
    List current;
    bool found = false;
    List bestList;
    int bestArea = 0;
};

// The first non-empty tile such that the non-empty tiles up to it have no cover; -1 when all have.
int referenceBlocked(const Frame &frame, const std::vector<SpriteSize> &sizes)
{
    for (int i = 0; i < int(frame.cells.size()); ++i)
        if (frame.cells[i] >= 0 && !Reference(frame, sizes, i).best())
            return i;
    return -1;
}

} // namespace

class TestSpriteCut : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void examples_data();
    void examples();
    void againstTryingAll_data();
    void againstTryingAll();
    void bounds_data();
    void bounds();
    void memory();
    void limit();
    void badArguments();
};

void TestSpriteCut::parse_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("sizes"); // as read back, or empty when refused
    QTest::addColumn<QString>("why");   // a part of the reason, when refused

    QTest::newRow("three") << "1x1,2x2,4x4" << "1x1 2x2 4x4" << "";
    QTest::newRow("one tall") << "1x2" << "1x2" << "";
    QTest::newRow("order kept") << "8x8,1x1,2x1" << "8x8 1x1 2x1" << "";
    QTest::newRow("leading zero") << "01x2" << "1x2" << "";
    QTest::newRow("empty") << "" << "" << "no size";
    QTest::newRow("only a comma") << "," << "" << "missing";
    QTest::newRow("trailing comma") << "1x1," << "" << "missing";
    QTest::newRow("leading comma") << ",1x1" << "" << "missing";
    QTest::newRow("two commas") << "1x1,,2x2" << "" << "missing";
    QTest::newRow("zero wide") << "0x1" << "" << "'0x1'";
    QTest::newRow("nine wide") << "9x1" << "" << "'9x1'";
    QTest::newRow("nine tall") << "2x9" << "" << "'2x9'";
    QTest::newRow("twelve") << "12x1" << "" << "'12x1'";
    QTest::newRow("capital X") << "1X1" << "" << "'1X1'";
    QTest::newRow("no height") << "1x" << "" << "'1x'";
    QTest::newRow("no width") << "x1" << "" << "'x1'";
    QTest::newRow("three numbers") << "1x1x1" << "" << "'1x1x1'";
    QTest::newRow("a blank") << "1x1, 2x2" << "" << "' 2x2'";
    QTest::newRow("a sign") << "+1x1" << "" << "'+1x1'";
    QTest::newRow("twice") << "1x1,2x2,1x1" << "" << "'1x1' is listed twice";
}

void TestSpriteCut::parse()
{
    QFETCH(QString, word);
    QFETCH(QString, sizes);
    QFETCH(QString, why);

    std::vector<SpriteSize> read;
    std::string reason;
    const bool ok = parseSpriteSizes(word.toUtf8().constData(), read, reason);
    QCOMPARE(ok, !sizes.isEmpty());
    if (ok) {
        QStringList back;
        for (const SpriteSize &s : read)
            back << QStringLiteral("%1x%2").arg(s.width).arg(s.height);
        QCOMPARE(back.join(' '), sizes);
    } else {
        QVERIFY2(QString::fromStdString(reason).contains(why), reason.c_str());
    }
}

void TestSpriteCut::examples_data()
{
    QTest::addColumn<QString>("sizes");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("cover"); // as listed(), or "blocked N"

    QTest::newRow("empty frame") << "1x1,2x2" << QStringList { "..", ".." } << "";
    // Two sprites cannot do: the 2x2 holding the corner holds no tile of the bottom row. Of the
    // covers of three, one 2x2 and two 1x1 have the fewest tiles.
    QTest::newRow("L, small sizes") << "1x1,2x2" << QStringList { "0..", "0..", "000" } << "0,0 1x1; 0,1 2x2; 2,2 1x1";
    // One 4x4 holds it all, reaching past the right and bottom edges.
    QTest::newRow("L, with 4x4") << "1x1,2x2,4x4" << QStringList { "0..", "0..", "000" } << "0,0 4x4";
    QTest::newRow("tall, columns") << "1x2" << QStringList { "0.", "00", ".0" } << "0,0 1x2; 1,1 1x2";
    QTest::newRow("tall, odd column") << "1x2" << QStringList { "0", "0", "0" } << "0,0 1x2; 0,2 1x2";
    QTest::newRow("tall, empty on top") << "1x2" << QStringList { ".", "0", "0", "0" } << "0,0 1x2; 0,2 1x2";
    QTest::newRow("two palettes, rows") << "1x1,2x1,2x2" << QStringList { "00", "11" } << "0,0 2x1; 0,1 2x1";
    QTest::newRow("two palettes, fewest tiles") << "1x1,2x2,4x4" << QStringList { "0.1", "0.1" } << "0,0 2x2; 2,0 2x2";
    QTest::newRow("two palettes apart") << "1x1,4x4" << QStringList { "0..1", "....", "....", "1..0" }
                                        << "0,0 1x1; 3,0 1x1; 0,3 1x1; 3,3 1x1";
    // Ties of sprites and tiles go to the first top-left tile, then the size listed first.
    QTest::newRow("tie: first top-left") << "2x2" << QStringList { "..", ".0" } << "0,0 2x2";
    QTest::newRow("tie: first listed, wide") << "2x1,1x2" << QStringList { "0" } << "0,0 2x1";
    QTest::newRow("tie: first listed, tall") << "1x2,2x1" << QStringList { "0" } << "0,0 1x2";
    QTest::newRow("tie: earlier sprite first") << "2x1,1x2" << QStringList { "00", "00" } << "0,0 2x1; 0,1 2x1";
    QTest::newRow("tie: earlier sprite first, tall") << "1x2,2x1" << QStringList { "00", "00" } << "0,0 1x2; 1,0 1x2";
    QTest::newRow("fewer sprites before fewer tiles") << "1x1,4x1" << QStringList { "0..0" } << "0,0 4x1";
    QTest::newRow("fewer tiles among equal counts") << "1x1,3x1,4x1" << QStringList { "0.0" } << "0,0 3x1";
    QTest::newRow("no sprite holds the first tile") << "2x1" << QStringList { "01" } << "blocked 0";
    QTest::newRow("tall, two palettes in a column") << "1x2" << QStringList { "0.", "10" } << "blocked 0";
    // Each of tiles 0 and 2 can be held, but only by sprites that overlap.
    QTest::newRow("held apart, not together") << "2x1" << QStringList { "0.10" } << "blocked 2";
    QTest::newRow("blocked after a cover") << "2x1" << QStringList { "00.", "01." } << "blocked 3";
    // Taller than 8 tiles: windows of two 1x3 cells, and the one of rows 6 to 9 has no cover of
    // its own, so the whole frame is searched, the larger size first.
    QTest::newRow("large, across windows")
            << "1x2,1x3" << QStringList { "0", "0", "0", "0", "0", "0", "0", "1", "1", "1" }
            << "0,0 1x3; 0,3 1x2; 0,5 1x2; 0,7 1x3";
    QTest::newRow("large, blocked") << "2x1" << QStringList { "0000000001" } << "blocked 8";
}

void TestSpriteCut::examples()
{
    QFETCH(QString, sizes);
    QFETCH(QStringList, rows);
    QFETCH(QString, cover);

    const Frame frame = drawn(rows);
    const std::vector<SpriteSize> list = sizesOf(sizes);
    SpriteCutter cutter(list);
    std::vector<Sprite> sprites;
    int blocked = -2;
    const bool ok = cutter.cut(frame.width, frame.height, frame.cells, sprites, &blocked);
    QCOMPARE(ok ? listed(sprites, list) : QStringLiteral("blocked %1").arg(blocked), cover);
    if (ok)
        QCOMPARE(fault(frame, list, sprites), QString());
}

void TestSpriteCut::againstTryingAll_data()
{
    QTest::addColumn<QString>("sizes");
    QTest::addColumn<int>("palettes");

    QTest::newRow("1x1,2x2,4x4") << "1x1,2x2,4x4" << 2;
    QTest::newRow("4x4,2x2,1x1") << "4x4,2x2,1x1" << 2;
    QTest::newRow("six") << "1x1,2x1,1x2,2x2,4x4,8x8" << 3;
    QTest::newRow("1x2") << "1x2" << 2;
    QTest::newRow("2x1,1x2") << "2x1,1x2" << 1;
    QTest::newRow("1x2,2x1") << "1x2,2x1" << 2;
    QTest::newRow("2x2") << "2x2" << 1;
    QTest::newRow("3x1,1x3,2x2") << "3x1,1x3,2x2" << 2;
    QTest::newRow("1x1,3x2,2x3") << "1x1,3x2,2x3" << 3;
}

// Random frames of up to 4 by 4 tiles against the cover found by trying all: every rule of the
// order, and the blocked tile when there is none. Each frame is cut twice, the second time from
// memory.
void TestSpriteCut::againstTryingAll()
{
    QFETCH(QString, sizes);
    QFETCH(int, palettes);

    const std::vector<SpriteSize> list = sizesOf(sizes);
    SpriteCutter cutter(list);
    std::mt19937 random(unsigned(qHash(sizes)));
    for (int n = 0; n < 300; ++n) {
        const Frame frame = randomFrame(random, 1 + int(random() % 4), 1 + int(random() % 4),
                                        1 + int(random() % unsigned(palettes)), 30 + int(random() % 71));
        const std::optional<std::vector<Sprite>> expected = Reference(frame, list, int(frame.cells.size()) - 1).best();
        for (int again = 0; again < 2; ++again) {
            std::vector<Sprite> sprites;
            int blocked = -2;
            const bool ok = cutter.cut(frame.width, frame.height, frame.cells, sprites, &blocked);
            QCOMPARE(ok, bool(expected));
            if (ok)
                QCOMPARE(listed(sprites, list), listed(*expected, list));
            else
                QCOMPARE(blocked, referenceBlocked(frame, list));
        }
    }
}

void TestSpriteCut::bounds_data()
{
    QTest::addColumn<QString>("sizes");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("palettes");
    QTest::addColumn<int>("percent");

    QTest::newRow("8x8, six, one palette") << "1x1,2x1,1x2,2x2,4x4,8x8" << 8 << 8 << 1 << 60;
    QTest::newRow("8x8, six, two palettes") << "1x1,2x1,1x2,2x2,4x4,8x8" << 8 << 8 << 2 << 60;
    QTest::newRow("8x8, six, three, dense") << "1x1,2x1,1x2,2x2,4x4,8x8" << 8 << 8 << 3 << 90;
    QTest::newRow("8x8, small sizes") << "1x1,2x1,1x2,2x2" << 8 << 8 << 1 << 75;
    QTest::newRow("8x8, odd sizes") << "1x1,3x1,1x3,3x3,2x2" << 8 << 8 << 2 << 50;
    QTest::newRow("8x8, no 1x1") << "2x1,1x2,2x2,4x4" << 8 << 8 << 1 << 80;
    QTest::newRow("7x5, sparse") << "1x1,2x2,4x4" << 7 << 5 << 2 << 15;
    QTest::newRow("9x9, 3x3") << "1x1,3x3" << 9 << 9 << 1 << 50;
    QTest::newRow("12x10, six") << "1x1,2x1,1x2,2x2,4x4,8x8" << 12 << 10 << 2 << 50;
    QTest::newRow("16x16, three") << "1x1,2x2,4x4" << 16 << 16 << 1 << 40;
    QTest::newRow("20x6, tall") << "1x2" << 20 << 6 << 1 << 70;
    QTest::newRow("32x32, six") << "1x1,2x1,1x2,2x2,4x4,8x8" << 32 << 32 << 2 << 50;
}

// Random frames: a cover, drawn back, is the frame; it has no more sprites than non-empty tiles, and
// no more sprites or tiles than the cut on the grid of the largest size, when that keeps to one
// palette a cell. A frame without a cover is blocked at a non-empty tile.
void TestSpriteCut::bounds()
{
    QFETCH(QString, sizes);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, palettes);
    QFETCH(int, percent);

    const std::vector<SpriteSize> list = sizesOf(sizes);
    SpriteCutter cutter(list);
    std::mt19937 random(unsigned(qHash(QString(QTest::currentDataTag()))));
    for (int n = 0; n < 40; ++n) {
        const Frame frame = randomFrame(random, width, height, palettes, percent);
        std::vector<Sprite> sprites;
        int blocked = -2;
        if (!cutter.cut(width, height, frame.cells, sprites, &blocked)) {
            QVERIFY(blocked >= 0 && frame.cells[blocked] >= 0);
            continue;
        }
        QCOMPARE(fault(frame, list, sprites), QString());
        QVERIFY(int(sprites.size()) <= nonEmpty(frame));
        if (const auto grid = gridCut(frame, list)) {
            QVERIFY(tiles(sprites, list) <= grid->first);
            QVERIFY(int(sprites.size()) <= grid->second);
        }
    }
    QCOMPARE(cutter.unproven(), 0);
}

// An equal frame, or one whose palettes are numbered otherwise, is answered from memory; another
// cutter gives the same cover.
void TestSpriteCut::memory()
{
    const std::vector<SpriteSize> list = sizesOf("1x1,2x1,1x2,2x2,4x4,8x8");
    const Frame frame
            = drawn({ "00.11...", "0011111.", "..2211..", ".0221100", "00000000", "0.3.3.0.", "00000000", ".0....0." });
    Frame renumbered = frame;
    for (int &cell : renumbered.cells)
        cell = cell < 0 ? cell : 3 - cell;
    SpriteCutter cutter(list);
    std::vector<Sprite> first, again, other;
    QVERIFY(cutter.cut(8, 8, frame.cells, first));
    const std::int64_t work = cutter.work();
    QVERIFY(work > 0);
    QVERIFY(cutter.cut(8, 8, frame.cells, again));
    QVERIFY(cutter.cut(8, 8, renumbered.cells, other));
    QCOMPARE(cutter.work(), work);
    QCOMPARE(listed(again, list), listed(first, list));
    QCOMPARE(listed(other, list), listed(first, list));
    SpriteCutter fresh(list);
    QVERIFY(fresh.cut(8, 8, frame.cells, other));
    QCOMPARE(listed(other, list), listed(first, list));
}

// A search that gives up keeps a cover found before it, no worse than the grid's cut, and says so;
// knowing no cover, it says the frame has none.
void TestSpriteCut::limit()
{
    const std::vector<SpriteSize> list = sizesOf("1x1,2x1,1x2,2x2,4x4,8x8");
    SpriteCutter hasty(list, 1), patient(list);
    std::mt19937 random(7);
    for (int n = 0; n < 20; ++n) {
        const Frame frame = randomFrame(random, 8, 8, 2, 60);
        std::vector<Sprite> quick, best;
        QVERIFY(hasty.cut(8, 8, frame.cells, quick));
        QVERIFY(patient.cut(8, 8, frame.cells, best));
        QCOMPARE(fault(frame, list, quick), QString());
        QVERIFY(quick.size() >= best.size());
    }
    QVERIFY(hasty.unproven() > 0);
    QCOMPARE(patient.unproven(), 0);

    const std::vector<SpriteSize> wide = sizesOf("2x1");
    SpriteCutter stuck(wide, 1);
    std::vector<Sprite> sprites;
    int blocked = -2;
    QVERIFY(!stuck.cut(4, 1, { 0, -1, 1, 0 }, sprites, &blocked));
    QVERIFY(blocked >= 0 && blocked <= 2);
    QCOMPARE(stuck.unproven(), 1);
}

void TestSpriteCut::badArguments()
{
    SpriteCutter cutter(sizesOf("1x1"));
    std::vector<Sprite> sprites;
    int blocked = -2;
    QVERIFY(!cutter.cut(0, 1, {}, sprites, &blocked));
    QCOMPARE(blocked, -1);
    QVERIFY(!cutter.cut(33, 1, std::vector<int>(33, 0), sprites, &blocked));
    QVERIFY(!cutter.cut(2, 2, std::vector<int>(3, 0), sprites, &blocked));
    QVERIFY(!cutter.cut(1, 1, { 16 }, sprites, &blocked));
    QVERIFY(!cutter.cut(1, 1, { -2 }, sprites, &blocked));
    QCOMPARE(blocked, -1);
    QVERIFY(cutter.cut(32, 32, std::vector<int>(1024, 15), sprites, &blocked));
    QCOMPARE(int(sprites.size()), 1024);
}

QTEST_GUILESS_MAIN(TestSpriteCut)
#include "tst_spritecut.moc"
