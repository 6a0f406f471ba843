#ifndef VIEWREQUEST_H
#define VIEWREQUEST_H

#include "commandline.h"
#include "drawing.h"

#include <functional>
#include <string>

struct RunInfo;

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
    const char *infoWord = nullptr; // --info: a run's info file, which gives what the command line leaves out

    // What the command line gave itself: with --info, the rest comes from the info file, and what
    // it gave must agree with it.
    struct Given
    {
        bool mode = false, rotate = false, width = false, blocks = false, columns = false;
        bool tileBase = false, paletteBase = false;
    } given;

    // The answer to a command line that turns out not to run once the info file is read: the
    // reason line and the usage text, -1.
    std::function<int(const std::string &why)> refuseCommandLine;
};

// Tiles in a row of the picture: by default, and at most.
constexpr int DefaultTilesAcross = 16;
constexpr int MaxTilesAcross = 65535;

// The view's command line taken apart: a request, or the status to end with after the usage text
// or a reason line. Every rule that refuses a combination of options is here. printUsage prints
// the usage text.
CommandLine::Parsed<ViewRequest> parseViewLine(int argc, char **argv, void (*printUsage)(const char *));

// Takes into request, from the info file of the run that wrote its files, what the command line
// left out: the mode, the turn, the blocks, and with --map the bases and the map's width (of the
// map of the run whose file is the one named, by the name the run gave it or by its path). The
// refusal, or an empty string: what the command line gave that disagrees with the info, a map the
// run did not write, and the rules parseViewLine left for the info to settle.
std::string takeRunInfo(const RunInfo &info, ViewRequest &request);

#endif
