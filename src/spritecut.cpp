#include "spritecut.h"

#include "bits.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace {

using Mask = std::uint64_t;

// A window of up to 8 by 8 tiles is one mask with tile (x, y) at bit 8y + x, whatever the width,
// so that a sprite's rows are one pattern shifted and reading order is the order of the bits.
constexpr int Stride = 8;
constexpr int Positions = 64;
constexpr int MaxWindow = 8;
constexpr int MaxFrame = 32;

// A cover costs Unit for each sprite plus one for each tile. No cover of a window has Unit tiles
// (64 sprites of 64 tiles are 4096), so the cost orders covers by sprites, then by tiles.
constexpr int Unit = 1 << 13;
constexpr int Infinite = INT_MAX / 2;

// The choice of a state that starts no sprite at its tile.
constexpr std::uint8_t Pass = 0xFF;

// Bits from p up; none past the last.
constexpr Mask from(int p)
{
    return p >= Positions ? 0 : ~Mask(0) << p;
}

int lowest(Mask m)
{
    return __builtin_ctzll(m);
}

int highest(Mask m)
{
    return 63 - __builtin_clzll(m);
}

// Tiles x0 to x1 - 1 of rows y0 to y1 - 1.
Mask rectangle(int x0, int y0, int x1, int y1)
{
    const Mask row = ((Mask(1) << (x1 - x0)) - 1) << x0;
    Mask rect = 0;
    for (int y = y0; y < y1; ++y)
        rect |= row << (y * Stride);
    return rect;
}

// A sprite of a window's cover: its top-left tile as a bit, and its size.
struct Placed
{
    std::uint8_t position;
    std::uint8_t size;
};

// The shape of a window and where each size may start in it.
struct Geometry
{
    int width = 0;
    int height = 0;
    bool openRight = false;  // sprites may reach past the right edge (the frame's)
    bool openBottom = false; // and past the bottom edge
    // For position p and size s, at p * sizes + s: the window's tiles a sprite there holds; 0 when
    // it may not start there, reaching past an edge that is not open.
    std::vector<Mask> masks;
    // For size s: the positions where it may start.
    std::vector<Mask> fits;
    // The position after each in reading order, Positions after the last.
    std::array<std::uint8_t, Positions> next {};

    Geometry(const std::vector<SpriteSize> &sizes, int width, int height, bool openRight, bool openBottom)
        : width(width), height(height), openRight(openRight), openBottom(openBottom),
          masks(size_t(Positions) * sizes.size(), 0),
          fits(sizes.size(), 0)
    {
        next.fill(Positions);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int p = y * Stride + x;
                next[p] = std::uint8_t(x + 1 < width ? p + 1 : y + 1 < height ? p - x + Stride : Positions);
                for (size_t s = 0; s < sizes.size(); ++s) {
                    const int w = sizes[s].width, h = sizes[s].height;
                    if ((x + w > width && !openRight) || (y + h > height && !openBottom))
                        continue;
                    const Mask mask = rectangle(x, y, std::min(x + w, width), std::min(y + h, height));
                    masks[p * sizes.size() + s] = mask;
                    fits[s] |= Mask(1) << p;
                }
            }
        }
    }

    // Whether this is the geometry of a window of w by h tiles with those edges open.
    bool is(int w, int h, bool right, bool bottom) const
    {
        return width == w && height == h && openRight == right && openBottom == bottom;
    }
};

// A window's non-empty tiles and which share a palette, whatever the palettes' numbers: what its
// cover depends on.
struct Content
{
    Mask nonEmpty = 0;
    // For each non-empty tile in reading order, 4 bits: the palettes numbered 0, 1, 2... in order of
    // first use.
    std::array<Mask, 4> groups {};
    std::uint32_t shape = 0; // width, height and the open edges

    bool operator==(const Content &other) const
    {
        return nonEmpty == other.nonEmpty && groups == other.groups && shape == other.shape;
    }
};

// Mixes every word of a window's content.
struct ContentHash
{
    size_t operator()(const Content &c) const
    {
        std::uint64_t h = c.nonEmpty * 0x9E3779B97F4A7C15ULL ^ c.shape;
        for (Mask g : c.groups)
            h = (h ^ g) * 0xBF58476D1CE4E5B9ULL;
        return size_t(h ^ h >> 31);
    }
};

// What the exact search found for a window: the cover in order, or the blocked tile.
struct Answer
{
    bool covered = false;
    int blocked = -1; // a position
    std::vector<Placed> cover;
};

// States of one search and what is known of the cost of finishing from each: exactly, with the
// first choice of the best way, or at least a bound. Cleared for each window by a new stamp.
class Memo
{
public:
    struct Entry
    {
        Mask occupied;
        std::uint32_t stamp;
        int value;
        std::uint8_t position;
        std::uint8_t choice;
        bool exact;
    };

    // Forgets every state; a table grown large by a hard search goes back to its first size.
    void clear()
    {
        if (table.size() > Kept) {
            table.assign(Initial, Entry {});
            stamp = 1;
        } else if (++stamp == 0) {
            std::fill(table.begin(), table.end(), Entry {});
            stamp = 1;
        }
        used = 0;
    }

    // The entry of state (p, occupied), or null.
    const Entry *find(int p, Mask occupied) const
    {
        for (size_t i = slot(p, occupied);; i = (i + 1) & (table.size() - 1)) {
            const Entry &e = table[i];
            if (e.stamp != stamp)
                return nullptr;
            if (e.position == p && e.occupied == occupied)
                return &e;
        }
    }

    // The entry of state (p, occupied), a new one (a bound of 0) when there is none.
    Entry &insert(int p, Mask occupied)
    {
        if (2 * (used + 1) > table.size())
            grow();
        for (size_t i = slot(p, occupied);; i = (i + 1) & (table.size() - 1)) {
            Entry &e = table[i];
            if (e.stamp != stamp) {
                ++used;
                e = Entry { occupied, stamp, 0, std::uint8_t(p), Pass, false };
                return e;
            }
            if (e.position == p && e.occupied == occupied)
                return e;
        }
    }

private:
    // Where the search for a state's entry starts.
    size_t slot(int p, Mask occupied) const
    {
        const std::uint64_t h = (occupied ^ (std::uint64_t(p) << 58 | std::uint64_t(p))) * 0x9E3779B97F4A7C15ULL;
        return size_t(h >> 32) & (table.size() - 1);
    }

    // Doubles the table, keeping the entries of this search.
    void grow()
    {
        std::vector<Entry> old(std::max(table.size() * 2, Initial));
        old.swap(table);
        used = 0;
        for (const Entry &e : old)
            if (e.stamp == stamp)
                insert(e.position, e.occupied) = e;
    }

    static constexpr size_t Initial = 1024;
    static constexpr size_t Kept = 1 << 16;

    std::vector<Entry> table = std::vector<Entry>(Initial);
    std::uint32_t stamp = 1;
    size_t used = 0;
};

// The exact search over one window, as spritecut.h describes it: the cover, or the blocked tile.
class WindowSearch
{
public:
    WindowSearch(const std::vector<SpriteSize> &sizes, int grid, std::int64_t limit)
        : sizes(sizes), kinds(int(sizes.size())), grid(grid), limit(limit), bySize(sizes.size())
    {
        for (int s = 0; s < kinds; ++s)
            bySize[s] = s;
        std::stable_sort(bySize.begin(), bySize.end(), [&](int a, int b) { return area(a) < area(b); });
    }

    // The answer for a window of geometry whose tiles have the given palettes (-1 for empty), by
    // position.
    Answer solve(const Geometry &geometry, const std::array<signed char, Positions> &palettes);

    // States branched on so far.
    std::int64_t work = 0;
    // Searches of parts that gave up: each part covered by the best cover found before, or, with
    // none found, reported blocked.
    std::int64_t unproven = 0;

private:
    // A sprite that may be in a best cover: its tiles, top-left tile as a position, size and area.
    struct Option
    {
        Mask mask;
        std::uint8_t position;
        std::uint8_t size;
        std::uint8_t area;
    };

    int area(int s) const { return sizes[s].width * sizes[s].height; }
    // Whether the non-empty tiles of a mask, at least one, all take one palette.
    bool alike(Mask held) const { return !(held & ~byPalette[palette[lowest(held)]]); }
    void setUp(const Geometry &geometry, const std::array<signed char, Positions> &palettes);
    void findOptions();
    bool loose(int p, int s, Mask mask, Mask held) const;
    bool single(Mask part, Placed &placed, Mask within = ~Mask(0)) const;
    std::vector<Mask> parts() const;
    bool cover(Mask part, std::vector<Placed> &cover);
    bool settle(int &p, Mask occupied, Mask &left);
    bool startsAt(int p, Mask occupied, Mask left) const;
    int visit(int p, Mask occupied, int budget);
    Mask joined(int tile, int p, Mask occupied) const;
    int lowerBound(int p, Mask occupied, Mask left) const;
    int greedy(bool scarce, std::vector<Placed> &cover) const;
    int gridCut(std::vector<Placed> &cover) const;

    // What finds a state's memo entry besides p: of the tiles taken, those that a sprite starting
    // at p or later could still want, and those to cover.
    Mask key(int p, Mask occupied) const { return occupied & (usable[p] | required) & from(p); }

    const std::vector<SpriteSize> &sizes;
    const int kinds;
    const int grid;
    const std::int64_t limit; // the states a part's search may branch on before it gives up
    std::vector<int> bySize; // the sizes, smallest area first
    const Geometry *geometry = nullptr;
    Mask nonEmpty = 0;
    std::array<Mask, 16> byPalette {};          // the tiles of each palette
    std::array<signed char, Positions> palette {}; // of each tile, -1 for empty
    std::vector<Mask> valid;                    // by size: where a sprite of it may be in a best cover
    std::vector<Option> options;                // those sprites by position, then size
    std::array<int, Positions + 1> first {};    // the options at p are first[p] to first[p + 1] - 1
    std::array<Mask, Positions + 1> usable {};  // the tiles of the options at p or later
    Mask starts = 0;                            // the positions where some option starts
    Mask required = 0;                          // the tiles the search covers: a part of the window
    // By tile of the part, the options holding it, last position first: those of tile t are
    // holders[holderFirst[t]] to holders[holderFirst[t + 1] - 1].
    std::vector<Option> holders;
    std::array<int, Positions + 1> holderFirst {};
    std::array<std::uint8_t, Positions> order {}; // those tiles, fewest that can join each first
    int furthest = 0;                           // the furthest tile a search got to
    bool exhaustive = false;                    // no cover is known: bounds must not end branches that get further
    std::int64_t stop = 0;                      // the work at which the search of a part gives up
    std::vector<Placed> known, tried;           // the best cover of a part found before the search, and another
    Memo memo;
};

Answer WindowSearch::solve(const Geometry &geometry, const std::array<signed char, Positions> &palettes)
{
    setUp(geometry, palettes);
    Answer answer;
    if (!nonEmpty) {
        answer.covered = true;
        return answer;
    }
    Placed placed {};
    if (single(nonEmpty, placed)) {
        answer.covered = true;
        answer.cover.push_back(placed);
        return answer;
    }
    findOptions();
    int blocked = Positions;
    for (Mask part : parts()) {
        if (!cover(part, answer.cover))
            blocked = std::min(blocked, furthest);
    }
    if (blocked < Positions) {
        answer.blocked = blocked;
        answer.cover.clear();
        return answer;
    }
    answer.covered = true;
    std::sort(answer.cover.begin(), answer.cover.end(),
              [](const Placed &a, const Placed &b) { return a.position < b.position; });
    return answer;
}

// The window's non-empty tiles and their palettes.
void WindowSearch::setUp(const Geometry &geometry, const std::array<signed char, Positions> &palettes)
{
    this->geometry = &geometry;
    palette = palettes;
    byPalette.fill(0);
    nonEmpty = 0;
    for (int p = 0; p < Positions; ++p) {
        if (palettes[p] >= 0) {
            nonEmpty |= Mask(1) << p;
            byPalette[palettes[p]] |= Mask(1) << p;
        }
    }
}

// The positions where a sprite of width w and height h holds a tile of tiles.
Mask holding(Mask tiles, int w, int h)
{
    Mask across = tiles;
    for (int dx = 1; dx < w; ++dx)
        across |= (tiles & ~(0x0101010101010101ULL * ((1u << dx) - 1))) >> dx;
    Mask at = across;
    for (int dy = 1; dy < h; ++dy)
        at |= across >> (dy * Stride);
    return at;
}

// The options: sprites holding non-empty tiles of one palette, and no smaller one inside holding
// the same. The places of each size that hold tiles of two palettes are found for all at once.
void WindowSearch::findOptions()
{
    valid.assign(kinds, 0);
    Mask places = 0;
    for (int s = 0; s < kinds; ++s) {
        Mask any = 0, mixed = 0;
        for (Mask tiles : byPalette) {
            if (!tiles)
                continue;
            const Mask at = holding(tiles, sizes[s].width, sizes[s].height);
            mixed |= any & at;
            any |= at;
        }
        valid[s] = any & ~mixed & geometry->fits[s];
        places |= valid[s];
    }
    options.clear();
    starts = 0;
    for (int p = 0; p < Positions; ++p) {
        first[p] = int(options.size());
        if (!(places >> p & 1))
            continue;
        for (int s = 0; s < kinds; ++s) {
            if (!(valid[s] >> p & 1))
                continue;
            const Mask mask = geometry->masks[p * kinds + s];
            if (loose(p, s, mask, mask & nonEmpty)) {
                valid[s] &= ~(Mask(1) << p);
                continue;
            }
            starts |= Mask(1) << p;
            options.push_back({ mask, std::uint8_t(p), std::uint8_t(s), std::uint8_t(area(s)) });
        }
    }
    first[Positions] = int(options.size());
    usable[Positions] = 0;
    for (int p = Positions - 1; p >= 0; --p) {
        usable[p] = usable[p + 1];
        for (int i = first[p]; i < first[p + 1]; ++i)
            usable[p] |= options[i].mask;
    }
}

// The bounding box of the tiles of a mask: left, top, right, bottom, inclusive.
std::array<int, 4> bounds(Mask m)
{
    Mask columns = m | m >> 32;
    columns |= columns >> 16;
    columns |= columns >> 8;
    columns &= 0xFF;
    return { lowest(columns), lowest(m) / Stride, highest(columns), highest(m) / Stride };
}

// Whether a sprite of a smaller size, inside the one of size s at p (mask), holds all its non-empty
// tiles (held): swapping them keeps a cover a cover with fewer tiles, so no best cover has a
// loose sprite.
bool WindowSearch::loose(int p, int s, Mask mask, Mask held) const
{
    const auto [left, top, right, bottom] = bounds(held);
    // No size of less area holds a box as wide and as tall as this one.
    if (right - left + 1 == sizes[s].width && bottom - top + 1 == sizes[s].height)
        return false;
    for (int smaller : bySize) {
        if (area(smaller) >= area(s))
            break;
        const int w = sizes[smaller].width, h = sizes[smaller].height;
        if (w <= right - left || h <= bottom - top)
            continue;
        const int q = std::max(p / Stride, bottom - h + 1) * Stride + std::max(p % Stride, right - w + 1);
        const Mask inside = geometry->masks[q * kinds + smaller];
        if (inside && !(inside & ~mask))
            return true;
    }
    return false;
}

// The sprite inside within that holds every tile of a part, when there is one: of least area, then
// the first top-left tile, then the first size. Most frames of one palette end here, and most
// small parts.
bool WindowSearch::single(Mask part, Placed &placed, Mask within) const
{
    if (!alike(part))
        return false;
    const auto [left, top, right, bottom] = bounds(part);
    int best = -1;
    for (int s : bySize) {
        const int w = sizes[s].width, h = sizes[s].height;
        if (best >= 0 && area(s) > area(best))
            break;
        if (w <= right - left || h <= bottom - top)
            continue;
        for (int y = std::max(0, bottom - h + 1); y <= top; ++y) {
            for (int x = std::max(0, right - w + 1); x <= left; ++x) {
                const int q = y * Stride + x;
                const Mask mask = geometry->masks[q * kinds + s];
                if (!mask || mask & nonEmpty & ~part || mask & ~within)
                    continue;
                if (best < 0 || q < placed.position) {
                    best = s;
                    placed = { std::uint8_t(q), std::uint8_t(s) };
                }
                y = top;
                break;
            }
        }
    }
    return best >= 0;
}

// The parts of the window that are covered apart: two tiles are in one part when a chain of
// options, each overlapping the next, joins them. No sprite of one part can hold or overlap a
// sprite of another, so a best cover is a best cover of each part, its list the parts' lists
// merged. A non-empty tile that no option holds is a part of its own.
std::vector<Mask> WindowSearch::parts() const
{
    std::vector<Mask> groups;
    Mask held = 0;
    for (const Option &o : options) {
        Mask joined = o.mask;
        size_t kept = 0;
        for (Mask g : groups) {
            if (g & joined)
                joined |= g;
            else
                groups[kept++] = g;
        }
        groups.resize(kept);
        groups.push_back(joined);
        held |= o.mask;
    }
    std::vector<Mask> parts;
    for (Mask g : groups)
        if (g & nonEmpty)
            parts.push_back(g & nonEmpty);
    for (Mask dead = nonEmpty & ~held; dead; dead &= dead - 1)
        parts.push_back(Mask(1) << lowest(dead));
    return parts;
}

// Appends the best cover of a part to cover; false when there is none, with furthest at the first
// tile of the part that no cover of its earlier tiles leaves a way to cover.
bool WindowSearch::cover(Mask part, std::vector<Placed> &cover)
{
    Placed placed {};
    if (single(part, placed)) {
        cover.push_back(placed);
        return true;
    }
    required = part;
    std::array<int, Positions + 1> end {};
    for (const Option &o : options)
        for (Mask m = o.mask & part; m; m &= m - 1)
            ++end[lowest(m) + 1];
    for (int tile = 0; tile < Positions; ++tile)
        end[tile + 1] += end[tile];
    holderFirst = end;
    holders.resize(size_t(end[Positions]));
    for (int i = int(options.size()) - 1; i >= 0; --i)
        for (Mask m = options[i].mask & part; m; m &= m - 1)
            holders[size_t(end[lowest(m)]++)] = options[i];
    std::array<std::uint16_t, Positions> rank {};
    int n = 0;
    for (Mask m = part; m; m &= m - 1)
        rank[n++] = std::uint16_t(popcount(joined(lowest(m), 0, 0) & part) << 6 | lowest(m));
    std::sort(rank.begin(), rank.begin() + n);
    for (int i = 0; i < n; ++i)
        order[i] = std::uint8_t(rank[i] & 63);
    memo.clear();
    furthest = 0;
    exhaustive = true;
    const int bound = lowerBound(0, 0, part);
    int incumbent = greedy(false, known);
    const int cut = gridCut(tried);
    if (cut < incumbent) {
        incumbent = cut;
        known.swap(tried);
    }
    // The scarce tiles first when the cover in reading order needs a sprite more than the bound.
    if (incumbent / Unit > bound / Unit) {
        const int scarce = greedy(true, tried);
        if (scarce < incumbent) {
            incumbent = scarce;
            known.swap(tried);
        }
    }
    const int budget = std::min(incumbent, Infinite - 1) + 1;
    exhaustive = budget >= Infinite;
    stop = work + limit;
    // Fewer sprites first: a search that may use one sprite more than the bound says ends early
    // where that is too few, and what it learns of the states bounds the next one.
    int cost = Infinite;
    for (int sprites = exhaustive ? Infinite / Unit : bound / Unit;; ++sprites) {
        const int ceiling = sprites >= Infinite / Unit ? budget : std::min(budget, (sprites + 1) * Unit);
        cost = visit(0, 0, ceiling);
        if (cost < ceiling || ceiling == budget || work >= stop)
            break;
    }
    if (work >= stop) {
        // Given up: the best cover known, or, knowing none, blocked at the furthest tile reached.
        ++unproven;
        if (exhaustive)
            return false;
        cover.insert(cover.end(), known.begin(), known.end());
        return true;
    }
    if (cost >= budget)
        return false;
    Mask occupied = 0, left = 0;
    for (int p = 0; settle(p, occupied, left) && left; p = geometry->next[p]) {
        const Memo::Entry *e = memo.find(p, key(p, occupied));
        if (e->choice != Pass) {
            cover.push_back({ std::uint8_t(p), e->choice });
            occupied |= geometry->masks[p * kinds + e->choice];
        }
    }
    return true;
}

// Whether an option at p fits beside the sprites so far and holds a tile still to cover.
bool WindowSearch::startsAt(int p, Mask occupied, Mask left) const
{
    for (int i = first[p]; i < first[p + 1]; ++i)
        if (!(options[i].mask & occupied) && options[i].mask & left)
            return true;
    return false;
}

// Moves p past the tiles where there is nothing to decide, with the tiles still to cover from
// there in left; false when that passes a tile still to cover, which no later sprite can hold.
bool WindowSearch::settle(int &p, Mask occupied, Mask &left)
{
    for (;;) {
        left = required & ~occupied & from(p);
        if (!left)
            return true;
        // Only a tile still to cover, or a free tile where an option starts, can stop the scan.
        p = lowest(((starts & ~occupied) | left) & from(p));
        furthest = std::max(furthest, p);
        if (startsAt(p, occupied, left))
            return true;
        if (left >> p & 1)
            return false;
        p = geometry->next[p];
    }
}

// The least cost of covering the tiles still to cover from state (p, occupied) with sprites that
// start at p or later: exactly when it is below budget; else a bound, at least budget. The options
// at p go first, in the order of the sizes, then starting none at p: the order of the lists, so
// that of equal covers the first found is kept.
int WindowSearch::visit(int p, Mask occupied, int budget)
{
    Mask left = 0;
    if (!settle(p, occupied, left))
        return Infinite;
    if (!left)
        return 0;
    if (++work >= stop)
        return Infinite;
    int bound = 0;
    if (const Memo::Entry *e = memo.find(p, key(p, occupied))) {
        if (e->exact || e->value >= budget)
            return e->value;
        bound = e->value;
    }
    bound = std::max(bound, lowerBound(p, occupied, left));
    if (bound >= budget) {
        Memo::Entry &e = memo.insert(p, key(p, occupied));
        e.value = bound;
        return bound;
    }
    const int next = geometry->next[p];
    int best = Infinite, limit = budget, floor = Infinite;
    std::uint8_t choice = Pass;
    for (int i = first[p]; i < first[p + 1]; ++i) {
        const Option o = options[i];
        if (o.mask & occupied || !(o.mask & left))
            continue;
        const int step = Unit + o.area;
        const int rest = step < limit ? visit(next, occupied | o.mask, limit - step) : 0;
        const int total = std::min(Infinite, step + rest);
        if (total < limit) {
            best = limit = total;
            choice = o.size;
        } else {
            floor = std::min(floor, total);
        }
    }
    if (!(left >> p & 1)) {
        const int total = visit(next, occupied, limit);
        if (total < limit) {
            best = limit = total;
            choice = Pass;
        } else {
            floor = std::min(floor, total);
        }
    }
    Memo::Entry &e = memo.insert(p, key(p, occupied));
    e.exact = best < budget;
    e.value = e.exact ? best : std::max(bound, floor);
    e.choice = choice;
    return e.value;
}

// The tiles that an option at p or later, beside the sprites so far, holds along with tile.
Mask WindowSearch::joined(int tile, int p, Mask occupied) const
{
    Mask joined = 0;
    for (int i = holderFirst[tile]; i < holderFirst[tile + 1] && holders[i].position >= p; ++i)
        if (!(holders[i].mask & occupied))
            joined |= holders[i].mask;
    return joined;
}

// Tiles of left that no one sprite starting at p or later, beside the sprites so far, can hold two
// of need a sprite each; every tile of left is a tile of some sprite. The tiles are taken in the
// part's order, those that fewest others can join first, which finds more of them.
int WindowSearch::lowerBound(int p, Mask occupied, Mask left) const
{
    int sprites = 0;
    Mask rest = left;
    for (int i = 0; rest; ++i) {
        const int tile = order[i];
        if (!(rest >> tile & 1))
            continue;
        ++sprites;
        const Mask with = joined(tile, p, occupied);
        // A tile that no sprite from here can hold ends the branch; but a search for the blocked
        // tile must see how far the branch gets first.
        if (!with && !exhaustive)
            return Infinite;
        rest &= ~(with | Mask(1) << tile);
    }
    return sprites * Unit + popcount(left);
}

// A first cover to beat, built one sprite at a time, its cost or Infinite: for the tile still to
// cover that has fewest options beside the sprites so far (with scarce, else the first in reading
// order), the option holding most tiles still to cover, the smallest of them.
int WindowSearch::greedy(bool scarce, std::vector<Placed> &cover) const
{
    Mask occupied = 0, left = required;
    int cost = 0;
    cover.clear();
    while (left) {
        int tile = lowest(left);
        if (scarce) {
            int fewest = INT_MAX;
            for (Mask m = left; m; m &= m - 1) {
                int n = 0;
                for (int i = holderFirst[lowest(m)]; i < holderFirst[lowest(m) + 1]; ++i)
                    n += !(holders[i].mask & occupied);
                if (n < fewest) {
                    fewest = n;
                    tile = lowest(m);
                }
            }
        }
        Placed chosen {};
        int most = 0, least = 0;
        for (int i = holderFirst[tile]; i < holderFirst[tile + 1]; ++i) {
            const Option &h = holders[i];
            const int n = popcount(h.mask & left);
            if (!(h.mask & occupied) && (n > most || (n == most && h.area < least))) {
                chosen = { h.position, h.size };
                most = n;
                least = h.area;
            }
        }
        if (!most)
            return Infinite;
        cover.push_back(chosen);
        occupied |= geometry->masks[chosen.position * kinds + chosen.size];
        left = required & ~occupied;
        cost += Unit + least;
    }
    return cost;
}

// The cut on the grid of the largest size, each cell's sprite shrunk to the least that holds its
// tiles; its cost, or Infinite when that is no cover.
int WindowSearch::gridCut(std::vector<Placed> &cover) const
{
    const int w = sizes[grid].width, h = sizes[grid].height;
    int cost = 0;
    cover.clear();
    for (int y = 0; y < geometry->height; y += h) {
        for (int x = 0; x < geometry->width; x += w) {
            const int p = y * Stride + x;
            const Mask mask = geometry->masks[p * kinds + grid];
            if (!(rectangle(x, y, std::min(x + w, geometry->width), std::min(y + h, geometry->height)) & required))
                continue;
            // A cell holds tiles of one part at most, or an option would join the parts; but it
            // may reach over empty tiles of another, so its cover is of the cell's tiles alone.
            Placed placed {};
            if (!(mask & required) || !single(mask & nonEmpty, placed, mask))
                return Infinite;
            cover.push_back(placed);
            cost += Unit + area(placed.size);
        }
    }
    return cost;
}

// Any cover of a whole frame, for when its windows have none of their own; or the blocked tile.
// At each tile in reading order it tries the sizes largest first, then starting none there; a
// state that has failed once (the same tile, the same sprites reaching into the rest) is not tried
// again.
class FrameSearch
{
public:
    FrameSearch(const std::vector<SpriteSize> &sizes, int width, int height, const std::vector<int> &cells,
                std::int64_t limit)
        : sizes(sizes), width(width), height(height), cells(cells), occupied(height + MaxWindow, 0), limit(limit)
    {
        for (int s = 0; s < int(sizes.size()); ++s)
            order.push_back(s);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return sizes[a].width * sizes[a].height > sizes[b].width * sizes[b].height;
        });
    }

    // Whether the search gave up at its limit.
    bool gaveUp() const { return limit < 0; }

    // True with the cover in sprites, in reading order; false with the blocked tile's index.
    bool solve(std::vector<Sprite> &sprites, int &blocked)
    {
        sprites.clear();
        if (visit(0)) {
            sprites = placed;
            return true;
        }
        blocked = furthest;
        return false;
    }

private:
    using Key = std::array<std::uint32_t, MaxWindow + 1>;
    struct KeyHash
    {
        size_t operator()(const Key &key) const
        {
            std::uint64_t h = 0;
            for (std::uint32_t k : key)
                h = (h ^ k) * 0x9E3779B97F4A7C15ULL;
            return size_t(h ^ h >> 29);
        }
    };

    // The columns of a sprite w wide starting at column x, as far as the frame's right edge.
    std::uint32_t span(int x, int w) const
    {
        const int end = std::min(x + w, width);
        return std::uint32_t(((std::uint64_t(1) << (end - x)) - 1) << x);
    }

    // Whether no sprite holds tile (x, y) yet; whether it is non-empty and still to cover.
    bool free(int x, int y) const { return !(occupied[y] >> x & 1); }
    bool needs(int x, int y) const { return cells[y * width + x] >= 0 && free(x, y); }

    // Whether a sprite of size s may start at (x, y): on free tiles, holding a tile still to cover,
    // its non-empty tiles of one palette.
    bool fits(int x, int y, int s) const
    {
        const std::uint32_t cols = span(x, sizes[s].width);
        const int bottom = std::min(y + sizes[s].height, height);
        int palette = -1;
        bool holds = false;
        for (int r = y; r < bottom; ++r) {
            if (occupied[r] & cols)
                return false;
            for (int c = x; c < x + sizes[s].width && c < width; ++c) {
                const int cell = cells[r * width + c];
                if (cell < 0)
                    continue;
                if (palette >= 0 && cell != palette)
                    return false;
                palette = cell;
                holds = true;
            }
        }
        return holds;
    }

    // Takes the tiles of a sprite of size s at (x, y), or gives them back.
    void mark(int x, int y, int s)
    {
        const std::uint32_t cols = span(x, sizes[s].width);
        for (int r = y; r < std::min(y + sizes[s].height, height); ++r)
            occupied[r] ^= cols;
    }

    // Whether the tiles still to cover from tile p on (all before it covered) have a cover, which
    // is then in placed.
    bool visit(int p)
    {
        const int tiles = width * height;
        for (; p < tiles; ++p) {
            const int x = p % width, y = p / width;
            if (!free(x, y))
                continue;
            if (needs(x, y))
                break;
            bool any = false;
            for (int s : order)
                any = any || fits(x, y, s);
            if (any)
                break;
        }
        if (p == tiles)
            return true;
        furthest = std::max(furthest, p);
        if (--limit < 0)
            return false;
        const int x = p % width, y = p / width;
        Key key {};
        key[0] = std::uint32_t(p);
        for (int r = 0; r < MaxWindow; ++r)
            key[r + 1] = occupied[y + r];
        key[1] &= ~std::uint32_t(0) << x;
        if (failed.count(key))
            return false;
        for (int s : order) {
            if (!fits(x, y, s))
                continue;
            mark(x, y, s);
            placed.push_back({ x, y, s });
            if (visit(p + 1))
                return true;
            placed.pop_back();
            mark(x, y, s);
        }
        if (!needs(x, y) && visit(p + 1))
            return true;
        failed.insert(key);
        return false;
    }

    const std::vector<SpriteSize> &sizes;
    const int width;
    const int height;
    const std::vector<int> &cells;
    std::vector<int> order;
    std::vector<std::uint32_t> occupied; // by row, with rows past the bottom to read as free
    std::vector<Sprite> placed;
    std::unordered_set<Key, KeyHash> failed;
    int furthest = 0;
    std::int64_t limit; // states still to branch on before giving up
};

} // namespace

struct SpriteCutter::Engine
{
    Engine(std::vector<SpriteSize> given, std::int64_t limit)
        : sizes(std::move(given)), grid(largest(sizes)), limit(limit), search(sizes, grid, limit)
    {
    }

    // The size of largest area, the first listed of those.
    static int largest(const std::vector<SpriteSize> &sizes)
    {
        int best = 0;
        for (int s = 1; s < int(sizes.size()); ++s)
            if (sizes[s].width * sizes[s].height > sizes[best].width * sizes[best].height)
                best = s;
        return best;
    }

    // The geometry of a window shape, made on first use.
    const Geometry &geometry(int width, int height, bool openRight, bool openBottom)
    {
        for (const Geometry &g : geometries)
            if (g.is(width, height, openRight, openBottom))
                return g;
        geometries.emplace_back(sizes, width, height, openRight, openBottom);
        return geometries.back();
    }

    // The answer for the window of width by height tiles at (x0, y0) of the frame.
    const Answer &window(int x0, int y0, int w, int h, bool openRight, bool openBottom, int frameWidth,
                         const std::vector<int> &cells)
    {
        std::array<signed char, Positions> palettes;
        palettes.fill(-1);
        Content content;
        content.shape = std::uint32_t(w | h << 4 | openRight << 8 | openBottom << 9);
        std::array<int, 16> group;
        group.fill(-1);
        int groups = 0, n = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x, ++n) {
                const int cell = cells[(y0 + y) * frameWidth + x0 + x];
                if (cell < 0)
                    continue;
                const int p = y * Stride + x;
                palettes[p] = static_cast<signed char>(cell);
                if (group[cell] < 0)
                    group[cell] = groups++;
                const int k = popcount(content.nonEmpty);
                content.nonEmpty |= Mask(1) << p;
                content.groups[k / 16] |= Mask(group[cell]) << (k % 16 * 4);
            }
        }
        const auto found = answers.find(content);
        if (found != answers.end())
            return found->second;
        if (answers.size() >= MaxAnswers)
            answers.clear();
        return answers.emplace(content, search.solve(geometry(w, h, openRight, openBottom), palettes)).first->second;
    }

    // At most this many answers are kept, so that a sheet of endless distinct frames keeps its memory.
    static constexpr size_t MaxAnswers = 1 << 16;

    const std::vector<SpriteSize> sizes;
    const int grid;
    const std::int64_t limit;
    WindowSearch search;
    std::vector<Geometry> geometries;
    std::unordered_map<Content, Answer, ContentHash> answers;
};

SpriteCutter::SpriteCutter(std::vector<SpriteSize> sizes, std::int64_t limit)
    : engine(std::make_unique<Engine>(std::move(sizes), limit))
{
}

SpriteCutter::~SpriteCutter() = default;

std::int64_t SpriteCutter::work() const
{
    return engine->search.work;
}

std::int64_t SpriteCutter::unproven() const
{
    return engine->search.unproven;
}

bool SpriteCutter::cut(int width, int height, const std::vector<int> &cells, std::vector<Sprite> &sprites,
                       int *blocked)
{
    sprites.clear();
    int stop = -1;
    if (blocked)
        *blocked = -1;
    if (width < 1 || width > MaxFrame || height < 1 || height > MaxFrame || engine->sizes.empty()
        || cells.size() != size_t(width) * size_t(height))
        return false;
    for (int cell : cells)
        if (cell < -1 || cell > 15)
            return false;
    const SpriteSize grid = engine->sizes[engine->grid];
    const int across = width <= MaxWindow && height <= MaxWindow ? width : MaxWindow / grid.width * grid.width;
    const int down = width <= MaxWindow && height <= MaxWindow ? height : MaxWindow / grid.height * grid.height;
    for (int y0 = 0; y0 < height && stop < 0; y0 += down) {
        for (int x0 = 0; x0 < width && stop < 0; x0 += across) {
            const int w = std::min(across, width - x0), h = std::min(down, height - y0);
            const Answer &answer = engine->window(x0, y0, w, h, x0 + w == width, y0 + h == height, width, cells);
            if (!answer.covered) {
                stop = (y0 + answer.blocked / Stride) * width + x0 + answer.blocked % Stride;
                break;
            }
            for (const Placed &placed : answer.cover)
                sprites.push_back({ x0 + placed.position % Stride, y0 + placed.position / Stride, placed.size });
        }
    }
    if (stop >= 0 && (width > MaxWindow || height > MaxWindow)) {
        FrameSearch whole(engine->sizes, width, height, cells, engine->limit);
        if (whole.solve(sprites, stop))
            stop = -1;
        engine->search.unproven += whole.gaveUp();
    }
    if (stop >= 0) {
        sprites.clear();
        if (blocked)
            *blocked = stop;
        return false;
    }
    std::sort(sprites.begin(), sprites.end(),
              [](const Sprite &a, const Sprite &b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return true;
}

bool parseSpriteSizes(const char *word, std::vector<SpriteSize> &sizes, std::string &why)
{
    sizes.clear();
    const char *start = word;
    for (;;) {
        const char *end = std::strchr(start, ',');
        const std::string item = end ? std::string(start, end) : std::string(start);
        SpriteSize size;
        const size_t x = item.find('x');
        const auto number = [](const std::string &digits, int &value) {
            if (digits.empty() || digits.size() > 2)
                return false;
            value = 0;
            for (char c : digits) {
                if (c < '0' || c > '9')
                    return false;
                value = value * 10 + (c - '0');
            }
            return value >= 1 && value <= 8;
        };
        if (item.empty()) {
            why = *word ? "a size is missing between commas" : "no size is listed";
            return false;
        }
        if (x == std::string::npos || !number(item.substr(0, x), size.width)
            || !number(item.substr(x + 1), size.height)) {
            why = "'" + item + "' is not a size WxH with each from 1 to 8 tiles";
            return false;
        }
        for (const SpriteSize &other : sizes) {
            if (other.width == size.width && other.height == size.height) {
                why = "'" + item + "' is listed twice";
                return false;
            }
        }
        sizes.push_back(size);
        if (!end)
            return true;
        start = end + 1;
    }
}
