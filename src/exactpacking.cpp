// The lower bound and the exact search; the terms are those of packing.h.
#include "packing.h"

#include <algorithm>
#include <utility>

namespace Palettes {
namespace detail {

namespace {

// A clique found greedily, largest sets first. The colours a set shares with members are counted
// through the members holding each colour; of the members sharing none, the smallest decides, as
// a set that clashes with it clashes with the larger ones too.
std::vector<int> clique(const Problem &problem)
{
    const int capacity = problem.capacity;
    long work = Work::cliqueVisits;
    std::vector<int> members, shared(problem.sets.size(), 0);
    std::vector<std::vector<int>> holders(problem.colors);
    for (int s = 0; s < int(problem.sets.size()) && work > 0; ++s) {
        const int size = int(problem.sets[s].size());
        std::vector<int> sharing;
        for (int c : problem.sets[s]) {
            for (int member : holders[c])
                if (shared[member]++ == 0)
                    sharing.push_back(member);
            work -= long(holders[c].size()) + 1;
        }
        bool clashes = true;
        for (int member : sharing)
            clashes = clashes && size + int(problem.sets[member].size()) - shared[member] > capacity;
        for (std::size_t j = members.size(); j > 0 && clashes; --j, --work) {
            if (shared[members[j - 1]] == 0) {
                clashes = size + int(problem.sets[members[j - 1]].size()) > capacity;
                break;
            }
        }
        for (int member : sharing)
            shared[member] = 0;
        if (clashes) {
            members.push_back(s);
            for (int c : problem.sets[s])
                holders[c].push_back(s);
        }
    }
    return members;
}

// Branch and bound over the sets in the given order: each set goes into a palette it fits in
// (without choice when one already holds all its colours) or into one new palette, so that
// palettes are never told apart by their numbers.
class Search
{
public:
    Search(const Problem &problem, std::vector<int> order, long work)
        : problem(problem), order(std::move(order)), work(work), unions(problem.words(), int(problem.sets.size())),
          load(problem.sets.size(), 0), where(problem.sets.size(), -1)
    {
        const int count = int(this->order.size());
        std::vector<int> first(problem.colors, count);
        for (int i = count - 1; i >= 0; --i)
            for (int c : problem.sets[this->order[i]])
                first[c] = i;
        uncovered.assign(count + 1, 0);
        for (int c = 0; c < problem.colors; ++c)
            ++uncovered[first[c]];
        for (int i = count - 1; i >= 0; --i)
            uncovered[i] += uncovered[i + 1];
    }

    // The packing in the fewest palettes below limit that the work allows, stopping early at
    // floor; empty when there is none.
    Assignment below(int limit, int floor)
    {
        target = limit - 1;
        this->floor = floor;
        search(0);
        return best;
    }

private:
    // True when the search is over: a packing in floor palettes was found or the work ran out.
    bool search(int i)
    {
        if (i == int(order.size())) {
            best = where;
            target = used - 1;
            return used <= floor;
        }
        const int s = order[i];
        const std::vector<int> &set = problem.sets[s];
        if ((work -= long(used) * long(set.size()) + 1) < 0)
            return true;
        // The colours not met yet that the free slots cannot take need palettes still to open.
        const int capacity = problem.capacity;
        int free = 0;
        for (int p = 0; p < used; ++p)
            free += capacity - load[p];
        const int spill = uncovered[i] - free;
        if (spill > 0 && used + (spill + capacity - 1) / capacity > target)
            return false;
        std::vector<std::pair<int, int>> choices; // colours added, palette
        for (int p = 0; p < used; ++p) {
            const int added = unions.missing(p, set);
            if (added == 0) {
                choices.assign(1, { 0, p });
                break;
            }
            if (load[p] + added <= capacity)
                choices.push_back({ added, p });
        }
        std::sort(choices.begin(), choices.end());
        if ((choices.empty() || choices[0].first > 0) && used < target)
            choices.push_back({ int(set.size()), used });
        std::vector<Word> saved(unions.words);
        for (auto [added, p] : choices) {
            if (p >= target)
                break;
            std::copy(unions.row(p), unions.row(p) + unions.words, saved.begin());
            const bool opened = p == used;
            used += opened;
            unions.add(p, set);
            load[p] += added;
            where[s] = p;
            if (search(i + 1))
                return true;
            std::copy(saved.begin(), saved.end(), unions.row(p));
            load[p] -= added;
            used -= opened;
        }
        return false;
    }

    const Problem &problem;
    std::vector<int> order;
    std::vector<int> uncovered; // uncovered[i]: colours of order[i] and later sets, in no set before
    long work;
    int target = 0; // the most palettes a packing may use to be worth finding
    int floor = 0;
    int used = 0; // palettes open
    Rows unions;
    std::vector<int> load;
    Assignment where, best;
};

} // namespace

int lowerBound(const Problem &problem)
{
    return std::max<int>((problem.colors + problem.capacity - 1) / problem.capacity, int(clique(problem).size()));
}

// The clique comes first: its sets take one palette each without branching, and the bound bites
// from the start.
Assignment exactPacking(const Problem &problem, int limit, int floor, long work)
{
    const int count = int(problem.sets.size());
    const std::vector<int> members = clique(problem);
    std::vector<int> order(members);
    std::vector<bool> inClique(count, false);
    for (int s : members)
        inClique[s] = true;
    for (int s = 0; s < count; ++s)
        if (!inClique[s])
            order.push_back(s);
    return Search(problem, order, work).below(limit, floor);
}

} // namespace detail
} // namespace Palettes
