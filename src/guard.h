#ifndef GUARD_H
#define GUARD_H

#include <QString>

#include <vector>

// What a run may write over. Checked before anything is read or written, so that a refused run
// leaves every file as it was.

// A file that a run reads or writes, as its lines name it.
struct RunFile
{
    bool output;
    const char *label; // "Picture", "Palette", "Map", "Tiles", "List"
    const char *word;  // the command-line word, byte for byte
    QString name;      // the name in the file system
};

// False, after one line on stderr, when an output is the same regular file as an input or as
// another output (symbolic and hard links followed; for outputs that do not exist yet, the same
// absolute path). Special files (FIFOs, terminals) may be named more than once. Each output is
// held against every file before it, so the inputs come first.
bool distinctFiles(const std::vector<RunFile> &files);

#endif
