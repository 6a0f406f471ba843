#ifndef BATCH_H
#define BATCH_H

#include "guard.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QIODevice;

// Many command lines from one list, run in one process.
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

// A line of a list made ready to run, or ended before it could.
struct Job
{
    // The status the line ended with before running (its command line was refused); run is then
    // not called.
    std::optional<int> ended;
    // Runs the line and returns its status. fitThreads as ConvertOptions::fitThreads: 1 when the
    // line runs beside others, 0 when alone.
    std::function<int(int fitThreads)> run;
    // Every file the line reads and writes (RunFile::output tells which), and its pictures' pixels
    // (-1 when not told): lines that share no file may run side by side.
    std::vector<RunFile> files;
    qint64 pixels = -1;
    // What run and files point into, kept as long as the job.
    std::shared_ptr<const void> keep;
};

// The pixels of the pictures of all the lines running side by side at most: a line of more runs
// alone, so that memory stays within what one run of that size takes.
constexpr qint64 PixelsBeside = qint64(4096) * 4096;

// The most lines that run side by side.
constexpr int MostBeside = 4;

// Runs every line of a list in this process: the list (a file, or standard input for "-") is read
// whole first; prepare gets each line, in order and on this thread, and the list as an input of
// the run (null for standard input), and returns its job. Lines run side by side, as many as the
// machine has cores (at most MostBeside), while they share no file with a line still running
// (one that reads or writes what another writes) and their pixels stay within PixelsBeside; a line
// with a file that is not a regular one (a pipe, a device), a missing input or a picture whose
// size cannot be told runs alone, after every line before it, and so does the last line when no
// other is left running. What a line prints is kept and printed once it ends, line after line in
// the list's order, so the output is as if they had run one after another. A line that fails gets
// a line on stderr with its number, "tool: line 17 of 'list' failed with status -3"; the summary
// is "Done 200 of 200 ..." on stdout (unless quiet) when every line succeeded, else "tool: 3 of
// 200 conversions failed (first at line 17)" on stderr. Returns 0 when every line succeeded, else the status of the first line that failed; -2,
// after "Cant open inputFile (List) 'list'!", for a list that cannot be read.
int runList(const char *listWord, bool quiet, const std::function<Job(const Line &, const RunFile *list)> &prepare);

} // namespace Batch

#endif
