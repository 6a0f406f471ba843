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
    { Quiet, "no progress lines and no \"Done ...\"" },
    { Help, "this text, with the long options" },
    { Version, "the version" },
};

Parsed<ViewRequest> parse(int argc, char **argv)
{
    const Usage usage{ argv[0], printUsage, longOptionHelp };
    ViewRequest request;
    request.numbers.cellsAcross = DefaultTilesAcross;
    TileMode mode = NoMode;
    const std::vector<option> options = longOptions(longOptionHelp);
    for (int code; (code = getopt_long(argc, argv, "l4prw:h?", options.data(), nullptr)) != -1;) {
        if (modeOfLetter(code) != NoMode)
            mode = modeOfLetter(code);
        else if (code == 'r')
            request.rotate = true;
        else if (code == 'w') {
            if (!CommandLine::number(optarg, 1, MaxTilesAcross, request.numbers.cellsAcross))
                return refuse(usage,
                              "-w takes a number of tiles from 1 to " + std::to_string(MaxTilesAcross) + ", not '"
                                      + optarg + "'");
        } else if (code == Quiet)
            request.quiet = true;
        else if (code == Map)
            request.mapWord = optarg;
        else if (code != TileBase && code != PaletteBase)
            return answer(code, usage);
        else if (const std::optional<int> number = numberOption(LongOption(code), optarg))
            (code == TileBase ? request.numbers.tileBase : request.numbers.paletteBase) = *number;
        else {
            printUsage(argv[0]);
            return BadCommandLine;
        }
    }
    // The parser has moved every option word (and a "--") in front of the names.
    if (mode == NoMode)
        return refuse(usage, "no mode letter, one of -l, -p or -4 is needed");
    if (argc - optind < 3)
        return refuse(usage,
                      "3 names are needed (tileData palette outputPicture), " + std::to_string(argc - optind)
                              + " given");
    request.mode = mode;
    request.tilesWord = argv[optind];
    request.paletteWord = argv[optind + 1];
    request.pictureWord = argv[optind + 2];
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
