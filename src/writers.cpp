/*
 * Writes each output file of a conversion from a ConversionResult onto a QDataStream, each writer
 * first printing its progress line through Console. The palette writer picks one of three lines (a
 * table of its own, a fit with its error, or plain palettes), then streams the palette words. The
 * tile data writer prints its image line, stops with success when there are no cells, and reports
 * distinct counts when asked; writeTileRecords then writes the stored records, followed by each
 * streamed picture encoded again band by band. The map writer writes one picture's entries, and
 * the sprite table writer needs a result that holds sprites.
 */
#include "writers.h"

#include "console.h"
#include "encoder.h"

#include <QDataStream>
#include <QtEndian>

bool writeBytes(QDataStream &stream, const void *bytes, size_t size)
{
    // Success is judged by the stream's status, not by the count writeRawData returns.
    stream.writeRawData(static_cast<const char *>(bytes), int(size));
    return stream.status() == QDataStream::Ok;
}

QByteArray littleEndianBytes(const std::vector<quint16> &words)
{
    // Two bytes per word, each stored low byte first whatever the host order: 0x1234 becomes 34
    // 12.
    QByteArray bytes(2 * qsizetype(words.size()), 0);
    for (size_t i = 0; i < words.size(); ++i)
        qToLittleEndian(words[i], bytes.data() + 2 * i);
    return bytes;
}

namespace {

// The line that counts distinct tiles (or blocks, or sprites), for a run that finds them.
void reportUnique(const ConversionResult &result)
{
    if (const std::optional<ConversionResult::Sprites> &sprites = result.sprites) {
        Console::uniqueSprites(sprites->distinct, sprites->sprites, result.flips ? sprites->mirrored : -1,
                               result.givenTiles);
        return;
    }
    // Tiles given in advance are left out of the distinct count.
    const qint64 distinct = result.tileCount - result.givenTiles, cells = result.cellCount();
    // -1 stands in for the mirrored count when flips were not searched.
    const int mirrored = result.flips ? result.mirroredBlocks : -1;
    // Blocks of a single cell are counted as tiles; otherwise counts are divided by cells per
    // block, so 96 distinct tiles in 2x2 blocks give 24 blocks.
    if (result.blocks && result.blocks->cells() > 1) {
        const BlockShape &shape = *result.blocks;
        Console::uniqueBlocks(distinct / shape.cells(), cells / shape.cells(), shape.width, shape.height,
                              result.reusedBlocks, mirrored, result.givenTiles);
    } else {
        Console::uniqueTiles(distinct, cells, mirrored, result.givenTiles);
    }
}

// Encodes a streamed picture again, its cells in take order, into stream.
bool writeStreamed(const ConversionResult &result, const QImage &picture, QDataStream &stream)
{
    const int tileBytes = Layout::tileBytes(result.mode);
    std::vector<int> order;
    // Without blocks the order stays empty, and each band's records are written as they come.
    if (result.blocks)
        order = TileMap::blockOrder(picture.width() / 8, picture.height() / 8, result.rotate, *result.blocks);
    std::vector<uchar> taken;
    bool written = true;
    Encoder::encodeBands(picture, result.mode, result.rotate, result.blocks,
                         [&](const uchar *records, int first, int count) {
                             if (order.empty())
                                 return written = writeBytes(stream, records, size_t(count) * size_t(tileBytes));
                             taken.clear();
                             for (int i = first; i < first + count; ++i) {
                                 // records starts at cell first, so order's index is taken
                                 // relative to it: with first 4 and order[5] = 6, record 2 of the
                                 // band is copied.
                                 const uchar *record = records + size_t(order[size_t(i)] - first) * size_t(tileBytes);
                                 taken.insert(taken.end(), record, record + tileBytes);
                             }
                             // taken is cleared and refilled for each band; written keeps the
                             // result of the latest write.
                             return written = writeBytes(stream, taken.data(), taken.size());
                         });
    return written;
}

} // namespace

bool PaletteWriter::write(const ConversionResult &result, QDataStream &stream) const
{
    if (result.ownTable)
        Console::colorsOfTable(int(result.paletteWords.size()), result.colorCount);
    else if (const std::optional<ConversionResult::FitError> &fit = result.fit)
        Console::colorsFitted(result.colorCount, result.paletteCount, fit->changedPixels, fit->squaredError,
                              fit->opaquePixels);
    else
        Console::colorsInPalettes(result.colorCount, result.paletteCount);
    for (quint16 word : result.paletteWords)
        stream << qint16(word);
    return stream.status() == QDataStream::Ok;
}

bool TileDataWriter::write(const ConversionResult &result, QDataStream &stream) const
{
    if (result.setForm)
        Console::imageOfPictures(int(result.pictures.size()), result.cellCount(), result.rotate);
    else
        Console::imageOfTiles(result.pictures.front().across, result.pictures.front().down, result.rotate);
    // With no cells the line is still printed and nothing is written, before the mode is checked.
    if (result.cellCount() == 0)
        return true;
    if (!Encoder::knows(result.mode))
        return false;
    if (const std::optional<ConversionResult::Sprites> &sprites = result.sprites)
        Console::spriteCut(sprites->frames, sprites->sprites, sprites->tiles, sprites->skipped);
    if (result.unique)
        reportUnique(result);
    return writeTileRecords(result, stream);
}

bool writeTileRecords(const ConversionResult &result, QDataStream &stream)
{
    if (!Encoder::knows(result.mode))
        return false;
    // Stored records come first, then every streamed picture in its order.
    if (!writeBytes(stream, result.records.data(), result.records.size()))
        return false;
    for (const QImage &picture : result.streamed) {
        if (!writeStreamed(result, picture, stream))
            return false;
    }
    return stream.status() == QDataStream::Ok;
}

bool SpriteTableWriter::write(const ConversionResult &result, QDataStream &stream) const
{
    // Without sprites nothing is written.
    if (!result.sprites)
        return false;
    for (quint16 word : result.sprites->table)
        stream << word;
    return stream.status() == QDataStream::Ok;
}

bool MapWriter::write(const ConversionResult &result, QDataStream &stream) const
{
    // picture comes from the constructor and is used as an index without a check.
    const ConversionResult::Picture &p = result.pictures[size_t(picture)];
    if (p.mapWord) {
        const std::optional<BlockShape> &blocks = result.blocks;
        // Without blocks the block width and height are passed as 0.
        Console::mapLine(p.mapWord->constData(), p.mapWidth, p.mapHeight, blocks ? blocks->width : 0,
                         blocks ? blocks->height : 0);
    }
    return writeBytes(stream, littleEndianBytes(p.map));
}
