// Checks that a change of the lossy fit leaves its results as they were: kestrine_fithash fits
// a fixed set of requests made from the given pictures and prints, for each, a hash of every field
// of the result, then one hash of them all. Run it before and after a change that must not change
// results, and compare the output (diff). The requests cover 16, 8 and 4 palettes of 16 and 8 of 4;
// opaque pictures, pictures with transparent holes and palettes built clear; given palettes; every
// dither; one thread and two; small pictures and several pictures sharing their palettes.
//
// Usage: kestrine_fithash [--quick | --plain] [--threads N] PICTURE.png...
//   Every picture is fitted 16x16 undithered (as bench/run's screens are), on the threads given
//   (default 0: two); the first eight (four with --quick, none with --plain, which suits a
//   profiler) also with every other combination. A picture is cut to whole cells.
#include "fit.h"

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// FNV-1a over bytes, with a length before every vector so that different splits hash differently.
struct Hash
{
    quint64 value = 0xCBF29CE484222325ull;

    void bytes(const void *data, size_t size)
    {
        const uchar *p = static_cast<const uchar *>(data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ p[i]) * 0x100000001B3ull;
    }
    template <typename T>
    void add(const T &v)
    {
        bytes(&v, sizeof v);
    }
    template <typename T>
    void add(const std::vector<T> &v)
    {
        add(quint64(v.size()));
        for (const T &x : v)
            add(x);
    }
};

quint64 hashOf(const Fit::Result &result)
{
    Hash h;
    h.add(result.built);
    h.add(result.paletteOfCell);
    h.add(result.slotOfPixel);
    h.add(result.squaredError);
    h.add(result.opaquePixels);
    return h.value;
}

// The picture's whole cells, from (x, y), at most w x h pixels; holes made transparent where
// asked: a disc and every pixel of a few cells, so that some cells are partly and some wholly clear.
Fit::Picture pictureOf(const QImage &image, int x, int y, int w, int h, bool holes)
{
    Fit::Picture picture;
    // A crop past a small picture's edge has no cells.
    w = std::max(0, std::min(w, image.width() - x)) / 8 * 8;
    h = std::max(0, std::min(h, image.height() - y)) / 8 * 8;
    picture.across = w / 8;
    picture.down = h / 8;
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            QRgb p = image.pixel(x + px, y + py) | 0xFF000000u;
            const int dx = px - w / 3, dy = py - h / 2;
            if (holes && (dx * dx + dy * dy < (w / 5) * (w / 5) || (px / 8 + py / 8 * 3) % 11 == 0))
                p &= 0x00FFFFFFu;
            picture.pixels.push_back(p);
        }
    picture.clear = holes;
    return picture;
}

struct Config
{
    int palettes, colors;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool quick = false, plain = false;
    int threads = 0;
    std::vector<QImage> images;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
            continue;
        }
        if (std::strcmp(argv[i], "--plain") == 0) {
            plain = true;
            continue;
        }
        if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
            continue;
        }
        QImage image(QString::fromLocal8Bit(argv[i]));
        if (image.isNull()) {
            std::fprintf(stderr, "kestrine_fithash: cannot read %s\n", argv[i]);
            return 1;
        }
        images.push_back(image.convertToFormat(QImage::Format_ARGB32));
    }
    if (images.empty()) {
        std::fprintf(stderr, "usage: kestrine_fithash [--quick | --plain] [--threads N] PICTURE.png...\n");
        return 2;
    }
    Hash all;
    auto report = [&](const std::string &name, const Fit::Request &request) {
        const Fit::Result result = Fit::fit(request);
        const quint64 h = hashOf(result);
        all.add(h);
        std::printf("%016llx %s\n", static_cast<unsigned long long>(h), name.c_str());
        std::fflush(stdout);
    };
    for (size_t i = 0; i < images.size(); ++i) {
        Fit::Request request;
        request.pictures.push_back(pictureOf(images[i], 0, 0, 256, 256, false));
        request.palettes = 16;
        request.threads = threads;
        report("picture " + std::to_string(i) + " 16x16", request);
    }
    const Config configs[] = { { 16, 16 }, { 8, 16 }, { 4, 16 }, { 8, 4 } };
    const Fit::Dither dithers[] = { Fit::Dither::None, Fit::Dither::Ordered, Fit::Dither::Diffusion };
    const char *ditherNames[] = { "none", "ordered", "diffusion" };
    const size_t full = plain ? 0 : std::min(images.size(), size_t(quick ? 4 : 8));
    for (size_t i = 0; i < full; ++i) {
        const QImage &image = images[i];
        // Kinds of request: 0 opaque, 1 holes, 2 holes and built clear, 3 two given palettes,
        // 4 holes and a given palette, 5 a 64x32 corner, 6 a 16x8 corner (too few cells to start
        // from means), 7 three crops sharing their palettes.
        for (int kind = 0; kind < 8; ++kind)
            for (const Config &config : configs)
                for (int d = 0; d < 3; ++d)
                    for (int threads = 1; threads >= 0; --threads) {
                        if (quick && threads == 0 && (kind % 2 || d))
                            continue;
                        Fit::Request request;
                        request.palettes = config.palettes;
                        request.paletteSize = config.colors;
                        request.dither = dithers[d];
                        request.threads = threads;
                        const bool holes = kind == 1 || kind == 2 || kind == 4;
                        if (kind == 5)
                            request.pictures.push_back(pictureOf(image, 0, 0, 64, 32, false));
                        else if (kind == 6)
                            request.pictures.push_back(pictureOf(image, 8, 8, 16, 8, false));
                        else if (kind == 7)
                            for (int k = 0; k < 3; ++k)
                                request.pictures.push_back(pictureOf(image, 64 * k, 32 * k, 128, 96, k == 1));
                        else
                            request.pictures.push_back(pictureOf(image, 0, 0, 256, 256, holes));
                        request.builtClear = kind == 2;
                        if (kind == 3) {
                            request.fixed = { { 0x000, 0x444, 0x888, 0xCCC }, { 0x000, 0xF00, 0x0F0, 0x00F, 0xFF0, 0xFFF } };
                            if (config.colors == 16)
                                for (int c = 0; c < 16; ++c)
                                    request.fixed[0].push_back(quint16(c * 0x111));
                        } else if (kind == 4) {
                            request.fixed = { { 0x000, 0x123, 0x456, 0x789 } };
                        }
                        for (auto &words : request.fixed)
                            words.resize(std::min<size_t>(words.size(), size_t(config.colors)));
                        report("picture " + std::to_string(i) + " kind " + std::to_string(kind) + " " + std::to_string(config.palettes) + "x" +
                                   std::to_string(config.colors) + " " + ditherNames[d] + " threads " + std::to_string(threads),
                               request);
                    }
    }
    std::printf("%016llx all\n", static_cast<unsigned long long>(all.value));
    return 0;
}
