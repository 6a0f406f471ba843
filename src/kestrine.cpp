/*
 * Runs one picture through a PictureSet and writes its outputs with the shared writers. Until
 * readImage succeeds, each step writes from early, filled here with the picture and its whole-tile
 * counts.
 */
#include "kestrine.h"

#include "writers.h"

#include <QImage>

Kestrine::Kestrine(QImage *image, QDataStream *paletteStream, QDataStream *pictureStream, TileMode mode, bool rotate,
                   const ConvertOptions &options, QDataStream *mapStream, const PictureName &name)
    : image(image), pictureStream(pictureStream), paletteStream(paletteStream), mapStream(mapStream), name(name),
      set(mode, rotate, options, mapStream != nullptr)
{
    early.mode = mode;
    early.rotate = rotate;
    early.pictures.push_back({});
    // Division drops partial tiles: a 20x17 picture gives 2 across and 2 down.
    early.pictures.front().across = image->width() / 8;
    early.pictures.front().down = image->height() / 8;
    early.streamed.push_back(*image);
}

Kestrine::~Kestrine() = default;

bool Kestrine::readImage()
{
    // finish runs only after add succeeds; any failure leaves read false, so result() keeps
    // returning early.
    read = set.add(*image, name) && set.finish();
    return read;
}

bool Kestrine::convertColors()
{
    return PaletteWriter().write(result(), *paletteStream);
}

bool Kestrine::convertImage()
{
    return TileDataWriter().write(result(), *pictureStream);
}

bool Kestrine::convertMap()
{
    // No map stream counts as success.
    return !mapStream || MapWriter(0).write(result(), *mapStream);
}
