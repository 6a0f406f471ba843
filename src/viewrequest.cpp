#include "viewrequest.h"

#include "console.h"
#include "exitstatus.h"

#include <cctype>
#include <string>

using namespace CommandLine;

namespace {

// The suffixes of the picture formats other than PNG that a name may carry: the view writes PNG
// alone, and a PNG under another format's name misleads every program that trusts the name.
const char *const otherPictureSuffixes[] = {
    "bmp", "dib", "gif", "jpg", "jpeg", "jpe", "jfif", "tif", "tiff", "webp", "ppm", "pgm", "pbm", "pnm",
    "pam", "xbm", "xpm", "ico", "cur", "tga", "icb", "vda", "vst", "psd", "psb", "xcf", "ase", "aseprite",
    "kra", "ora", "qoi", "svg", "svgz", "avif", "heic", "heif", "jxl", "jp2", "pcx", "iff", "ilbm", "lbm",
    "exr", "hdr", "dds", "wbmp", "icns",
};

// The format another picture suffix of a name names ("BMP"), or an empty string.
std::string otherPictureFormat(const std::string &name)
{
    const size_t dot = name.find_last_of("./");
    if (dot == std::string::npos || name[dot] != '.')
        return {};
    std::string suffix = name.substr(dot + 1);
    for (char &c : suffix)
        c = char(std::tolower(uchar(c)));
    for (const char *other : otherPictureSuffixes) {
        if (suffix == other) {
            for (char &c : suffix)
                c = char(std::toupper(uchar(c)));
            return suffix;
        }
    }
    return {};
}

} // namespace

Parsed<ViewRequest> parseViewLine(int argc, char **argv, void (*printUsage)(const char *))
{
    Parser parser(argc, argv, "l4prw:h?", Tool::View, printUsage);
    ViewRequest request;
    request.numbers.cellsAcross = DefaultTilesAcross;
    TileMode mode = NoMode;
    bool widthGiven = false, columns = false;
    for (int code; (code = parser.next()) != -1;) {
        if (modeOfLetter(code) != NoMode)
            mode = modeOfLetter(code);
        else if (code == 'r')
            request.rotate = true;
        else if (code == 'w') {
            widthGiven = true;
            if (!CommandLine::number(parser.argument(), 1, MaxTilesAcross, request.numbers.cellsAcross))
                return parser.refuse("-w takes a number of tiles from 1 to " + std::to_string(MaxTilesAcross)
                                     + ", not '" + parser.argument() + "'");
        } else if (code == Quiet)
            request.quiet = true;
        else if (code == Map)
            request.mapWord = parser.argument();
        else if (code == Transparent)
            request.transparent = true;
        else if (code == Columns)
            columns = true;
        else if (code == Block) {
            if (!(request.numbers.blocks = parser.block()))
                return BadCommandLine;
        } else if (code != TileBase && code != PaletteBase && code != PaletteChoice)
            return parser.answer(code);
        else if (const std::optional<int> number = parser.number(LongOption(code)))
            *(code == TileBase              ? &request.numbers.tileBase
                      : code == PaletteBase ? &request.numbers.paletteBase
                                            : &request.palette) = *number;
        else
            return BadCommandLine;
    }
    // The parser has moved every option word (and a "--") in front of the names.
    const int names = argc - parser.firstName();
    if (mode == NoMode)
        return parser.refuse("no mode letter, one of -l, -p or -4 is needed");
    if (names < 3)
        return parser.refuse("3 names are needed (tileData palette outputPicture), " + std::to_string(names)
                             + " given");
    if (request.mapWord && !widthGiven)
        return parser.refuse("--map needs -w, the map's width in cells: a map does not hold it");
    if (columns && !request.numbers.blocks)
        return parser.refuse(ColumnsNeedBlock);
    if (request.numbers.blocks) {
        request.numbers.blocks->columns = columns;
        if (request.numbers.cellsAcross % request.numbers.blocks->width != 0)
            return parser.refuse((widthGiven ? "-w " : "the default -w ") + std::to_string(request.numbers.cellsAcross)
                                 + " is not a whole number of blocks " + std::to_string(request.numbers.blocks->width)
                                 + " cells wide");
    }
    if (request.mapWord && request.palette >= 0)
        return parser.refuse("--palette chooses the palette of a tile sheet; a map names the palette of every cell");
    const std::string view = argv[parser.firstName() + 2];
    if (const std::string format = otherPictureFormat(view); !format.empty())
        return parser.refuse("'" + view + "' is named as " + Console::withArticle(format)
                             + " picture, and the view writes PNG: name it '" + view.substr(0, view.rfind('.'))
                             + ".png'");
    request.mode = mode;
    request.tilesWord = argv[parser.firstName()];
    request.paletteWord = argv[parser.firstName() + 1];
    request.viewWord = argv[parser.firstName() + 2];
    parser.warnIgnored(parser.firstName() + 3, "outputPicture");
    return request;
}
