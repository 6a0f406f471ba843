#ifndef INMEMORY_H
#define INMEMORY_H

// The converter run in the test's own process, on streams over byte arrays, with its console
// lines caught in strings: one picture through Kestrine, or pictures together as the tool's one
// run path converts them.

#include "console.h"
#include "datastream.h"
#include "kestrine.h"
#include "paletteinput.h"
#include "pictureset.h"
#include "writers.h"

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QList>

#include <optional>
#include <sstream>
#include <string>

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

// A picture of a set converted in process: its pixels, the word a command line would name it by
// (the lines name it so), and the word of its map when it has one.
struct SetPicture
{
    QImage image;
    QByteArray word;
    std::optional<QByteArray> mapWord;
};

// Pictures converted together in the test's own process, as src/conversion.cpp converts them once
// their files are read: each taken in turn by one PictureSet, the set finished, then the palette
// file, the tile data and the map of each picture that has one written from the result by the
// tool's writers, in that order. The files land in byte arrays and the console lines in out and
// err; a refusal leaves the arrays empty, as the tool leaves its files.
struct SetRun
{
    // setForm: the pictures came as --maps gives them, so that the lines count pictures.
    SetRun(QList<SetPicture> pictures, TileMode mode, bool rotate, ConvertOptions options = {}, bool setForm = true)
        : pictures(std::move(pictures)), mode(mode), rotate(rotate), options(std::move(options)), setForm(setForm)
    { }

    // Gives palettes as --palette-in gives them: a file's bytes, read by the tool's reader in the
    // run's layout, rounded as options.colors says. The reason the tool would refuse the file
    // with, or an empty string when it takes them; the command-line rules on their number are
    // not applied.
    std::string givePalettes(const QByteArray &bytes)
    {
        std::string why;
        PaletteInput::read(bytes, mode, options.colors.round, options.givenPalettes, why);
        return why;
    }

    // Gives tiles as --tiles-in gives them: a file's records, first in the tile data as they are.
    void giveTiles(const QByteArray &bytes) { options.givenTiles = bytes; }

    // Converts the pictures; false, after the lines that say why, when the set is refused.
    bool run()
    {
        CaughtConsole console;
        const bool converted = convert();
        out = QByteArray::fromStdString(console.out.str());
        err = QByteArray::fromStdString(console.err.str());
        return converted;
    }

    QList<SetPicture> pictures;
    TileMode mode;
    bool rotate;
    ConvertOptions options;
    bool setForm;

    QByteArray tiles, palette;
    QList<QByteArray> maps; // of each picture, empty for one without a map
    QByteArray out, err;

private:
    // run() without catching the lines.
    bool convert()
    {
        bool withMaps = false;
        for (const SetPicture &picture : pictures)
            withMaps |= picture.mapWord.has_value();
        PictureSet set(mode, rotate, options, withMaps, int(pictures.size()));
        for (const SetPicture &picture : pictures) {
            PictureName name;
            name.word = picture.word.constData();
            if (!set.add(picture.image, name))
                return false;
        }
        if (!set.finish())
            return false;
        ConversionResult &result = set.result();
        result.setForm = setForm;
        for (qsizetype i = 0; i < pictures.size(); ++i)
            result.pictures[size_t(i)].mapWord = pictures[i].mapWord;
        if (!write(PaletteWriter(), result, palette) || !write(TileDataWriter(), result, tiles))
            return false;
        maps = QList<QByteArray>(pictures.size());
        for (qsizetype i = 0; i < pictures.size(); ++i) {
            if (pictures[i].mapWord && !write(MapWriter(int(i)), result, maps[i]))
                return false;
        }
        return true;
    }

    // Writes one output of result into bytes; false when the writer fails.
    static bool write(const OutputWriter &writer, const ConversionResult &result, QByteArray &bytes)
    {
        LittleEndianStream stream(&bytes, QIODevice::WriteOnly);
        return writer.write(result, stream);
    }
};

#endif
