#ifndef CSOURCE_H
#define CSOURCE_H

#include "facts.h"
#include "writers.h"

#include <optional>

// The C source (--c): the bytes of the tile data, the palette file, each map and the sprite table
// as const unsigned char arrays, NAME_tiles, NAME_palettes, MAP_map and NAME_sprites, exactly as
// the binary outputs hold them (16-bit words little-endian), 16 bytes a line in hex. No progress line.
class CSourceWriter : public OutputWriter
{
public:
    // header: how the source includes the C header that declares the arrays (its path from the
    // source's folder), or none when the run writes no header.
    CSourceWriter(RunSymbols symbols, std::optional<QByteArray> header)
        : symbols(std::move(symbols)), header(std::move(header))
    { }
    const char *label() const override { return "C"; }
    bool write(const ConversionResult &result, QDataStream &stream) const override;

private:
    RunSymbols symbols;
    std::optional<QByteArray> header;
};

// The path by which a file in the folder of from names the file to ("gfx/level.h" from
// "gfx/level.c" is "level.h"), both as the command line named them.
QByteArray relativePath(const QByteArray &from, const QByteArray &to);

#endif
