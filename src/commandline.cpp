#include "commandline.h"

#include "console.h"
#include "exitstatus.h"

#include <cstring>
#include <iomanip>
#include <iostream>

namespace CommandLine {

namespace {

struct Description
{
    LongOption code;
    const char *name;
    const char *argument; // null for an option without an argument
    int min, max;         // for an argument that is a number
};

const Description descriptions[] = {
    { Map, "map", "FILE", 0, 0 },
    { Unique, "unique", nullptr, 0, 0 },
    { Flips, "flips", nullptr, 0, 0 },
    { TileBase, "tile-base", "N", 0, 1023 },
    { PaletteBase, "palette-base", "N", 0, 15 },
    { PaletteCount, "palettes", "N", 1, 16 },
    { Each, "each", "LIST", 0, 0 },
    { PaletteChoice, "palette", "K", 0, 15 },
    { Transparent, "transparent", nullptr, 0, 0 },
    { Maps, "maps", "PATTERN", 0, 0 },
    { PaletteIn, "palette-in", "FILE", 0, 0 },
    { TilesIn, "tiles-in", "FILE", 0, 0 },
    { Zero, "zero", "RRGGBB", 0, 0 },
    { Round, "round", nullptr, 0, 0 },
    { Block, "block", "WxH", 1, 32 },
    { Columns, "columns", nullptr, 0, 0 },
    { Quiet, "quiet", nullptr, 0, 0 },
    { Help, "help", nullptr, 0, 0 },
    { Version, "version", nullptr, 0, 0 },
};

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
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (argv[i][0] == '-' && argv[i][1] != '\0')
            visit(argv[i]);
    }
}

// The lines that --help prints after the usage text: each long option with what it does.
void printLongOptions(OptionHelp options)
{
    std::cout << std::endl << "Long options:" << std::endl;
    for (const auto &[code, help] : options) {
        const Description &description = describe(code);
        const std::string form = std::string("--") + description.name
                + (description.argument ? std::string(" ") + description.argument : std::string());
        std::cout << "       " << std::left << std::setw(19) << form << help << std::endl;
    }
}

} // namespace

Parser::Parser(int argc, char **argv, const char *letters, OptionHelp options, void (*printUsage)(const char *),
               std::string listLine)
    : argc(argc), argv(argv), letters(letters), help(options), printUsage(printUsage), listLine(std::move(listLine))
{
    for (const auto &[code, text] : options) {
        const Description &description = describe(code);
        table.push_back({ description.name, description.argument ? required_argument : no_argument, nullptr, code });
    }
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
    opterr = this->listLine.empty();
}

int Parser::next()
{
    const int code = getopt_long(argc, argv, letters.c_str(), table.data(), nullptr);
    if (listLine.empty() || (code != ':' && code != '?'))
        return code;
    const auto longName = [](int code) { return std::string("--") + describe(LongOption(code)).name; };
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
    printUsage(argv[0]);
    if (code != Help)
        return BadCommandLine;
    printLongOptions(help);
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
    if (CommandLine::number(optarg, description.min, description.max, value))
        return value;
    refuse(std::string("--") + description.name + " takes a number from " + std::to_string(description.min) + " to "
           + std::to_string(description.max) + ", not '" + optarg + "'");
    return std::nullopt;
}

std::optional<BlockShape> blockShape(const char *word)
{
    const Description &description = describe(Block);
    const char *x = std::strchr(word, 'x');
    if (!x)
        return std::nullopt;
    BlockShape shape;
    const std::string width(word, x);
    if (!number(width.c_str(), description.min, description.max, shape.width)
        || !number(x + 1, description.min, description.max, shape.height))
        return std::nullopt;
    return shape;
}

bool number(const char *word, int min, int max, int &value)
{
    if (*word == '\0')
        return false;
    long long parsed = 0;
    for (const char *c = word; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        parsed = parsed * 10 + (*c - '0');
        if (parsed > max)
            return false;
    }
    if (parsed < min)
        return false;
    value = int(parsed);
    return true;
}

bool hasLongOption(int argc, char **argv)
{
    bool found = false;
    forOptionWords(argc, argv, [&](const char *word) { found |= word[1] == '-'; });
    return found;
}

bool asksForUsage(int argc, char **argv)
{
    bool asks = false;
    forOptionWords(argc, argv,
                   [&](const char *word) { asks |= word[1] != '-' && std::strpbrk(word + 1, "h?") != nullptr; });
    return asks;
}

} // namespace CommandLine
