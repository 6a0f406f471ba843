#ifndef COMMANDLINE_H
#define COMMANDLINE_H

#include "layout.h"

#include <getopt.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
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
};

// The long options a tool takes, each with what --help says of it.
using OptionHelp = std::initializer_list<std::pair<LongOption, const char *>>;

// A tool's command line as its answers need it: the program's name (the word at position 0),
// the printer of its usage text, and its long options.
struct Usage
{
    const char *programName;
    void (*print)(const char *programName);
    OptionHelp options;
};

// How a command line goes on: a status to end with at once, or a request to run.
template <typename Request>
struct Parsed
{
    Parsed(int status) : end(status) { }
    Parsed(const Request &request) : request(request) { }
    std::optional<int> end;
    Request request;
};

// The table getopt_long takes for a tool's long options, ended by its zero entry.
std::vector<option> longOptions(OptionHelp options);

// The end of a parse at an option every tool answers alike, with the status to end with: --help
// (the usage text, then the long options; 0), --version (one line, 0), and -h, -?, or a word the
// parser refused with its own diagnostic (the usage text; -1).
int answer(int code, const Usage &usage);

// The reason line, then the usage text: the answer to a command line that cannot run; -1.
int refuse(const Usage &usage, const std::string &why);

// The value of a long option that takes a number: plain decimal digits within the option's own
// range (no sign, no blank); otherwise nullopt, after its reason line.
std::optional<int> numberOption(LongOption code, const char *word);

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
