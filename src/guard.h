#ifndef GUARD_H
#define GUARD_H

#include <QByteArray>
#include <QIODevice>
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

// Where a file stands, to tell before a run whether another run may touch it as well.
struct FilePlace
{
    bool exists = false;
    bool regular = false; // a regular file, links followed
    quint64 device = 0, inode = 0;
    QString path; // absolute, links followed, the folder canonical where it exists
};

// Where name stands now.
FilePlace placeOf(const QString &name);

// True when a and b may be one file: the same path, or the same existing file (a hard link).
bool mayBeOneFile(const FilePlace &a, const FilePlace &b);

// What an output that exists as a regular file may hold for a run to write over it.
enum class Overwrite {
    AnythingButPictures, // the converter's tile data, palettes and maps replace anything but a picture
    OwnViews,            // the view replaces an empty file, or a PNG that it drew itself
};

// The Software text that the view writes into every PNG it draws.
constexpr char ViewMark[] = "kestrine-view";

// The picture format that file holds, told by its structure and never by its name: a signature
// and a header whose sizes agree with the file's (file.size()). "PNG", "GIF", "JPEG" (its first
// segments whole), "BMP" (with a size field equal to the file's), "XPM", "PBM", "PGM", "PPM"
// (binary or plain), "PAM", "XBM", "ICO", "CUR", "TIFF" (either byte order, or BigTIFF), "WebP",
// "PSD", "PSB", "XCF", "Aseprite", "Krita", "OpenRaster", "QOI", "PCX" or "TGA" (with its footer,
// or without one when its pixel data ends where the file does); null for anything else, and for a
// file that cannot be read. Tile data, palettes and maps are never taken for a picture by the few
// bytes they may share with one. file is open for reading and can seek; pictureFormat reads its
// first 64 KiB, its last 26 bytes and the parts that a header points at (a TIFF's first
// directory, an icon's directory and first image, a PSD's section lengths, a zip's first entry,
// the run-length packets of a PCX and of a TGA without a footer), and leaves its position anywhere.
const char *pictureFormat(QIODevice &file);

// True when head, the start of a PNG, holds a Software text of ViewMark before its pixel data.
bool drawnByView(const QByteArray &head);

// False, after one line, when an output exists as a regular file (links followed) that the rule
// does not let the run write over.
bool mayOverwrite(const std::vector<RunFile> &files, Overwrite rule);

#endif
