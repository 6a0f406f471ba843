#ifndef CONVERSION_H
#define CONVERSION_H

#include "guard.h"
#include "kestrine.h"

// What one run of the converter is asked for: a command line taken apart.
struct ConvertRequest
{
    TileMode mode = Linear;
    bool rotate = false;
    bool quiet = false;     // no progress lines and no "Done ..."
    ConvertOptions options; // convert() gives it the map's stream
    const char *mapWord = nullptr;
    const char *inputWord = nullptr;
    const char *pictureWord = nullptr;
    const char *paletteWord = nullptr;
};

// Converts as asked and returns the exit status: the same-file guard, then the picture loaded, the
// outputs opened, the converter's steps run in order, and every output put in place once all of
// them are complete; "Done ..." then. list, when the request came from a list line, is an input
// of the run as well.
int convert(const ConvertRequest &request, const RunFile *list = nullptr);

#endif
