#include "viewrequest.h"

#include "exitstatus.h"

#include <string>

using namespace CommandLine;

Parsed<ViewRequest> parseViewLine(int argc, char **argv, void (*printUsage)(const char *))
{
    Parser parser(argc, argv, "l4prw:h?", Tool::View, printUsage);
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
            if (!(request.numbers.blocks = parser.block()))
                return BadCommandLine;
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
        return parser.refuse(ColumnsNeedBlock);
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
    request.viewWord = argv[parser.firstName() + 2];
    return request;
}
