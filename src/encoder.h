#ifndef ENCODER_H
#define ENCODER_H

#include "layout.h"
#include "tilemap.h"

#include <functional>
#include <optional>

class QImage;

// The fast way from pixel indexes to records: a tile's eight rows packed into 64-bit words, turned
// with a transpose, each row packed at once.
namespace Encoder {

// True for the three layouts; the encoders write nothing for any other mode.
constexpr bool knows(TileMode mode)
{
    return mode == Linear || mode == Planar || mode == FourColor;
}

// The record of one tile given as its eight rows of indexes, one byte a pixel, the leftmost in
// the lowest byte (rows is changed); turned a quarter turn clockwise when rotate is set.
void encodeTile(quint64 rows[Layout::TileSize], TileMode mode, bool rotate, uchar *out);

// The records of tile row ty of an indexed picture (8-bit, or any format pixelIndex reads), its
// whole tiles one after another, each turned when rotate is set.
void encodeTileRow(const QImage &picture, int ty, TileMode mode, bool rotate, uchar *out);

// Encodes the whole cells of a picture a band of tile rows at a time and hands band(records, first,
// count) each band: the records of its cells first to first + count, in reading order; it stops
// when band returns false. A band is as many tile rows as make 64 KiB of records (at least one);
// with blocks, a row of blocks, or for a turned picture the whole of it, as its blocks come from
// its columns. So the cells first to first + count in take order are the same cells.
void encodeBands(const QImage &picture, TileMode mode, bool rotate, const std::optional<BlockShape> &blocks,
                 const std::function<bool(const uchar *records, int first, int count)> &band);

} // namespace Encoder

#endif
