/*
 * Turns the view's command line into a ViewRequest and refuses options that do not go together.
 * parseViewLine reads the options and the three names; numbersRefusal checks the map width and the
 * blocks against each other, but only when there is no --info. With --info, view later calls
 * takeRunInfo, which lets every option given on the command line stand only if the run agrees with
 * it, fills in whatever was not given, and then runs numbersRefusal on the result.
 */
#include "viewrequest.h"

#include "console.h"
#include "exitstatus.h"
#include "runinfo.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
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
    // The last dot or slash: when a slash comes after every dot, the final part of the path has no
    // suffix, so "a.bmp/pic" gives nothing while "out/pic.Bmp" gives "BMP".
    const size_t dot = name.find_last_of("./");
    if (dot == std::string::npos || name[dot] != '.')
        return {};
    std::string suffix = name.substr(dot + 1);
    // Lowered so that the suffix matches in any case; the cast to uchar keeps tolower defined for
    // bytes above 127.
    for (char &c : suffix)
        c = char(std::tolower(uchar(c)));
    for (const char *other : otherPictureSuffixes) {
        if (suffix == other) {
            // Raised only for the message, as in "a BMP picture".
            for (char &c : suffix)
                c = char(std::toupper(uchar(c)));
            return suffix;
        }
    }
    return {};
}

// The refusal of the numbers of a request that do not go together, or an empty string: a map
// without its width, --columns without --block, a width that is not whole blocks.
std::string numbersRefusal(const ViewRequest &request)
{
    // given.width, not cellsAcross, because cellsAcross always holds at least the default.
    if (request.mapWord && !request.given.width)
        return "--map needs -w, the map's width in cells: a map does not hold it";
    if (request.given.columns && !request.numbers.blocks)
        return ColumnsNeedBlock;
    // With sprites -w counts frames, whatever their shape.
    if (const std::optional<BlockShape> &blocks = request.numbers.blocks; blocks && !request.spriteTableWord) {
        // A 2x4 shape with the default width: if that width were 15, 15 % 2 = 1, and the line
        // would say "the default -w 15".
        if (request.numbers.cellsAcross % blocks->width != 0)
            return (request.given.width ? "-w " : "the default -w ") + std::to_string(request.numbers.cellsAcross)
                    + " is not a whole number of blocks " + std::to_string(blocks->width) + " cells wide";
    }
    return {};
}

// The option that picks a mode: "-l", "-p", "-4".
const char *modeWord(TileMode mode)
{
    // Every mode other than Linear and Planar gives "-4".
    return mode == Linear ? "-l" : mode == Planar ? "-p" : "-4";
}

// A block shape as --block takes it: "2x4".
std::string shapeWord(const BlockShape &shape)
{
    return std::to_string(shape.width) + "x" + std::to_string(shape.height);
}

// The map of the run that is the file word names: the one the run named so, or else the one at
// the same path; null for none.
const RunInfo::Map *mapOf(const RunInfo &info, const char *word)
{
    // First the name the run recorded, compared as written; only when none matches is the file's
    // real path compared.
    for (const RunInfo::Map &map : info.maps) {
        if (map.file == word)
            return &map;
    }
    // canonicalFilePath is empty for a file that does not exist, and the isEmpty checks keep two
    // such files from matching.
    const QString path = QFileInfo(QFile::decodeName(word)).canonicalFilePath();
    for (const RunInfo::Map &map : info.maps) {
        if (!path.isEmpty() && !map.path.isEmpty() && QFileInfo(map.path).canonicalFilePath() == path)
            return &map;
    }
    return nullptr;
}

// The maps of a run, as a line names them: "none", or the first few and how many more.
std::string mapNames(const RunInfo &info)
{
    if (info.maps.empty())
        return "none";
    std::vector<std::string> names;
    for (const auto &map : info.maps)
        names.push_back(map.file.toStdString());
    return Console::firstFew(names);
}

} // namespace

std::string takeRunInfo(const RunInfo &info, ViewRequest &request)
{
    // The shared middle of each refusal, as in "-p disagrees with --info 'run.info': its run was
    // -l".
    const std::string disagrees = " disagrees with --info '" + std::string(request.infoWord) + "': its run ";
    ViewRequest::Given &given = request.given;
    // Each setting follows one rule: given on the command line it must equal the run's, else the
    // run's value is taken.
    if (given.mode && request.mode != info.mode)
        return modeWord(request.mode) + disagrees + "was " + modeWord(info.mode);
    request.mode = info.mode;
    // Without -r the run's turn is taken, so a turned run is drawn turned.
    if (given.rotate && !info.turn)
        return "-r" + disagrees + "did not turn its tiles";
    request.rotate = info.turn;
    std::optional<BlockShape> &blocks = request.numbers.blocks;
    if (given.blocks && !info.blocks)
        return "--block " + shapeWord(*blocks) + disagrees + "took no blocks";
    if (given.blocks && (blocks->width != info.blocks->width || blocks->height != info.blocks->height))
        return "--block " + shapeWord(*blocks) + disagrees + "took blocks of " + shapeWord(*info.blocks);
    // Only --columns against a row-by-row run is refused; a run that took columns simply hands
    // over its shape.
    if (given.columns && info.blocks && !info.blocks->columns)
        return "--columns" + disagrees + "took each block's cells row by row";
    // The whole shape, columns flag included, replaces the request's; a run without blocks leaves
    // the request with none, since --block was refused above in that case.
    if (info.blocks)
        blocks = info.blocks;
    // The bases matter only to a map or a sprite table.
    if (request.mapWord || request.spriteTableWord) {
        MapNumbers &numbers = request.numbers;
        if (given.tileBase && numbers.tileBase != info.tileBase)
            return "--tile-base " + std::to_string(numbers.tileBase) + disagrees + "had tile base "
                    + std::to_string(info.tileBase);
        if (given.paletteBase && numbers.paletteBase != info.paletteBase)
            return "--palette-base " + std::to_string(numbers.paletteBase) + disagrees + "had palette base "
                    + std::to_string(info.paletteBase);
        numbers.tileBase = info.tileBase;
        numbers.paletteBase = info.paletteBase;
    }
    if (request.mapWord) {
        MapNumbers &numbers = request.numbers;
        const RunInfo::Map *map = mapOf(info, request.mapWord);
        if (!map)
            return "--map '" + std::string(request.mapWord) + "' is no map of --info '" + request.infoWord
                    + "': its run wrote " + mapNames(info);
        if (given.width && numbers.cellsAcross != map->width)
            return "-w " + std::to_string(numbers.cellsAcross) + disagrees + "wrote '" + map->file.toStdString() + "' "
                    + std::to_string(map->width) + " cells wide";
        numbers.cellsAcross = map->width;
        // Marked as given so that numbersRefusal accepts the map's width.
        given.width = true;
    }
    // The combined numbers are checked here, since parseViewLine skipped this check when --info
    // was given.
    return numbersRefusal(request);
}

Parsed<ViewRequest> parseViewLine(int argc, char **argv, void (*printUsage)(const char *))
{
    // In "l4prw:h?" only w takes an argument.
    Parser parser(argc, argv, "l4prw:h?", Tool::View, printUsage);
    ViewRequest request;
    request.numbers.cellsAcross = DefaultTilesAcross;
    TileMode mode = NoMode;
    ViewRequest::Given &given = request.given;
    for (int code; (code = parser.next()) != -1;) {
        // Of several mode letters, the last one counts.
        if (modeOfLetter(code) != NoMode)
            mode = modeOfLetter(code);
        else if (code == 'r')
            request.rotate = given.rotate = true;
        else if (code == 'w') {
            // Set before the number is checked, so a bad -w still counts as given for nothing that
            // follows, as the parse ends here.
            given.width = true;
            if (!CommandLine::number(parser.argument(), 1, MaxTilesAcross, request.numbers.cellsAcross))
                return parser.refuse("-w takes a number of tiles from 1 to " + std::to_string(MaxTilesAcross)
                                     + ", not '" + parser.argument() + "'");
        } else if (code == Quiet)
            request.quiet = true;
        else if (code == Map)
            request.mapWord = parser.argument();
        else if (code == Transparent)
            request.transparent = true;
        else if (code == SpriteSizes) {
            if (!parser.spriteSizes(request.sprites))
                return BadCommandLine;
        } else if (code == SpriteTable)
            request.spriteTableWord = parser.argument();
        else if (code == Outline)
            request.outline = true;
        else if (code == Columns)
            given.columns = true;
        else if (code == InfoFile)
            request.infoWord = parser.argument();
        else if (code == Block) {
            given.blocks = true;
            // An empty shape from the parser ends the parse.
            if (!(request.numbers.blocks = parser.block()))
                return BadCommandLine;
        } else if (code != TileBase && code != PaletteBase && code != PaletteChoice)
            return parser.answer(code);
        else if (const std::optional<int> number = parser.number(LongOption(code))) {
            // The or keeps an earlier flag, and the pointer picks which field takes the number: a
            // palette choice lands in request.palette.
            given.tileBase |= code == TileBase;
            given.paletteBase |= code == PaletteBase;
            *(code == TileBase              ? &request.numbers.tileBase
                      : code == PaletteBase ? &request.numbers.paletteBase
                                            : &request.palette) = *number;
        } else
            return BadCommandLine;
    }
    // The parser has moved every option word (and a "--") in front of the names.
    const int names = argc - parser.firstName();
    // Only whether a letter came is noted here; request.mode takes the letter at the end, even
    // NoMode, which an info file then replaces.
    given.mode = mode != NoMode;
    if (!given.mode && !request.infoWord)
        return parser.refuse("no mode letter, one of -l, -p or -4 is needed");
    // Fewer than three names are refused; more are only warned about below.
    if (names < 3)
        return parser.refuse("3 names are needed (tileData palette outputPicture), " + std::to_string(names)
                             + " given");
    // Either sprite option makes this a sprite view, and then both are needed.
    const bool sprites = request.spriteTableWord || !request.sprites.empty();
    if (sprites && (!request.spriteTableWord || request.sprites.empty()))
        return parser.refuse("--sprites and --sprite-table go together: the table names its sprites' sizes by "
                             "their place in SIZES");
    if (request.outline && !sprites)
        return parser.refuse("--outline draws the rectangles of sprites: it needs --sprites");
    if (sprites && request.mapWord)
        return parser.refuse("--map and --sprites draw different pictures: a map's, or a sprite table's frames");
    if (sprites && request.palette >= 0)
        return parser.refuse("--palette chooses the palette of a tile sheet; a sprite table names the palette of "
                             "every sprite");
    // Applied after every option is read, so --columns counts whether it comes before or after
    // --block.
    if (request.numbers.blocks)
        request.numbers.blocks->columns = given.columns;
    // With --info the mode, the blocks and the map's width may still come from the info file.
    if (const std::string why = numbersRefusal(request); !why.empty() && !request.infoWord)
        return parser.refuse(why);
    // Checked after numbersRefusal, so a map without -w is reported first.
    if (request.mapWord && request.palette >= 0)
        return parser.refuse("--palette chooses the palette of a tile sheet; a map names the palette of every cell");
    const std::string view = argv[parser.firstName() + 2];
    // "out.bmp" is refused with the advice to name it "out.png"; rfind finds the same dot the
    // suffix follows.
    if (const std::string format = otherPictureFormat(view); !format.empty())
        return parser.refuse("'" + view + "' is named as " + Console::withArticle(format)
                             + " picture, and the view writes PNG: name it '" + view.substr(0, view.rfind('.'))
                             + ".png'");
    request.mode = mode;
    // Kept in the request so that takeInfoFile can refuse later with the same program name and
    // usage.
    request.refuseCommandLine = [programName = argv[0], printUsage](const std::string &why) {
        return refuseCommandLine(programName, printUsage, {}, why);
    };
    request.tilesWord = argv[parser.firstName()];
    request.paletteWord = argv[parser.firstName() + 1];
    request.viewWord = argv[parser.firstName() + 2];
    // Every name after the third is warned about as ignored.
    parser.warnIgnored(parser.firstName() + 3, "outputPicture");
    return request;
}
