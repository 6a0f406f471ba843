/*
 * Keeps one table of long options for the converter and the viewer, and wraps getopt_long over it.
 * Parser turns the rows a tool has help for into getopt's option array and resets getopt's global
 * state. For a list line it rewrites the letter string so getopt stays silent, and its refusals
 * come back as Refused with the text getopt would have printed. answer and refuse end a parse,
 * either with output on stdout or with a reason line and the usage text. The free helpers check
 * numbers and block shapes, and scan the words for long options or usage requests without running
 * getopt.
 */
#include "commandline.h"

#include "console.h"
#include "exitstatus.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace CommandLine {

namespace {

// A long option, declared once: what getopt_long needs, the range of a number it takes, and what
// --help says of it for each tool that takes it (null: the tool does not take it). The rows stand
// in the order --help lists them.
struct Description
{
    // The value getopt_long returns for the option, and the key describe() looks rows up by.
    LongOption code;
    const char *name;
    const char *argument; // null for an option without an argument
    // Read by Parser::number and blockShape; both are 0 in the rows whose argument is not a
    // number.
    int min, max;         // for an argument that is a number
    const char *converterHelp;
    const char *viewHelp;

    // A null text for the tool leaves the option out of that tool's getopt table and out of its
    // --help.
    const char *help(Tool tool) const { return tool == Tool::Converter ? converterHelp : viewHelp; }
};

// The order of these rows decides both the order of --help and the order of the getopt array the
// constructor builds.
const Description descriptions[] = {
    { Map, "map", "FILE", 0, 0, "also write a tile map: one 16-bit entry a cell",
      "draw the picture a tile map describes, -w cells across" },
    { Maps, "maps", "PATTERN", 0, 0, "pictures... in one tile data; map at PATTERN, % = name", nullptr },
    { Unique, "unique", nullptr, 0, 0, "write each distinct tile once; the map refers to them", nullptr },
    { Flips, "flips", nullptr, 0, 0, "as --unique, and find mirrored tiles (x, y or both)", nullptr },
    { TileBase, "tile-base", "N", 0, 1023, "the map's tile numbers start at N (0 to 1023)",
      "the map's tile N is the tile data's first tile" },
    { PaletteBase, "palette-base", "N", 0, 15, "the palette number in the map's entries (0 to 15)",
      "the map's palette N is the palette file's first" },
    { PaletteCount, "palettes", "N", 1, 16, "any picture: up to N palettes (1 to 16) of its colors", nullptr },
    { PaletteIn, "palette-in", "FILE", 0, 0, "given palettes (picture, GIMP, hex list, palette file)", nullptr },
    { TilesIn, "tiles-in", "FILE", 0, 0, "given tile data, first in the tile data, reused", nullptr },
    { Zero, "zero", "RRGGBB", 0, 0, "with palettes: this color is transparent, slot 0", nullptr },
    { Round, "round", nullptr, 0, 0, "each channel to its nearest of 16 levels, not cut", nullptr },
    { FitColors, "fit", nullptr, 0, 0, "with palettes: fit colors that do not fit, at a loss", nullptr },
    { DitherKind, "dither", "KIND", 0, 0, "with --fit: ordered or diffusion, for photos", nullptr },
    { PaletteChoice, "palette", "K", 0, 15, nullptr, "without a map: draw the tiles in palette K of the file" },
    { Transparent, "transparent", nullptr, 0, 0, nullptr, "draw slot 0 of every palette transparent (for sprites)" },
    { Block, "block", "WxH", 1, 32, "cells in blocks of WxH; --unique reuses whole blocks",
      "tile data (or map) in blocks of WxH; -w whole blocks" },
    { Columns, "columns", nullptr, 0, 0, "with --block: each block's cells column by column",
      "with --block: each block's cells column by column" },
    { SpriteSizes, "sprites", "SIZES", 0, 0, "with --block: each block a frame cut into sprites",
      "draw frames cut into sprites of SIZES (1x1,2x2...)" },
    { SpriteTable, "sprite-table", "FILE", 0, 0, "with --sprites: where each frame's sprites stand",
      "with --sprites: the sprite table of the frames" },
    { Outline, "outline", nullptr, 0, 0, nullptr, "with --sprites: each sprite's rectangle drawn over it" },
    { CSource, "c", "FILE", 0, 0, "C source: the outputs' bytes as const arrays", nullptr },
    { HeaderFile, "header", "FILE", 0, 0, "C header: a #define for each fact of the run", nullptr },
    { SymbolsFile, "symbols", "FILE", 0, 0, "the same facts as assembler symbols, one a line", nullptr },
    { SymbolFormat, "symbol-format", "FORMAT", 0, 0, "with --symbols: a line with {name} and {value}", nullptr },
    { SymbolName, "name", "NAME", 0, 0, "symbols start with NAME (default: outputPicture's)", nullptr },
    { InfoFile, "info", "FILE", 0, 0, "the run's facts, outputs and options as JSON",
      "mode, turn, blocks, bases, -w from kestrine --info" },
    { DepFile, "depfile", "FILE", 0, 0, "a make rule: every output on every file read", nullptr },
    { Each, "each", "LIST", 0, 0, "one conversion a line of LIST (- for standard input)", nullptr },
    { Quiet, "quiet", nullptr, 0, 0, "no progress lines and no \"Done ...\"", "no progress lines and no \"Done ...\"" },
    { Help, "help", nullptr, 0, 0, "this text, with the long options", "this text, with the long options" },
    { Version, "version", nullptr, 0, 0, "the version", "the version" },
};

// Linear search over the rows; a code without a row falls back to the first row (--map) rather
// than failing.
const Description &describe(LongOption code)
{
    for (const Description &description : descriptions) {
        if (description.code == code)
            return description;
    }
    return descriptions[0];
}

// Words before the end of the options, as the parser would scan them without reordering.
template <typename Visit>
void forOptionWords(int argc, char **argv, Visit visit)
{
    // Stops at "--"; a lone "-" is skipped because its second character is the terminator. It does
    // not know which options take an argument, so an argument word that starts with '-' is visited
    // as well.
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (argv[i][0] == '-' && argv[i][1] != '\0')
            visit(argv[i]);
    }
}

// Where --help starts the words on an option: past the seven blanks of the usage text's lines and
// the longest option with its argument that fits; a longer one has its words on the next line.
constexpr int HelpIndent = 7, HelpColumn = 26;

// The lines that --help prints after the usage text: each long option of the tool with what it does.
void printLongOptions(Tool tool)
{
    std::cout << std::endl << "Long options:" << std::endl;
    for (const Description &description : descriptions) {
        if (!description.help(tool))
            continue;
        const std::string form = std::string(HelpIndent, ' ') + "--" + description.name
                + (description.argument ? std::string(" ") + description.argument : std::string());
        // A form of 24 characters or fewer leaves at least two blanks before its text: seven
        // blanks plus "--map FILE" is 17, padded by 9 to column 26. Seven blanks plus
        // "--symbol-format FORMAT" is 29, so it breaks the line and its text starts at column 26
        // on the next.
        const bool fits = int(form.size()) < HelpColumn - 1;
        std::cout << form << (fits ? "" : "\n") << std::string(size_t(fits ? HelpColumn - int(form.size()) : HelpColumn), ' ')
                  << description.help(tool) << std::endl;
    }
}

} // namespace

Parser::Parser(int argc, char **argv, const char *letters, Tool tool, void (*printUsage)(const char *),
               std::string listLine)
    : argc(argc), argv(argv), letters(letters), tool(tool), printUsage(printUsage), listLine(std::move(listLine))
{
    // Only options the tool has help for enter the table, so getopt treats the other tool's
    // options as unknown words.
    for (const Description &description : descriptions) {
        if (description.help(tool))
            table.push_back({ description.name, description.argument ? required_argument : no_argument, nullptr,
                              description.code });
    }
    // getopt_long finds the table's end at this all-null row.
    table.push_back({ nullptr, 0, nullptr, 0 });
    // A list line's parser keeps quiet, and tells a missing argument (':') from an unknown word.
    // It is not given the letter '?': getopt answers '?' for a word it refuses as well, and for the
    // letter itself leaves optopt as the last refusal in the process set it. Refused, '-?' is the
    // one word whose optopt is '?'.
    if (!this->listLine.empty()) {
        const size_t question = this->letters.find('?');
        if (question != std::string::npos)
            this->letters.erase(question, this->letters.compare(question, 2, "?:") == 0 ? 2 : 1);
        this->letters.insert(0, 1, ':');
    }
    optind = 0; // a fresh parse: the parser keeps state between calls
    // With opterr 0, getopt prints nothing itself for a list line; on a command line of its own it
    // prints its message, and answer adds the usage text.
    opterr = this->listLine.empty();
}

int Parser::next()
{
    const int code = getopt_long(argc, argv, letters.c_str(), table.data(), nullptr);
    // On a command line of its own every code, '?' included, goes back to the caller unchanged.
    if (listLine.empty() || (code != ':' && code != '?'))
        return code;
    const auto longName = [](int code) { return std::string("--") + describe(LongOption(code)).name; };
    // The word just consumed is taken as the one getopt refused; an optind of 0 or past argc gives
    // an empty word instead of reading outside argv.
    const std::string word = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    if (code == ':')
        refusal = optopt >= Help ? "option '" + longName(optopt) + "' requires an argument"
                                 : std::string("option requires an argument -- '") + char(optopt) + "'";
    else if (optopt == '?')
        return '?'; // -h's twin: a request for the usage text
    else if (optopt >= Help)
        refusal = "option '" + longName(optopt) + "' doesn't allow an argument";
    else if (optopt != 0)
        refusal = std::string("invalid option -- '") + char(optopt) + "'";
    else {
        // A word that begins two long options or more is ambiguous, as the parser would say.
        const std::string name = word.substr(2, word.find('=') - 2);
        int matches = 0;
        // The entry.name test skips the null row at the table's end.
        for (const option &entry : table)
            matches += entry.name && std::string(entry.name).compare(0, name.size(), name) == 0;
        refusal = (matches > 1 ? "option '" + word + "' is ambiguous" : "unrecognized option '" + word + "'");
    }
    return Refused;
}

const char *Parser::argument() const
{
    return optarg;
}

int Parser::firstName() const
{
    return optind;
}

int Parser::answer(int code)
{
    // For a list line, any code but Refused, Help and Version is answered as a usage request, with
    // no usage text shown.
    if (!listLine.empty()) {
        if (code == Refused)
            return refuse(refusal);
        if (code == Version || code == Help)
            return refuse(std::string(code == Help ? "--help" : "--version") + " stands on a command line of its own");
        return refuse("-h and -? ask for the usage text, which a list line does not show");
    }
    if (code == Version) {
        std::cout << Console::tool() << " " << KESTRINE_VERSION << std::endl;
        return Success;
    }
    // Every code but Version prints the usage text; only --help adds the long options and ends
    // with Success, and any other code ends with BadCommandLine.
    printUsage(argv[0]);
    if (code != Help)
        return BadCommandLine;
    printLongOptions(tool);
    return Success;
}

int refuseCommandLine(const char *programName, void (*printUsage)(const char *), const std::string &listLine,
                      const std::string &why)
{
    Console::reason(listLine.empty() ? why : listLine + ": " + why);
    if (listLine.empty())
        printUsage(programName);
    return BadCommandLine;
}

int Parser::refuse(const std::string &why)
{
    return refuseCommandLine(argv[0], printUsage, listLine, why);
}

std::optional<int> Parser::number(LongOption code)
{
    const Description &description = describe(code);
    int value = 0;
    // On failure the refusal quotes the option's range, as in "--tile-base takes a number from 0
    // to 1023, not '2000'"; refuse's status is dropped and the caller sees only nullopt.
    if (CommandLine::number(optarg, description.min, description.max, value))
        return value;
    refuse(std::string("--") + description.name + " takes a number from " + std::to_string(description.min) + " to "
           + std::to_string(description.max) + ", not '" + optarg + "'");
    return std::nullopt;
}

const char *const ColumnsNeedBlock = "--columns orders the cells of a block: it needs --block";

std::optional<BlockShape> Parser::block()
{
    if (const std::optional<BlockShape> shape = blockShape(optarg))
        return shape;
    refuse(std::string("--block takes WxH, each from 1 to 32 cells, not '") + optarg + "'");
    return std::nullopt;
}

void Parser::warnIgnored(int first, const char *last) const
{
    // count is the number of words from argv[first] to the end; one word gives "1 word after
    // outputPalette is ignored: ...".
    const int count = argc - first;
    if (count <= 0)
        return;
    Console::warning((listLine.empty() ? "" : listLine + ": ") + std::to_string(count)
                     + (count == 1 ? " word after " : " words after ") + last + (count == 1 ? " is" : " are")
                     + " ignored: " + Console::firstFew({ argv + first, argv + argc }));
}

bool Parser::spriteSizes(std::vector<SpriteSize> &sizes)
{
    std::string why;
    // why tells what in the sizes was wrong, and is appended to the refusal.
    if (parseSpriteSizes(optarg, sizes, why))
        return true;
    refuse(std::string("--sprites takes sizes WxH from 1x1 to 8x8, comma separated, not '") + optarg + "': " + why);
    return false;
}

std::optional<BlockShape> blockShape(const char *word)
{
    const Description &description = describe(Block);
    // The first 'x' splits the sides: "8x16x2" gives width "8" and height "16x2", which number()
    // refuses for its second 'x'.
    const char *x = std::strchr(word, 'x');
    if (!x)
        return std::nullopt;
    BlockShape shape;
    const std::string width(word, x);
    // Both sides use the range of --block's row, 1 to 32, so "0x4", "4x" and "x4" all fail.
    if (!number(width.c_str(), description.min, description.max, shape.width)
        || !number(x + 1, description.min, description.max, shape.height))
        return std::nullopt;
    return shape;
}

bool number(const char *word, int min, int max, int &value)
{
    // An empty word fails here, before the loop could accept it as 0.
    if (*word == '\0')
        return false;
    long long parsed = 0;
    for (const char *c = word; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        parsed = parsed * 10 + (*c - '0');
        // Stopping as soon as the value passes max keeps parsed far from overflow however many
        // digits follow: "99999999999" with max 1023 fails at its fourth digit.
        if (parsed > max)
            return false;
    }
    // min is checked only at the end, since a leading part of a valid number may lie below it;
    // leading zeros pass, so "0007" gives 7.
    if (parsed < min)
        return false;
    value = int(parsed);
    return true;
}

bool hasLongOption(int argc, char **argv)
{
    bool found = false;
    // word[1] == '-' marks a word of two dashes; "--" itself is never visited, because the scan
    // stops there.
    forOptionWords(argc, argv, [&](const char *word) { found |= word[1] == '-'; });
    return found;
}

bool asksForUsage(int argc, char **argv)
{
    bool asks = false;
    // Only single-dash words count, and any h or ? among their letters does: "-lh" asks for the
    // usage text, "--help" does not.
    forOptionWords(argc, argv,
                   [&](const char *word) { asks |= word[1] != '-' && std::strpbrk(word + 1, "h?") != nullptr; });
    return asks;
}

} // namespace CommandLine
