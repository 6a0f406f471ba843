// The packer's driver, reductions and heuristics. packing.h tells the method and its terms; the
// lower bound and the exact search are in exactpacking.cpp.
#include "palettes.h"

#include "bits.h"
#include "packing.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <numeric>
#include <queue>
#include <tuple>
#include <utility>

namespace Palettes {
namespace detail {

// A set goes where a larger set holding all its colours goes, so only the others are packed.
// Looking for such a set among those sharing its rarest colour is cheap unless the sets are many
// and alike, and then the work limit keeps a few subsets in rather than wait.
Reduction reduce(const std::vector<std::vector<int>> &sets, int capacity)
{
    constexpr int idCount = 4096;
    const int count = int(sets.size());
    std::vector<std::vector<int>> sorted(sets);
    for (std::vector<int> &set : sorted) {
        std::sort(set.begin(), set.end());
        set.erase(std::unique(set.begin(), set.end()), set.end());
    }
    // Largest first, and alike sets next to each other.
    std::vector<int> byShape(count);
    std::iota(byShape.begin(), byShape.end(), 0);
    std::stable_sort(byShape.begin(), byShape.end(), [&](int a, int b) {
        return sorted[a].size() != sorted[b].size() ? sorted[a].size() > sorted[b].size() : sorted[a] < sorted[b];
    });

    Reduction reduction;
    std::vector<std::vector<int>> &kept = reduction.kept;
    std::vector<int> &keptOf = reduction.keptOf;
    keptOf.assign(count, -1);
    std::vector<std::vector<int>> holders(idCount);
    long checks = Work::subsetChecks;
    for (int i = 0; i < count; ++i) {
        const int s = byShape[i];
        const std::vector<int> &set = sorted[s];
        if (set.empty())
            continue;
        if (i > 0 && set == sorted[byShape[i - 1]]) {
            keptOf[s] = keptOf[byShape[i - 1]];
            continue;
        }
        const std::vector<int> *rarest = &holders[set[0]];
        for (int c : set)
            if (holders[c].size() < rarest->size())
                rarest = &holders[c];
        // Holders come largest first, and a set the same size as this one cannot hold it.
        for (std::size_t j = 0; j < rarest->size() && keptOf[s] < 0 && checks > 0; ++j, --checks) {
            const std::vector<int> &other = kept[(*rarest)[j]];
            if (other.size() == set.size())
                break;
            if (std::includes(other.begin(), other.end(), set.begin(), set.end()))
                keptOf[s] = (*rarest)[j];
        }
        if (keptOf[s] < 0) {
            keptOf[s] = int(kept.size());
            for (int c : set)
                holders[c].push_back(int(kept.size()));
            kept.push_back(set);
        }
    }

    Problem &problem = reduction.problem;
    problem.capacity = capacity;
    std::vector<int> colorOf(idCount, -1);
    reduction.problemOf.assign(kept.size(), -1);
    for (std::size_t k = 0; k < kept.size(); ++k) {
        if (int(kept[k].size()) > capacity)
            continue;
        std::vector<int> set;
        for (int id : kept[k]) {
            if (colorOf[id] < 0)
                colorOf[id] = problem.colors++;
            set.push_back(colorOf[id]);
        }
        std::sort(set.begin(), set.end());
        reduction.problemOf[k] = int(problem.sets.size());
        problem.sets.push_back(std::move(set));
    }
    return reduction;
}

// Only palettes already holding one of the set's colours (the latest few per colour) are scored,
// so that huge inputs stay linear.
Assignment greedy(const Problem &problem)
{
    const int capacity = problem.capacity;
    Rows unions(problem.words(), 0);
    // seen[p]: the last set that scored palette p. byLoad[n]: palettes that reached load n.
    std::vector<int> load, seen;
    std::vector<std::vector<int>> holders(problem.colors), byLoad(capacity + 1);
    Assignment where(problem.sets.size());
    for (int s = 0; s < int(problem.sets.size()); ++s) {
        const std::vector<int> &set = problem.sets[s];
        const std::size_t scan = Work::greedyScored / set.size() + 1;
        int best = -1, bestAdded = 0;
        for (int c : set) {
            const std::vector<int> &palettes = holders[c];
            for (std::size_t j = palettes.size(); j > 0 && palettes.size() - j < scan; --j) {
                const int p = palettes[j - 1];
                if (seen[p] == s)
                    continue;
                seen[p] = s;
                const int added = unions.missing(p, set);
                if (load[p] + added <= capacity
                    && (best < 0 || added < bestAdded || (added == bestAdded && load[p] > load[best]))) {
                    best = p;
                    bestAdded = added;
                }
            }
        }
        // Palettes in byLoad[n] may have grown since; they are dropped when met.
        for (int fill = capacity - int(set.size()); best < 0 && fill >= 0; --fill) {
            std::vector<int> &palettes = byLoad[fill];
            while (!palettes.empty() && load[palettes.back()] != fill)
                palettes.pop_back();
            if (!palettes.empty())
                best = palettes.back();
        }
        if (best < 0) {
            best = int(load.size());
            load.push_back(0);
            seen.push_back(-1);
            unions.append();
        }
        for (int c : set)
            if (!unions.has(best, c))
                holders[c].push_back(best);
        load[best] += unions.add(best, set);
        byLoad[load[best]].push_back(best);
        where[s] = best;
    }
    return where;
}

namespace {

// Colour tests left for merging and for overload and remove (see Work); spending may take it
// below zero.
struct Budget
{
    long left;
    bool spend(long n) { return (left -= n) > 0; }
};

// splitmix64: a fixed seed gives the same numbers on every platform.
class Random
{
public:
    explicit Random(std::uint64_t seed) : state(seed) { }
    int below(int n)
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return int((z ^ (z >> 31)) % std::uint64_t(n));
    }

private:
    std::uint64_t state;
};

// Renumbers palettes in order of first use and returns how many there are.
int compact(Assignment &where)
{
    std::vector<int> number(where.empty() ? 0 : *std::max_element(where.begin(), where.end()) + 1, -1);
    int count = 0;
    for (int &p : where) {
        if (number[p] < 0)
            number[p] = count++;
        p = number[p];
    }
    return count;
}

// Sets that share colours merge into groups while a group fits in a palette, the pair sharing the
// rarest colours first: a colour held by few sets says more about where they belong than one in
// many (a black in every palette). Small sets drawn from one palette come together that way, where
// placing them one by one mixes palettes up. Returns the groups as a problem of their own, largest
// first, and the group of every set in groupOf.
Problem mergeSharing(const Problem &problem, Budget &budget, std::vector<int> &groupOf)
{
    const int setCount = int(problem.sets.size()), capacity = problem.capacity;
    // Each group is known by its first set; groups.row(a) is the union of group a.
    Rows groups(problem.words(), setCount);
    std::vector<std::vector<int>> holders(problem.colors);
    for (int s = 0; s < setCount; ++s) {
        groups.add(s, problem.sets[s]);
        for (int c : problem.sets[s])
            holders[c].push_back(s);
    }
    std::vector<int> weight(problem.colors);
    for (int c = 0; c < problem.colors; ++c)
        weight[c] = (1 << 20) / int(holders[c].size());
    // into[b]: the group that group b merged into, or b itself while it lives. Each group keeps its
    // best partner, with the weight of the colours they share and the size of their union.
    std::vector<int> into(setCount), partner(setCount, -1), partnerShared(setCount, 0), partnerUnion(setCount, 0),
            stamp(setCount, -1);
    std::iota(into.begin(), into.end(), 0);
    std::vector<bool> alive(setCount, true);
    int stamps = 0;
    using Entry = std::tuple<int, int, int, int, int>; // weight shared, -union, -a, a, b
    std::priority_queue<Entry> queue;
    auto rate = [&](int a, int b, int &shared, int &united) {
        shared = united = 0;
        for (int w = 0; w < groups.words; ++w) {
            for (Word x = groups.row(a)[w] & groups.row(b)[w]; x; x &= x - 1)
                shared += weight[w * 64 + __builtin_ctzll(x)];
            united += popcount(groups.row(a)[w] | groups.row(b)[w]);
        }
        budget.spend(groups.words);
    };
    auto pair = [&](int a, int b, int shared, int united) {
        partner[a] = b;
        partnerShared[a] = shared;
        partnerUnion[a] = united;
        queue.push({ shared, -united, -a, a, b });
    };
    auto neighbours = [&](int a) {
        std::vector<int> found;
        stamp[a] = ++stamps;
        for (int c : groups.colors(a))
            for (int holder : holders[c])
                if (alive[holder] && stamp[holder] != stamps) {
                    stamp[holder] = stamps;
                    found.push_back(holder);
                }
        return found;
    };
    auto findPartner = [&](int a) {
        int best = -1, bestShared = 0, bestUnion = 0;
        for (int other : neighbours(a)) {
            int shared, united;
            rate(a, other, shared, united);
            if (united <= capacity
                && (best < 0 || shared > bestShared || (shared == bestShared && united < bestUnion))) {
                best = other;
                bestShared = shared;
                bestUnion = united;
            }
        }
        partner[a] = -1;
        if (best >= 0)
            pair(a, best, bestShared, bestUnion);
    };
    for (int s = 0; s < setCount && budget.left > 0; ++s)
        findPartner(s);
    while (!queue.empty() && budget.left > 0) {
        const Entry top = queue.top();
        queue.pop();
        const int a = std::get<3>(top), b = std::get<4>(top);
        // Entries stay in the queue when a group's partner changes; the stale ones are skipped.
        if (!alive[a] || !alive[b] || partner[a] != b || partnerUnion[a] != -std::get<1>(top))
            continue;
        for (int c : groups.colors(b))
            if (!groups.has(a, c))
                holders[c].push_back(a);
        for (int w = 0; w < groups.words; ++w)
            groups.row(a)[w] |= groups.row(b)[w];
        alive[b] = false;
        into[b] = a;
        findPartner(a);
        for (int other : neighbours(a)) {
            int shared, united;
            rate(other, a, shared, united);
            const bool lost = partner[other] == a || partner[other] == b;
            if (united <= capacity
                && (lost || partner[other] < 0 || shared > partnerShared[other]
                    || (shared == partnerShared[other] && united < partnerUnion[other])))
                pair(other, a, shared, united);
            else if (lost)
                findPartner(other);
        }
    }
    std::vector<int> roots;
    for (int s = 0; s < setCount; ++s)
        if (alive[s])
            roots.push_back(s);
    std::vector<std::vector<int>> colors(setCount);
    for (int root : roots)
        colors[root] = groups.colors(root);
    std::stable_sort(roots.begin(), roots.end(), [&](int a, int b) { return colors[a].size() > colors[b].size(); });
    Problem merged;
    merged.capacity = capacity;
    merged.colors = problem.colors;
    std::vector<int> rank(setCount, -1);
    for (int root : roots) {
        rank[root] = int(merged.sets.size());
        merged.sets.push_back(std::move(colors[root]));
    }
    groupOf.resize(setCount);
    for (int s = 0; s < setCount; ++s) {
        int root = s;
        while (into[root] != root)
            root = into[root];
        groupOf[s] = rank[root];
    }
    return merged;
}

// count palettes whose loads may go past the capacity while overload and remove runs.
class Packing
{
public:
    Packing(const Problem &problem, int count)
        : problem(problem), unions(problem.words(), count), load(count, 0), members(count),
          where(problem.sets.size(), -1)
    { }

    void add(int s, int p)
    {
        load[p] += unions.add(p, problem.sets[s]);
        members[p].push_back(s);
        where[s] = p;
    }

    void remove(int s)
    {
        const int p = where[s];
        members[p].erase(std::find(members[p].begin(), members[p].end(), s));
        where[s] = -1;
        unions.clear(p);
        load[p] = 0;
        for (int member : members[p])
            load[p] += unions.add(p, problem.sets[member]);
    }

    const Problem &problem;
    Rows unions;
    std::vector<int> load;
    std::vector<std::vector<int>> members;
    Assignment where;
};

// A set that leaves a palette may not go back to it for tabuSteps + Random::below(tabuSpread)
// steps.
constexpr long tabuSteps = 5;
constexpr int tabuSpread = 6;

// Places the waiting sets in count palettes, starting from the sets already placed in start: each
// waiting set goes where it adds the fewest colours, even past the capacity; then the sets with
// the most colours of their own in that palette, other than the set just placed, leave it and wait
// again. The tabu, and ties broken at random, keep sets from chasing each other in a loop. False
// when the steps or the budget run out first.
bool overloadAndRemove(const Problem &problem, int count, const Assignment &start, const std::vector<int> &waiting,
                       long steps, std::uint64_t seed, Budget &budget, Assignment &result)
{
    const int capacity = problem.capacity, setCount = int(problem.sets.size());
    Packing packing(problem, count);
    for (int s = 0; s < setCount; ++s)
        if (start[s] >= 0)
            packing.add(s, start[s]);
    std::deque<int> queue(waiting.begin(), waiting.end());
    Random random(seed);
    std::vector<int> tabuPalette(setCount, -1), holding(problem.colors, 0);
    std::vector<long> tabuUntil(setCount, 0);
    for (long step = 0; !queue.empty(); ++step) {
        const int s = queue.front();
        queue.pop_front();
        const std::vector<int> &set = problem.sets[s];
        if (step >= steps || !budget.spend(long(count) * long(set.size())))
            return false;
        // Fewest new colours, then a palette it fits in, then the fullest; each rank packed in the
        // key above the next, with a random tie-break at the bottom.
        int best = -1;
        long bestKey = 0;
        for (int p = 0; p < count; ++p) {
            if (p == tabuPalette[s] && tabuUntil[s] > step)
                continue;
            const int added = packing.unions.missing(p, set);
            const long key = ((long(added) * 2 + (packing.load[p] + added > capacity)) * 64
                              + std::max(0, capacity - packing.load[p]))
                            * 64
                    + random.below(64);
            if (best < 0 || key < bestKey) {
                best = p;
                bestKey = key;
            }
        }
        if (best < 0)
            best = tabuPalette[s];
        packing.add(s, best);
        while (packing.load[best] > capacity) {
            // holding[c]: how many members of the palette hold colour c.
            const std::vector<int> &members = packing.members[best];
            for (int member : members)
                for (int c : problem.sets[member])
                    ++holding[c];
            int out = -1;
            long outKey = 0;
            for (int member : members) {
                if (member == s)
                    continue;
                int own = 0;
                for (int c : problem.sets[member])
                    own += holding[c] == 1;
                const long key = long(own) * 64 - long(problem.sets[member].size());
                if (out < 0 || key > outKey) {
                    out = member;
                    outKey = key;
                }
            }
            long work = 0;
            for (int member : members) {
                work += long(problem.sets[member].size());
                for (int c : problem.sets[member])
                    holding[c] = 0;
            }
            budget.spend(2 * work);
            packing.remove(out);
            tabuPalette[out] = best;
            tabuUntil[out] = step + tabuSteps + random.below(tabuSpread);
            queue.push_back(out);
        }
    }
    result = packing.where;
    return true;
}

// Tries to beat best with fewer palettes, down to floor: first by overload and remove, each time
// emptying one palette of the best packing and placing its sets again in the others, then by exact
// search when the sets are few. Starting from a good packing keeps the sets of one source palette
// together; a start from nothing mixes them up again.
void improve(const Problem &problem, int floor, Budget &budget, Assignment &best)
{
    const int setCount = int(problem.sets.size());
    int count = compact(best);
    const long steps = Work::stepsPerSet * setCount + Work::extraSteps;
    std::uint64_t seed = 0;
    while (count > floor && budget.left > 0) {
        Packing now(problem, count);
        for (int s = 0; s < setCount; ++s)
            now.add(s, best[s]);
        std::vector<int> emptiest(count);
        std::iota(emptiest.begin(), emptiest.end(), 0);
        std::stable_sort(emptiest.begin(), emptiest.end(), [&](int a, int b) { return now.load[a] < now.load[b]; });
        // Every palette, emptiest first, a few times over: the random ties make each try differ.
        bool done = false;
        for (int i = 0; i < Work::triesPerPalette * count && !done && budget.left > 0; ++i) {
            const int emptied = emptiest[i % count];
            // The last palette takes the emptied one's number, so that count - 1 palettes remain.
            Assignment start(best);
            for (int &p : start)
                p = p == emptied ? -1 : p == count - 1 ? emptied : p;
            Assignment result;
            if (overloadAndRemove(problem, count - 1, start, now.members[emptied], steps, ++seed, budget, result)) {
                best = result;
                count = compact(best);
                done = true;
            }
        }
        if (!done)
            break;
    }
    if (count <= floor || setCount > Work::exactSets)
        return;
    const Assignment found = exactPacking(problem, count, floor, Work::exactWork);
    if (!found.empty())
        best = found;
}

// Packs the sets of problem: greedily, then merged into groups, then improved.
Assignment solve(const Problem &problem)
{
    const int setCount = int(problem.sets.size());
    Assignment best = greedy(problem);
    const int floor = lowerBound(problem);
    if (compact(best) <= floor)
        return best;
    Budget budget{ Work::improvement };
    std::vector<int> groupOf;
    const Problem merged = mergeSharing(problem, budget, groupOf);
    if (merged.sets.size() < problem.sets.size()) {
        // The groups get their share of the work, so that the sets themselves get the rest at least.
        Assignment packed = greedy(merged);
        Budget share{ budget.left / Work::groupsShare };
        budget.left -= share.left;
        improve(merged, floor, share, packed);
        budget.left += std::max(0L, share.left);
        Assignment lifted(setCount);
        for (int s = 0; s < setCount; ++s)
            lifted[s] = packed[groupOf[s]];
        if (compact(lifted) < compact(best))
            best = lifted;
    }
    improve(problem, floor, budget, best);
    return best;
}

} // namespace

} // namespace detail

std::vector<int> pack(const std::vector<std::vector<int>> &sets, int capacity)
{
    using namespace detail;
    const Reduction reduction = reduce(sets, capacity);
    const std::vector<std::vector<int>> &kept = reduction.kept;
    Assignment packed = reduction.problem.sets.empty() ? Assignment() : solve(reduction.problem);

    // Sets beyond the capacity get palettes of their own.
    int next = compact(packed);
    std::vector<int> paletteOf(kept.size());
    for (std::size_t k = 0; k < kept.size(); ++k)
        paletteOf[k] = reduction.problemOf[k] >= 0 ? packed[reduction.problemOf[k]] : next++;

    // Empty sets fit anywhere; they join the first set kept.
    std::vector<int> result(sets.size());
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const int k = reduction.keptOf[i];
        result[i] = k >= 0 ? paletteOf[k] : kept.empty() ? 0 : paletteOf[0];
    }
    compact(result);
    return result;
}

} // namespace Palettes
