// kestrine: converts a picture into 8x8 tile data, a 12-bit palette and on request a tile map.
// The driver parses the command line and hands the request to the conversion.
#include "batch.h"
#include "commandline.h"
#include "console.h"
#include "conversion.h"
#include "exitstatus.h"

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
    { Unique, "write each distinct tile once; the map refers to them" },
    { Flips, "as --unique, and find tiles mirrored left-right or top-bottom" },
    { TileBase, "the map's tile numbers start at N (0 to 1023)" },
    { PaletteBase, "the palette number in the map's entries (0 to 15)" },
    { PaletteCount, "any picture: up to N palettes (1 to 16) built from its colours" },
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
        else if (code == Each)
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
    if (mode == NoMode || names < 3)
        return parser.refuse(shortLine(mode != NoMode, names));
    if (convert.options.palettes > 1 && !convert.mapWord)
        return parser.refuse("--palettes " + std::to_string(convert.options.palettes)
                             + " needs --map: without a map the tile data cannot say which palette a tile uses");
    convert.mode = mode;
    convert.inputWord = argv[parser.firstName()];
    convert.pictureWord = argv[parser.firstName() + 1];
    convert.paletteWord = argv[parser.firstName() + 2];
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
