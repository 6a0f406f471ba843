// kestrine-view: draws tile data and a palette, a tile map or the frames of a sprite table back
// into a picture. The driver parses the command line and hands the request to the view.
#include "console.h"
#include "viewing.h"

#include <iostream>
#include <string>

void printUsage(const char *programName)
{
    std::cout << "Usage: " << programName << " -[l4prh?] [-w tilesAcross] tileData palette outputPicture" << std::endl;
    std::cout << std::endl;
    std::cout << "       -l  = linear" << std::endl;
    std::cout << "       -p  = planar" << std::endl;
    std::cout << "       -pr = planar (rotated)" << std::endl;
    std::cout << "       -4  = 4 color mode" << std::endl;
    std::cout << "       -4r = 4 color mode (rotated)" << std::endl;
    std::cout << "       -w  = tiles in a row of the picture, 1 to " << MaxTilesAcross << " (default "
              << DefaultTilesAcross << ")" << std::endl;
    std::cout << "       -h or -? = this" << std::endl;
}

int main(int argc, char **argv)
{
    Console::setUpTool("kestrine-view");
    const CommandLine::Parsed<ViewRequest> parsed = parseViewLine(argc, argv, printUsage);
    if (parsed.end)
        return *parsed.end;
    return view(parsed.request);
}
