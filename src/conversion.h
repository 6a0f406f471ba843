#ifndef CONVERSION_H
#define CONVERSION_H

#include "guard.h"
#include "kestrine.h"

#include <functional>
#include <string>
#include <vector>

// What one run of the converter is asked for: a command line taken apart.
struct ConvertRequest
{
    TileMode mode = Linear;
    bool rotate = false;
    bool quiet = false;     // no progress lines and no "Done ..."
    ConvertOptions options; // convert() gives it the map's stream
    const char *mapWord = nullptr;
    const char *mapsPattern = nullptr;      // the set form: each picture's map, % for its name
    std::vector<const char *> pictureWords; // the input pictures: one, or with maps one or more
    const char *pictureWord = nullptr;      // the tile data
    const char *paletteWord = nullptr;
    const char *paletteInWord = nullptr; // palettes given
    const char *tilesInWord = nullptr;   // tiles given
    // The answer to a command line that turns out not to run once the given files are read: the
    // reason line (and the usage text), -1.
    std::function<int(const std::string &why)> refuseCommandLine;
};

// The map file of a picture in the set form: the pattern with its % replaced by the picture's
// name without folders and without its last suffix ("gfx/l1.png" gives "l1").
QByteArray mapWordOf(const char *pattern, const char *pictureWord);

// Converts as asked and returns the exit status: the same-file guard, then the pictures loaded
// (one at a time), the outputs opened and written, and every output put in place once all of them
// are complete; "Done ..." then. list, when the request came from a list line, is an input of the
// run as well.
int convert(const ConvertRequest &request, const RunFile *list = nullptr);

#endif
