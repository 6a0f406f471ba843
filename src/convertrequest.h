#ifndef CONVERTREQUEST_H
#define CONVERTREQUEST_H

#include "commandline.h"
#include "facts.h"
#include "pictureset.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A picture a run converts, and the map it writes of it, if any.
struct PictureRequest
{
    const char *word = nullptr; // the command-line word, byte for byte
    std::optional<QByteArray> mapWord;
};

// What one run of the converter is asked for: a command line taken apart.
struct ConvertRequest
{
    TileMode mode = Linear;
    bool rotate = false;
    bool quiet = false; // no progress lines and no "Done ..."
    ConvertOptions options;
    std::vector<PictureRequest> pictures; // one, or in the set form one or more
    bool setForm = false;                 // --maps: the lines count pictures, and each has its map
    const char *tilesWord = nullptr;      // the tile data (outputPicture)
    const char *paletteWord = nullptr;    // the palette file (outputPalette)
    const char *paletteInWord = nullptr;  // palettes given
    const char *tilesInWord = nullptr;    // tiles given
    const char *spriteTableWord = nullptr; // with sprites, the sprite table
    const char *listWord = nullptr;       // --each: the request is a list of command lines
    // The outputs for a game's build, null when not asked for: the C source, the C header, the
    // assembler symbols (a line each as symbolFormat says), the info file and the dependency file.
    const char *cWord = nullptr;
    const char *headerWord = nullptr;
    const char *symbolsWord = nullptr;
    const char *infoWord = nullptr;
    const char *depfileWord = nullptr;
    std::string symbolFormat;
    RunSymbols symbols; // the names the facts and arrays start with, a map's for each picture
    // The answer to a command line that turns out not to run once the given files are read: the
    // reason line (and the usage text), -1.
    std::function<int(const std::string &why)> refuseCommandLine;

    // Whether any picture has a map: then the maps' limits hold, and tiles may take several palettes.
    bool writesMaps() const;

    // Whether an output names each tile's palette: a map, or a sprite table.
    bool namesPalettes() const { return writesMaps() || spriteTableWord; }
};

// The converter's command line taken apart: a request, or the status to end with after the usage
// text or a reason line. Every rule that refuses a combination of options is here. printUsage
// prints the usage text; listLine, for a line of a list, is "line 3 of 'list'", and such a line
// is refused with one reason line that starts with it.
CommandLine::Parsed<ConvertRequest> parseConvertLine(int argc, char **argv, void (*printUsage)(const char *),
                                                     const std::string &listLine = {});

// The map file of a picture in the set form: the pattern with its % replaced by the picture's
// name without folders and without its last suffix ("gfx/l1.png" gives "l1").
QByteArray mapWordOf(const char *pattern, const char *pictureWord);

// The rule that stands for every way a run gets more than one palette: the tile data cannot say
// which palette a tile uses, so only a map (or a sprite table) can. True when the palettes need
// one that is missing.
constexpr bool paletteNeedsMap(int palettes, bool named)
{
    return palettes > 1 && !named;
}

// Why more than one palette needs a map, as the reason lines end.
extern const char *const WithoutMap;

// The refusal of given palettes that do not go with the command line (too many for --palettes N,
// or several without a map), or an empty string when they go: "--palette-in 'p.hex' gives 3
// palettes, more than --palettes 2 allows".
std::string givenPalettesRefusal(const ConvertRequest &request, int given);

#endif
