#include "checks.h"

#include "datastream.h"
#include "drawing.h"
#include "guard.h"
#include "kestrine.h"
#include "paletteinput.h"
#include "picture.h"
#include "runinfo.h"
#include "tilemap.h"
#include "viewrequest.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// A run's files, written to memory.
struct Outputs
{
    QByteArray palette, tiles, map;
    LittleEndianStream paletteStream{ &palette, QIODevice::WriteOnly };
    LittleEndianStream pictureStream{ &tiles, QIODevice::WriteOnly };
    LittleEndianStream mapStream{ &map, QIODevice::WriteOnly };
};

// A broken promise is a finding like a crash: abort, so that the fuzzer keeps the input.
void check(bool condition)
{
    if (!condition)
        abort();
}

// Decodes the bytes again into a picture of the same size and format whose pixels all hold fill;
// Qt decodes into that memory when it can.
QImage decodeOver(const QByteArray &bytes, const QImage &like, uchar fill)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImage image(like.size(), like.format());
    image.fill(fill);
    QImageReader reader(&buffer);
    reader.read(&image);
    return image;
}

// A pixel that the decoder never wrote keeps whatever the memory held: decoded over two different
// fillings, a picture whose every pixel came from the file comes out the same.
bool everyPixelDecoded(const QByteArray &bytes, const QImage &image)
{
    const QImage zeros = decodeOver(bytes, image, 0x00), ones = decodeOver(bytes, image, 0xFF);
    if (zeros.size() != image.size() || ones.size() != image.size())
        return true; // Qt made pictures of its own: nothing to compare
    for (int y = 0; y < image.height(); ++y) {
        if (memcmp(zeros.constScanLine(y), ones.constScanLine(y), size_t(image.width())) != 0)
            return false;
    }
    return true;
}

// Converts into out, tiles and a map, as the options ask; false when the picture is refused. A
// picture taken is converted whole.
bool convertWithMap(QImage &image, TileMode mode, bool rotate, const ConvertOptions &options, Outputs &out)
{
    Kestrine kestrine(&image, &out.paletteStream, &out.pictureStream, mode, rotate, options, &out.mapStream);
    if (!kestrine.readImage())
        return false;
    check(kestrine.convertColors() && kestrine.convertImage() && kestrine.convertMap());
    return true;
}

// Draws the map of a run's files into view as the view does, for a picture of across by down
// cells: the palettes must read back; false when the map cannot be drawn.
bool drawBack(const Outputs &out, TileMode mode, bool rotate, int across, int down,
              const std::optional<BlockShape> &blocks, QImage &view)
{
    PaletteColors colors;
    Flaw flaw;
    check(readPalettes(out.palette, mode, true, colors, flaw));
    MapNumbers numbers;
    numbers.cellsAcross = TileMap::width(across, down, rotate);
    numbers.blocks = blocks;
    return drawMap(out.tiles, out.map, mode, rotate, numbers, colors, view, flaw);
}

// Converts into distinct tiles and a map (mirrors found when flips), with palettes built from the
// picture's colours when palettes is set, then draws the map back: an accepted picture must come
// back as the indexes its layout keeps, or with built palettes as its colours in 12 bits.
void checkMap(QImage &image, TileMode mode, bool rotate, bool flips, int palettes,
              std::optional<BlockShape> blocks = std::nullopt)
{
    Outputs out;
    ConvertOptions options;
    options.unique = true;
    options.flips = flips;
    options.palettes = palettes;
    options.blocks = blocks;
    if (!convertWithMap(image, mode, rotate, options, out)) {
        check(out.palette.isEmpty() && out.tiles.isEmpty() && out.map.isEmpty());
        return;
    }
    const int across = image.width() / 8, down = image.height() / 8;
    check(out.map.size() == 2 * qsizetype(across) * down);
    check(!out.tiles.isEmpty() && out.tiles.size() % Layout::tileBytes(mode) == 0
          && out.tiles.size() / Layout::tileBytes(mode) <= TileMap::MaxTiles);

    QImage view;
    if (!drawBack(out, mode, rotate, across, down, blocks, view))
        return; // an index beyond the colour table, which a BMP may hold
    check(view.size() == QSize(8 * across, 8 * down));
    // Built palettes: unless the picture is indexed with a table that fits one palette, and none
    // of its entries is transparent but entry 0.
    const int size = mode == FourColor ? 4 : 16;
    const QList<QRgb> table = image.colorTable();
    const bool clearEntry = std::any_of(table.begin() + std::min<qsizetype>(1, table.size()), table.end(),
                                        [](QRgb c) { return qAlpha(c) < 128; });
    const bool built = palettes
            && !(image.colorCount() > 0 && image.colorCount() <= size && image.depth() <= 8 && !clearEntry);
    const uint kept = mode == FourColor ? 3 : 15;
    for (int y = 0; y < view.height(); ++y) {
        for (int x = 0; x < view.width(); ++x) {
            if (!built) {
                check(uint(view.pixelIndex(x, y)) == (uint(image.pixelIndex(x, y)) & kept));
            } else if (const QRgb color = image.pixel(x, y); qAlpha(color) >= 128) {
                const QRgb shown = view.pixel(x, y);
                check(qRed(shown) == (qRed(color) >> 4) * 17 && qGreen(shown) == (qGreen(color) >> 4) * 17
                      && qBlue(shown) == (qBlue(color) >> 4) * 17);
            }
        }
    }
}

// Fits the colours of a small picture into a few palettes: it is never refused for its colours,
// and the files it writes draw back in at most those palettes, every cell whole.
void checkFitted(QImage &image, TileMode mode, bool rotate, Fit::Dither dither)
{
    // The fit's work grows with the pixels; a small picture reaches every path of it.
    if (qint64(image.width()) * image.height() > 64 * 64)
        return;
    Outputs out;
    ConvertOptions options;
    options.palettes = 3;
    options.fit = true;
    options.dither = dither;
    options.flips = true;
    if (!convertWithMap(image, mode, rotate, options, out)) {
        check(image.isNull() || image.width() < 8 || image.height() < 8);
        return;
    }
    const int size = mode == FourColor ? 4 : 16;
    check(out.palette.size() % (2 * size) == 0 && out.palette.size() / (2 * size) <= 3);
    const int across = image.width() / 8, down = image.height() / 8;
    QImage view;
    check(drawBack(out, mode, rotate, across, down, std::nullopt, view));
    check(view.size() == QSize(8 * across, 8 * down));
}

// The same bytes as a sprite table the view draws, over tiles and palettes that hold every tile
// and palette a word may name: it draws, or says why not, within the picture it makes.
void checkSpriteTable(const QByteArray &bytes)
{
    const std::vector<SpriteSize> sizes{ { 1, 1 }, { 2, 2 }, { 8, 8 }, { 1, 2 } };
    const QByteArray tiles(1024 * Layout::tileBytes(Planar), '\x11');
    PaletteColors palettes;
    Flaw flaw;
    check(readPalettes(QByteArray(16 * 32, '\x01'), Planar, true, palettes, flaw));
    for (const std::optional<BlockShape> &frame : { std::optional<BlockShape>(), std::optional<BlockShape>(BlockShape{ 4, 2, true }) }) {
        SpriteFrames frames;
        frames.sizes = sizes;
        frames.frame = frame;
        frames.framesAcross = 3;
        frames.outline = true;
        QImage picture;
        if (drawSprites(tiles, bytes, Planar, frame.has_value(), frames, palettes, picture, flaw))
            check(!picture.isNull() && picture.width() % 8 == 0 && picture.height() % 8 == 0);
        else
            check(!flaw.what.empty());
    }
}

// The same bytes as a file of palettes given: whatever it takes, it gives whole 12-bit words,
// at least one palette and no more than a map can name, none longer than its layout's.
void checkGivenPalettes(const QByteArray &bytes)
{
    for (TileMode mode : { Linear, FourColor }) {
        for (bool round : { false, true }) {
            std::vector<std::vector<quint16>> palettes;
            std::string why;
            if (!PaletteInput::read(bytes, mode, round, palettes, why)) {
                check(!why.empty());
                continue;
            }
            check(!palettes.empty() && palettes.size() <= size_t(PaletteInput::MaxPalettes));
            for (const std::vector<quint16> &palette : palettes) {
                check(!palette.empty() && palette.size() <= size_t(mode == FourColor ? 4 : 16));
                for (quint16 word : palette)
                    check(word < 0x1000);
            }
        }
    }
}

// The same bytes as a run's info file for the view: what it takes is within the ranges the
// command line allows, and taken for the first map it gives that map's width, or a refusal.
void checkRunInfo(const QByteArray &bytes)
{
    RunInfo info;
    std::string why;
    if (!readRunInfo(bytes, info, why)) {
        check(!why.empty());
        return;
    }
    check(info.mode == Linear || info.mode == Planar || info.mode == FourColor);
    check(info.tileBase >= 0 && info.tileBase < TileMap::MaxTiles);
    check(info.paletteBase >= 0 && info.paletteBase < TileMap::MaxPalettes);
    check(!info.blocks || (info.blocks->width >= 1 && info.blocks->width <= 32 && info.blocks->height >= 1
                           && info.blocks->height <= 32));
    for (const RunInfo::Map &map : info.maps)
        check(map.width >= 1 && map.width <= MaxTilesAcross && map.height >= 0);
    if (info.maps.empty() || info.maps.front().file.contains('\0'))
        return;
    ViewRequest request;
    request.infoWord = "info.json";
    request.mapWord = info.maps.front().file.constData();
    if (takeRunInfo(info, request).empty())
        check(request.mode == info.mode && request.numbers.cellsAcross == info.maps.front().width
              && (!request.numbers.blocks || request.numbers.cellsAcross % request.numbers.blocks->width == 0));
}

} // namespace

namespace FuzzChecks {

void checkInput(const QByteArray &bytes)
{
    checkGivenPalettes(bytes);
    checkSpriteTable(bytes);
    checkRunInfo(bytes);
    // The same bytes as an existing output the guard looks at, whole or as the start of a file
    // longer than the part it reads whole: what it says does not matter, only that it reads no
    // byte it was not given and overflows nothing.
    for (const QByteArray &file : { bytes, bytes + QByteArray(65536, 0) }) {
        QBuffer buffer;
        buffer.setData(file);
        buffer.open(QIODevice::ReadOnly);
        pictureFormat(buffer);
        buffer.seek(0);
        pictureSize(&buffer); // what a list reads of a picture before it runs the line
    }
    drawnByView(bytes);
    QImage image = loadPicture(bytes);

    // Palettes built from the colours take any picture the loader decodes.
    for (TileMode mode : { Linear, Planar, FourColor })
        checkMap(image, mode, mode == Planar, mode != Linear, 16);
    checkFitted(image, Planar, false, Fit::Dither::None);
    checkFitted(image, FourColor, true, Fit::Dither::Diffusion);
    checkFitted(image, Linear, false, Fit::Dither::Ordered);

    for (TileMode mode : { Linear, Planar, FourColor }) {
        for (bool rotate : { false, true }) {
            Outputs out;
            const QByteArray &palette = out.palette, &tiles = out.tiles;
            Kestrine kestrine(&image, &out.paletteStream, &out.pictureStream, mode, rotate);
            if (!kestrine.readImage()) {
                check(palette.isEmpty() && tiles.isEmpty());
                return; // the outcome does not depend on the layout
            }
            // A run that succeeds has written exactly what its picture and layout call for.
            check(kestrine.convertColors());
            check(palette.size() == 2 * (mode == FourColor ? 4 : image.colorCount()));
            check(kestrine.convertImage());
            check(tiles.size() == qsizetype(image.width() / 8) * (image.height() / 8) * Layout::tileBytes(mode));
            checkMap(image, mode, rotate, rotate, 0);
            checkMap(image, mode, rotate, !rotate, mode == Planar ? 16 : 0, BlockShape{ 2, 2, rotate });
        }
    }
    check(everyPixelDecoded(bytes, image));
}

} // namespace FuzzChecks
