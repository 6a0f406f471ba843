#ifndef WRITERS_H
#define WRITERS_H

#include "result.h"

#include <QByteArray>

#include <string>

class QDataStream;

// The words as a file holds them: 16-bit little-endian, one after the other.
QByteArray littleEndianBytes(const std::vector<quint16> &words);

// Writes size bytes onto stream as they are; false when the stream failed.
bool writeBytes(QDataStream &stream, const void *bytes, size_t size);
inline bool writeBytes(QDataStream &stream, const std::string &text)
{
    return writeBytes(stream, text.data(), text.size());
}
inline bool writeBytes(QDataStream &stream, const QByteArray &bytes)
{
    return writeBytes(stream, bytes.constData(), size_t(bytes.size()));
}

// An output of a conversion: one file, written from the result after its progress line. The
// conversion registers every output with its transaction, so all-or-nothing and both guards hold
// for each.
class OutputWriter
{
public:
    virtual ~OutputWriter() = default;

    // How the lines name the file: "Picture" for the tile data, "Palette", "Map".
    virtual const char *label() const = 0;

    // Prints the output's progress line on stdout, then writes the whole file to stream; false
    // when the stream failed, or the file cannot be made of the result.
    virtual bool write(const ConversionResult &result, QDataStream &stream) const = 0;
};

// The palette file: every palette's words, 16-bit little-endian, after "Convert Colors (...)...".
class PaletteWriter : public OutputWriter
{
public:
    const char *label() const override { return "Palette"; }
    bool write(const ConversionResult &result, QDataStream &stream) const override;
};

// The tile data: the records of every tile, after "Convert Image (...) ..." and, with distinct
// tiles, the line that counts them. False also for a mode that has no layout, once the line is out.
class TileDataWriter : public OutputWriter
{
public:
    const char *label() const override { return "Picture"; }
    bool write(const ConversionResult &result, QDataStream &stream) const override;
};

// The tile data's bytes alone, without its lines: what TileDataWriter writes once they are out.
// False when the stream failed, or the mode has no layout.
bool writeTileRecords(const ConversionResult &result, QDataStream &stream);

// The map of one picture: its entries, 16-bit little-endian, after "Map '...' (...) ..." when the
// picture's map has a name.
class MapWriter : public OutputWriter
{
public:
    explicit MapWriter(int picture) : picture(picture) { }
    const char *label() const override { return "Map"; }
    bool write(const ConversionResult &result, QDataStream &stream) const override;

private:
    int picture;
};

// The sprite table: for each frame, its number of sprites, then each sprite's x and y offset in
// pixels, its size (an index into the sizes) and its map entry; 16-bit little-endian words.
class SpriteTableWriter : public OutputWriter
{
public:
    const char *label() const override { return "Sprites"; }
    bool write(const ConversionResult &result, QDataStream &stream) const override;
};

#endif
