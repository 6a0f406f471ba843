#ifndef GUARD_H
#define GUARD_H

#include <QByteArray>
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

// What an output that exists as a regular file may hold for a run to write over it.
enum class Overwrite {
    AnythingButPictures, // the converter's tile data, palettes and maps replace anything but a picture
    OwnViews,            // the view replaces an empty file, or a PNG that it drew itself
};

// The Software text that the view writes into every PNG it draws.
constexpr char ViewMark[] = "kestrine-view";

// The picture format that the first bytes of a file of fileSize bytes announce: "PNG", "GIF",
// "JPEG" (its first segments whole), "BMP" (with a size field equal to fileSize) or "XPM"; null
// for anything else. Tile data is never taken for a picture by the few bytes it may share with one.
const char *pictureFormat(const QByteArray &head, qint64 fileSize);

// True when head, the start of a PNG, holds a Software text of ViewMark before its pixel data.
bool drawnByView(const QByteArray &head);

// False, after one line, when an output exists as a regular file (links followed) that the rule
// does not let the run write over.
bool mayOverwrite(const std::vector<RunFile> &files, Overwrite rule);

#endif
