#ifndef INMEMORY_H
#define INMEMORY_H

// The converter run in the test's own process, on streams over byte arrays, with its console
// lines caught in strings.

#include "console.h"
#include "datastream.h"
#include "kestrine.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>

#include <sstream>

// Catches std::cout and std::cerr in strings while it lives.
class CaughtConsole
{
public:
    std::ostringstream out, err;

private:
    Console::Redirect redirect{ out.rdbuf(), err.rdbuf() };
};

// A converter on in-memory streams: palette, tile and map bytes land in the arrays; with withMap
// it writes a map, and with a name its reason lines name the picture.
struct Run
{
    Run(QImage image, TileMode mode, bool rotate, ConvertOptions options = {}, bool withMap = false,
        const char *name = "")
        : picture(std::move(image)), kestrine(&picture, &paletteStream, &pictureStream, mode, rotate, options,
                                              withMap ? &mapStream : nullptr, PictureName{ name, {}, {} })
    { }

    // Every step in order, as the tool runs them; false at the first that fails.
    bool all()
    {
        return kestrine.readImage() && kestrine.convertColors() && kestrine.convertImage() && kestrine.convertMap();
    }

    QImage picture;
    QByteArray palette, tiles, map;
    LittleEndianStream paletteStream{ &palette, QIODevice::WriteOnly };
    LittleEndianStream pictureStream{ &tiles, QIODevice::WriteOnly };
    LittleEndianStream mapStream{ &map, QIODevice::WriteOnly };
    Kestrine kestrine;
};

#endif
