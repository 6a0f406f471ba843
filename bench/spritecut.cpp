// Times the sprite cutter on its own: kestrine_spritecut prints one line per case, 1024 frames
// built in code, each timed alone, with the median and the worst microseconds a frame, the mean,
// and the sprites and search states a frame. The times are the thread's processor time, so that a
// frame is not charged for the time others had the processor.
#include "spritecut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include <time.h>

namespace {

using Cells = std::vector<int>;
using Maker = std::function<Cells(std::mt19937 &, int, int)>;

// Microseconds of processor time this thread has had.
double processorTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

bool inside(double x, double y, double cx, double cy, double rx, double ry)
{
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

// A figure standing in the frame: a head, a body with arms, two legs, each part in its own palette
// of up to palettes, a few tiles at the edges added or taken away.
Cells figure(std::mt19937 &random, int width, int height, int palettes)
{
    Cells cells(size_t(width) * height, -1);
    const double cx = width / 2.0 + (int(random() % 3) - 1) * 0.5;
    const int head = int(random() % unsigned(palettes)), body = int(random() % unsigned(palettes)),
              legs = int(random() % unsigned(palettes));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double px = x + 0.5, py = (y + 0.5) * 8.0 / height;
            int &cell = cells[size_t(y) * width + x];
            if (inside(px, py, cx, 1.5, width * 0.2, 1.4))
                cell = head;
            else if (inside(px, py, cx, 4.0, width * 0.3 + (random() % 2), 1.3))
                cell = body;
            else if (py > 5.0 && (std::abs(px - cx + width * 0.18) < 0.9 || std::abs(px - cx - width * 0.18) < 0.9))
                cell = legs;
            if (random() % 10 == 0)
                cell = cell < 0 ? body : -1;
        }
    }
    return cells;
}

// A round blob in bands of up to palettes, its edge rough.
Cells blob(std::mt19937 &random, int width, int height, int palettes)
{
    Cells cells(size_t(width) * height, -1);
    const double rx = 1.0 + random() % unsigned(width) / 2.0, ry = 1.0 + random() % unsigned(height) / 2.0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (inside(x + 0.5, y + 0.5, width / 2.0, height / 2.0, rx + (random() % 3) * 0.3, ry))
                cells[size_t(y) * width + x] = y * palettes / height;
    return cells;
}

// Tiles each non-empty with the given chance in percent, of random palettes.
Cells scattered(std::mt19937 &random, int width, int height, int palettes, int percent)
{
    Cells cells(size_t(width) * height);
    for (int &cell : cells)
        cell = int(random() % 100) < percent ? int(random() % unsigned(palettes)) : -1;
    return cells;
}

// A frame drawn as rows of '.' (empty) and digits (palettes).
Cells drawn(std::initializer_list<const char *> rows)
{
    Cells cells;
    for (const char *row : rows)
        for (const char *c = row; *c; ++c)
            cells.push_back(*c == '.' ? -1 : *c - '0');
    return cells;
}

// Cuts frames made by make, timing each; with forget, each with a new cutter, which remembers
// nothing of the frames before.
void run(const char *name, const std::vector<SpriteSize> &sizes, int width, int height, const Maker &make,
         int frames = 1024, bool forget = false)
{
    std::mt19937 random(12345);
    std::vector<Cells> sheet;
    for (int i = 0; i < frames; ++i)
        sheet.push_back(make(random, width, height));
    SpriteCutter cutter(sizes);
    std::vector<double> times;
    std::vector<Sprite> sprites;
    long total = 0;
    std::int64_t work = 0;
    for (const Cells &cells : sheet) {
        SpriteCutter fresh(sizes);
        SpriteCutter &used = forget ? fresh : cutter;
        const std::int64_t before = used.work();
        const double start = processorTime();
        used.cut(width, height, cells, sprites);
        times.push_back(processorTime() - start);
        total += long(sprites.size());
        work += used.work() - before;
    }
    double sum = 0;
    for (double t : times)
        sum += t;
    std::sort(times.begin(), times.end());
    std::printf("%-44s %6d %8.2f %8.2f %9.1f %8.2f %9.1f\n", name, frames, double(total) / frames, times[frames / 2],
                times.back(), sum / frames, double(work) / frames);
    std::fflush(stdout);
}

} // namespace

int main()
{
    const std::vector<SpriteSize> three { { 1, 1 }, { 2, 2 }, { 4, 4 } };
    const std::vector<SpriteSize> six { { 1, 1 }, { 2, 1 }, { 1, 2 }, { 2, 2 }, { 4, 4 }, { 8, 8 } };
    std::printf("%-44s %6s %8s %8s %9s %8s %9s\n", "case", "frames", "sprites", "median", "worst", "mean",
                "states");
    std::printf("%-44s %6s %8s %8s %9s %8s %9s\n", "", "", "a frame", "us", "us", "us", "a frame");
    using namespace std::placeholders;
    run("4x4, 1x1,2x2,4x4: figures, 1-2 palettes", three, 4, 4,
        [](std::mt19937 &r, int w, int h) { return figure(r, w, h, 1 + int(r() % 2)); });
    run("4x4, 1x1,2x2,4x4: random, 1-3 palettes", three, 4, 4,
        [](std::mt19937 &r, int w, int h) { return scattered(r, w, h, 1 + int(r() % 3), 30 + int(r() % 70)); });
    run("8x8, six sizes: figures, 1 palette", six, 8, 8, std::bind(figure, _1, _2, _3, 1));
    run("8x8, six sizes: figures, 2-3 palettes", six, 8, 8,
        [](std::mt19937 &r, int w, int h) { return figure(r, w, h, 2 + int(r() % 2)); });
    run("8x8, six sizes: blobs, 1-3 palettes", six, 8, 8,
        [](std::mt19937 &r, int w, int h) { return blob(r, w, h, 1 + int(r() % 3)); });
    run("8x8, six sizes: random, 2 palettes", six, 8, 8, std::bind(scattered, _1, _2, _3, 2, 60));
    run("8x8, six sizes: sparse, 1-2 palettes", six, 8, 8,
        [](std::mt19937 &r, int w, int h) { return scattered(r, w, h, 1 + int(r() % 2), 15); });
    run("8x8, six sizes: checkerboards", six, 8, 8, [](std::mt19937 &r, int w, int h) {
        Cells cells(size_t(w) * h);
        const int phase = int(r() % 2), palettes = 1 + int(r() % 2);
        for (int i = 0; i < w * h; ++i)
            cells[i] = (i % w + i / w + phase) % 2 ? (i / w) % palettes : -1;
        return cells;
    });
    // The hardest frames for the six sizes that a search of many random changes found, each cut
    // with nothing remembered.
    const std::vector<Cells> hard {
        drawn({ "100.00..", ".1.01.00", "1.001110", "10001100", "10001.0.", "10.010.1", "1.000.0.", "1001.0.1" }),
        drawn({ "10000001", "00010001", "000000.1", "00000011", "010000.1", "0000011.", "0111111.", ".1010.0." }),
        drawn({ "2333001.", "22300011", "2.00002.", ".0000.11", "00001111", ".01013.1", "2001133.", "20.33311" }),
        drawn({ ".111000.", ".11100.1", "0101.111", "00011111", "0001111.", "000..0.1", "0000.000", ".0..0.01" }),
    };
    run("8x8, six sizes: the hardest found, anew", six, 8, 8,
        [&](std::mt19937 &r, int, int) { return hard[r() % hard.size()]; }, 40, true);
    run("16x16, six sizes: figures, 2-3 palettes", six, 16, 16,
        [](std::mt19937 &r, int w, int h) { return figure(r, w, h, 2 + int(r() % 2)); });
    return 0;
}
