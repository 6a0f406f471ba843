#include "colorsets.h"
#include "packing.h"
#include "paletteplan.h"
#include "palettes.h"

#include <QTest>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <set>

Q_DECLARE_METATYPE(Sets)

// Why a packing breaks the contract, or an empty string when it keeps it.
static QString fault(const Sets &sets, int capacity, const std::vector<int> &palettes)
{
    if (palettes.size() != sets.size())
        return QStringLiteral("%1 palettes for %2 sets").arg(palettes.size()).arg(sets.size());
    std::vector<std::set<int>> unions;
    for (size_t i = 0; i < sets.size(); ++i) {
        const int p = palettes[i];
        if (p < 0 || p > int(unions.size()))
            return QStringLiteral("set %1 is in palette %2 before palette %3 is used").arg(i).arg(p).arg(unions.size());
        if (p == int(unions.size()))
            unions.emplace_back();
        unions[p].insert(sets[i].begin(), sets[i].end());
        if (int(unions[p].size()) > capacity)
            return QStringLiteral("palette %1 holds over %2 colours").arg(p).arg(capacity);
    }
    return QString();
}

static int count(const std::vector<int> &palettes)
{
    return palettes.empty() ? 0 : *std::max_element(palettes.begin(), palettes.end()) + 1;
}

// The palettes renumbered in order of first use, for packings numbered otherwise.
static std::vector<int> byFirstUse(std::vector<int> palettes)
{
    std::map<int, int> number;
    for (int &p : palettes)
        if (p >= 0)
            p = number.emplace(p, int(number.size())).first->second;
    return palettes;
}

// The fewest palettes the sets fit in, found by trying every way to share them out: 4140 ways for
// 8 sets. The sets may hold 64 distinct ids at most.
static int fewestByTrying(const Sets &sets, int capacity)
{
    std::map<int, int> bit;
    std::vector<std::uint64_t> masks;
    for (const std::vector<int> &set : sets) {
        std::uint64_t mask = 0;
        for (int id : set)
            mask |= std::uint64_t(1) << bit.emplace(id, int(bit.size())).first->second;
        masks.push_back(mask);
    }
    Q_ASSERT(bit.size() <= 64);
    int fewest = int(sets.size()) + 1;
    std::vector<std::uint64_t> unions;
    std::function<void(std::size_t)> place = [&](std::size_t i) {
        if (int(unions.size()) >= fewest)
            return;
        if (i == masks.size()) {
            fewest = int(unions.size());
            return;
        }
        // By index: the deeper calls append to unions, which may move it.
        for (std::size_t p = 0; p < unions.size(); ++p) {
            const std::uint64_t before = unions[p];
            unions[p] |= masks[i];
            if (int(std::bitset<64>(unions[p]).count()) <= capacity)
                place(i + 1);
            unions[p] = before;
        }
        unions.push_back(masks[i]);
        place(i + 1);
        unions.pop_back();
    };
    place(0);
    return fewest;
}

static std::vector<int> range(int from, int to)
{
    std::vector<int> set(to - from);
    std::iota(set.begin(), set.end(), from);
    return set;
}

class TestPalettes : public QObject
{
    Q_OBJECT

private slots:
    void fewest_data();
    void fewest();
    void firstUseNumbering_data();
    void firstUseNumbering();
    void drawnFromPalettes_data();
    void drawnFromPalettes();
    void deterministic_data();
    void deterministic();
    void reduction_data();
    void reduction();
    void greedyAndBound_data();
    void greedyAndBound();
    void fewestOnFewSets_data();
    void fewestOnFewSets();
    void packingsUnchanged_data();
    void packingsUnchanged();
    void planWithoutCount_data();
    void planWithoutCount();
};

void TestPalettes::fewest_data()
{
    QTest::addColumn<Sets>("sets");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("palettes");

    QTest::newRow("no sets") << Sets() << 16 << 0;
    QTest::newRow("only empty sets") << Sets{ {}, {} } << 16 << 1;
    QTest::newRow("empty among others") << Sets{ {}, { 1, 2 }, {} } << 16 << 1;
    QTest::newRow("exactly full") << Sets{ range(0, 16) } << 16 << 1;
    QTest::newRow("one colour too many") << Sets{ range(0, 16), { 16 } } << 16 << 2;
    QTest::newRow("singletons fill palettes") << [] {
        Sets sets;
        for (int c = 0; c < 32; ++c)
            sets.push_back({ c });
        return sets;
    }() << 16 << 2;
    // First fit puts the two pairs together, then needs a palette for each four.
    QTest::newRow("first fit in 4 colours") << Sets{ { 1, 2 }, { 5, 6 }, { 1, 2, 3, 4 }, { 5, 6, 7, 8 } } << 4 << 2;
    QTest::newRow("first fit in 3 colours") << Sets{ { 1, 2 }, { 4 }, { 3 }, { 5, 6 }, { 1, 2, 3 } } << 3 << 2;
    QTest::newRow("duplicates and subsets")
            << Sets{ { 1, 2, 3 }, { 4, 5 }, { 3, 2, 1 }, { 1 }, { 2, 3 }, {}, { 5 }, { 4, 5 } } << 4 << 2;
    // 45 colours in 3 palettes of 15 leave no slot free; largest first needs a fourth.
    QTest::newRow("perfect fit") << [] {
        Sets sets;
        int next = 0;
        for (int size : { 7, 6, 6, 5, 5, 4, 4, 4, 4 }) {
            sets.push_back(range(next, next + size));
            next += size;
        }
        return sets;
    }() << 15 << 3;
    // {1,2,3} and {3,4} share 3, yet the only packing in 2 parts them: {1,2,3,9,10,11} and
    // {3,4,5,6,7,8}.
    QTest::newRow("sharing sets apart") << Sets{ { 1, 2, 3 }, { 3, 4 }, { 5, 6, 7, 8 }, { 9, 10, 11 } } << 6 << 2;
}

void TestPalettes::fewest()
{
    QFETCH(Sets, sets);
    QFETCH(int, capacity);
    QFETCH(int, palettes);

    const std::vector<int> packed = Palettes::pack(sets, capacity);
    QCOMPARE(fault(sets, capacity, packed), QString());
    QCOMPARE(count(packed), palettes);
}

void TestPalettes::firstUseNumbering_data()
{
    QTest::addColumn<Sets>("sets");
    QTest::addColumn<QList<int>>("palettes");

    // Each has one best packing, so the numbers are known.
    QTest::newRow("back and forth") << Sets{ { 5, 6, 7, 8 }, { 1, 2 }, { 5 }, { 1, 2, 3, 4 } }
                                    << QList<int>{ 0, 1, 0, 1 };
    QTest::newRow("small first") << Sets{ { 8 }, { 1, 2, 3, 4 }, { 5, 6, 7, 8 } } << QList<int>{ 0, 1, 0 };
}

void TestPalettes::firstUseNumbering()
{
    QFETCH(Sets, sets);
    QFETCH(QList<int>, palettes);

    const std::vector<int> packed = Palettes::pack(sets, 4);
    QCOMPARE(QList<int>(packed.begin(), packed.end()), palettes);
}

void TestPalettes::drawnFromPalettes_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("smallest");
    QTest::addColumn<int>("largest");

    QTest::newRow("16, any size") << 16 << 1 << 16;
    QTest::newRow("16, 1 to 3") << 16 << 1 << 3;
    QTest::newRow("15, any size") << 15 << 1 << 15;
    QTest::newRow("15, 1 to 3") << 15 << 1 << 3;
    QTest::newRow("15, 1 to 7") << 15 << 1 << 7;
    QTest::newRow("4, any size") << 4 << 1 << 4;
    QTest::newRow("4, 1 to 2") << 4 << 1 << 2;
    QTest::newRow("3, any size") << 3 << 1 << 3;
}

// Sets drawn from k palettes fit in k; placing small sets one by one tends to mix the palettes
// up and need more.
void TestPalettes::drawnFromPalettes()
{
    QFETCH(int, capacity);
    QFETCH(int, smallest);
    QFETCH(int, largest);

    for (int sets : { 4, 15, 40, 120, 400, 1500 }) {
        for (int k = 1; k <= 16; ++k) {
            for (unsigned seed = 0; seed < 2; ++seed) {
                const unsigned id = seed * 100000 + unsigned(sets * 100 + k);
                const Sets input = drawnSets(id, sets, k, capacity, smallest, largest);
                const std::vector<int> packed = Palettes::pack(input, capacity);
                const QString where = QStringLiteral(" (seed %1, %2 sets, k %3)").arg(id).arg(sets).arg(k);
                const QString wrong = fault(input, capacity, packed);
                QVERIFY2(wrong.isEmpty(), qPrintable(wrong + where));
                QVERIFY2(count(packed) <= k, qPrintable(QStringLiteral("%1 palettes").arg(count(packed)) + where));
            }
        }
    }
}

void TestPalettes::deterministic_data()
{
    QTest::addColumn<Sets>("sets");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("most");

    // Without overload and remove, this one takes a palette too many.
    QTest::newRow("small sets of 15 palettes") << drawnSets(140015, 400, 15, 15, 1, 3) << 15 << 15;
    QTest::newRow("repeated tiles of 8 palettes") << drawnSets(2, 30000, 8, 16, 1, 16) << 16 << 8;
    // Many packings are as good here, and which one comes out hangs on the random ties.
    QTest::newRow("random sets, 16 colours") << scatteredSets(4, 60, 24, 2, 6) << 16 << 60;
    QTest::newRow("random sets, 4 colours") << scatteredSets(5, 100, 24, 1, 3) << 4 << 100;
}

void TestPalettes::deterministic()
{
    QFETCH(Sets, sets);
    QFETCH(int, capacity);
    QFETCH(int, most);

    const std::vector<int> packed = Palettes::pack(sets, capacity);
    QCOMPARE(Palettes::pack(sets, capacity), packed);
    QCOMPARE(fault(sets, capacity, packed), QString());
    QVERIFY(count(packed) <= most);

    Sets reversed(sets.rbegin(), sets.rend());
    const std::vector<int> backwards = Palettes::pack(reversed, capacity);
    QCOMPARE(fault(reversed, capacity, backwards), QString());
    QVERIFY(count(backwards) <= most);
}

// Collections of the shapes the packer meets: drawn from a few palettes (now and then with a
// colour in all of them), scattered among few ids (so with duplicates and subsets) or many, and
// some with sets over the capacity; and one such as only a careless caller gives.
static void addCollections()
{
    QTest::addColumn<Sets>("sets");
    QTest::addColumn<int>("capacity");

    QTest::newRow("unsorted, ids twice, empty sets")
            << Sets{ { 3, 1, 3 }, {}, { 1, 3 }, { 7, 5 }, { 1, 3, 3, 1 }, {}, { 5 }, { 9, 8, 7, 6, 5 } } << 4;
    for (unsigned seed = 0; seed < 8; ++seed) {
        QTest::addRow("drawn from 6 of 15, seed %u", seed) << drawnSets(seed, 200, 6, 15, 1, 15) << 15;
        QTest::addRow("1 to 3 drawn from 12 of 16 sharing one, seed %u", seed)
                << drawnSets(seed, 150, 12, 16, 1, 3, 1) << 16;
        QTest::addRow("drawn from 10 of 4, seed %u", seed) << drawnSets(seed, 150, 10, 4, 1, 4) << 4;
        QTest::addRow("among 20 ids, seed %u", seed) << scatteredSets(seed, 40, 20, 1, 6) << 8;
        // The packer spends all its work on these, so there are fewer of them.
        if (seed < 3)
            QTest::addRow("among 100 ids, seed %u", seed) << scatteredSets(seed, 80, 100, 2, 10) << 16;
        QTest::addRow("some over the capacity, seed %u", seed) << scatteredSets(seed, 40, 30, 1, 9) << 6;
    }
}

void TestPalettes::reduction_data()
{
    addCollections();
}

// The kept sets cover every set given, and the problem left is the kept sets within the capacity
// with their ids renamed and nothing else changed.
void TestPalettes::reduction()
{
    QFETCH(Sets, sets);
    QFETCH(int, capacity);

    const Palettes::detail::Reduction reduced = Palettes::detail::reduce(sets, capacity);
    const Sets &kept = reduced.kept;
    QCOMPARE(reduced.keptOf.size(), sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const std::set<int> given(sets[i].begin(), sets[i].end());
        const int k = reduced.keptOf[i];
        QVERIFY2(given.empty() == (k < 0), qPrintable(QStringLiteral("set %1").arg(i)));
        if (k >= 0)
            QVERIFY2(std::includes(kept[k].begin(), kept[k].end(), given.begin(), given.end()),
                     qPrintable(QStringLiteral("set %1 is not inside kept set %2").arg(i).arg(k)));
    }
    for (std::size_t k = 0; k < kept.size(); ++k) {
        QVERIFY(!kept[k].empty());
        QVERIFY(std::is_sorted(kept[k].begin(), kept[k].end()));
        QVERIFY(std::adjacent_find(kept[k].begin(), kept[k].end()) == kept[k].end());
        QVERIFY(k == 0 || kept[k - 1].size() >= kept[k].size());
        // So few sets leave the work limit far off: no subset may stay.
        for (std::size_t j = 0; j < kept.size(); ++j)
            QVERIFY2(j == k || !std::includes(kept[j].begin(), kept[j].end(), kept[k].begin(), kept[k].end()),
                     qPrintable(QStringLiteral("kept set %1 is inside kept set %2").arg(k).arg(j)));
    }

    // The sets holding each id, and each colour, must be alike one for one.
    const Palettes::detail::Problem &problem = reduced.problem;
    QCOMPARE(problem.capacity, capacity);
    QCOMPARE(reduced.problemOf.size(), kept.size());
    std::map<int, std::vector<int>> holdingId;
    std::vector<std::vector<int>> holdingColor(problem.colors);
    int next = 0;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const int s = reduced.problemOf[k];
        QCOMPARE(s >= 0, int(kept[k].size()) <= capacity);
        if (s < 0)
            continue;
        QCOMPARE(s, next++);
        QCOMPARE(problem.sets[s].size(), kept[k].size());
        for (int id : kept[k])
            holdingId[id].push_back(s);
        for (int c : problem.sets[s]) {
            QVERIFY(c >= 0 && c < problem.colors);
            holdingColor[c].push_back(s);
        }
    }
    QCOMPARE(int(problem.sets.size()), next);
    std::vector<std::vector<int>> byId;
    for (const auto &[id, holders] : holdingId)
        byId.push_back(holders);
    std::sort(byId.begin(), byId.end());
    std::sort(holdingColor.begin(), holdingColor.end());
    QCOMPARE(holdingColor, byId);
}

void TestPalettes::greedyAndBound_data()
{
    addCollections();
}

// Greedy keeps every palette within the capacity, and the lower bound is never above a packing
// found, greedy's or the packer's.
void TestPalettes::greedyAndBound()
{
    QFETCH(Sets, sets);
    QFETCH(int, capacity);

    const Palettes::detail::Reduction reduced = Palettes::detail::reduce(sets, capacity);
    const Palettes::detail::Problem &problem = reduced.problem;
    const std::vector<int> greedy = Palettes::detail::greedy(problem);
    QCOMPARE(fault(problem.sets, capacity, greedy), QString());

    const int bound = Palettes::detail::lowerBound(problem);
    QVERIFY2(bound <= count(greedy), qPrintable(QStringLiteral("bound %1, greedy %2").arg(bound).arg(count(greedy))));
    const int over = int(std::count(reduced.problemOf.begin(), reduced.problemOf.end(), -1));
    const int packed = count(Palettes::pack(sets, capacity));
    QVERIFY2(bound + over <= packed,
             qPrintable(QStringLiteral("bound %1 and %2 over the capacity, packed in %3")
                                .arg(bound)
                                .arg(over)
                                .arg(packed)));
}

void TestPalettes::fewestOnFewSets_data()
{
    QTest::addColumn<Sets>("sets");
    QTest::addColumn<int>("capacity");

    for (unsigned seed = 0; seed < 40; ++seed) {
        QTest::addRow("8 of 1 to 3 among 10 ids in 3, seed %u", seed) << scatteredSets(seed, 8, 10, 1, 3) << 3;
        QTest::addRow("8 of 1 to 4 among 12 ids in 5, seed %u", seed) << scatteredSets(seed, 8, 12, 1, 4) << 5;
        QTest::addRow("8 of 2 to 6 among 24 ids in 8, seed %u", seed) << scatteredSets(seed, 8, 24, 2, 6) << 8;
        QTest::addRow("7 of 3 to 8 among 20 ids in 8, seed %u", seed) << scatteredSets(seed, 7, 20, 3, 8) << 8;
        QTest::addRow("8 drawn from 4 of 6, seed %u", seed) << drawnSets(seed, 8, 4, 6, 1, 6) << 6;
    }
}

// On a few sets, the exact search finds the fewest palettes that trying every packing finds, and
// none fewer; the lower bound is not above them, and the packer finds them too.
void TestPalettes::fewestOnFewSets()
{
    QFETCH(Sets, sets);
    QFETCH(int, capacity);

    const int fewest = fewestByTrying(sets, capacity);
    const Palettes::detail::Problem problem = Palettes::detail::reduce(sets, capacity).problem;
    const int bound = Palettes::detail::lowerBound(problem);
    QVERIFY2(bound <= fewest, qPrintable(QStringLiteral("bound %1, fewest %2").arg(bound).arg(fewest)));

    // No floor and work enough: the search ends only when it has tried everything.
    const std::vector<int> exact = Palettes::detail::exactPacking(problem, int(problem.sets.size()) + 1, 0,
                                                                  Palettes::detail::Work::exactWork);
    QCOMPARE(fault(problem.sets, capacity, byFirstUse(exact)), QString());
    QCOMPARE(count(exact), fewest);
    QVERIFY(Palettes::detail::exactPacking(problem, fewest, 0, Palettes::detail::Work::exactWork).empty());
    QCOMPARE(count(Palettes::pack(sets, capacity)), fewest);
}

// FNV-1a of the palette numbers.
static QString hash(const std::vector<int> &palettes)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (int p : palettes)
        for (int byte = 0; byte < 4; ++byte)
            h = (h ^ ((std::uint32_t(p) >> (8 * byte)) & 0xff)) * 0x100000001b3ull;
    return QStringLiteral("%1").arg(h, 16, 16, QLatin1Char('0'));
}

void TestPalettes::packingsUnchanged_data()
{
    QTest::addColumn<Sets>("sets");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("palettes");
    QTest::addColumn<QString>("hash");

    // One case that each phase decides; the last four change if a work limit, or the way it is
    // counted, changes: most cases do not.
    QTest::newRow("greedy reaches the bound") << drawnSets(8, 1024, 16, 4, 1, 2) << 4 << 16 << "e8a2f8343e35d8d8";
    QTest::newRow("merged groups") << drawnSets(104, 1024, 4, 15, 1, 3) << 15 << 4 << "44cbdf7622ed3d86";
    QTest::newRow("overload and remove") << drawnSets(140015, 400, 15, 15, 1, 3) << 15 << 15 << "03dbf5c48b5bdc89";
    QTest::newRow("exact search") << scatteredSets(116, 11, 44, 7, 8) << 16 << 4 << "3f8c139f0fa59e76";
    QTest::newRow("steps, the groups' share and greedy's scan")
            << scatteredSets(592, 327, 15, 3, 3) << 4 << 90 << "658bd43861171734";
    QTest::newRow("exact search's work and sets, greedy's scan")
            << scatteredSets(314, 100, 37, 2, 14) << 14 << 47 << "c7b37fd017ad17ca";
    QTest::newRow("tries, colour tests of removals")
            << scatteredSets(1014, 90, 24, 4, 4) << 7 << 30 << "2330b58217fceb78";
    // No set fits in one colour, so the palettes are the sets kept: more than all checks would keep.
    QTest::newRow("subset checks cut short") << scatteredSets(1, 12000, 64, 2, 16) << 1 << 11832 << "3c90fde35da367af";
}

// The packings themselves, not only their counts: a change meant to leave the packer's answers
// alone must keep these; one meant to pack better sets the new ones here.
void TestPalettes::packingsUnchanged()
{
    QFETCH(Sets, sets);
    QFETCH(int, capacity);
    QFETCH(int, palettes);
    QFETCH(QString, hash);

    const std::vector<int> packed = Palettes::pack(sets, capacity);
    QCOMPARE(count(packed), palettes);
    QCOMPARE(::hash(packed), hash);
}

void TestPalettes::planWithoutCount_data()
{
    QTest::addColumn<Sets>("sets");
    QTest::addColumn<int>("fixed");   // fixed palettes, of colours none of the sets holds
    QTest::addColumn<int>("allowed"); // palettes in all
    QTest::addColumn<bool>("clear");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<int>("needed"); // when it does not fit, and the packing counts

    QTest::newRow("colours fill what is allowed") << Sets{ range(0, 16), range(16, 32) } << 0 << 2 << false << true << 0;
    QTest::newRow("the same, slot 0 clear") << Sets{ range(0, 15), range(15, 30) } << 0 << 2 << true << true << 0;
    QTest::newRow("one colour too many") << Sets{ range(0, 16), range(16, 32), { 32 } } << 0 << 2 << false << false << 3;
    QTest::newRow("one too many, slot 0 clear") << Sets{ range(0, 15), range(15, 30), { 30 } } << 0 << 2 << true << false
                                                << 3;
    QTest::newRow("after a fixed palette") << Sets{ range(0, 16), range(16, 32) } << 1 << 3 << false << true << 0;
    QTest::newRow("after a fixed palette, too many") << Sets{ range(0, 16), range(16, 32) } << 1 << 2 << false << false
                                                     << 3;
    // 30 colours would fill 2 palettes, but any two sets together are over 16: the packing
    // decides, and finds 3.
    QTest::newRow("colours fit, sets clash") << Sets{ range(0, 10), range(10, 20), range(20, 30) } << 0 << 2 << false
                                             << false << 3;
}

// A plan that need not count the palettes a misfit needs (a fit takes over) tells a misfit from
// the colours alone only when they prove it, and otherwise packs as a counted plan does.
void TestPalettes::planWithoutCount()
{
    QFETCH(Sets, sets);
    QFETCH(int, fixed);
    QFETCH(int, allowed);
    QFETCH(bool, clear);
    QFETCH(bool, fits);
    QFETCH(int, needed);

    std::vector<int> numbers;
    std::vector<std::vector<quint16>> words;
    for (const std::vector<int> &set : sets) {
        numbers.push_back(int(numbers.size()));
        words.emplace_back(set.begin(), set.end());
    }
    PalettePlan::Limits limits;
    limits.allowed = allowed;
    limits.clear = clear;
    for (bool counted : { true, false }) {
        PalettePlan plan(16);
        for (int p = 0; p < fixed; ++p)
            plan.addFixed({ quint16(0x800 + p) }, false);
        limits.countNeeded = counted;
        const PalettePlan::Misfit misfit = plan.build(numbers, words, limits);
        QCOMPARE(misfit.kind == PalettePlan::Misfit::None, fits);
        QCOMPARE(plan.count(), fits ? allowed : fixed);
        if (!fits) {
            QCOMPARE(misfit.kind, PalettePlan::Misfit::TooManyPalettes);
            if (counted)
                QCOMPARE(misfit.needed, needed);
            else
                QVERIFY(misfit.needed > allowed && misfit.needed <= needed);
        }
    }
}

QTEST_GUILESS_MAIN(TestPalettes)
#include "tst_palettes.moc"
