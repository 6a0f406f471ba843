// kestrine: converts a picture into 8x8 tile data, a 12-bit palette and on request a tile map.
// The driver parses the command line and hands the request to the conversion.
#include "batch.h"
#include "commandline.h"
#include "console.h"
#include "conversion.h"
#include "exitstatus.h"
#include "paletteinput.h"

#include <QByteArray>

#include <iostream>
#include <string>

void printUsage(const char *programName)
{
    std::cout << "Usage: " << programName << " -[l4rph?] inputPicture outputPicture outputPalette" << std::endl;
    std::cout << std::endl;
    std::cout << "       -l  = linear" << std::endl;
    std::cout << "       -p  = planar" << std::endl;
    std::cout << "       -pr = planar (rotated)" << std::endl;
    std::cout << "       -4  = 4 color mode (use only the first 4 colors of a 16 color picture)" << std::endl;
    std::cout << "       -4r = 4 color mode (rotated)" << std::endl;
    std::cout << "       -h or -? = this" << std::endl;
}

namespace {

using namespace CommandLine;

const OptionHelp longOptionHelp = {
    { Map, "also write a tile map: one 16-bit entry a cell" },
    { Maps, "pictures... share tile data and palettes; each map at PATTERN, % its name" },
    { Unique, "write each distinct tile once; the map refers to them" },
    { Flips, "as --unique, and find tiles mirrored left-right or top-bottom" },
    { TileBase, "the map's tile numbers start at N (0 to 1023)" },
    { PaletteBase, "the palette number in the map's entries (0 to 15)" },
    { PaletteCount, "any picture: up to N palettes (1 to 16) built from its colours" },
    { PaletteIn, "palettes given (a picture, GIMP palette, hex list or palette file), first" },
    { TilesIn, "tile data given, first in the tile data; its tiles are reused" },
    { Zero, "with palettes: the color that slot 0 stands for, taken as transparent" },
    { Round, "each channel to the nearest of 16 levels, not its top four bits" },
    { Block, "take cells in blocks of WxH; with --unique, reuse whole blocks" },
    { Columns, "with --block: each block's cells column by column" },
    { Each, "one conversion for each line of LIST (- for standard input)" },
    { Quiet, "no progress lines and no \"Done ...\"" },
    { Help, "this text, with the long options" },
    { Version, "the version" },
};

// A command line taken apart: one conversion, or with listWord a list of them.
struct Request
{
    ConvertRequest convert;
    const char *listWord = nullptr;
};

// What a line with or without a mode lacks when it has too few names.
std::string shortLine(bool hasMode, int names)
{
    if (!hasMode)
        return "no mode letter, one of -l, -p or -4 is needed";
    return "3 names are needed (inputPicture outputPicture outputPalette), " + std::to_string(names) + " given";
}

// The command line taken apart; listLine, for a line of a list, is "line 3 of 'list'".
Parsed<Request> parse(int argc, char **argv, const std::string &listLine = {})
{
    Parser parser(argc, argv, "l4rph?:", longOptionHelp, printUsage, listLine);
    // A line shorter than the usage's form is answered without the parser, so that a bad letter
    // draws no diagnostic; unless it holds a long option, which only the parser can tell.
    if (argc <= 4 && !hasLongOption(argc, argv)) {
        if (asksForUsage(argc, argv))
            return parser.answer('h');
        bool hasMode = false, endOfOptions = false;
        int names = 0;
        for (int i = 1; i < argc; ++i) {
            const std::string word = argv[i];
            if (!endOfOptions && word == "--")
                endOfOptions = true;
            else if (!endOfOptions && word.size() > 1 && word[0] == '-')
                hasMode |= word.find_first_of("lp4") != std::string::npos;
            else
                ++names;
        }
        return parser.refuse(shortLine(hasMode, names));
    }

    Request request;
    ConvertRequest &convert = request.convert;
    TileMode mode = NoMode;
    bool otherOptions = false; // an option besides --quiet and --each
    const char *zeroWord = nullptr;
    bool columns = false;
    for (int code; (code = parser.next()) != -1;) {
        otherOptions |= code != Quiet && code != Each;
        if (modeOfLetter(code) != NoMode)
            mode = modeOfLetter(code);
        else if (code == 'r')
            convert.rotate = true;
        else if (code == Quiet)
            convert.quiet = true;
        else if (code == Map)
            convert.mapWord = parser.argument();
        else if (code == Maps)
            convert.mapsPattern = parser.argument();
        else if (code == PaletteIn)
            convert.paletteInWord = parser.argument();
        else if (code == TilesIn)
            convert.tilesInWord = parser.argument();
        else if (code == Zero)
            zeroWord = parser.argument();
        else if (code == Round)
            convert.options.colors.round = true;
        else if (code == Columns)
            columns = true;
        else if (code == Block) {
            if (!(convert.options.blocks = blockShape(parser.argument())))
                return parser.refuse(std::string("--block takes WxH, each from 1 to 32 cells, not '")
                                     + parser.argument() + "'");
        } else if (code == Each)
            request.listWord = parser.argument();
        else if (code == Unique)
            convert.options.unique = true;
        else if (code == Flips)
            convert.options.flips = true;
        else if (code != TileBase && code != PaletteBase && code != PaletteCount)
            return parser.answer(code);
        else if (const std::optional<int> number = parser.number(LongOption(code)))
            *(code == TileBase              ? &convert.options.tileBase
                      : code == PaletteBase ? &convert.options.paletteBase
                                            : &convert.options.palettes) = *number;
        else
            return BadCommandLine;
    }
    const int names = argc - parser.firstName();
    if (request.listWord) {
        if (otherOptions || names > 0)
            return parser.refuse("--each takes no other option but --quiet, and no names: they stand in the list");
        return request;
    }
    // The parser has moved every option word (and a "--") in front of the names.
    if (mode != NoMode && names < 3 && convert.mapsPattern)
        return parser.refuse("--maps needs one picture or more, then outputPicture and outputPalette; "
                             + std::to_string(names) + " names given");
    if (mode == NoMode || names < 3)
        return parser.refuse(shortLine(mode != NoMode, names));
    if (convert.mapsPattern && convert.mapWord)
        return parser.refuse("--maps writes a map for each picture; --map goes with a single picture");
    if (convert.mapsPattern && QByteArray(convert.mapsPattern).count('%') != 1)
        return parser.refuse(std::string("--maps takes a pattern with one %, which each picture's name replaces, not '")
                             + convert.mapsPattern + "'");
    if (convert.options.palettes > 1 && !convert.mapWord && !convert.mapsPattern)
        return parser.refuse("--palettes " + std::to_string(convert.options.palettes)
                             + " needs --map: without a map the tile data cannot say which palette a tile uses");
    if (columns && !convert.options.blocks)
        return parser.refuse("--columns orders the cells of a block: it needs --block");
    if (convert.options.blocks)
        convert.options.blocks->columns = columns;
    if (zeroWord) {
        convert.options.colors.zero = PaletteInput::colorWord(zeroWord, convert.options.colors.round);
        if (convert.options.colors.zero < 0)
            return parser.refuse(std::string("--zero takes a color RRGGBB or #RRGGBB, not '") + zeroWord + "'");
        if (!convert.options.palettes && !convert.paletteInWord)
            return parser.refuse("--zero needs --palettes or --palette-in: slot 0 stands for it in the palettes "
                                 "built or given");
    }
    convert.mode = mode;
    convert.refuseCommandLine = [programName = argv[0], listLine](const std::string &why) {
        return refuseCommandLine(programName, printUsage, listLine, why);
    };
    // In the set form every name counts: pictures, then the tile data and the palette.
    char **name = argv + parser.firstName();
    const int pictures = convert.mapsPattern ? names - 2 : 1;
    convert.pictureWords.assign(name, name + pictures);
    convert.pictureWord = name[pictures];
    convert.paletteWord = name[pictures + 1];
    return request;
}

// Runs every line of a list as a command line of its own, in this process. A line that cannot
// run gets one reason line that says where it stands.
int runList(const char *programName, const Request &listRequest)
{
    const bool quiet = listRequest.convert.quiet;
    return Batch::runList(listRequest.listWord, quiet, [&](const Batch::Line &line, const RunFile *list) -> int {
        const std::string where = "line " + std::to_string(line.number) + " of '" + listRequest.listWord + "'";
        if (!line.why.empty()) {
            Console::reason(where + ": " + line.why);
            return BadCommandLine;
        }
        Batch::CommandWords words(programName, line.words);
        Parsed<Request> parsed = parse(words.argc(), words.argv(), where);
        if (parsed.end)
            return *parsed.end;
        if (parsed.request.listWord) {
            Console::reason(where + ": --each cannot stand in a list");
            return BadCommandLine;
        }
        parsed.request.convert.quiet |= quiet;
        return convert(parsed.request.convert, list);
    });
}

} // namespace

int main(int argc, char **argv)
{
    Console::setUpTool("kestrine");
    const Parsed<Request> parsed = parse(argc, argv);
    if (parsed.end)
        return *parsed.end;
    if (parsed.request.listWord)
        return runList(argv[0], parsed.request);
    return convert(parsed.request.convert);
}
