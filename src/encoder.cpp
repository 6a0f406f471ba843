#include "encoder.h"

#include <QImage>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace Encoder {

namespace {

template <TileMode mode, bool rotate>
void encode(quint64 rows[Layout::TileSize], uchar *out)
{
    if (rotate)
        Layout::turnTile(rows);
    for (int y = 0; y < Layout::TileSize; ++y) {
        const quint32 record = Layout::packedRecord(mode, rows[y]);
        if (Layout::rowBytes(mode) == 4)
            qToLittleEndian<quint32>(record, out);
        else
            qToLittleEndian<quint16>(quint16(record), out);
        out += Layout::rowBytes(mode);
    }
}

// One tile row of an 8-bit indexed picture: lines are its eight scanlines.
template <TileMode mode, bool rotate>
void encodeScanlines(const uchar *const lines[Layout::TileSize], int tilesAcross, uchar *out)
{
    for (int tx = 0; tx < tilesAcross; ++tx) {
        quint64 rows[Layout::TileSize];
        for (int y = 0; y < Layout::TileSize; ++y)
            rows[y] = qFromLittleEndian<quint64>(lines[y] + Layout::TileSize * tx);
        encode<mode, rotate>(rows, out);
        out += Layout::tileBytes(mode);
    }
}

using TileEncoder = void (*)(quint64 *, uchar *);
using ScanlineEncoder = void (*)(const uchar *const *, int, uchar *);

template <TileMode mode, bool rotate>
constexpr std::pair<TileEncoder, ScanlineEncoder> encodersOf()
{
    return { encode<mode, rotate>, encodeScanlines<mode, rotate> };
}

// The encoders of a layout: the mode and the turn are chosen once, not for every row.
std::pair<TileEncoder, ScanlineEncoder> encoders(TileMode mode, bool rotate)
{
    switch (mode) {
    case Linear:
        return rotate ? encodersOf<Linear, true>() : encodersOf<Linear, false>();
    case Planar:
        return rotate ? encodersOf<Planar, true>() : encodersOf<Planar, false>();
    case FourColor:
        return rotate ? encodersOf<FourColor, true>() : encodersOf<FourColor, false>();
    }
    return { nullptr, nullptr };
}

} // namespace

void encodeTile(quint64 rows[Layout::TileSize], TileMode mode, bool rotate, uchar *out)
{
    if (knows(mode))
        encoders(mode, rotate).first(rows, out);
}

void encodeTileRow(const QImage &picture, int ty, TileMode mode, bool rotate, uchar *out)
{
    if (!knows(mode))
        return;
    const int tilesAcross = picture.width() / Layout::TileSize;
    if (picture.format() == QImage::Format_Indexed8) {
        const uchar *lines[Layout::TileSize];
        for (int y = 0; y < Layout::TileSize; ++y)
            lines[y] = picture.constScanLine(Layout::TileSize * ty + y);
        encoders(mode, rotate).second(lines, tilesAcross, out);
        return;
    }
    // Other formats one pixelIndex call at a time, each pixel read where the turn finds it: the
    // rows come out turned already.
    const TileEncoder encodeTurned = encoders(mode, false).first;
    for (int tx = 0; tx < tilesAcross; ++tx) {
        quint64 rows[Layout::TileSize] = {};
        for (int y = 0; y < Layout::TileSize; ++y) {
            for (int x = 0; x < Layout::TileSize; ++x) {
                int sx, sy;
                Layout::sourcePixel(rotate, x, y, sx, sy);
                const uint p = uint(picture.pixelIndex(8 * tx + sx, 8 * ty + sy));
                rows[y] |= quint64(p & 0xFF) << (8 * x);
            }
        }
        encodeTurned(rows, out + size_t(tx) * size_t(Layout::tileBytes(mode)));
    }
}

void encodeBands(const QImage &picture, TileMode mode, bool rotate, const std::optional<BlockShape> &blocks,
                 const std::function<bool(const uchar *records, int first, int count)> &band)
{
    const int across = picture.width() / Layout::TileSize, down = picture.height() / Layout::TileSize;
    if (across == 0 || down == 0)
        return;
    const size_t rowBytes = size_t(across) * size_t(Layout::tileBytes(mode));
    // Blocks of 64 KiB or more go past a file's own 16 KiB buffer, saving a copy and most system
    // calls, and few rows keep memory flat however tall the picture is.
    constexpr size_t BandBytes = 64 * 1024;
    const int bandRows = blocks && rotate ? down
            : blocks                      ? blocks->height
                                          : int(std::max<size_t>(1, std::min<size_t>(size_t(down), (BandBytes + rowBytes - 1) / rowBytes)));
    std::vector<uchar> records(rowBytes * size_t(bandRows));
    for (int ty = 0; ty < down; ty += bandRows) {
        const int rows = std::min(bandRows, down - ty);
        for (int y = 0; y < rows; ++y)
            encodeTileRow(picture, ty + y, mode, rotate, records.data() + size_t(y) * rowBytes);
        if (!band(records.data(), ty * across, rows * across))
            return;
    }
}

} // namespace Encoder
