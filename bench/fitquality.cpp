// Measures the lossy fit: kestrine_fitquality fits each picture with each configuration and prints
// one line for each, with the error as the display shows it (MSE over R, G and B, PSNR), the mean
// and 95th percentile CIEDE2000 difference, the MSE after a Gaussian blur (sigma 1) of source and
// result, which is what dithering is judged by, and the median processor time (of the process: the
// fit may work on two threads) and wall time of the fit itself. On a shared machine processor time
// says more about the fit, wall time more about the neighbours.
//
// With --throughput it prints instead the wall time a fit takes when all are made in a row, one at
// a time on two threads and two at a time on one thread each.
//
// Usage: kestrine_fitquality [--runs N | --throughput] CONFIG... -- PICTURE.png...
//   CONFIG  PALETTESxCOLOURS[:ordered|:diffusion], e.g. 16x16, 8x4, 16x16:diffusion
// A picture is cut to whole cells; one with a pixel of alpha below 128 is fitted clear.
#include "fit.h"
#include "layout.h"

#include <QCoreApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Config
{
    int palettes = 16, colors = 16;
    Fit::Dither dither = Fit::Dither::None;
    std::string name;

    // The fit of one picture in this configuration, palettes built clear where it has holes.
    Fit::Request request(const Fit::Picture &picture) const
    {
        Fit::Request request;
        request.palettes = palettes;
        request.paletteSize = colors;
        request.builtClear = picture.clear;
        request.dither = dither;
        request.pictures.push_back(picture);
        return request;
    }
};

struct Lab
{
    double l, a, b;
};

double linear(int c)
{
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

Lab labOf(QRgb c)
{
    const double r = linear(qRed(c)), g = linear(qGreen(c)), b = linear(qBlue(c));
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0; };
    return { 116.0 * f(y) - 16.0, 500.0 * (f(x) - f(y)), 200.0 * (f(y) - f(z)) };
}

// CIEDE2000 colour difference, with kL = kC = kH = 1.
double ciede2000(const Lab &p, const Lab &q)
{
    const double pi = 3.14159265358979323846;
    const double c1 = std::hypot(p.a, p.b), c2 = std::hypot(q.a, q.b);
    const double cm = (c1 + c2) / 2;
    const double g = 0.5 * (1 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7))));
    const double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
    const double cp1 = std::hypot(a1, p.b), cp2 = std::hypot(a2, q.b);
    auto hue = [&](double b, double a) {
        if (a == 0 && b == 0)
            return 0.0;
        const double h = std::atan2(b, a) * 180 / pi;
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
    const double dl = q.l - p.l, dc = cp2 - cp1;
    double dh = 0;
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(dh * pi / 360);
    const double lm = (p.l + q.l) / 2, cpm = (cp1 + cp2) / 2;
    double hm = h1 + h2;
    if (cp1 * cp2 != 0) {
        if (std::abs(h1 - h2) <= 180)
            hm = (h1 + h2) / 2;
        else
            hm = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos((hm - 30) * pi / 180) + 0.24 * std::cos(2 * hm * pi / 180) +
                     0.32 * std::cos((3 * hm + 6) * pi / 180) - 0.20 * std::cos((4 * hm - 63) * pi / 180);
    const double dtheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
    const double rc = 2 * std::sqrt(std::pow(cpm, 7) / (std::pow(cpm, 7) + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * (lm - 50) * (lm - 50) / std::sqrt(20 + (lm - 50) * (lm - 50));
    const double sc = 1 + 0.045 * cpm, sh = 1 + 0.015 * cpm * t;
    const double rt = -std::sin(2 * dtheta * pi / 180) * rc;
    return std::sqrt(std::pow(dl / sl, 2) + std::pow(dc / sc, 2) + std::pow(dH / sh, 2) + rt * (dc / sc) * (dH / sh));
}

// The three channels of a picture blurred with a Gaussian of sigma 1 (radius 4), edges repeated.
std::vector<double> blurred(const std::vector<QRgb> &pixels, int w, int h)
{
    double kernel[9], sum = 0;
    for (int i = -4; i <= 4; ++i)
        sum += kernel[i + 4] = std::exp(-0.5 * i * i);
    for (double &k : kernel)
        k /= sum;
    std::vector<double> across(size_t(w) * h * 3), out(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                double v = 0;
                for (int i = -4; i <= 4; ++i) {
                    const QRgb p = pixels[size_t(y) * w + std::clamp(x + i, 0, w - 1)];
                    v += kernel[i + 4] * ((p >> (16 - 8 * ch)) & 0xFF);
                }
                across[(size_t(y) * w + x) * 3 + ch] = v;
            }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch) {
                double v = 0;
                for (int i = -4; i <= 4; ++i)
                    v += kernel[i + 4] * across[(size_t(std::clamp(y + i, 0, h - 1)) * w + x) * 3 + ch];
                out[(size_t(y) * w + x) * 3 + ch] = v;
            }
    return out;
}

// Milliseconds on a clock: wall time by default, or the processor time of the process with
// CLOCK_PROCESS_CPUTIME_ID.
double now(clockid_t clock = CLOCK_MONOTONIC)
{
    timespec t;
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The wall time a fit takes when many are made in a row, as a tool converting a list of pictures
// would: one at a time on two threads, and two at a time on one thread each.
int measureThroughput(std::vector<Fit::Request> requests)
{
    if (requests.empty())
        return 0;
    double start = now();
    for (Fit::Request &request : requests) {
        request.threads = 0;
        Fit::fit(request);
    }
    const double oneAtATime = (now() - start) / double(requests.size());
    start = now();
    auto half = [&](size_t first) {
        for (size_t k = first; k < requests.size(); k += 2) {
            Fit::Request request = requests[k];
            request.threads = 1;
            Fit::fit(request);
        }
    };
    std::thread other(half, 1);
    half(0);
    other.join();
    const double twoAtATime = (now() - start) / double(requests.size());
    std::printf("%zu fits: %.1f ms wall a fit one at a time on two threads, %.1f ms two at a time on one thread each\n", requests.size(),
                oneAtATime, twoAtATime);
    return 0;
}

bool parseConfig(const char *text, Config &config)
{
    char dither[32] = "";
    if (std::sscanf(text, "%dx%d:%31s", &config.palettes, &config.colors, dither) < 2)
        return false;
    if (config.colors != 16 && config.colors != 4)
        return false;
    if (std::strcmp(dither, "ordered") == 0)
        config.dither = Fit::Dither::Ordered;
    else if (std::strcmp(dither, "diffusion") == 0)
        config.dither = Fit::Dither::Diffusion;
    else if (dither[0] != 0)
        return false;
    config.name = text;
    return config.palettes >= 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 1;
    bool throughput = false;
    std::vector<Config> configs;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        if (std::strcmp(argv[i], "--throughput") == 0) {
            throughput = true;
            continue;
        }
        Config config;
        if (!parseConfig(argv[i], config)) {
            std::fprintf(stderr, "kestrine_fitquality: bad configuration %s\n", argv[i]);
            return 2;
        }
        configs.push_back(config);
    }
    if (configs.empty() || i + 1 >= argc) {
        std::fprintf(stderr, "usage: kestrine_fitquality [--runs N | --throughput] CONFIG... -- PICTURE.png...\n");
        return 2;
    }
    std::vector<Fit::Request> requests; // for --throughput
    if (!throughput)
        std::printf("%-28s %-18s %8s %7s %7s %7s %9s %8s %8s\n", "picture", "config", "MSE", "PSNR", "dE00", "dE00p95", "blurMSE", "cpu ms", "wall ms");
    for (++i; i < argc; ++i) {
        QImage image(QString::fromLocal8Bit(argv[i]));
        if (image.isNull()) {
            std::fprintf(stderr, "kestrine_fitquality: cannot read %s\n", argv[i]);
            return 1;
        }
        image = image.convertToFormat(QImage::Format_ARGB32);
        Fit::Picture picture;
        picture.across = image.width() / 8;
        picture.down = image.height() / 8;
        const int w = 8 * picture.across, h = 8 * picture.down;
        for (int y = 0; y < h; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            picture.pixels.insert(picture.pixels.end(), line, line + w);
        }
        picture.clear = std::any_of(picture.pixels.begin(), picture.pixels.end(), [](QRgb p) { return qAlpha(p) < 128; });
        if (throughput) {
            for (const Config &config : configs)
                requests.push_back(config.request(picture));
            continue;
        }
        std::vector<Lab> sourceLab;
        for (QRgb p : picture.pixels)
            sourceLab.push_back(labOf(p));
        const std::vector<double> sourceBlur = blurred(picture.pixels, w, h);
        const std::string name = QString::fromLocal8Bit(argv[i]).section(QLatin1Char('/'), -1).toStdString();
        for (const Config &config : configs) {
            const Fit::Request request = config.request(picture);
            std::vector<double> times, walls;
            Fit::Result result;
            for (int r = 0; r < runs; ++r) {
                const double wallStart = now(), start = now(CLOCK_PROCESS_CPUTIME_ID);
                result = Fit::fit(request);
                const double end = now(CLOCK_PROCESS_CPUTIME_ID), wallEnd = now();
                times.push_back(end - start);
                walls.push_back(wallEnd - wallStart);
            }
            std::sort(times.begin(), times.end());
            std::sort(walls.begin(), walls.end());
            std::vector<QRgb> shown(picture.pixels.size());
            std::vector<double> differences;
            for (size_t k = 0; k < shown.size(); ++k) {
                const QRgb p = picture.pixels[k];
                if (qAlpha(p) < 128) {
                    shown[k] = p;
                    continue;
                }
                const int x = int(k) % w, y = int(k) / w;
                const int pal = result.paletteOfCell[0][size_t(y / 8 * picture.across + x / 8)];
                // The requests give no palettes: every one is built.
                const std::vector<quint16> &words = result.built[size_t(pal)];
                shown[k] = Layout::paletteColor(words[result.slotOfPixel[0][k]]);
                differences.push_back(ciede2000(sourceLab[k], labOf(shown[k])));
            }
            const std::vector<double> shownBlur = blurred(shown, w, h);
            double blur = 0;
            for (size_t k = 0; k < shown.size(); ++k)
                if (qAlpha(picture.pixels[k]) >= 128)
                    for (int ch = 0; ch < 3; ++ch)
                        blur += std::pow(shownBlur[3 * k + size_t(ch)] - sourceBlur[3 * k + size_t(ch)], 2);
            const double n = double(result.opaquePixels);
            const double mse = n > 0 ? result.squaredError / (3 * n) : 0;
            const double psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : INFINITY;
            double mean = 0;
            for (double d : differences)
                mean += d;
            mean = differences.empty() ? 0 : mean / double(differences.size());
            std::sort(differences.begin(), differences.end());
            const double p95 = differences.empty() ? 0 : differences[size_t(0.95 * double(differences.size() - 1))];
            std::printf("%-28s %-18s %8.2f %7.2f %7.3f %7.3f %9.2f %8.1f %8.1f\n", name.c_str(), config.name.c_str(), mse, psnr, mean, p95,
                        n > 0 ? blur / (3 * n) : 0, times[times.size() / 2], walls[walls.size() / 2]);
            std::fflush(stdout);
        }
    }
    if (throughput)
        return measureThroughput(requests);
    return 0;
}
