#include "fit.h"

#include "hashindex.h"
#include "layout.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <numeric>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>

namespace Fit {
namespace {

constexpr int TilePixels = 64;
constexpr int MaxColors = 16;
// The error of a cell under a palette that has no colour yet: more than any real one.
constexpr qint64 Unusable = LLONG_MAX / 4;

// Every limit on the fit's work, in one place. Work is counted in rounds, never timed, so that the
// same request gives the same result on any machine; the numbers are those the fit was tuned with
// on photos, paintings and pixel art, and changing one changes results.
struct Work
{
    // Lloyd steps fitting a new palette's colours to its tiles, and refitting one between rounds.
    static constexpr int freshSteps = 4;
    static constexpr int refitSteps = 4;
    // Rounds of the two halves of a split palette trading tiles: in a re-seed, and while the
    // palettes are first built, when the rounds of settling that follow do the same.
    static constexpr int splitRounds = 3;
    static constexpr int buildRounds = 1;
    // Rounds of every tile choosing its palette and every palette refitted, at most; they stop
    // earlier once a round lowers the error by less than 1 / settleRatio.
    static constexpr int settleRounds = 6;
    static constexpr int settleRatio = 1000;
    // Re-seeds (the least useful palette emptied and the worst split in two, then reseedRounds of
    // settling) are tried until reseedWork units of work for each distinct cell (for reseedCells
    // at least: small pictures cost little) are spent, until emptying any palette has failed since
    // the last success, or until reseedFailures tries in a row have failed: the palettes are tried
    // from the least useful on, and those that fail after so many seldom help. A unit is one group
    // (or bin) of pixels measured against every colour of a palette.
    static constexpr qint64 reseedWork = 1000;
    static constexpr int reseedRounds = 4;
    static constexpr qint64 reseedCells = 256;
    static constexpr int reseedFailures = 6;
    // Passes of moving each colour a level along each channel.
    static constexpr int nudgePasses = 2;
    // Palettes built beyond those allowed, in hundredths of them, and rounds of settling after
    // each is emptied again.
    static constexpr int extraPercent = 100;
    static constexpr int emptyRounds = 2;
    // Rounds of nudging the palettes whose cells changed and the cells choosing again.
    static constexpr int polishPasses = 2;
    // Bins for each colour of a palette, at most, for far apart colours to be tried as well.
    static constexpr int fewBins = 4;
    // Colours moved from where they serve least to where the error is, while that helps.
    static constexpr int swaps = 2;
};

// Work done so far by this thread: one unit for each group or bin measured against each colour of
// a palette. A worker's work is added to that of the thread it worked for once it is done, so the
// sum, and every decision taken on it, is the same however many threads there are.
thread_local qint64 workDone = 0;

// At most one worker thread beside the caller's, for loops whose every index is worked on alone:
// which thread takes an index changes when it is done, never what comes of it. The threads take
// the indices a few at a time, so that on a busy machine the caller does them all rather than
// wait for a worker that is not running.
class Pool
{
public:
    explicit Pool(bool worker)
    {
        if (worker)
            thread = std::thread([this] { serve(); });
    }
    ~Pool()
    {
        if (!thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        wake.notify_one();
        thread.join();
    }
    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    // Calls task(from, to) over parts of [0, n), on both threads; returns once all are done.
    template <typename Task>
    void run(size_t n, const Task &task)
    {
        if (!thread.joinable() || n < 2) {
            task(size_t(0), n);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            // The last job's claims are closed before its size changes: a worker that read them
            // as all taken would otherwise see this job's larger size and take a part past the
            // end of the last job, which is a part of this one, done twice and counted too often.
            const quint64 generation = (claims.load() >> 32) + 1;
            claims.store(generation << 32 | 0xFFFFFFFFu);
            job = [&task](size_t from, size_t to) { task(from, to); };
            size = n;
            step = std::max<size_t>(1, n / 16);
            done.store(0);
            claims.store(generation << 32); // from index 0
        }
        wake.notify_one();
        const quint64 generation = claims.load() >> 32;
        work(generation);
        for (int spin = 0; done.load(std::memory_order_acquire) != n; ++spin)
            relax(spin);
        workDone += workerDone.exchange(0);
    }

private:
    // A moment's wait in a spin: the processor's pause at first, then the thread gives way.
    static void relax(int spin)
    {
#if defined(__x86_64__) || defined(__i386__)
        if (spin < 1000) {
            __builtin_ia32_pause();
            return;
        }
#endif
        std::this_thread::yield();
    }

    // Takes and works on parts of the job of the generation given while any are left.
    void work(quint64 generation)
    {
        for (;;) {
            quint64 claim = claims.load();
            size_t from = 0;
            do {
                from = size_t(claim & 0xFFFFFFFFu);
                if (claim >> 32 != generation || from >= size)
                    return;
            } while (!claims.compare_exchange_weak(claim, claim + step.load()));
            const size_t to = std::min(size.load(), from + step.load());
            const qint64 before = workDone;
            job(from, to);
            if (std::this_thread::get_id() == thread.get_id())
                workerDone += workDone - before;
            done.fetch_add(to - from, std::memory_order_release);
        }
    }

    void serve()
    {
        quint64 seen = 0;
        for (;;) {
            // Jobs come in bursts: spin a while before sleeping.
            for (int spin = 0; spin < 4000 && claims.load() >> 32 == seen && !stop; ++spin)
                relax(spin);
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return stop || claims.load() >> 32 != seen; });
                if (stop)
                    return;
                seen = claims.load() >> 32;
            }
            work(seen);
        }
    }

    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    std::function<void(size_t, size_t)> job;
    std::atomic<size_t> size { 0 }, step { 1 };
    // The generation of the job in the high half, the next index to take in the low half.
    std::atomic<quint64> claims { 0 };
    std::atomic<size_t> done { 0 };
    std::atomic<qint64> workerDone { 0 };
    std::atomic<bool> stop { false };
};

// A colour's levels, 0 to 15 a channel; the display draws level l as 17 * l.
struct Levels
{
    int r = 0, g = 0, b = 0;
};

Levels levelsOf(quint16 word)
{
    return { (word >> 8) & 0xF, (word >> 4) & 0xF, word & 0xF };
}

quint16 wordOf(Levels c)
{
    return quint16(c.r << 8 | c.g << 4 | c.b);
}

// The level nearest to the mean sum / weight of a channel: for a fixed set of pixels this level
// gives the least squared error, channel by channel.
int nearestLevel(qint64 sum, qint64 weight)
{
    return int(std::clamp<qint64>((2 * sum + 17 * weight) / (34 * weight), 0, 15));
}

// What the error of a group of pixels under one colour depends on beyond the pixels themselves:
// with w pixels of channel sums S and squares Q, and a colour of levels C, the error is
//   Q + 17 * (17 * w * |C|^2 - 2 * C.S)
// so a colour is kept as |C|^2 and -2C, and a group as 17w and S. The kernel holds a palette's
// colours in lanes; a colour a group may not take gets a square so large that no group takes it.
// The lanes are floats, which hold every product and sum of the cost exactly (all below 2^24) and
// multiply four at a time on any vector unit; a blocked lane's cost is inexact but always largest.
struct Kernel
{
    static constexpr float Blocked = float(1 << 20);
    alignas(64) float square[MaxColors];
    alignas(64) float r[MaxColors];
    alignas(64) float g[MaxColors];
    alignas(64) float b[MaxColors];
};

typedef float Floats __attribute__((vector_size(32)));
typedef qint32 Ints __attribute__((vector_size(32)));

// Groups of pixels as the kernel takes them, in runs each padded to a whole number of eights with
// groups of no pixels, which cost 0: 17 * pixels and channel sums as floats, and of each eight
// groups from the first, the sum of their squares.
struct Lanes
{
    std::vector<float> w17, r, g, b;
    std::vector<qint64> eightSquares;

    void push(qint32 w, qint32 sr, qint32 sg, qint32 sb, qint64 squares)
    {
        if (w17.size() % 8 == 0)
            eightSquares.push_back(0);
        eightSquares.back() += squares;
        w17.push_back(float(17 * w));
        r.push_back(float(sr));
        g.push_back(float(sg));
        b.push_back(float(sb));
    }
    void pad()
    {
        while (w17.size() % 8)
            push(0, 0, 0, 0, 0);
    }
};

// The least error of the count groups of lanes from at (a multiple of 8), eight at a time, under a
// kernel's first colours lanes, their squares included; once past bound, some number past it.
// measured gets how many groups were measured. Built for AVX2 as well, where the machine has it:
// the lanes hold exact integers, so both builds give the same sums.
__attribute__((target_clones("avx2", "default")))
qint64 groupsError(const Kernel &k, int lanes, const Lanes &set, size_t at, int count, qint64 bound, int &measured)
{
    const float *w17 = set.w17.data() + at, *r = set.r.data() + at, *g = set.g.data() + at, *b = set.b.data() + at;
    const qint64 *squares = set.eightSquares.data() + at / 8;
    qint64 error = 0;
    for (int i = 0; i < count; i += 8) {
        Floats vw, vr, vg, vb;
        std::memcpy(&vw, w17 + i, sizeof vw);
        std::memcpy(&vr, r + i, sizeof vr);
        std::memcpy(&vg, g + i, sizeof vg);
        std::memcpy(&vb, b + i, sizeof vb);
        Floats best = vw * k.square[0] + vr * k.r[0] + vg * k.g[0] + vb * k.b[0];
        for (int c = 1; c < lanes; ++c) {
            const Floats cost = vw * k.square[c] + vr * k.r[c] + vg * k.g[c] + vb * k.b[c];
            best = cost < best ? cost : best;
        }
        const Ints least = __builtin_convertvector(best, Ints);
        qint64 sum = 0;
        for (int l = 0; l < 8; ++l)
            sum += least[l];
        error += squares[i / 8] + 17 * sum;
        if (error > bound) {
            measured = i + 8;
            return error;
        }
    }
    measured = count;
    return error;
}

// The pixels of one distinct tile that share a rounded word, and the tile itself.
// A cell's groups are padded to a whole number of eights with groups of no pixels, which cost 0.
struct Groups
{
    std::vector<qint32> w, r, g, b;       // pixels, and channel sums
    std::vector<qint32> squares;          // sum of squared channels
    std::vector<quint16> word;            // the rounded word they share
    Lanes lanes;                          // the same, for the kernel
};

struct Cell
{
    int first = 0, count = 0;   // its groups, most pixels first; first is a multiple of 8
    int exactFirst = 0, exactCount = 0; // its distinct colours; exactFirst is a multiple of 8
    qint64 weight = 0;          // how many cells of the pictures show it
    int opaque = 0;             // opaque pixels
    qint32 r = 0, g = 0, b = 0; // their channel sums
    bool clear = false;         // of a clear picture: slot 0 is not for it
    std::array<uchar, TilePixels> colorOfPixel; // index among its distinct colours; 255 for transparent
};

// A palette as the fit sees it: its colours, each at slot base + index.
struct Palette
{
    int size = 0;            // colours
    int base = 0;            // slot of colour 0: 1 in a palette built clear
    int clearFrom = 0;       // the first colour a cell of a clear picture may take
    bool fixed = false;
    std::array<Levels, MaxColors> colors;
    Kernel open, clear;      // for cells that may take every colour, and for cells of clear pictures

    void setColors(const Levels *levels, int count)
    {
        size = count;
        std::copy(levels, levels + count, colors.begin());
        update();
    }
    void update()
    {
        for (int c = 0; c < MaxColors; ++c) {
            const bool exists = c < size;
            const Levels l = exists ? colors[size_t(c)] : Levels();
            const qint32 square = exists ? l.r * l.r + l.g * l.g + l.b * l.b : Kernel::Blocked;
            for (Kernel *k : { &open, &clear }) {
                const bool blocked = !exists || (k == &clear && c < clearFrom);
                k->square[c] = blocked ? Kernel::Blocked : square;
                k->r[c] = blocked ? 0 : -2 * l.r;
                k->g[c] = blocked ? 0 : -2 * l.g;
                k->b[c] = blocked ? 0 : -2 * l.b;
            }
        }
    }
    const Kernel &kernelFor(const Cell &cell) const { return cell.clear ? clear : open; }
};

// The weighted pixels of many groups that share a rounded word (and whether they may take
// colour 0), over the tiles of one palette: what its colours are fitted to.
struct Bin
{
    qint64 w = 0, r = 0, g = 0, b = 0, squares = 0;
    bool clear = false;
};

// Sum of squared distances of a bin's pixels to colour c, less their squares.
inline qint64 binCost(const Bin &bin, Levels c)
{
    return 17 * (17 * bin.w * (c.r * c.r + c.g * c.g + c.b * c.b) - 2 * (c.r * bin.r + c.g * bin.g + c.b * bin.b));
}

typedef double Doubles __attribute__((vector_size(32)));
typedef qint64 Longs __attribute__((vector_size(32)));


// The bins of some cells: those that may take every colour first, then those of clear pictures,
// each run padded with bins of no pixels to a whole number of fours. Beside each bin, the terms of
// its cost as doubles, four bins measured at once: they hold every product and sum of the cost
// exactly (all far below 2^53), so no rounding decides which colour is nearest.
struct BinSet
{
    std::vector<Bin> bins;
    std::vector<double> w17, r, g, b; // 17 * pixels, and channel sums
    size_t open = 0;                  // bins [0, open) may take every colour

    bool empty() const { return bins.empty(); }
    size_t size() const { return bins.size(); }
};

// A palette's colours in lanes of doubles, for the bins that may take every colour or for those
// of clear pictures; a colour a bin may not take costs more than any other.
struct Wide
{
    static constexpr double Blocked = 1e30;
    double square[MaxColors], r[MaxColors], g[MaxColors], b[MaxColors];

    Wide(const Palette &palette, bool clear)
    {
        for (int c = 0; c < palette.size; ++c) {
            const Levels l = palette.colors[size_t(c)];
            const bool blocked = clear && c < palette.clearFrom;
            square[c] = blocked ? Blocked : double(l.r * l.r + l.g * l.g + l.b * l.b);
            r[c] = blocked ? 0 : -2.0 * l.r;
            g[c] = blocked ? 0 : -2.0 * l.g;
            b[c] = blocked ? 0 : -2.0 * l.b;
        }
    }
};

// Each bin of [from, to) to its nearest colour of the palette (ties: the lowest): nearest gets its
// index, or -1 where it may take none; cost its error less its squares, over 17; second, where
// given, the cost of its next nearest colour. Built for AVX2 as well, where the machine has it.
__attribute__((target_clones("avx2", "default")))
void nearestColors(const Palette &palette, const BinSet &set, size_t from, size_t to, bool clear, int *nearest, double *cost, double *second)
{
    const bool Second = second != nullptr;
    if (from >= to || palette.size == 0) {
        for (size_t i = from; i < to; ++i) {
            nearest[i] = -1;
            cost[i] = Wide::Blocked;
            if (Second)
                second[i] = Wide::Blocked;
        }
        return;
    }
    const Wide k(palette, clear);
    for (size_t i = from; i < to; i += 4) {
        Doubles w, r, g, b;
        std::memcpy(&w, &set.w17[i], sizeof w);
        std::memcpy(&r, &set.r[i], sizeof r);
        std::memcpy(&g, &set.g[i], sizeof g);
        std::memcpy(&b, &set.b[i], sizeof b);
        Doubles best = w * k.square[0] + r * k.r[0] + g * k.g[0] + b * k.b[0];
        Doubles next = best - best + Wide::Blocked;
        Longs which = Longs {} + 0;
        for (int c = 1; c < palette.size; ++c) {
            const Doubles d = w * k.square[c] + r * k.r[c] + g * k.g[c] + b * k.b[c];
            const Longs nearer = d < best;
            if (Second)
                next = nearer ? best : (d < next ? d : next);
            which = nearer ? Longs {} + c : which;
            best = nearer ? d : best;
        }
        for (size_t l = 0; l < 4; ++l) {
            const bool none = best[l] >= Wide::Blocked / 2;
            nearest[i + l] = none ? -1 : int(which[l]);
            cost[i + l] = best[l];
            if (Second)
                second[i + l] = next[l];
        }
    }
}

class Fitter
{
public:
    explicit Fitter(const Request &request);
    Result run();

private:
    void readCells();
    void addCell(const QRgb *pixels, bool clear);

    qint64 cellError(const Cell &cell, const Palette &palette, qint64 bound) const;

    Palette builtPalette() const;
    BinSet binsOf(const std::vector<int> &cells) const;
    qint64 nearest(const Palette &palette, const BinSet &set, std::vector<int> &nearest, std::vector<double> &cost) const;
    void freshColors(Palette &palette, const BinSet &set) const;
    void farthestColors(Palette &palette, const BinSet &set) const;
    qint64 lloyd(Palette &palette, const BinSet &set, int steps, qint64 *initial = nullptr) const;
    bool nudge(Palette &palette, const BinSet &set) const;
    void swapColors(Palette &palette, const BinSet &set, qint64 &error, int swaps) const;

    void refresh(size_t c, const std::vector<int> &list);
    void update(const std::vector<int> &list, std::vector<char> &changed);
    int choose(size_t c, int except);
    qint64 errorOf(size_t c) const;
    qint64 total() const;
    std::vector<qint64> palettesError() const;
    std::vector<std::vector<int>> members() const;
    void split(int from, int to, int rounds);
    bool refit(int p, const std::vector<int> &list);
    void settle(const std::vector<int> &fresh, const std::vector<int> &moved, int rounds);
    bool startFromMeans(int fixedCount, int builtCount);
    bool reseed(std::vector<char> &tabu);
    int empty(const std::vector<char> &skip, std::vector<int> &moved);
    void compact(int count);

    // What a try that may fail changes, to put back.
    struct State
    {
        std::vector<Palette> palettes;
        std::vector<int> paletteOf;
        std::vector<qint64> cost;
        std::vector<uchar> exact, settled;
    };
    State state() const;
    void restore(State &&s); // takes its vectors: no state is used once put back

    std::vector<int> builtOrder() const;
    qint64 exactCellError(const Cell &cell, const Palette &palette, qint64 bound) const;
    void finish(Result &result);
    std::vector<uchar> orderedSlots(size_t pic, const Result &result, int reach) const;
    std::vector<uchar> diffusedSlots(size_t pic, const Result &result) const;
    void keepWhereBetter(size_t pic, Result &result, const std::vector<std::vector<uchar>> &candidates) const;
    void dither(Result &result) const;

    const Request &request;
    const int width;        // lanes of a kernel: the palette size
    const int builtColors;  // colours of a built palette
    Groups groups;
    // Every cell's distinct colours, padded to eights with colours no pixel shows; and each as a
    // group of the pixels that show it, so that the kernel measures a cell's exact error as it
    // measures its groups'.
    std::vector<QRgb> exactColor;
    Lanes exactLanes;
    std::vector<Cell> cells;
    std::vector<std::vector<int>> cellOfPicture; // per picture, per cell: its distinct cell
    std::vector<Palette> palettes; // fixed ones first
    std::vector<int> paletteOf;    // of each distinct cell
    // Per distinct cell, per palette: its error under the palette, or a lower bound of it where
    // exact is 0; Unusable for a palette with no colour.
    std::vector<qint64> cost;
    std::vector<uchar> exact;
    // Per distinct cell: whether its palette is the one it chose as best, among errors that only
    // update has changed since.
    std::vector<uchar> settled;
    std::unique_ptr<Pool> pool; // for the loops that two threads share
};

Fitter::Fitter(const Request &request)
    : request(request)
    , width(request.paletteSize == 4 ? 4 : MaxColors)
    , builtColors(width - (request.builtClear ? 1 : 0))
{
}

void Fitter::readCells()
{
    HashIndex index;
    std::vector<QRgb> tiles; // each distinct cell's 64 pixels, transparent ones as 0
    std::array<QRgb, TilePixels> tile;
    for (const Picture &picture : request.pictures) {
        std::vector<int> ids;
        ids.reserve(size_t(picture.across) * size_t(picture.down));
        const int stride = 8 * picture.across;
        for (int cy = 0; cy < picture.down; ++cy) {
            for (int cx = 0; cx < picture.across; ++cx) {
                const QRgb *corner = picture.pixels.data() + size_t(cy) * 8 * size_t(stride) + size_t(cx) * 8;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const QRgb p = corner[y * stride + x];
                        tile[size_t(y * 8 + x)] = p < 0x80000000u ? 0 : (p | 0xFF000000u);
                    }
                // Equal pixels of a clear and of an opaque picture make two cells: keys apart.
                const quint32 hash = hashOfBytes(tile.data(), sizeof tile) ^ quint32(picture.clear);
                int id = index.find(hash, [&](int c) {
                    return cells[size_t(c)].clear == picture.clear &&
                           std::equal(tile.begin(), tile.end(), tiles.begin() + ptrdiff_t(c) * TilePixels);
                });
                if (id < 0) {
                    id = int(cells.size());
                    index.insert(hash, id);
                    tiles.insert(tiles.end(), tile.begin(), tile.end());
                    addCell(tile.data(), picture.clear);
                }
                cells[size_t(id)].weight++;
                ids.push_back(id);
            }
        }
        cellOfPicture.push_back(std::move(ids));
    }
}

// Makes the next distinct cell of its 64 pixels (transparent ones 0): its groups, largest first,
// and its distinct colours.
void Fitter::addCell(const QRgb *pixels, bool clear)
{
    Cell cell;
    cell.clear = clear;
    cell.first = int(groups.word.size());
    cell.exactFirst = int(exactColor.size());
    std::array<std::pair<QRgb, int>, TilePixels> order; // opaque colour, pixel
    int n = 0;
    for (int i = 0; i < TilePixels; ++i) {
        const QRgb p = pixels[i];
        cell.colorOfPixel[size_t(i)] = 255;
        if (p != 0)
            order[size_t(n++)] = { p & 0xFFFFFF, i };
    }
    cell.opaque = n;
    std::sort(order.begin(), order.begin() + n);
    struct Group
    {
        quint16 word;
        qint32 w, r, g, b, squares;
    };
    std::array<Group, TilePixels> found;
    int groupCount = 0;
    for (int i = 0, shown = 0; i < n; ++i) {
        const QRgb c = order[size_t(i)].first;
        if (i == 0 || c != order[size_t(i) - 1].first)
            exactColor.push_back(c);
        ++shown;
        if (i + 1 == n || order[size_t(i) + 1].first != c) {
            const qint32 square = qRed(c) * qRed(c) + qGreen(c) * qGreen(c) + qBlue(c) * qBlue(c);
            exactLanes.push(shown, shown * qRed(c), shown * qGreen(c), shown * qBlue(c), qint64(shown) * square);
            shown = 0;
        }
        cell.colorOfPixel[size_t(order[size_t(i)].second)] = uchar(exactColor.size() - 1 - size_t(cell.exactFirst));
        const quint16 word = Layout::roundedPaletteWord(c);
        Group *group = std::find_if(found.begin(), found.begin() + groupCount, [&](const Group &g) { return g.word == word; });
        if (group == found.begin() + groupCount)
            found[size_t(groupCount++)] = { word, 0, 0, 0, 0, 0 };
        cell.r += qRed(c);
        cell.g += qGreen(c);
        cell.b += qBlue(c);
        group->w++;
        group->r += qRed(c);
        group->g += qGreen(c);
        group->b += qBlue(c);
        group->squares += qRed(c) * qRed(c) + qGreen(c) * qGreen(c) + qBlue(c) * qBlue(c);
    }
    cell.exactCount = int(exactColor.size()) - cell.exactFirst;
    exactLanes.pad();
    exactColor.resize(exactLanes.w17.size(), 0);
    std::sort(found.begin(), found.begin() + groupCount,
              [](const Group &a, const Group &b) { return a.w != b.w ? a.w > b.w : a.word < b.word; });
    const int padded = (groupCount + 7) / 8 * 8;
    for (int i = 0; i < padded; ++i) {
        const Group g = i < groupCount ? found[size_t(i)] : Group { 0, 0, 0, 0, 0, 0 };
        groups.w.push_back(g.w);
        groups.r.push_back(g.r);
        groups.g.push_back(g.g);
        groups.b.push_back(g.b);
        groups.squares.push_back(g.squares);
        groups.word.push_back(g.word);
        groups.lanes.push(g.w, g.r, g.g, g.b, g.squares);
    }
    cell.count = groupCount;
    cells.push_back(cell);
}

// The squared error of one showing of a cell under a palette, its groups each taking one colour;
// once past bound, some number past it.
qint64 Fitter::cellError(const Cell &cell, const Palette &palette, qint64 bound) const
{
    if (cell.count == 0)
        return 0;
    const size_t at = size_t(cell.first);
    int measured = 0;
    const qint64 error = groupsError(palette.kernelFor(cell), std::max(palette.size, 1), groups.lanes, at, cell.count, bound, measured);
    workDone += measured;
    return error;
}

Palette Fitter::builtPalette() const
{
    Palette palette;
    palette.base = request.builtClear ? 1 : 0;
    palette.clearFrom = request.builtClear ? 0 : 1;
    palette.update(); // no colour yet: every lane blocked
    return palette;
}

// The groups of the cells, weighted by their showings, merged by rounded word (and by whether
// they may take colour 0).
BinSet Fitter::binsOf(const std::vector<int> &list) const
{
    // Each key's bin, -1 between calls; one for each thread, as palettes are refitted on two.
    thread_local std::vector<int> binOf;
    binOf.resize(2 * 4096, -1);
    thread_local std::vector<int> keys;
    thread_local std::vector<Bin> found;
    keys.clear();
    found.clear();
    for (int c : list) {
        const Cell &cell = cells[size_t(c)];
        for (int i = cell.first; i < cell.first + cell.count; ++i) {
            const int key = groups.word[size_t(i)] | (cell.clear ? 4096 : 0);
            if (binOf[size_t(key)] < 0) {
                binOf[size_t(key)] = int(found.size());
                keys.push_back(key);
                found.emplace_back();
                found.back().clear = cell.clear;
            }
            Bin &bin = found[size_t(binOf[size_t(key)])];
            bin.w += cell.weight * groups.w[size_t(i)];
            bin.r += cell.weight * groups.r[size_t(i)];
            bin.g += cell.weight * groups.g[size_t(i)];
            bin.b += cell.weight * groups.b[size_t(i)];
            bin.squares += cell.weight * groups.squares[size_t(i)];
        }
    }
    for (int key : keys)
        binOf[size_t(key)] = -1;
    BinSet set;
    set.bins.reserve(found.size() + 8);
    for (int run = 0; run < 2; ++run) {
        for (const Bin &bin : found)
            if (bin.clear == (run == 1))
                set.bins.push_back(bin);
        while (set.bins.size() % 4)
            set.bins.push_back(Bin { 0, 0, 0, 0, 0, run == 1 });
        if (run == 0)
            set.open = set.bins.size();
    }
    const size_t n = set.bins.size();
    set.w17.resize(n);
    set.r.resize(n);
    set.g.resize(n);
    set.b.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const Bin &bin = set.bins[i];
        set.w17[i] = double(17 * bin.w);
        set.r[i] = double(bin.r);
        set.g[i] = double(bin.g);
        set.b[i] = double(bin.b);
    }
    return set;
}

// Every bin to its nearest colour of the palette; the bins' error under it.
qint64 Fitter::nearest(const Palette &palette, const BinSet &set, std::vector<int> &nearest, std::vector<double> &cost) const
{
    const size_t n = set.size();
    nearest.resize(n);
    cost.resize(n);
    workDone += qint64(n) * palette.size / width;
    nearestColors(palette, set, 0, set.open, false, nearest.data(), cost.data(), nullptr);
    nearestColors(palette, set, set.open, n, true, nearest.data(), cost.data(), nullptr);
    qint64 error = 0;
    for (size_t i = 0; i < n; ++i)
        if (nearest[i] >= 0)
            error += set.bins[i].squares + 17 * qint64(cost[i]);
    return error;
}

// New colours for the bins: the bins split in two, the part with the most error first, across
// the mean of the channel they spread most along, until there are as many parts as colours; then
// Lloyd steps.
void Fitter::freshColors(Palette &palette, const BinSet &set) const
{
    const std::vector<Bin> &bins = set.bins;
    std::vector<std::vector<int>> parts(1);
    for (size_t i = 0; i < bins.size(); ++i)
        if (bins[i].w > 0)
            parts[0].push_back(int(i));
    std::vector<char> whole(1, 0); // a part that cannot be split
    struct Sums
    {
        qint64 w = 0, r = 0, g = 0, b = 0;
        double squares = 0;
    };
    auto sumsOf = [&](const std::vector<int> &part) {
        Sums s;
        for (int i : part) {
            const Bin &bin = bins[size_t(i)];
            s.w += bin.w;
            s.r += bin.r;
            s.g += bin.g;
            s.b += bin.b;
            s.squares += double(bin.squares);
        }
        return s;
    };
    std::vector<Sums> sums { sumsOf(parts[0]) };
    std::vector<std::array<double, 3>> means(bins.size());
    for (int i : parts[0]) {
        const double w = double(bins[size_t(i)].w);
        means[size_t(i)] = { double(bins[size_t(i)].r) / w, double(bins[size_t(i)].g) / w, double(bins[size_t(i)].b) / w };
    }
    while (int(parts.size()) < builtColors) {
        int worst = -1;
        double worstError = 0;
        for (size_t p = 0; p < parts.size(); ++p) {
            if (whole[p] || parts[p].size() < 2)
                continue;
            const Sums &s = sums[p];
            const double error = s.squares - (double(s.r) * double(s.r) + double(s.g) * double(s.g) + double(s.b) * double(s.b)) / double(s.w);
            if (worst < 0 || error > worstError) {
                worst = int(p);
                worstError = error;
            }
        }
        if (worst < 0)
            break;
        const Sums s = sums[size_t(worst)];
        // The spread of the bins' means along each channel, times the total weight.
        double spread[3] = { 0, 0, 0 };
        const double centre[3] = { double(s.r) / double(s.w), double(s.g) / double(s.w), double(s.b) / double(s.w) };
        for (int i : parts[size_t(worst)]) {
            const double w = double(bins[size_t(i)].w);
            for (int ch = 0; ch < 3; ++ch) {
                const double d = means[size_t(i)][ch] - centre[ch];
                spread[ch] += w * d * d;
            }
        }
        int axes[3] = { 0, 1, 2 };
        std::stable_sort(axes, axes + 3, [&](int a, int b) { return spread[a] > spread[b]; });
        bool done = false;
        for (int axis : axes) {
            const qint64 total = axis == 0 ? s.r : axis == 1 ? s.g : s.b;
            std::vector<int> low, high;
            for (int i : parts[size_t(worst)]) {
                const Bin &bin = bins[size_t(i)];
                const qint64 sum = axis == 0 ? bin.r : axis == 1 ? bin.g : bin.b;
                (sum * s.w < total * bin.w ? low : high).push_back(i);
            }
            if (low.empty() || high.empty())
                continue;
            sums[size_t(worst)] = sumsOf(low);
            sums.push_back(sumsOf(high));
            parts[size_t(worst)] = std::move(low);
            parts.push_back(std::move(high));
            whole.push_back(0);
            done = true;
            break;
        }
        if (!done)
            whole[size_t(worst)] = 1;
    }
    std::array<Levels, MaxColors> colors;
    int n = 0;
    for (const Sums &s : sums) {
        if (s.w > 0)
            colors[size_t(n++)] = { nearestLevel(s.r, s.w), nearestLevel(s.g, s.w), nearestLevel(s.b, s.w) };
    }
    if (n == 0)
        colors[size_t(n++)] = Levels();
    palette.setColors(colors.data(), n);
    lloyd(palette, set, Work::freshSteps);
}

// New colours for the bins, far apart: the heaviest bin first, then again and again the bin
// farthest from every colour so far; then Lloyd steps. Flat art of few colours is fitted better so
// than by splitting, which may cut between colours that belong together.
void Fitter::farthestColors(Palette &palette, const BinSet &set) const
{
    const std::vector<Bin> &bins = set.bins;
    const size_t n = bins.size();
    std::vector<Levels> means(n);
    size_t first = 0;
    for (size_t i = 0; i < n; ++i) {
        const Bin &bin = bins[i];
        means[i] = bin.w > 0 ? Levels { nearestLevel(bin.r, bin.w), nearestLevel(bin.g, bin.w), nearestLevel(bin.b, bin.w) } : means[first];
        if (bin.w > bins[first].w)
            first = i;
    }
    std::array<Levels, MaxColors> colors;
    int count = 0;
    std::vector<int> nearest(n, INT_MAX);
    size_t next = first;
    while (count < builtColors) {
        const Levels c = means[next];
        colors[size_t(count++)] = c;
        int farthest = 0;
        for (size_t i = 0; i < n; ++i) {
            const int dr = means[i].r - c.r, dg = means[i].g - c.g, db = means[i].b - c.b;
            nearest[i] = std::min(nearest[i], dr * dr + dg * dg + db * db);
            if (nearest[i] > farthest) {
                farthest = nearest[i];
                next = i;
            }
        }
        if (farthest == 0)
            break;
    }
    workDone += qint64(n) * count / width;
    palette.setColors(colors.data(), count);
    lloyd(palette, set, Work::freshSteps);
}

// Lloyd steps on the bins: each bin to its nearest colour, each colour to the level nearest to the
// mean of its bins. A colour no bin takes moves to the bin that has the most error, so that no
// colour is wasted while bins are left. The palette becomes the best seen, the one it came with
// included, and its error on the bins is returned; initial, where given, gets the error it came with.
qint64 Fitter::lloyd(Palette &palette, const BinSet &set, int steps, qint64 *initial) const
{
    const size_t n = set.size();
    if (n == 0) {
        if (initial)
            *initial = 0;
        return 0;
    }
    const int colors = builtColors;
    // Scratch, kept for the next call on the same thread.
    thread_local std::vector<int> near, before;
    thread_local std::vector<double> cost;
    thread_local std::vector<std::pair<qint64, int>> worst; // error of each bin under its colour
    before.clear();
    Palette best = palette;
    qint64 bestError = LLONG_MAX;
    for (int step = 0;; ++step) {
        const qint64 error = nearest(palette, set, near, cost);
        if (step == 0 && initial)
            *initial = error;
        if (error < bestError) {
            bestError = error;
            best = palette;
        }
        if (step == steps || (near == before && palette.size == colors))
            break;
        before = near;
        std::array<Bin, MaxColors> sums {};
        worst.clear();
        for (size_t i = 0; i < n; ++i) {
            const Bin &bin = set.bins[i];
            if (near[i] < 0 || bin.w == 0)
                continue;
            Bin &sum = sums[size_t(near[i])];
            sum.w += bin.w;
            sum.r += bin.r;
            sum.g += bin.g;
            sum.b += bin.b;
            worst.push_back({ bin.squares + 17 * qint64(cost[i]), int(i) });
        }
        const int empty = int(std::count_if(sums.begin(), sums.begin() + colors, [](const Bin &sum) { return sum.w == 0; }));
        const size_t reseeds = std::min(worst.size(), size_t(empty));
        std::partial_sort(worst.begin(), worst.begin() + ptrdiff_t(reseeds), worst.end(),
                          [](const auto &a, const auto &b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
        size_t next = 0;
        palette.size = colors;
        for (int c = 0; c < colors; ++c) {
            const Bin &sum = sums[size_t(c)];
            if (sum.w > 0) {
                palette.colors[size_t(c)] = { nearestLevel(sum.r, sum.w), nearestLevel(sum.g, sum.w), nearestLevel(sum.b, sum.w) };
            } else if (next < reseeds) {
                const Bin &bin = set.bins[size_t(worst[next++].second)];
                palette.colors[size_t(c)] = { nearestLevel(bin.r, bin.w), nearestLevel(bin.g, bin.w), nearestLevel(bin.b, bin.w) };
            }
        }
    }
    palette = best;
    palette.update();
    return bestError;
}

// While it helps, the colour that serves the bins least moved to the bin that shows worst, and
// Lloyd steps from there; error is the bins' error under the palette, kept up to date.
void Fitter::swapColors(Palette &palette, const BinSet &set, qint64 &error, int swaps) const
{
    const size_t n = set.size();
    std::vector<int> near(n);
    std::vector<double> cost(n), second(n);
    for (int swap = 0; swap < swaps && palette.size > 1; ++swap) {
        workDone += qint64(n) * palette.size / width;
        nearestColors(palette, set, 0, set.open, false, near.data(), cost.data(), second.data());
        nearestColors(palette, set, set.open, n, true, near.data(), cost.data(), second.data());
        std::array<qint64, MaxColors> loss {};
        qint64 worstError = -1;
        size_t worst = 0;
        for (size_t i = 0; i < n; ++i) {
            const Bin &bin = set.bins[i];
            if (near[i] < 0 || bin.w == 0)
                continue;
            qint64 &l = loss[size_t(near[i])];
            l = second[i] >= Wide::Blocked / 2 ? Unusable : std::min(Unusable, l + qint64(second[i] - cost[i]));
            const qint64 e = bin.squares + 17 * qint64(cost[i]);
            if (e > worstError) {
                worstError = e;
                worst = i;
            }
        }
        int least = 0;
        for (int c = 1; c < palette.size; ++c)
            if (loss[size_t(c)] < loss[size_t(least)])
                least = c;
        if (worstError <= 0)
            break;
        Palette moved = palette;
        const Bin &bin = set.bins[worst];
        moved.colors[size_t(least)] = { nearestLevel(bin.r, bin.w), nearestLevel(bin.g, bin.w), nearestLevel(bin.b, bin.w) };
        const qint64 e = lloyd(moved, set, Work::freshSteps);
        if (e >= error)
            break;
        palette = moved;
        error = e;
    }
}

// Moves each colour one level up or down a channel while that lowers the error of the bins,
// each bin taking its nearest colour.
bool Fitter::nudge(Palette &palette, const BinSet &set) const
{
    const std::vector<Bin> &bins = set.bins;
    const size_t n = bins.size();
    if (n == 0)
        return false;
    bool nudged = false;
    std::vector<qint64> best(n), second(n);
    std::vector<int> nearest(n);
    std::vector<double> bestOver17(n), secondOver17(n);
    // Each bin's nearest colour, and its cost and that of the next nearest as binCost gives them
    // (the doubles hold them exactly); LLONG_MAX for none.
    auto rank = [&]() {
        nearestColors(palette, set, 0, set.open, false, nearest.data(), bestOver17.data(), secondOver17.data());
        nearestColors(palette, set, set.open, n, true, nearest.data(), bestOver17.data(), secondOver17.data());
        for (size_t i = 0; i < n; ++i) {
            best[i] = bestOver17[i] >= Wide::Blocked / 2 ? LLONG_MAX : 17 * qint64(bestOver17[i]);
            second[i] = secondOver17[i] >= Wide::Blocked / 2 ? LLONG_MAX : 17 * qint64(secondOver17[i]);
        }
    };
    rank();
    for (int pass = 0; pass < Work::nudgePasses; ++pass) {
        bool better = false;
        for (int c = 0; c < palette.size; ++c) {
            for (int move = 0; move < 6; ++move) {
                Levels moved = palette.colors[size_t(c)];
                int &level = move / 2 == 0 ? moved.r : move / 2 == 1 ? moved.g : moved.b;
                level += move % 2 ? 1 : -1;
                if (level < 0 || level > 15)
                    continue;
                qint64 change = 0;
                for (size_t i = 0; i < n; ++i) {
                    if (bins[i].clear && c < palette.clearFrom)
                        continue;
                    const qint64 cost = binCost(bins[i], moved);
                    const qint64 now = nearest[i] == c ? std::min(cost, second[i]) : std::min(cost, best[i]);
                    change += now - best[i];
                }
                if (change < 0) {
                    palette.colors[size_t(c)] = moved;
                    rank();
                    better = nudged = true;
                }
            }
        }
        if (!better)
            break;
    }
    palette.update();
    return nudged;
}

// Brings the cached errors of the palettes listed up to date for cell c. Its error under a palette
// other than its own is measured only as far as it takes to see that it exceeds the least error
// the cell has now; such an entry is a lower bound, resolved when it matters.
void Fitter::refresh(size_t c, const std::vector<int> &list)
{
    const size_t n = palettes.size();
    const Cell &cell = cells[c];
    qint64 *row = cost.data() + c * n;
    uchar *known = exact.data() + c * n;
    const int own = paletteOf[c];
    for (int p : list)
        if (p == own) {
            row[p] = palettes[size_t(p)].size > 0 ? cellError(cell, palettes[size_t(p)], LLONG_MAX) : Unusable;
            known[p] = 1;
        }
    qint64 bound = LLONG_MAX;
    for (size_t p = 0; p < n; ++p)
        if (known[p] && row[p] < bound)
            bound = row[p];
    for (int p : list) {
        if (p == own)
            continue;
        if (palettes[size_t(p)].size == 0) {
            row[p] = Unusable;
            known[p] = 1;
            continue;
        }
        const qint64 error = cellError(cell, palettes[size_t(p)], bound);
        row[p] = error;
        known[p] = error <= bound;
        if (known[p])
            bound = error;
    }
}

// The palette that shows cell c best, except palette except: the least error, then the lowest
// number, but its own palette on a tie. Lower bounds in the way are resolved first.
int Fitter::choose(size_t c, int except)
{
    const size_t n = palettes.size();
    qint64 *row = cost.data() + c * n;
    uchar *known = exact.data() + c * n;
    for (;;) {
        int best = except == paletteOf[c] ? -1 : paletteOf[c];
        qint64 least = best < 0 ? LLONG_MAX : row[best];
        for (int p = 0; p < int(n); ++p) {
            const qint64 error = row[p];
            if (error < least && p != except) {
                least = error;
                best = p;
            }
        }
        if (best < 0 || known[best])
            return best;
        row[best] = cellError(cells[c], palettes[size_t(best)], LLONG_MAX);
        known[best] = 1;
    }
}

// The cached errors of the palettes listed brought up to date, then every cell to the palette that
// shows it best; changed marks the palettes that gained or lost a cell.
void Fitter::update(const std::vector<int> &list, std::vector<char> &changed)
{
    std::vector<int> before = paletteOf;
    std::vector<char> listed(palettes.size(), 0);
    for (int p : list)
        listed[size_t(p)] = 1;
    const size_t n = palettes.size();
    pool->run(cells.size(), [&](size_t from, size_t to) {
        for (size_t c = from; c < to; ++c) {
            if (!list.empty())
                refresh(c, list);
            // A cell that took the best palette, none of whose errors but those listed changed
            // since, keeps it unless one of those is now below its own.
            const int own = paletteOf[c];
            if (settled[c] && !listed[size_t(own)]) {
                const qint64 *row = cost.data() + c * n;
                bool below = false;
                for (int p : list)
                    below |= row[p] < row[own];
                if (!below)
                    continue;
            }
            paletteOf[c] = choose(c, -1);
            settled[c] = 1;
        }
    });
    for (size_t c = 0; c < cells.size(); ++c)
        if (paletteOf[c] != before[c])
            changed[size_t(before[c])] = changed[size_t(paletteOf[c])] = 1;
}

// The cached error of cell c under its palette.
qint64 Fitter::errorOf(size_t c) const
{
    return cost[c * palettes.size() + size_t(paletteOf[c])];
}

// The error of every showing of every cell under its palette.
qint64 Fitter::total() const
{
    qint64 sum = 0;
    for (size_t c = 0; c < cells.size(); ++c)
        sum += cells[c].weight * errorOf(c);
    return sum;
}

// Of each palette, the error of every showing of its cells.
std::vector<qint64> Fitter::palettesError() const
{
    std::vector<qint64> sums(palettes.size(), 0);
    for (size_t c = 0; c < cells.size(); ++c)
        sums[size_t(paletteOf[c])] += cells[c].weight * errorOf(c);
    return sums;
}

// Of each palette, its cells in order.
std::vector<std::vector<int>> Fitter::members() const
{
    std::vector<std::vector<int>> lists(palettes.size());
    for (size_t c = 0; c < cells.size(); ++c)
        lists[size_t(paletteOf[c])].push_back(int(c));
    return lists;
}

// Splits the cells of palette from in two, the second half going to palette to (built, and taking
// no cell): by whether they show worse than the palette's average pixel, or (a built palette's) by
// their mean colour along the channel the means spread most along. Each way, the halves trade cells
// for a few rounds, and the way that shows the cells best is kept. Only the cells of palette from
// have their errors under the two palettes cached: the caller refreshes them for the others.
void Fitter::split(int from, int to, int rounds)
{
    std::vector<int> list;
    for (size_t c = 0; c < cells.size(); ++c)
        if (paletteOf[c] == from)
            list.push_back(int(c));
    if (list.empty())
        return;
    const bool fixed = palettes[size_t(from)].fixed;
    // The cells that show worse than the palette's average pixel.
    std::vector<int> low, high;
    {
        qint64 error = 0, pixels = 0;
        for (int c : list) {
            error += cells[size_t(c)].weight * errorOf(size_t(c));
            pixels += cells[size_t(c)].weight * cells[size_t(c)].opaque;
        }
        for (int c : list)
            (errorOf(size_t(c)) * pixels > error * cells[size_t(c)].opaque ? high : low).push_back(c);
    }
    // The cells whose mean is above the palette's along the channel the means spread most along.
    std::vector<int> lowMean, highMean;
    if (!fixed) {
        std::vector<std::array<qint64, 4>> sums; // pixels and channel sums of each cell
        std::array<qint64, 4> all {};
        for (int c : list) {
            const Cell &cell = cells[size_t(c)];
            const std::array<qint64, 4> s { cell.opaque, cell.r, cell.g, cell.b };
            sums.push_back(s);
            for (int k = 0; k < 4; ++k)
                all[size_t(k)] += cell.weight * s[size_t(k)];
        }
        double spread[3] = { 0, 0, 0 };
        for (size_t i = 0; i < list.size(); ++i) {
            const double w = double(cells[size_t(list[i])].weight * sums[i][0]);
            if (w == 0)
                continue;
            for (int ch = 0; ch < 3; ++ch) {
                const double d = double(sums[i][size_t(ch) + 1]) / double(sums[i][0]) - double(all[size_t(ch) + 1]) / double(all[0]);
                spread[ch] += w * d * d;
            }
        }
        const int axis = spread[0] >= spread[1] && spread[0] >= spread[2] ? 0 : spread[1] >= spread[2] ? 1 : 2;
        for (size_t i = 0; i < list.size(); ++i)
            (sums[i][size_t(axis) + 1] * all[0] < all[size_t(axis) + 1] * sums[i][0] ? lowMean : highMean).push_back(list[i]);
    }

    // Each way of splitting gets its rounds of trading cells; the one that shows them best stays.
    const Palette keptFrom = palettes[size_t(from)], keptTo = palettes[size_t(to)];
    qint64 bestError = LLONG_MAX;
    Palette bestFrom = keptFrom, bestTo = keptTo;
    std::vector<char> side(list.size(), 0), bestSide(list.size(), 0);
    std::vector<qint64> errorA(list.size()), errorB(list.size()), bestA, bestB;
    for (int way = 0; way < 2; ++way) {
        const std::vector<int> &stay = way == 0 ? lowMean : low, &go = way == 0 ? highMean : high;
        if (go.empty() || (!fixed && stay.empty()))
            continue;
        Palette a = keptFrom, b = keptTo;
        freshColors(b, binsOf(go));
        if (!fixed)
            freshColors(a, binsOf(stay));
        qint64 error = 0;
        for (int round = 0; round < rounds; ++round) {
            error = 0;
            std::vector<int> toA, toB;
            pool->run(list.size(), [&](size_t from, size_t to) {
                for (size_t i = from; i < to; ++i) {
                    const Cell &cell = cells[size_t(list[i])];
                    errorA[i] = cellError(cell, a, LLONG_MAX);
                    errorB[i] = cellError(cell, b, errorA[i]);
                    side[i] = errorB[i] < errorA[i];
                }
            });
            for (size_t i = 0; i < list.size(); ++i) {
                (side[i] ? toB : toA).push_back(list[i]);
                error += cells[size_t(list[i])].weight * std::min(errorA[i], errorB[i]);
            }
            if (round + 1 == rounds)
                break;
            if (!fixed)
                lloyd(a, binsOf(toA), Work::refitSteps);
            lloyd(b, binsOf(toB), Work::refitSteps);
        }
        if (error < bestError) {
            bestError = error;
            bestFrom = a;
            bestTo = b;
            bestSide = side;
            bestA = errorA;
            bestB = errorB;
        }
    }
    palettes[size_t(from)] = bestFrom;
    palettes[size_t(to)] = bestTo;
    const size_t n = palettes.size();
    for (size_t i = 0; i < list.size(); ++i) {
        const size_t c = size_t(list[i]);
        paletteOf[c] = bestSide[i] ? to : from;
        settled[c] = 0;
        if (bestError == LLONG_MAX)
            continue;
        cost[c * n + size_t(from)] = bestA[i];
        exact[c * n + size_t(from)] = 1;
        cost[c * n + size_t(to)] = bestB[i];
        exact[c * n + size_t(to)] = bestB[i] <= bestA[i];
    }
}

// The palette's colours refitted to its cells: from where they are, or afresh, whichever shows
// them best, then colours swapped while that helps; true when they changed.
bool Fitter::refit(int p, const std::vector<int> &list)
{
    const BinSet bins = binsOf(list);
    if (bins.empty())
        return false;
    Palette &palette = palettes[size_t(p)];
    Palette trial = palette;
    qint64 before = 0;
    qint64 error = lloyd(trial, bins, Work::refitSteps, &before);
    // Fresh colours now and then fit far better than the old ones moved (after a split, or when
    // many cells came or went): they are always tried, and kept where they show the cells better.
    // Far apart colours fit flat art of few colours better: tried where the bins are few.
    const int ways = bins.size() <= size_t(Work::fewBins * builtColors) ? 2 : 1;
    for (int way = 0; way < ways; ++way) {
        Palette fresh = trial;
        if (way == 0)
            freshColors(fresh, bins);
        else
            farthestColors(fresh, bins);
        qint64 freshError = 0;
        lloyd(fresh, bins, 0, &freshError);
        if (freshError < error) {
            trial = fresh;
            error = freshError;
        }
    }
    swapColors(trial, bins, error, Work::swaps);
    if (error >= before)
        return false;
    palette = trial;
    return true;
}

// Rounds of refitting the built palettes whose cells changed and every cell choosing its palette,
// while they lower the error enough. The palettes in fresh have new colours; those in moved, new cells.
void Fitter::settle(const std::vector<int> &fresh, const std::vector<int> &moved, int rounds)
{
    std::vector<int> dirty = fresh;
    qint64 last = LLONG_MAX;
    for (int round = 0;; ++round) {
        std::vector<char> changed(palettes.size(), 0);
        update(dirty, changed);
        if (round == 0) {
            for (int p : fresh)
                changed[size_t(p)] = 1;
            for (int p : moved)
                changed[size_t(p)] = 1;
        }
        const qint64 now = total();
        if (round == rounds || (round > 0 && now >= last - last / Work::settleRatio))
            break;
        last = now;
        const std::vector<std::vector<int>> lists = members();
        std::vector<int> refitted;
        for (int p = 0; p < int(palettes.size()); ++p)
            if (changed[size_t(p)] && !palettes[size_t(p)].fixed)
                refitted.push_back(p);
        std::vector<char> moved(refitted.size(), 0);
        pool->run(refitted.size(), [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                moved[i] = refit(refitted[i], lists[size_t(refitted[i])]);
        });
        dirty.clear();
        for (size_t i = 0; i < refitted.size(); ++i)
            if (moved[i])
                dirty.push_back(refitted[i]);
        if (dirty.empty())
            break;
    }
}

// Fresh built palettes for the cells grouped by k-means on their mean colours (the first means far
// apart), cells of fixed palettes left where they are. False when there are too few cells.
bool Fitter::startFromMeans(int fixedCount, int builtCount)
{
    std::vector<int> list;
    std::vector<std::array<double, 3>> means;
    for (size_t c = 0; c < cells.size(); ++c) {
        if (palettes[size_t(paletteOf[c])].fixed || cells[c].opaque == 0)
            continue;
        const Cell &cell = cells[c];
        std::array<double, 3> m { double(cell.r), double(cell.g), double(cell.b) };
        for (double &v : m)
            v /= cell.opaque;
        list.push_back(int(c));
        means.push_back(m);
    }
    if (int(list.size()) < builtCount)
        return false;
    auto dist = [](const std::array<double, 3> &a, const std::array<double, 3> &b) {
        return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
    };
    std::vector<std::array<double, 3>> centres { means[0] };
    std::vector<double> nearest(means.size(), 1e300);
    while (int(centres.size()) < builtCount) {
        size_t far = 0;
        for (size_t i = 0; i < means.size(); ++i) {
            nearest[i] = std::min(nearest[i], dist(means[i], centres.back()));
            if (nearest[i] > nearest[far])
                far = i;
        }
        centres.push_back(means[far]);
    }
    std::vector<int> group(means.size(), 0);
    for (int step = 0; step < Work::freshSteps; ++step) {
        std::vector<std::array<double, 4>> sums(centres.size(), { 0, 0, 0, 0 });
        for (size_t i = 0; i < means.size(); ++i) {
            for (int g = 1; g < int(centres.size()); ++g)
                if (dist(means[i], centres[size_t(g)]) < dist(means[i], centres[size_t(group[i])]))
                    group[i] = g;
            const double w = double(cells[size_t(list[i])].weight);
            for (int ch = 0; ch < 3; ++ch)
                sums[size_t(group[i])][size_t(ch)] += w * means[i][size_t(ch)];
            sums[size_t(group[i])][3] += w;
        }
        for (size_t g = 0; g < centres.size(); ++g)
            if (sums[g][3] > 0)
                for (int ch = 0; ch < 3; ++ch)
                    centres[g][size_t(ch)] = sums[g][size_t(ch)] / sums[g][3];
    }
    workDone += qint64(means.size()) * Work::freshSteps * builtCount / width;
    for (int g = 0; g < builtCount; ++g) {
        std::vector<int> members;
        for (size_t i = 0; i < list.size(); ++i)
            if (group[i] == g)
                members.push_back(list[i]);
        palettes[size_t(fixedCount + g)] = builtPalette();
        if (!members.empty())
            freshColors(palettes[size_t(fixedCount + g)], binsOf(members));
        for (int c : members) {
            paletteOf[size_t(c)] = fixedCount + g;
            settled[size_t(c)] = 0;
        }
    }
    for (size_t p = size_t(fixedCount + builtCount); p < palettes.size(); ++p)
        palettes[p] = builtPalette();
    return true;
}

// Empties the built palette whose cells lose least by going to their next best, and splits the
// palette with the most error instead. True when that lowered the error; otherwise nothing changes
// but tabu, where the palette emptied is marked (every palette, when none could be).
bool Fitter::reseed(std::vector<char> &tabu)
{
    const qint64 before = total();
    State kept = state();
    std::vector<int> moved;
    const int emptied = empty(tabu, moved);
    if (emptied < 0) {
        std::fill(tabu.begin(), tabu.end(), 1);
        return false;
    }
    const std::vector<qint64> errors = palettesError();
    const int worst = int(std::max_element(errors.begin(), errors.end()) - errors.begin());
    split(worst, emptied, Work::splitRounds);
    moved.erase(std::remove_if(moved.begin(), moved.end(), [&](int p) { return p == worst || p == emptied; }), moved.end());
    settle({ worst, emptied }, moved, Work::reseedRounds);
    if (total() < before) {
        std::fill(tabu.begin(), tabu.end(), 0);
        return true;
    }
    tabu[size_t(emptied)] = 1;
    restore(std::move(kept));
    return false;
}

// Empties the built palette (in use, and not in skip) whose cells lose least by going to their
// next best, and sends them there; moved gets the palettes that took them. Returns the palette
// emptied, which is left with no colour, or -1.
int Fitter::empty(const std::vector<char> &skip, std::vector<int> &moved)
{
    std::vector<qint64> loss(palettes.size(), 0);
    std::vector<int> next(cells.size(), -1);
    pool->run(cells.size(), [&](size_t from, size_t to) {
        for (size_t c = from; c < to; ++c) {
            if (palettes[size_t(paletteOf[c])].fixed)
                continue;
            const int p = choose(c, paletteOf[c]);
            next[c] = p >= 0 && palettes[size_t(p)].size > 0 ? p : -1;
        }
    });
    for (size_t c = 0; c < cells.size(); ++c)
        if (next[c] >= 0)
            loss[size_t(paletteOf[c])] += cells[c].weight * (cost[c * palettes.size() + size_t(next[c])] - errorOf(c));
    // A palette some cell of which has nowhere else to go stays.
    std::vector<char> stays(skip);
    for (size_t c = 0; c < cells.size(); ++c)
        if (next[c] < 0)
            stays[size_t(paletteOf[c])] = 1;
    int emptied = -1;
    for (int p = 0; p < int(palettes.size()); ++p)
        if (!palettes[size_t(p)].fixed && palettes[size_t(p)].size > 0 && !stays[size_t(p)] && (emptied < 0 || loss[size_t(p)] < loss[size_t(emptied)]))
            emptied = p;
    if (emptied < 0)
        return -1;
    std::vector<char> receiving(palettes.size(), 0);
    for (size_t c = 0; c < cells.size(); ++c)
        if (paletteOf[c] == emptied && next[c] >= 0) {
            paletteOf[c] = next[c];
            settled[c] = 0;
            receiving[size_t(next[c])] = 1;
        }
    palettes[size_t(emptied)] = builtPalette();
    const size_t n = palettes.size();
    for (size_t c = 0; c < cells.size(); ++c) {
        cost[c * n + size_t(emptied)] = Unusable;
        exact[c * n + size_t(emptied)] = 1;
    }
    moved.clear();
    for (int p = 0; p < int(n); ++p)
        if (receiving[size_t(p)])
            moved.push_back(p);
    return emptied;
}

// Leaves out the built palettes with no colour, keeping the others in order, then adds empty ones
// up to count palettes in all.
void Fitter::compact(int count)
{
    const size_t n = palettes.size();
    std::vector<size_t> keep;
    for (size_t p = 0; p < n; ++p)
        if (palettes[p].fixed || palettes[p].size > 0)
            keep.push_back(p);
    std::vector<int> renumber(n, 0);
    for (size_t i = 0; i < keep.size(); ++i)
        renumber[keep[i]] = int(i);
    const size_t m = std::max(keep.size(), size_t(count));
    std::vector<qint64> kept(cells.size() * m, Unusable);
    std::vector<uchar> known(cells.size() * m, 1);
    for (size_t c = 0; c < cells.size(); ++c) {
        for (size_t i = 0; i < keep.size(); ++i) {
            kept[c * m + i] = cost[c * n + keep[i]];
            known[c * m + i] = exact[c * n + keep[i]];
        }
        paletteOf[c] = renumber[size_t(paletteOf[c])];
    }
    std::vector<Palette> list;
    for (size_t p : keep)
        list.push_back(palettes[p]);
    while (list.size() < m)
        list.push_back(builtPalette());
    palettes = std::move(list);
    cost = std::move(kept);
    exact = std::move(known);
}

Fitter::State Fitter::state() const
{
    return { palettes, paletteOf, cost, exact, settled };
}

void Fitter::restore(State &&s)
{
    palettes = std::move(s.palettes);
    paletteOf = std::move(s.paletteOf);
    cost = std::move(s.cost);
    exact = std::move(s.exact);
    settled = std::move(s.settled);
}

// Built palettes numbered by first use in reading order over the pictures, unused ones last.
std::vector<int> Fitter::builtOrder() const
{
    const int fixed = int(request.fixed.size());
    std::vector<int> order;
    std::vector<char> seen(palettes.size(), 0);
    for (const std::vector<int> &ids : cellOfPicture)
        for (int id : ids) {
            const int p = paletteOf[size_t(id)];
            if (p >= fixed && !seen[size_t(p)] && cells[size_t(id)].opaque > 0) {
                seen[size_t(p)] = 1;
                order.push_back(p);
            }
        }
    for (int p = fixed; p < int(palettes.size()); ++p)
        if (!seen[size_t(p)])
            order.push_back(p);
    return order;
}

Result Fitter::run()
{
    pool = std::make_unique<Pool>(request.threads != 1 && std::thread::hardware_concurrency() > 1);
    readCells();
    const int fixedCount = int(request.fixed.size());
    for (const std::vector<quint16> &words : request.fixed) {
        Palette palette;
        palette.fixed = true;
        palette.clearFrom = 1;
        std::array<Levels, MaxColors> levels;
        const int n = std::min<int>(int(words.size()), width);
        for (int i = 0; i < n; ++i)
            levels[size_t(i)] = levelsOf(words[size_t(i)]);
        palette.setColors(levels.data(), n);
        palettes.push_back(palette);
    }
    const int builtCount = std::max(0, std::max(request.palettes, 1) - fixedCount);
    // More palettes than allowed are built at first, and the least useful emptied one by one.
    const int extra = builtCount > 1 ? int(std::min<qint64>(builtCount * Work::extraPercent / 100, qint64(cells.size()))) : 0;
    for (int p = 0; p < builtCount + extra; ++p)
        palettes.push_back(builtPalette());
    const int grown = fixedCount + builtCount + extra;
    paletteOf.assign(cells.size(), 0);
    settled.assign(cells.size(), 0);
    cost.assign(cells.size() * size_t(grown), Unusable);
    exact.assign(cells.size() * size_t(grown), 1);
    std::vector<int> all(static_cast<size_t>(grown));
    std::iota(all.begin(), all.end(), 0);

    int next = fixedCount;
    if (fixedCount == 0 && builtCount > 0) {
        std::vector<int> list(cells.size());
        std::iota(list.begin(), list.end(), 0);
        freshColors(palettes[0], binsOf(list));
        next = 1;
    }
    {
        std::vector<char> changed(palettes.size(), 0);
        update(all, changed);
    }
    for (; next < grown; ++next) {
        const std::vector<qint64> errors = palettesError();
        const int worst = int(std::max_element(errors.begin(), errors.end()) - errors.begin());
        split(worst, next, Work::buildRounds);
    }
    if (builtCount > 0) {
        std::vector<int> built(all.begin() + fixedCount, all.end());
        settle(built, {}, Work::settleRounds);
        for (;;) {
            const int live = int(std::count_if(palettes.begin() + fixedCount, palettes.end(), [](const Palette &p) { return p.size > 0; }));
            std::vector<int> moved;
            if (live <= builtCount || empty(std::vector<char>(palettes.size(), 0), moved) < 0)
                break;
            settle({}, moved, Work::emptyRounds);
        }
        compact(fixedCount + builtCount);
        const int count = int(palettes.size());
        built.resize(size_t(builtCount));
        std::iota(built.begin(), built.end(), fixedCount);
        // A second start, from the cells grouped by their mean colours: on small or flat pictures
        // it now and then settles lower than splitting does.
        State split = state();
        const qint64 splitError = total();
        if (startFromMeans(fixedCount, builtCount)) {
            settle(built, {}, Work::settleRounds);
            if (total() >= splitError)
                restore(std::move(split));
        }
        std::vector<char> tabu(palettes.size(), 0);
        const qint64 budget = workDone + Work::reseedWork * std::max<qint64>(qint64(cells.size()), Work::reseedCells);
        int failures = 0;
        while (workDone < budget) {
            bool open = false;
            for (int p = fixedCount; p < count; ++p)
                open |= !tabu[size_t(p)] && palettes[size_t(p)].size > 0;
            if (!open)
                break;
            if (reseed(tabu)) {
                failures = 0;
            } else if (++failures == Work::reseedFailures) {
                break;
            }
        }
        std::vector<char> changed(palettes.size(), 1);
        for (int pass = 0; pass < Work::polishPasses; ++pass) {
            const qint64 before = total();
            State kept = state();
            const std::vector<std::vector<int>> lists = members();
            std::vector<int> nudged;
            for (int p = fixedCount; p < count; ++p)
                if (changed[size_t(p)] && nudge(palettes[size_t(p)], binsOf(lists[size_t(p)])))
                    nudged.push_back(p);
            if (nudged.empty())
                break;
            std::fill(changed.begin(), changed.end(), 0);
            update(nudged, changed);
            if (total() >= before) {
                restore(std::move(kept));
                break;
            }
        }
    }
    std::vector<Palette> ordered(palettes.begin(), palettes.begin() + fixedCount);
    std::vector<int> renumber(palettes.size());
    std::iota(renumber.begin(), renumber.begin() + fixedCount, 0);
    for (int p : builtOrder()) {
        renumber[size_t(p)] = int(ordered.size());
        ordered.push_back(palettes[size_t(p)]);
    }
    palettes = std::move(ordered);
    for (int &p : paletteOf)
        p = renumber[size_t(p)];

    Result result;
    finish(result);
    if (request.dither != Dither::None)
        dither(result);

    // Summed in integers: exact, and the double it ends as holds it exactly.
    qint64 error = 0;
    for (size_t pic = 0; pic < request.pictures.size(); ++pic) {
        const Picture &picture = request.pictures[pic];
        const size_t stride = 8 * size_t(picture.across);
        for (int cy = 0; cy < picture.down; ++cy)
            for (int cx = 0; cx < picture.across; ++cx) {
                const size_t cell = size_t(cy) * size_t(picture.across) + size_t(cx);
                const size_t p = size_t(result.paletteOfCell[pic][cell]);
                // A cell with no opaque pixel may have no palette at all.
                const Palette *palette = p < palettes.size() ? &palettes[p] : nullptr;
                const size_t corner = size_t(cy) * 8 * stride + size_t(cx) * 8;
                for (size_t y = 0; y < 8; ++y) {
                    const QRgb *row = picture.pixels.data() + corner + y * stride;
                    const uchar *slots = result.slotOfPixel[pic].data() + corner + y * stride;
                    for (size_t x = 0; x < 8; ++x) {
                        const QRgb pixel = row[x];
                        if (pixel < 0x80000000u)
                            continue;
                        const int c = slots[x] - palette->base;
                        const Levels l = c >= 0 && c < palette->size ? palette->colors[size_t(c)] : Levels();
                        const int dr = qRed(pixel) - 17 * l.r, dg = qGreen(pixel) - 17 * l.g, db = qBlue(pixel) - 17 * l.b;
                        error += dr * dr + dg * dg + db * db;
                        result.opaquePixels++;
                    }
                }
            }
    }
    result.squaredError = double(error);
    return result;
}

// Each of n distinct colours to its nearest colour of a palette that has one it may take (ties:
// the lowest): nearest gets its index in the palette.
void nearestExact(const QRgb *colors, int n, const Palette &palette, bool clear, int *nearest)
{
    const int from = clear ? palette.clearFrom : 0;
    for (int i = 0; i < n; ++i) {
        qint32 best = INT_MAX;
        for (int c = from; c < palette.size; ++c) {
            const Levels l = palette.colors[size_t(c)];
            const qint32 dr = qRed(colors[i]) - 17 * l.r, dg = qGreen(colors[i]) - 17 * l.g, db = qBlue(colors[i]) - 17 * l.b;
            const qint32 d = dr * dr + dg * dg + db * db;
            if (d < best) {
                best = d;
                nearest[i] = c;
            }
        }
    }
}

// The exact error of a cell under a palette, each distinct colour at its nearest (measured as a
// group of the pixels that show it); once past bound, some number past it; LLONG_MAX where the
// palette has no colour the cell may take. Not counted as work.
qint64 Fitter::exactCellError(const Cell &cell, const Palette &palette, qint64 bound) const
{
    const int from = cell.clear ? palette.clearFrom : 0;
    if (from >= palette.size)
        return LLONG_MAX;
    if (cell.exactCount == 0)
        return 0;
    int measured = 0;
    return groupsError(palette.kernelFor(cell), palette.size, exactLanes, size_t(cell.exactFirst), cell.exactCount, bound, measured);
}

// Every cell to the palette that shows it best by its exact pixels (ties: the lowest number), each
// pixel to its nearest slot; then unused built palettes and slots left out.
void Fitter::finish(Result &result)
{
    std::vector<std::vector<int>> nearestOf(cells.size());
    pool->run(cells.size(), [&](size_t from, size_t to) {
        for (size_t c = from; c < to; ++c) {
            const Cell &cell = cells[c];
            nearestOf[c].assign(size_t(cell.exactCount), -1);
            if (cell.opaque == 0) {
                paletteOf[c] = 0;
                continue;
            }
            int best = paletteOf[c];
            qint64 bestError = exactCellError(cell, palettes[size_t(best)], LLONG_MAX);
            for (int p = 0; p < int(palettes.size()); ++p) {
                if (p == paletteOf[c])
                    continue;
                const qint64 error = exactCellError(cell, palettes[size_t(p)], bestError);
                if (error < bestError || (error == bestError && p < best)) {
                    best = p;
                    bestError = error;
                }
            }
            paletteOf[c] = best;
            if (bestError != LLONG_MAX)
                nearestExact(exactColor.data() + cell.exactFirst, cell.exactCount, palettes[size_t(best)], cell.clear, nearestOf[c].data());
        }
    });

    // Leave out what no pixel takes, keeping each palette's slot 0 where it is: moving a colour
    // there would take it from the cells of clear pictures.
    const int fixedCount = int(request.fixed.size());
    std::vector<std::vector<int>> used(palettes.size(), std::vector<int>(MaxColors, 0));
    for (size_t c = 0; c < cells.size(); ++c)
        for (int k : nearestOf[c])
            if (k >= 0)
                used[size_t(paletteOf[c])][size_t(k)] = 1;
    std::vector<int> renumber(palettes.size(), -1);
    std::vector<Palette> kept;
    for (int p = 0; p < int(palettes.size()); ++p) {
        Palette palette = palettes[size_t(p)];
        if (p >= fixedCount) {
            if (std::none_of(used[size_t(p)].begin(), used[size_t(p)].end(), [](int u) { return u != 0; }))
                continue;
            int n = 0;
            for (int k = 0; k < palette.size; ++k) {
                const bool keep = used[size_t(p)][size_t(k)] || (k == 0 && palette.base == 0);
                used[size_t(p)][size_t(k)] = keep ? n : -1;
                if (keep)
                    palette.colors[size_t(n++)] = palette.colors[size_t(k)];
            }
            palette.size = n;
            palette.update();
        } else {
            std::iota(used[size_t(p)].begin(), used[size_t(p)].end(), 0);
        }
        renumber[size_t(p)] = int(kept.size());
        kept.push_back(palette);
    }
    for (size_t c = 0; c < cells.size(); ++c) {
        const int p = paletteOf[c];
        for (int &k : nearestOf[c])
            if (k >= 0)
                k = used[size_t(p)][size_t(k)];
        paletteOf[c] = std::max(renumber[size_t(p)], 0);
    }
    palettes = std::move(kept);
    for (int p = fixedCount; p < int(palettes.size()); ++p) {
        const Palette &palette = palettes[size_t(p)];
        std::vector<quint16> words(size_t(palette.base), 0);
        for (int k = 0; k < palette.size; ++k)
            words.push_back(wordOf(palette.colors[size_t(k)]));
        result.built.push_back(words);
    }

    for (size_t pic = 0; pic < request.pictures.size(); ++pic) {
        const Picture &picture = request.pictures[pic];
        const std::vector<int> &ids = cellOfPicture[pic];
        std::vector<int> paletteOfCell(ids.size());
        std::vector<uchar> slots(picture.pixels.size(), 0);
        const int stride = 8 * picture.across;
        for (size_t i = 0; i < ids.size(); ++i) {
            const size_t id = size_t(ids[i]);
            const Cell &cell = cells[id];
            paletteOfCell[i] = paletteOf[id];
            // A picture with no opaque pixel may leave no palette at all.
            const int base = size_t(paletteOf[id]) < palettes.size() ? palettes[size_t(paletteOf[id])].base : 0;
            const size_t corner = (i / size_t(picture.across)) * 8 * size_t(stride) + (i % size_t(picture.across)) * 8;
            for (int k = 0; k < TilePixels; ++k) {
                const int color = cell.colorOfPixel[size_t(k)];
                const int nearest = color == 255 ? -1 : nearestOf[id][size_t(color)];
                slots[corner + size_t(k / 8) * size_t(stride) + size_t(k % 8)] = uchar(nearest < 0 ? 0 : base + nearest);
            }
        }
        result.paletteOfCell.push_back(std::move(paletteOfCell));
        result.slotOfPixel.push_back(std::move(slots));
    }
}

// The 8x8 threshold matrix of ordered dithering, 0 to 63.
constexpr int bayer(int x, int y)
{
    int v = 0;
    for (int bit = 2; bit >= 0; --bit) {
        const int a = (x >> (2 - bit)) & 1, b = (y >> (2 - bit)) & 1;
        v |= ((a ^ b) << (2 * bit + 1)) | (b << (2 * bit));
    }
    return v;
}

// A Gaussian of sigma 1 in integers, offsets -3 to 3: how a dither is judged, from afar, where
// the eye mixes neighbouring pixels. Integers, so that every judgement is exact.
constexpr int BlurRadius = 3;
constexpr qint64 Blur[2 * BlurRadius + 1] = { 11, 135, 607, 1000, 607, 135, 11 };
// Sums of squares of the blurred error exceed 64 bits.
__extension__ typedef __int128 Square;

// Slots of a picture's pixels with ordered dithering: each opaque pixel takes, where the matrix is
// below its share of the mix, the colour of its cell's palette whose segment from its nearest
// passes closest to it, if that colour is at most reach levels (squared) from the nearest.
std::vector<uchar> Fitter::orderedSlots(size_t pic, const Result &result, int reach) const
{
    const Picture &picture = request.pictures[pic];
    std::vector<uchar> slots = result.slotOfPixel[pic];
    const int stride = 8 * picture.across;
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const QRgb p = picture.pixels[i];
        if (p < 0x80000000u)
            continue;
        const int x = int(i) % stride, y = int(i) / stride;
        const Palette &palette = palettes[size_t(result.paletteOfCell[pic][size_t(y / 8 * picture.across + x / 8)])];
        const int near = slots[i] - palette.base;
        if (near < 0 || near >= palette.size)
            continue;
        const int from = picture.clear ? palette.clearFrom : 0;
        const Levels n = palette.colors[size_t(near)];
        const int ex = qRed(p) - 17 * n.r, ey = qGreen(p) - 17 * n.g, ez = qBlue(p) - 17 * n.b;
        // The colour whose segment passes closest: the largest dot^2 / length.
        int other = -1;
        qint64 dot = 0, length = 1;
        for (int c = from; c < palette.size; ++c) {
            const Levels o = palette.colors[size_t(c)];
            const int lr = o.r - n.r, lg = o.g - n.g, lb = o.b - n.b;
            if (lr * lr + lg * lg + lb * lb > reach)
                continue;
            const qint64 d = qint64(ex) * 17 * lr + qint64(ey) * 17 * lg + qint64(ez) * 17 * lb;
            const qint64 l = 289 * qint64(lr * lr + lg * lg + lb * lb);
            if (l == 0 || d <= 0)
                continue;
            if (other < 0 || d * d * length > dot * dot * l) {
                other = c;
                dot = d;
                length = l;
            }
        }
        if (other >= 0 && (2 * bayer(x % 8, y % 8) + 1) * length < 128 * dot)
            slots[i] = uchar(palette.base + other);
    }
    return slots;
}

// Slots of a picture's pixels with error diffusion: Floyd-Steinberg damped to three quarters, in
// serpentine rows, each pixel quantised in its own cell's palette; errors are kept in 16ths,
// clamped, and passed on only between opaque pixels.
std::vector<uchar> Fitter::diffusedSlots(size_t pic, const Result &result) const
{
    const Picture &picture = request.pictures[pic];
    std::vector<uchar> slots = result.slotOfPixel[pic];
    const int w = 8 * picture.across, h = 8 * picture.down;
    constexpr int Limit = 16 * 48; // a pixel passes on at most this much error a channel
    std::vector<std::array<int, 3>> rows(size_t(2 * (w + 2)), { 0, 0, 0 });
    for (int y = 0; y < h; ++y) {
        std::array<int, 3> *here = rows.data() + size_t(y % 2) * size_t(w + 2) + 1;
        std::array<int, 3> *below = rows.data() + size_t((y + 1) % 2) * size_t(w + 2) + 1;
        std::fill(below - 1, below + w + 1, std::array<int, 3> { 0, 0, 0 });
        const bool back = y % 2;
        for (int step = 0; step < w; ++step) {
            const int x = back ? w - 1 - step : step;
            const int dir = back ? -1 : 1;
            const size_t i = size_t(y) * size_t(w) + size_t(x);
            const QRgb p = picture.pixels[i];
            if (p < 0x80000000u)
                continue;
            const Palette &palette = palettes[size_t(result.paletteOfCell[pic][size_t(y / 8 * picture.across + x / 8)])];
            const int from = picture.clear ? palette.clearFrom : 0;
            if (from >= palette.size)
                continue;
            const int want[3] = { std::clamp(16 * qRed(p) + here[x][0], 0, 16 * 255), std::clamp(16 * qGreen(p) + here[x][1], 0, 16 * 255),
                                  std::clamp(16 * qBlue(p) + here[x][2], 0, 16 * 255) };
            int best = -1;
            qint64 bestDistance = 0;
            for (int c = from; c < palette.size; ++c) {
                const Levels l = palette.colors[size_t(c)];
                const qint64 dr = want[0] - 272 * l.r, dg = want[1] - 272 * l.g, db = want[2] - 272 * l.b;
                const qint64 d = dr * dr + dg * dg + db * db;
                if (best < 0 || d < bestDistance) {
                    best = c;
                    bestDistance = d;
                }
            }
            slots[i] = uchar(palette.base + best);
            const Levels l = palette.colors[size_t(best)];
            const int error[3] = { want[0] - 272 * l.r, want[1] - 272 * l.g, want[2] - 272 * l.b };
            for (int ch = 0; ch < 3; ++ch) {
                const int e = std::clamp(error[ch] * 3 / 4, -Limit, Limit);
                here[x + dir][ch] += e * 7 / 16;
                below[x - dir][ch] += e * 3 / 16;
                below[x][ch] += e * 5 / 16;
                below[x + dir][ch] += e * 1 / 16;
            }
        }
    }
    return slots;
}

// Of each cell of a picture, the pixels of the candidate that shows it best from afar (the error
// after the blur above, summed over opaque pixels), or those it has, where no candidate is better.
// Cells are taken in reading order, each judged with those before it as already chosen, so the
// error from afar only ever falls.
void Fitter::keepWhereBetter(size_t pic, Result &result, const std::vector<std::vector<uchar>> &candidates) const
{
    const Picture &picture = request.pictures[pic];
    const int w = 8 * picture.across, h = 8 * picture.down;
    std::vector<uchar> &slots = result.slotOfPixel[pic];
    // The shown colour less the source, a channel, for a slot of pixel i; 0 for a transparent one.
    std::vector<const Palette *> paletteAt(size_t(picture.across) * size_t(picture.down));
    for (size_t cell = 0; cell < paletteAt.size(); ++cell) {
        const size_t p = size_t(result.paletteOfCell[pic][cell]);
        paletteAt[cell] = p < palettes.size() ? &palettes[p] : nullptr; // none: the cell has no opaque pixel
    }
    auto errorOf = [&](size_t i, int slot, int ch) {
        const QRgb p = picture.pixels[i];
        if (p < 0x80000000u)
            return 0;
        const int x = int(i) % w, y = int(i) / w;
        const Palette &palette = *paletteAt[size_t(y / 8 * picture.across + x / 8)];
        const int c = slot - palette.base;
        const Levels l = c >= 0 && c < palette.size ? palette.colors[size_t(c)] : Levels();
        const int level = ch == 0 ? l.r : ch == 1 ? l.g : l.b;
        return 17 * level - int((p >> (16 - 8 * ch)) & 0xFF);
    };
    const size_t n = size_t(w) * size_t(h);
    std::vector<qint64> blurred(3 * n, 0), across(3 * n, 0);
    std::vector<int> error(3 * n);
    for (size_t i = 0; i < n; ++i)
        for (int ch = 0; ch < 3; ++ch)
            error[3 * i + size_t(ch)] = errorOf(i, slots[i], ch);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                qint64 v = 0;
                for (int k = -BlurRadius; k <= BlurRadius; ++k)
                    v += Blur[k + BlurRadius] * error[3 * (size_t(y) * size_t(w) + size_t(std::clamp(x + k, 0, w - 1))) + size_t(ch)];
                across[3 * (size_t(y) * size_t(w) + size_t(x)) + size_t(ch)] = v;
            }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                qint64 v = 0;
                for (int k = -BlurRadius; k <= BlurRadius; ++k)
                    v += Blur[k + BlurRadius] * across[3 * (size_t(std::clamp(y + k, 0, h - 1)) * size_t(w) + size_t(x)) + size_t(ch)];
                blurred[3 * (size_t(y) * size_t(w) + size_t(x)) + size_t(ch)] = v;
            }

    constexpr int Span = 8 + 2 * BlurRadius;
    constexpr int Margin = 128;
    for (int cy = 0; cy < picture.down; ++cy)
        for (int cx = 0; cx < picture.across; ++cx) {
            const int x0 = 8 * cx, y0 = 8 * cy;
            Square bestChange = 0;
            int best = -1;
            qint64 bestWindow[Span][Span][3] = {};
            for (size_t k = 0; k < candidates.size(); ++k) {
                // The change of the cell's error, and its blur over the window around the cell.
                int change[8][8][3];
                bool any = false;
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const size_t at = size_t(y0 + y) * size_t(w) + size_t(x0 + x);
                        for (int ch = 0; ch < 3; ++ch) {
                            change[y][x][ch] = candidates[k][at] == slots[at] ? 0 : errorOf(at, candidates[k][at], ch) - error[3 * at + size_t(ch)];
                            any |= change[y][x][ch] != 0;
                        }
                    }
                if (!any)
                    continue;
                qint64 rowsBlurred[8][Span][3];
                for (int y = 0; y < 8; ++y)
                    for (int wx = 0; wx < Span; ++wx)
                        for (int ch = 0; ch < 3; ++ch) {
                            const int x = x0 - BlurRadius + wx;
                            qint64 v = 0;
                            if (x >= 0 && x < w)
                                for (int t = -BlurRadius; t <= BlurRadius; ++t) {
                                    const int sx = std::clamp(x + t, 0, w - 1) - x0;
                                    if (sx >= 0 && sx < 8)
                                        v += Blur[t + BlurRadius] * change[y][sx][ch];
                                }
                            rowsBlurred[y][wx][ch] = v;
                        }
                qint64 window[Span][Span][3];
                Square total = 0, now = 0;
                for (int wy = 0; wy < Span; ++wy)
                    for (int wx = 0; wx < Span; ++wx) {
                        const int x = x0 - BlurRadius + wx, y = y0 - BlurRadius + wy;
                        const bool inside = x >= 0 && x < w && y >= 0 && y < h;
                        for (int ch = 0; ch < 3; ++ch) {
                            qint64 v = 0;
                            if (inside)
                                for (int t = -BlurRadius; t <= BlurRadius; ++t) {
                                    const int sy = std::clamp(y + t, 0, h - 1) - y0;
                                    if (sy >= 0 && sy < 8)
                                        v += Blur[t + BlurRadius] * rowsBlurred[sy][wx][ch];
                                }
                            window[wy][wx][ch] = v;
                            if (inside && picture.pixels[size_t(y) * size_t(w) + size_t(x)] >= 0x80000000u) {
                                const qint64 b = blurred[3 * (size_t(y) * size_t(w) + size_t(x)) + size_t(ch)];
                                total += Square(v) * (2 * b + v);
                                now += Square(b) * b;
                            }
                        }
                    }
                // A change too small to tell from how the blur is rounded is not taken.
                if (total < bestChange && -total * Margin > now) {
                    bestChange = total;
                    best = int(k);
                    std::memcpy(bestWindow, window, sizeof window);
                }
            }
            if (best < 0)
                continue;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    const size_t at = size_t(y0 + y) * size_t(w) + size_t(x0 + x);
                    slots[at] = candidates[size_t(best)][at];
                    for (int ch = 0; ch < 3; ++ch)
                        error[3 * at + size_t(ch)] = errorOf(at, slots[at], ch);
                }
            for (int wy = 0; wy < Span; ++wy)
                for (int wx = 0; wx < Span; ++wx) {
                    const int x = x0 - BlurRadius + wx, y = y0 - BlurRadius + wy;
                    if (x >= 0 && x < w && y >= 0 && y < h)
                        for (int ch = 0; ch < 3; ++ch)
                            blurred[3 * (size_t(y) * size_t(w) + size_t(x)) + size_t(ch)] += bestWindow[wy][wx][ch];
                }
        }
}

// Dithers every picture: the candidates of the request's dither, each cell keeping what shows it
// best from afar, the undithered pixels included.
void Fitter::dither(Result &result) const
{
    for (size_t pic = 0; pic < request.pictures.size(); ++pic) {
        std::vector<std::vector<uchar>> candidates;
        if (request.dither == Dither::Ordered) {
            candidates.push_back(orderedSlots(pic, result, 3 * 15 * 15));
            candidates.push_back(orderedSlots(pic, result, 3));
        } else {
            candidates.push_back(diffusedSlots(pic, result));
        }
        keepWhereBetter(pic, result, candidates);
    }
}

} // namespace

Result fit(const Request &request)
{
    return Fitter(request).run();
}

} // namespace Fit
