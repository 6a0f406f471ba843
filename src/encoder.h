#ifndef ENCODER_H
#define ENCODER_H

#include "layout.h"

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

} // namespace Encoder

#endif
