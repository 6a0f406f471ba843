// kestrine-view: draws tile data and a palette, or a tile map, back into a picture. The driver
// parses the command line and hands the request to the view.
#include "commandline.h"
#include "console.h"
#include "exitstatus.h"
#include "viewing.h"

#include <iostream>
#include <string>

constexpr int DefaultTilesAcross = 16;
constexpr int MaxTilesAcross = 65535;

void printUsage(const char *programName)
{
    std::cout << "Usage: " << programName << " -[l4prh?] [-w tilesAcross] tileData palette outputPicture" << std::endl;
    std::cout << std::endl;
    std::cout << "       -l  = linear" << std::endl;
    std::cout << "       -p  = planar" << std::endl;
    std::cout << "       -pr = planar (rotated)" << std::endl;
    std::cout << "       -4  = 4 color mode" << std::endl;
    std::cout << "       -4r = 4 color mode (rotated)" << std::endl;
    std::cout << "       -w  = tiles in a row of the picture, 1 to " << MaxTilesAcross << " (default "
              << DefaultTilesAcross << ")" << std::endl;
    std::cout << "       -h or -? = this" << std::endl;
}

namespace {

using namespace CommandLine;

const OptionHelp longOptionHelp = {
    { Map, "draw the picture that a tile map describes, -w cells across" },
    { TileBase, "the map's first tile number is the tile data's first tile" },
    { PaletteBase, "the map's palette N is the palette file's first" },
    { PaletteChoice, "without a map: draw the tiles in palette K of a file of several" },
    { Transparent, "draw slot 0 of every palette transparent (for sprites)" },
    { Block, "tile data (or map) in blocks of WxH cells, -w a whole number of them" },
    { Columns, "with --block: each block's cells column by column" },
    { Quiet, "no progress lines and no \"Done ...\"" },
    { Help, "this text, with the long options" },
    { Version, "the version" },
};

Parsed<ViewRequest> parse(int argc, char **argv)
{
    Parser parser(argc, argv, "l4prw:h?", longOptionHelp, printUsage);
    ViewRequest request;
    request.numbers.cellsAcross = DefaultTilesAcross;
    TileMode mode = NoMode;
    bool widthGiven = false, columns = false;
    for (int code; (code = parser.next()) != -1;) {
        if (modeOfLetter(code) != NoMode)
            mode = modeOfLetter(code);
        else if (code == 'r')
            request.rotate = true;
        else if (code == 'w') {
            widthGiven = true;
            if (!CommandLine::number(parser.argument(), 1, MaxTilesAcross, request.numbers.cellsAcross))
                return parser.refuse("-w takes a number of tiles from 1 to " + std::to_string(MaxTilesAcross)
                                     + ", not '" + parser.argument() + "'");
        } else if (code == Quiet)
            request.quiet = true;
        else if (code == Map)
            request.mapWord = parser.argument();
        else if (code == Transparent)
            request.transparent = true;
        else if (code == Columns)
            columns = true;
        else if (code == Block) {
            if (!(request.numbers.blocks = blockShape(parser.argument())))
                return parser.refuse(std::string("--block takes WxH, each from 1 to 32 cells, not '")
                                     + parser.argument() + "'");
        } else if (code != TileBase && code != PaletteBase && code != PaletteChoice)
            return parser.answer(code);
        else if (const std::optional<int> number = parser.number(LongOption(code)))
            *(code == TileBase              ? &request.numbers.tileBase
                      : code == PaletteBase ? &request.numbers.paletteBase
                                            : &request.palette) = *number;
        else
            return BadCommandLine;
    }
    // The parser has moved every option word (and a "--") in front of the names.
    const int names = argc - parser.firstName();
    if (mode == NoMode)
        return parser.refuse("no mode letter, one of -l, -p or -4 is needed");
    if (names < 3)
        return parser.refuse("3 names are needed (tileData palette outputPicture), " + std::to_string(names)
                             + " given");
    if (request.mapWord && !widthGiven)
        return parser.refuse("--map needs -w, the map's width in cells: a map does not hold it");
    if (columns && !request.numbers.blocks)
        return parser.refuse("--columns orders the cells of a block: it needs --block");
    if (request.numbers.blocks) {
        request.numbers.blocks->columns = columns;
        if (request.numbers.cellsAcross % request.numbers.blocks->width != 0)
            return parser.refuse((widthGiven ? "-w " : "the default -w ") + std::to_string(request.numbers.cellsAcross)
                                 + " is not a whole number of blocks " + std::to_string(request.numbers.blocks->width)
                                 + " cells wide");
    }
    if (request.mapWord && request.palette >= 0)
        return parser.refuse("--palette chooses the palette of a tile sheet; a map names the palette of every cell");
    request.mode = mode;
    request.tilesWord = argv[parser.firstName()];
    request.paletteWord = argv[parser.firstName() + 1];
    request.pictureWord = argv[parser.firstName() + 2];
    return request;
}

} // namespace

int main(int argc, char **argv)
{
    Console::setUpTool("kestrine-view");
    const Parsed<ViewRequest> parsed = parse(argc, argv);
    if (parsed.end)
        return *parsed.end;
    return view(parsed.request);
}
