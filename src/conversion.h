#ifndef CONVERSION_H
#define CONVERSION_H

#include "convertrequest.h"
#include "guard.h"

// Converts as asked and returns the exit status, one way for one picture or a set: the files
// guarded, every output opened, the given palettes and tiles read, the pictures loaded one at a
// time into one PictureSet, every output written from its result by its writer, and all of them
// put in place once every one is complete; "Done ..." then. list, when the request came from a
// list line, is an input of the run as well.
int convert(const ConvertRequest &request, const RunFile *list = nullptr);

// What a list asks of a run before it runs it beside others.
struct RunFootprint
{
    // Every file the run reads and writes, inputs first, as its guard names them; the words point
    // into the request (and the list).
    std::vector<RunFile> files;
    // The pixels of its pictures as their headers give them, nothing decoded; -1 when a picture is
    // not a regular file or its header does not tell.
    qint64 pixels = 0;
};
RunFootprint footprintOf(const ConvertRequest &request, const RunFile *list = nullptr);

#endif
