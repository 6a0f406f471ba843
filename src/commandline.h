#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include "layout.h"
#include "spritecut.h"
#include "tilemap.h"

#include <getopt.h>

#include <optional>
#include <string>
#include <vector>

// What both tools share on their command lines: the mode letters, the long options, the version,
// and the answers to a command line that cannot run.
namespace CommandLine {

// The mode while no mode letter has been seen; the converter never receives it.
constexpr TileMode NoMode = TileMode(3);

// The mode that an option letter of either tool selects (l, p, 4); NoMode for any other letter.
constexpr TileMode modeOfLetter(int letter)
{
    return letter == 'l' ? Linear : letter == 'p' ? Planar : letter == '4' ? FourColor : NoMode;
}

// What getopt_long returns for each long option: past every option letter.
enum LongOption : int {
    Help = 0x100,
    Version,
    Quiet,
    Map,
    Unique,
    Flips,
    TileBase,
    PaletteBase,
    PaletteCount,
    Each,
    PaletteChoice,
    Transparent,
    Maps,
    PaletteIn,
    TilesIn,
    Zero,
    Round,
    Block,
    Columns,
    FitColors,
    DitherKind,
    SpriteSizes,
    SpriteTable,
    Outline,
    HeaderFile,
    CSource,
    SymbolsFile,
    SymbolFormat,
    SymbolName,
    DepFile,
    InfoFile,
};

// The two tools that share the option table.
enum class Tool { Converter, View };

// How a command line goes on: a status to end with at once, or a request to run.
template <typename Request>
struct Parsed
{
    Parsed(int status) : end(status) { }
    Parsed(const Request &request) : request(request) { }
    std::optional<int> end;
    Request request;
};

// The answer to a command line that cannot run, with the status -1: the reason line and the usage
// text for the program's name; or, for a line of a list (listLine, "line 3 of 'list'"), one
// reason line that starts with where it stands.
int refuseCommandLine(const char *programName, void (*printUsage)(const char *), const std::string &listLine,
                      const std::string &why);

// getopt_long over one command line, and the answers to a line that cannot run. On a command line
// of its own a refusal is a reason line and the usage text (the parser speaks first for a word it
// does not know); a line of a list gets one reason line that starts with where the line stands,
// and nothing else.
class Parser
{
public:
    // letters: getopt's option string; tool: whose long options the table gives; printUsage prints
    // the usage text for the program's name (argv[0]); listLine, for a line of a list, is "line 3
    // of 'list'".
    Parser(int argc, char **argv, const char *letters, Tool tool, void (*printUsage)(const char *),
           std::string listLine = {});

    // The next option letter or LongOption code; -1 after the last. A word the parser refuses
    // gives '?' (for a list line, Refused).
    int next();

    // The argument of the option next() returned.
    const char *argument() const;

    // The index of the first word after the options, once next() returned -1.
    int firstName() const;

    // The end of a parse at an option every tool answers alike, with the status to end with:
    // --help (the usage text, then the long options; 0), --version (one line, 0), and -h, -?, or a
    // word the parser refused (the usage text; -1). A list line has no usage text to show: -1
    // after its reason line.
    int answer(int code);

    // The answer to a command line that cannot run: -1 after the reason line (and the usage text).
    int refuse(const std::string &why);

    // The value of a long option that takes a number, from argument(): plain decimal digits within
    // the option's own range (no sign, no blank); otherwise nullopt, after refuse().
    std::optional<int> number(LongOption code);

    // The shape --block takes, from argument(); otherwise nullopt, after refuse().
    std::optional<BlockShape> block();

    // The sizes --sprites takes, from argument(), into sizes; otherwise false, after refuse().
    bool spriteSizes(std::vector<SpriteSize> &sizes);

    // Once next() returned -1: a warning that names the words from argv[first] on, which the run
    // leaves alone, standing after the name `last` ("outputPalette"); nothing when there are none.
    void warnIgnored(int first, const char *last) const;

    // What next() returns for a word a list line's parser refused.
    static constexpr int Refused = 0x1FF;

private:
    int argc;
    char **argv;
    std::string letters;
    Tool tool;
    std::vector<option> table;
    void (*printUsage)(const char *);
    std::string listLine;
    std::string refusal; // what the parser would have said of the word it refused
};

// A block shape written WxH, each side 1 to 32 cells (the range of --block); nullopt for anything else.
std::optional<BlockShape> blockShape(const char *word);

// Why --columns alone is refused, in both tools.
extern const char *const ColumnsNeedBlock;

// Plain decimal digits within min..max: false for signs, blanks, an empty word or out of range.
bool number(const char *word, int min, int max, int &value);

// True when a word before the end of the options ("--") is a long option: the parser must see
// such a line even when it is too short for the usage's form.
bool hasLongOption(int argc, char **argv);

// True when an option word before "--" holds the letter h or ?: a request for the usage text,
// which is answered without a reason line.
bool asksForUsage(int argc, char **argv);

} // namespace CommandLine

#endif
