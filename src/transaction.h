#ifndef TRANSACTION_H
#define TRANSACTION_H

#include "guard.h"

#include <QString>

#include <memory>
#include <vector>

class QByteArray;
class QDataStream;
class QFileDevice;
class QIODevice;

// The whole contents of an input file; false, after "Cant open inputFile (label) 'word'!" and the
// reason line, when it cannot be opened or read.
bool readInput(const char *label, const char *word, QByteArray &contents);

// The files of one run, all or nothing: its inputs are named for the guard, its outputs opened,
// written, and put in place only when every one of them is complete. An output that is a regular
// file (or missing) is written to a temporary file beside it and replaces it atomically; any other
// output (a FIFO, a terminal) is written in place. Outputs not committed are left as they were.
// Every line it prints names the file by its label and command-line word.
class OutputTransaction
{
public:
    // rule: what an existing output may hold for the run to write over it.
    explicit OutputTransaction(Overwrite rule);
    ~OutputTransaction();
    OutputTransaction(const OutputTransaction &) = delete;
    OutputTransaction &operator=(const OutputTransaction &) = delete;

    // A file the run reads: label as the lines name it ("Picture"), word the command-line word,
    // name the file that is really read. Inputs are added before the outputs.
    void addInput(const char *label, const char *word, const QString &name);
    void addInput(const RunFile &file);

    // An output named by a command-line word; returns its number, counting from 0.
    int addOutput(const char *label, const char *word);

    // False, after one line, when an output may not be written: it is one of the inputs or
    // another output, or the rule keeps what it holds. To be asked before anything is read.
    bool check() const;

    // Opens every output, in the order they were added; false, after "Cant open outputFile
    // (label) 'word'!", at the first that cannot be opened.
    bool open();

    // Where an opened output is written; the stream is little-endian.
    QIODevice &device(int output);
    QDataStream &stream(int output);

    // stepDone when the step that wrote the output succeeded and everything it handed over has
    // reached the output; otherwise false, after "Cant write outputFile (label) 'word'!".
    bool finish(int output, bool stepDone);

    // Puts every finished output in place, in the order they were finished; false, after "Cant
    // write ...", at the first that fails. Outputs never finished are dropped.
    bool commit();

private:
    struct Output;
    Overwrite rule;
    std::vector<RunFile> files; // the inputs, then the outputs
    std::vector<std::unique_ptr<Output>> outputs;
    std::vector<int> finished;
};

#endif
