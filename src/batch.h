#ifndef BATCH_H
#define BATCH_H

#include "guard.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <string>
#include <vector>

class QIODevice;

// Many command lines from one list, run one after another in one process.
namespace Batch {

// Splits a line into words as a POSIX shell does, without expanding anything: blanks between
// words; single quotes keep everything to the next one; double quotes too, but for a backslash
// before $ ` " or \; elsewhere a backslash keeps the character after it; an unquoted # that
// starts a word starts a comment. False, with why, for a quote left open or a backslash at the end.
bool splitWords(const QByteArray &line, QList<QByteArray> &words, std::string &why);

// A line of a list that holds words (or fails to split).
struct Line
{
    int number = 0; // from 1, counting every line of the list
    QList<QByteArray> words;
    std::string why; // not empty when the line does not split
};

// The lines of a list that hold words; blank lines and comments are left out. A carriage return
// before a line's end is dropped, as lists written on Windows have them.
std::vector<Line> readLines(QIODevice &list);

// The command line of a list line: the program's name, then the line's words, as main() gets
// them. The words live as long as it does.
class CommandWords
{
public:
    CommandWords(const char *programName, const QList<QByteArray> &words);
    CommandWords(const CommandWords &) = delete;
    CommandWords &operator=(const CommandWords &) = delete;
    int argc() const { return int(words.size()); }
    char **argv() { return pointers.data(); }

private:
    std::vector<QByteArray> words;
    std::vector<char *> pointers; // and a null after the last
};

// Runs every line of a list, in this process, one after another: the list (a file, or standard
// input for "-") is read whole first; run gets each line and the list as an input of the run
// (null for standard input), and returns the line's exit status. A line that fails gets a line on
// stderr with its number, "tool: line 17 of 'list' failed with status -3"; the summary is "Done
// 200 of 200 ..." on stdout (unless quiet) when every line succeeded, else "tool: 3 of 200
// conversions failed (first at line 17)" on stderr. Returns 0 when every line succeeded, else the
// status of the first line that failed; -2, after "Cant open inputFile (List) 'list'!", for a list
// that cannot be read.
int runList(const char *listWord, bool quiet, const std::function<int(const Line &, const RunFile *list)> &run);

} // namespace Batch

#endif
