#ifndef PACKING_H
#define PACKING_H

// The inside of Palettes::pack(), shared by its heuristics (palettes.cpp) and its exact search
// (exactpacking.cpp), and open to the tests.
//
// Packing colour sets into palettes is bin packing with overlapping items: a palette's load is the
// number of distinct colours among its sets, not the sum of their sizes, so a set costs a palette
// only the colours it lacks. Finding the fewest palettes is NP-hard, so the packer runs cheap
// phases first and stops as soon as a packing reaches the lower bound:
//
//  1. Reduction. Duplicate sets and sets inside a larger set (as far as the work allows) are
//     dropped: each goes wherever the set holding it goes. Colours are renumbered from 0, so that
//     a union is a bitset of a few words. A set over the capacity (never valid input) gets a
//     palette of its own and takes no further part.
//  2. Lower bound: the colours divided by the capacity, rounded up, or the size of a clique,
//     whichever is more. No packing has fewer palettes.
//  3. Greedy packing, largest sets first: each where it adds the fewest colours (of the palettes
//     that lately took one of its colours), else into the fullest palette with room for it, else
//     into a new palette.
//  4. Merging. Sets that share colours merge into groups while a group fits in a palette, the pair
//     sharing the rarest colours first (a black in every palette says little). The groups are
//     packed and improved (steps 3, 5, 6) as sets; their packing wins if it needs fewer palettes.
//  5. Overload and remove, from the best packing so far, one palette fewer at a time: one palette
//     is emptied and its sets wait; each waiting set goes where it adds the fewest colours, even
//     past the capacity, and an overloaded palette sends back the sets with the most colours of
//     their own, to wait again. When no set is left waiting, the packing has one palette fewer and
//     the next run starts from it; a run cut short by the work is followed by one that empties
//     another palette, until every palette has been tried a few times or the work is spent.
//  6. Exact search, when at most Work::exactSets sets remain, for a packing in fewer palettes than
//     the best: branch and bound over the sets, clique first, each into a palette it fits in or one
//     new palette; a branch ends when the colours still to come cannot fit in the free slots and
//     the palettes it may still open.
//
// Terms, as the code uses them (in loops, s numbers a set, p a palette, c a colour):
//   colour        an id from 0 to 4095 as given; renumbered 0, 1, 2... once reduced
//   set           the distinct colours of a tile, sorted; what is packed
//   palette, row  a bin of sets; Rows keeps each palette's union as one row of bits
//   union         the distinct colours of all the sets in one palette
//   load          the size of a union: how many colours the palette holds
//   capacity      the most colours a palette may hold
//   added         the colours of a set that a palette does not hold yet
//   fits          a set fits in a palette when load + added <= capacity
//   packing       the palette of every set (an Assignment)
//   holders       of a colour: the sets, groups or palettes holding it, so that only those sharing
//                 a colour with a set are looked at, never all of them
//   clash         two sets clash when their union is over the capacity: they need two palettes
//   clique        sets that pairwise clash, so each needs a palette of its own
//   lower bound   a number of palettes no packing can go below; reaching it ends the work
//   floor         the lower bound handed to a phase, which stops there
//   tabu          a set sent back may not return to that palette for a few steps, so that sets do
//                 not chase each other round
//   group         sets merged into one, then packed as one set
//   work, budget  work is counted in units, never timed (see Work); a budget is the units left

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Palettes {
namespace detail {

// One word of a bitset of colours.
using Word = std::uint64_t;

// The palette of every set, by the set's index; -1 for a set not placed yet.
using Assignment = std::vector<int>;

// Every limit on the packer's work, in one place. Work is counted, never timed, so that the same
// sets always get the same palettes on any machine. The budgets count four different things:
//   colour tests  whether one palette, or one group of merged sets, holds one colour; merging tests
//                 a 64-colour word of two groups at once and counts that word as one
//   comparisons   one larger set checked for holding a smaller one, whatever their sizes
//   visits        one colour of a set, one entry of a colour's list of holders, or one set of the
//                 clique passed over
//   steps         one set placed by overload and remove
// The other limits are plain counts of palettes, runs or sets. The numbers are those the packer
// was tuned with; changing one, or what it counts, may change packings.
struct Work
{
    // Comparisons spent finding the larger set that holds a set; once spent, the sets not yet
    // checked are kept, subsets or not.
    static constexpr long subsetChecks = 5000000;
    // Palettes scored when greedy places one set, shared among its colours: for each colour, the
    // latest greedyScored / size + 1 palettes holding it.
    static constexpr std::size_t greedyScored = 32;
    // Visits spent growing the clique; once spent, the clique stops growing and the lower bound is
    // what it is so far.
    static constexpr long cliqueVisits = 5000000;
    // Colour tests shared by merging and by overload and remove: about 100 ms of work at most; the
    // sets of one picture rarely need more than a few. Merging spends the words of a row for every
    // pair of groups it rates; overload and remove spends the palettes times the colours of every
    // set it places, and twice the colours of a palette's sets whenever that palette sends one back.
    static constexpr long improvement = 20000000;
    // After merging, the groups get 1 / groupsShare of the colour tests left, so that the sets
    // themselves get the rest at least.
    static constexpr long groupsShare = 2;
    // Steps of one overload and remove run: stepsPerSet for every set, plus extraSteps.
    static constexpr long stepsPerSet = 5;
    static constexpr long extraSteps = 500;
    // Overload and remove runs for one palette fewer: each palette emptied up to triesPerPalette
    // times, emptiest first, before giving up.
    static constexpr int triesPerPalette = 3;
    // The exact search runs only when at most exactSets sets are left ...
    static constexpr int exactSets = 100;
    // ... and spends at most exactWork units: one for each set placed, plus one colour test for
    // each of its colours and each palette open.
    static constexpr long exactWork = 2000000;
};

// The sets left to pack once reduced, colours renumbered from 0 so that a palette is a bitset of a
// few words.
struct Problem
{
    int capacity = 0;
    int colors = 0;                     // colours are 0 to colours - 1
    std::vector<std::vector<int>> sets; // each sorted, at most capacity colours, largest first; no two alike
    // The words of one row of bits.
    int words() const { return (colors + 63) / 64; }
};

// One bitset of colours (a row) per palette.
class Rows
{
public:
    // rows empty rows of words words each.
    Rows(int words, int rows) : words(words), bits(std::size_t(words) * rows, 0) { }
    // Adds an empty row at the end.
    void append() { bits.resize(bits.size() + words, 0); }
    // The words of row r.
    Word *row(int r) { return bits.data() + std::size_t(r) * words; }
    const Word *row(int r) const { return bits.data() + std::size_t(r) * words; }
    // Whether row r holds colour c.
    bool has(int r, int c) const { return (row(r)[c / 64] >> (c % 64)) & 1; }
    // How many colours of set row r lacks.
    int missing(int r, const std::vector<int> &set) const
    {
        int n = 0;
        for (int c : set)
            n += !has(r, c);
        return n;
    }
    // Adds the colours of set to row r; returns how many were new to it.
    int add(int r, const std::vector<int> &set)
    {
        int n = 0;
        for (int c : set) {
            n += !has(r, c);
            row(r)[c / 64] |= Word(1) << (c % 64);
        }
        return n;
    }
    // Empties row r.
    void clear(int r) { std::fill(row(r), row(r) + words, 0); }
    // The colours of row r, ascending.
    std::vector<int> colors(int r) const
    {
        std::vector<int> set;
        for (int w = 0; w < words; ++w)
            for (Word x = row(r)[w]; x; x &= x - 1)
                set.push_back(w * 64 + __builtin_ctzll(x));
        return set;
    }

    // The words of one row.
    const int words;

private:
    std::vector<Word> bits;
};

// The sets given, reduced to the problem left to pack.
struct Reduction
{
    // The distinct non-empty sets of ids, each sorted, largest first; while the work lasts, none is
    // inside another.
    std::vector<std::vector<int>> kept;
    // For each set given, the kept set holding all its colours; -1 for an empty set.
    std::vector<int> keptOf;
    // The kept sets within the capacity, in the same order, colours renumbered.
    Problem problem;
    // For each kept set, its set in problem; -1 for a set over the capacity.
    std::vector<int> problemOf;
};

// Drops empty and duplicate sets and, as far as Work::subsetChecks allows, sets inside others.
// Sets may hold ids from 0 to 4095 in any order, even twice.
Reduction reduce(const std::vector<std::vector<int>> &sets, int capacity);

// Places the sets one by one, in order: each where it adds the fewest colours, else into the
// fullest palette with room for it, else into a new one. No palette goes over the capacity;
// palettes are numbered in order of opening.
Assignment greedy(const Problem &problem);

// A number of palettes that no packing of problem goes below.
int lowerBound(const Problem &problem);

// A packing of problem in fewer than limit palettes, the fewest the search finds in work units
// (counted as Work::exactWork is); it stops at the first packing in floor palettes or fewer.
// Empty when it finds none. A search that ends before the work does has found the fewest.
Assignment exactPacking(const Problem &problem, int limit, int floor, long work);

} // namespace detail
} // namespace Palettes

#endif
