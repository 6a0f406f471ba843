#ifndef FIT_H
#define FIT_H

#include <QRgb>
#include <QtGlobal>

#include <vector>

// The lossy fit: pictures whose tiles hold more colours than a palette, or that need more
// palettes than allowed, shown as well as they can be with at most a given number of palettes.
// The error minimised is what the display shows: the squared difference over red, green and blue
// between each opaque source pixel (8 bits a channel) and its slot's word drawn as c * 17.
//
// Tiles of equal pixels are fitted once. Each tile's pixels are taken in groups of one rounded
// word; palettes are built by splitting the tiles of the worst one in two, twice as many as
// allowed, each palette's colours by weighted k-means on the 12-bit grid; then the least useful
// palettes are emptied, tiles and palettes are refitted in turn, the least useful palette
// re-seeded where it helps most, and each colour moved a level at a time while that lowers the
// error. Work is counted, never timed; sums are taken in a fixed order, and whatever threads
// compare is compared in integers, so that the same request gives the same result on any machine
// and with any number of threads.
namespace Fit {

enum class Dither {
    None,      // every pixel shows a nearest colour of its tile's palette (ties: the lowest slot)
    Ordered,   // each pixel mixes the two colours of its tile's palette around it, by an 8x8 matrix
    Diffusion, // the error of each pixel spreads to its neighbours, each quantised in its own tile's palette
};

// One picture's whole cells.
struct Picture
{
    int across = 0, down = 0;  // cells across and down
    std::vector<QRgb> pixels;  // (8 * across) x (8 * down) ARGB, reading order; alpha < 128 = transparent
    bool clear = false;        // the picture has transparent pixels: its opaque pixels never take slot 0
};

// What to fit: one fit over all the pictures, so that they share their palettes.
struct Request
{
    std::vector<Picture> pictures;
    int palettes = 1;          // at most this many palettes in all, fixed ones included (>= fixed.size())
    int paletteSize = 16;      // 16, or 4 in 4 colour mode
    bool builtClear = false;   // slot 0 of every built palette is kept clear (for transparent pixels)
    std::vector<std::vector<quint16>> fixed; // given palettes, words 0x0RGB in their slots, each at most paletteSize
    Dither dither = Dither::None;
    // Threads the fit may work on: 1, or 0 for two where the machine has two cores or more. The
    // result is the same whatever the number.
    int threads = 0;
};

struct Result
{
    // The built palettes (numbered after the fixed ones), each of at most paletteSize words with no
    // unused slot past the last used one. They are numbered by first use in reading order before
    // every cell chooses its palette a last time by its exact pixels, so a later one may be first
    // used before an earlier one. Slot 0 of a palette built clear is never used: its word is 0x000,
    // for the caller to fill. A built palette no tile takes is left out, so there may be fewer than
    // asked.
    std::vector<std::vector<quint16>> built;
    // Per picture, per cell in reading order: its palette, fixed ones first, then the built ones.
    // A cell with no opaque pixel takes palette 0.
    std::vector<std::vector<int>> paletteOfCell;
    // Per picture, per pixel in the layout of Picture::pixels: its slot; 0 for a transparent pixel.
    // (Not "slots": Qt defines that word away wherever QObject is included.)
    std::vector<std::vector<uchar>> slotOfPixel;
    // Sum over opaque pixels and red, green and blue of (source - c * 17)^2, as the slots show them.
    double squaredError = 0;
    qint64 opaquePixels = 0;
};

// Fits the pictures into request.palettes palettes at most: the fixed ones as given, the rest
// built. Undithered, each cell takes the palette that shows it best (ties: the lowest number), so
// a cell takes a fixed palette unless a built one shows it better. An opaque pixel of a clear
// picture never takes slot 0 of any palette, nor does any pixel take slot 0 of a palette built
// clear; a palette with no slot a pixel may take shows it worst of all, and if every palette is
// such, the pixel takes slot 0. Deterministic: the same request always gives the same result.
Result fit(const Request &request);

} // namespace Fit

#endif
