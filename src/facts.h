#ifndef FACTS_H
#define FACTS_H

#include "result.h"

#include <QByteArray>

#include <string>
#include <vector>

// The facts of a run as a game's build needs them: the counts, sizes and bases of its outputs,
// each under the symbol that the C header, the assembler symbols and the info file all give it,
// computed here alone so that the three never disagree.

// The names that a run's symbols start with.
struct RunSymbols
{
    std::string name;              // the run's: its tile data and palette file, and with --map its map
    std::vector<std::string> maps; // by picture of the result: its map's, empty for a picture without one
};

// One number of a run.
struct Fact
{
    std::string symbol; // "level_TILE_COUNT"
    const char *key;    // its name in the info file: "tileCount", or for a map's fact "width"
    int map;            // the picture whose map it describes, or -1 for a fact of the whole run
    qint64 value;
};

// Every fact of a run that applies to it, in the order the header lists them: the tile data's
// tiles and bytes, the palette file's palettes and bytes, each map's width, height and bytes, the
// bases, with blocks their count and shape, with sprites the frames, sprites and table bytes, and
// the tiles and palettes given.
std::vector<Fact> runFacts(const ConversionResult &result, const RunSymbols &symbols);

// The bytes of the binary outputs, as their writers write them from the result.
qint64 tilesSize(const ConversionResult &result);
qint64 palettesSize(const ConversionResult &result);
qint64 mapSize(const ConversionResult &result, int picture);
qint64 spriteTableSize(const ConversionResult &result);

// An array of the C source: the bytes of one binary output.
struct DataArray
{
    enum Kind { Tiles, Palettes, Map, Sprites };
    Kind kind;
    int picture;            // with Map: whose
    std::string name;       // "level_tiles", "l1_map"
    std::string sizeSymbol; // the fact that is its size: "level_TILES_SIZE"
    qint64 size;
};

// The arrays of a run, in the order the C source holds them: the tile data, the palette file,
// each map, and with sprites the sprite table.
std::vector<DataArray> dataArrays(const ConversionResult &result, const RunSymbols &symbols);

// True for a C identifier: a letter or _ first, then letters, digits and _ (ASCII).
bool isIdentifier(const std::string &word);

// A file's name without folders and without its last suffix, unless that suffix is the whole
// name: "gfx/l1.png" gives "l1", as --maps takes a picture's name.
QByteArray fileStem(const QByteArray &fileWord);

// The symbol name of a file: its fileStem, made a C identifier: every
// character but an ASCII letter, digit or _ becomes _, and a leading digit gets a _ before it.
std::string symbolOf(const QByteArray &fileWord);

#endif
