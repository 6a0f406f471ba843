#ifndef VIEWING_H
#define VIEWING_H

#include "drawing.h"

// What one run of the view is asked for: a command line taken apart.
struct ViewRequest
{
    TileMode mode = Linear;
    bool rotate = false;
    bool quiet = false;       // no progress lines and no "Done ..."
    MapNumbers numbers;       // -w, and with a map its bases
    int palette = -1;         // without a map: the palette of the file to draw the tiles in
    bool transparent = false; // slot 0 of every palette drawn transparent
    const char *mapWord = nullptr;
    const char *tilesWord = nullptr;
    const char *paletteWord = nullptr;
    const char *pictureWord = nullptr;
};

// Draws as asked and returns the exit status: the same-file guard, then the inputs read whole, the
// picture drawn (tiles in slots, or the map) and saved as an 8-bit indexed PNG that is put in place
// once complete; "Done ..." then.
int view(const ViewRequest &request);

#endif
