#ifndef VIEWREQUEST_H
#define VIEWREQUEST_H

#include "commandline.h"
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
    std::vector<SpriteSize> sprites;        // with spriteTableWord: the sizes the table names
    const char *spriteTableWord = nullptr;  // draw the frames of a sprite table, -w frames across
    bool outline = false;                   // with sprites: each sprite's rectangle drawn over it
    const char *tilesWord = nullptr;
    const char *paletteWord = nullptr;
    const char *viewWord = nullptr; // the picture the view draws
};

// Tiles in a row of the picture: by default, and at most.
constexpr int DefaultTilesAcross = 16;
constexpr int MaxTilesAcross = 65535;

// The view's command line taken apart: a request, or the status to end with after the usage text
// or a reason line. Every rule that refuses a combination of options is here. printUsage prints
// the usage text.
CommandLine::Parsed<ViewRequest> parseViewLine(int argc, char **argv, void (*printUsage)(const char *));

#endif
