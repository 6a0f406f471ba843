#include "kestrine.h"

#include "encoder.h"

#include <QDataStream>
#include <QImage>

#include <algorithm>
#include <iostream>
#include <string>

Kestrine::Kestrine(QImage *image, QDataStream *paletteStream, QDataStream *pictureStream, TileMode mode, bool rotate,
                   const ConvertOptions &options)
    : image(image), pictureStream(pictureStream), paletteStream(paletteStream), rotate(rotate), mode(mode),
      options(options)
{
    this->options.unique |= options.flips;
}

Kestrine::~Kestrine() = default;

bool Kestrine::convertsAsSet() const
{
    return options.mapStream || options.unique || options.flips || options.palettes || !options.givenPalettes.empty()
            || !options.givenTiles.isEmpty() || options.colors.zero >= 0 || options.blocks;
}

bool Kestrine::readImage()
{
    if (!convertsAsSet())
        return admitIndexed(*image, options.picture, numColors);
    SetOptions setOptions = options;
    setOptions.maps = options.mapStream != nullptr;
    setOptions.streamTiles = true;
    set = std::make_unique<PictureSet>(mode, rotate, setOptions);
    if (!set->add(*image, options.picture) || !set->finish())
        return false;
    numColors = set->tableSize();
    return true;
}

namespace {

// Hands bytes to the stream in one piece; false when the stream has failed.
bool writeOut(QDataStream &stream, const uchar *bytes, size_t size)
{
    stream.writeRawData(reinterpret_cast<const char *>(bytes), int(size));
    return stream.status() == QDataStream::Ok;
}

} // namespace

bool Kestrine::convertColors()
{
    if (set) {
        set->reportColors();
        return set->writePalettes(*paletteStream);
    }
    const int count = mode == FourColor ? 4 : numColors;
    reportTable(count, numColors);
    const QList<QRgb> colors = image->colorTable();
    for (int i = 0; i < count; ++i)
        *paletteStream << qint16(Layout::paletteWord(colors.at(i), options.colors.round));
    return paletteStream->status() == QDataStream::Ok;
}

bool Kestrine::convertImage()
{
    const int tilesDown = image->height() / 8;
    const int tilesAcross = image->width() / 8;
    std::cout << "Convert Image (" << tilesAcross << "x" << tilesDown << " Tiles with" << (rotate ? "" : "out")
              << " rotation) ..." << std::endl;
    if (tilesDown == 0 || tilesAcross == 0)
        return true;
    if (!Encoder::knows(mode))
        return false;

    if (set) {
        set->reportTiles();
        return set->writeTiles(*pictureStream, image);
    }

    // A few tile rows at a time: memory stays flat however tall the picture is, and blocks of
    // 64 KiB or more go past the file's own 16 KiB buffer, saving a copy and most system calls.
    const int tileRowBytes = tilesAcross * Layout::tileBytes(mode);
    const int blockRows = std::max(1, std::min(tilesDown, (64 * 1024 + tileRowBytes - 1) / tileRowBytes));
    std::vector<uchar> records(size_t(blockRows) * size_t(tileRowBytes));
    for (int ty = 0; ty < tilesDown;) {
        uchar *out = records.data();
        for (const int end = std::min(tilesDown, ty + blockRows); ty < end; ++ty) {
            Encoder::encodeTileRow(*image, ty, mode, rotate, out);
            out += tileRowBytes;
        }
        if (!writeOut(*pictureStream, records.data(), size_t(out - records.data())))
            return false;
    }
    return true;
}

bool Kestrine::convertMap()
{
    if (!options.mapStream)
        return true;
    if (*options.mapName)
        set->reportMap(0, options.mapName);
    return set->writeMap(0, *options.mapStream);
}
