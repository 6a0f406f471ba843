/*
 * Turns the converter's command line into a ConvertRequest, or into the status that ends the run
 * after a usage text or a reason line. parseConvertLine answers lines too short for the usage form
 * without the parser. Otherwise it walks the options into locals and the request, then checks how
 * they combine, in a fixed order. It then splits the names into pictures, tile data and palette,
 * and gives each picture its map file and map symbol. givenPalettesRefusal is for later, once the
 * --palette-in file has been read and its palette count is known.
 */
#include "convertrequest.h"

#include "exitstatus.h"
#include "facts.h"
#include "paletteinput.h"
#include "symbols.h"

#include <algorithm>
#include <cstring>

using namespace CommandLine;

// Shared ending of the reason lines in parseConvertLine and givenPalettesRefusal, so both word the
// rule alike.
const char *const WithoutMap = "without a map the tile data cannot say which palette a tile uses";

namespace {

// What a line with or without a mode lacks when it has too few names.
std::string shortLine(bool hasMode, int names)
{
    // A missing mode is the reason whatever the count of names, so "a.png b.bin c.bin" with no
    // mode letter is refused for the mode and not for the names.
    if (!hasMode)
        return "no mode letter, one of -l, -p or -4 is needed";
    // For example "-l in.png out.bin" gives "3 names are needed (...), 2 given".
    return "3 names are needed (inputPicture outputPicture outputPalette), " + std::to_string(names) + " given";
}

// Whether the run writes an output whose symbols its name starts.
bool writesSymbols(const ConvertRequest &request)
{
    // The dependency file is not among these, so --name with only --depfile is refused.
    return request.headerWord || request.cWord || request.symbolsWord || request.infoWord;
}

// The refusal of the options of the outputs for a game's build that do not go together, or an
// empty string: a name that is not a C identifier, --name or --symbol-format without an output
// that uses it, a format that cannot make the lines, a header that the C source cannot include.
std::string buildRefusal(ConvertRequest &request, const char *nameWord, const char *formatWord)
{
    // Checked before whether any output uses the name, so a bad identifier is reported even when
    // --name is also out of place.
    if (nameWord && !isIdentifier(nameWord))
        return std::string("--name takes a C identifier (letters, digits and _, not a digit first), not '") + nameWord
                + "'";
    if (nameWord && !writesSymbols(request))
        return "--name names the symbols of --header, --c, --symbols and --info: it needs one of them";
    if (formatWord && !request.symbolsWord)
        return "--symbol-format says how --symbols writes a line: it needs --symbols";
    // Stored even without --symbols, so the default format passes the same check, and the refusal
    // below can quote it.
    request.symbolFormat = formatWord ? formatWord : DefaultSymbolFormat;
    if (const std::string fault = symbolFormatFault(request.symbolFormat); !fault.empty())
        return "--symbol-format takes a line with {name} and {value}, not '" + request.symbolFormat + "': " + fault;
    // The header's name goes between quotes on an #include line, where these characters would end
    // or break the line; it only matters when both outputs are written.
    if (request.headerWord && request.cWord && std::strpbrk(request.headerWord, "\"\\\n"))
        return std::string("--c cannot include --header '") + request.headerWord
                + "': an #include names no file with a quote, a backslash or a line break";
    return {};
}

// The refusal of a set whose pictures would give two maps one symbol, when symbols are written,
// or an empty string.
std::string mapSymbolsRefusal(const ConvertRequest &request)
{
    // Without an output that uses symbols, two maps sharing a name breaks nothing.
    if (!writesSymbols(request))
        return {};
    const std::vector<std::string> &maps = request.symbols.maps;
    // Each picture is compared with every earlier one, so the refusal names the earlier picture
    // first. With one picture there is nothing to compare.
    for (size_t i = 0; i < maps.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            // An empty entry stands for a picture without a map and never clashes.
            if (!maps[i].empty() && maps[i] == maps[j])
                return std::string("the maps of '") + request.pictures[j].word + "' and '" + request.pictures[i].word
                        + "' would both have the symbol name '" + maps[i] + "': name the pictures apart";
        }
    }
    return {};
}

} // namespace

// True whether the map word came from --map or from --maps.
bool ConvertRequest::writesMaps() const
{
    return std::any_of(pictures.begin(), pictures.end(),
                       [](const PictureRequest &picture) { return picture.mapWord.has_value(); });
}

Parsed<ConvertRequest> parseConvertLine(int argc, char **argv, void (*printUsage)(const char *),
                                        const std::string &listLine)
{
    // Built before the short-line check, so that answer and refuse serve those lines too.
    Parser parser(argc, argv, "l4rph?:", Tool::Converter, printUsage, listLine);
    // A line shorter than the usage's form is answered without the parser, so that a bad letter
    // draws no diagnostic; unless it holds a long option, which only the parser can tell.
    if (argc <= 4 && !hasLongOption(argc, argv)) {
        // A short line that asks for usage gets it, as -h would.
        if (asksForUsage(argc, argv))
            return parser.answer('h');
        bool hasMode = false, endOfOptions = false;
        int names = 0;
        // Words are counted as the parser would take them. After "--" each word is a name, and a
        // lone "-" is a name. Any other option word holding l, p or 4 counts as giving a mode; for
        // example "-rl in.png" has a mode and 1 name.
        for (int i = 1; i < argc; ++i) {
            const std::string word = argv[i];
            if (!endOfOptions && word == "--")
                endOfOptions = true;
            else if (!endOfOptions && word.size() > 1 && word[0] == '-')
                hasMode |= word.find_first_of("lp4") != std::string::npos;
            else
                ++names;
        }
        // Always a refusal: at most three words after the program cannot hold a mode letter and
        // three names.
        return parser.refuse(shortLine(hasMode, names));
    }

    ConvertRequest request;
    ConvertOptions &options = request.options;
    TileMode mode = NoMode;
    bool otherOptions = false; // an option besides --quiet and --each
    const char *zeroWord = nullptr, *mapWord = nullptr, *mapsPattern = nullptr, *ditherWord = nullptr;
    const char *nameWord = nullptr, *formatWord = nullptr;
    bool columns = false;
    // next returns -1 after the last option. Values are only gathered here; the rules between
    // options come after the loop, so they hold whatever order the options came in.
    for (int code; (code = parser.next()) != -1;) {
        // Records any option that --each must not come with.
        otherOptions |= code != Quiet && code != Each;
        // When several mode letters are given, the last one wins.
        if (modeOfLetter(code) != NoMode)
            mode = modeOfLetter(code);
        else if (code == 'r')
            request.rotate = true;
        else if (code == Quiet)
            request.quiet = true;
        else if (code == Map)
            mapWord = parser.argument();
        else if (code == Maps)
            mapsPattern = parser.argument();
        else if (code == PaletteIn)
            request.paletteInWord = parser.argument();
        else if (code == TilesIn)
            request.tilesInWord = parser.argument();
        else if (code == Zero)
            zeroWord = parser.argument();
        else if (code == Round)
            options.colors.round = true;
        else if (code == FitColors)
            options.fit = true;
        else if (code == DitherKind)
            ditherWord = parser.argument();
        else if (code == SpriteSizes) {
            // A false result ends the parse with BadCommandLine; this line adds no reason of its
            // own.
            if (!parser.spriteSizes(options.sprites))
                return BadCommandLine;
        } else if (code == SpriteTable)
            request.spriteTableWord = parser.argument();
        else if (code == Columns)
            columns = true;
        else if (code == Block) {
            // The optional block shape is assigned and tested in one step; an empty result ends
            // the parse.
            if (!(options.blocks = parser.block()))
                return BadCommandLine;
        } else if (code == Each)
            request.listWord = parser.argument();
        else if (code == CSource)
            request.cWord = parser.argument();
        else if (code == HeaderFile)
            request.headerWord = parser.argument();
        else if (code == SymbolsFile)
            request.symbolsWord = parser.argument();
        else if (code == SymbolFormat)
            formatWord = parser.argument();
        else if (code == SymbolName)
            nameWord = parser.argument();
        else if (code == InfoFile)
            request.infoWord = parser.argument();
        else if (code == DepFile)
            request.depfileWord = parser.argument();
        else if (code == Unique)
            options.unique = true;
        else if (code == Flips)
            options.flips = true;
        else if (code != TileBase && code != PaletteBase && code != PaletteCount)
            return parser.answer(code);
        else if (const std::optional<int> number = parser.number(LongOption(code)))
            *(code == TileBase ? &options.tileBase : code == PaletteBase ? &options.paletteBase : &options.palettes) =
                    *number;
        else
            return BadCommandLine;
    }
    // Counted from firstName, since the parser has moved the option words in front of the names.
    const int names = argc - parser.firstName();
    // A list line returns at once: the list's own lines hold the real requests, so only listWord
    // and quiet are set here.
    if (request.listWord) {
        if (otherOptions || names > 0)
            return parser.refuse("--each takes no other option but --quiet, and no names: they stand in the list");
        return request;
    }
    // The parser has moved every option word (and a "--") in front of the names.
    if (mode != NoMode && names < 3 && mapsPattern)
        return parser.refuse("--maps needs one picture or more, then outputPicture and outputPalette; "
                             + std::to_string(names) + " names given");
    // The --maps case above only gives a more precise reason for the same shortfall; for example
    // "-l a.png out.bin" is refused here with 2 names.
    if (mode == NoMode || names < 3)
        return parser.refuse(shortLine(mode != NoMode, names));
    // The two map options exclude each other: one names a file for each picture, the other names a
    // single file.
    if (mapsPattern && mapWord)
        return parser.refuse("--maps writes a map for each picture; --map goes with a single picture");
    // Each picture's map comes from the pattern with its file stem in place of the %; for example
    // "maps/%.map" with "gfx/l1.png" gives "maps/l1.map".
    if (mapsPattern && QByteArray(mapsPattern).count('%') != 1)
        return parser.refuse(std::string("--maps takes a pattern with one %, which each picture's name replaces, not '")
                             + mapsPattern + "'");
    // A sprite table also names each tile's palette, so it counts as a map here. --palettes 3 with
    // none of --map, --maps or --sprite-table is refused; 0 or 1 never is.
    if (paletteNeedsMap(options.palettes, mapWord || mapsPattern || request.spriteTableWord))
        return parser.refuse("--palettes " + std::to_string(options.palettes) + " needs --map: " + WithoutMap);
    // --columns only changes the order of cells within a block, so it needs a block shape.
    if (columns && !options.blocks)
        return parser.refuse(ColumnsNeedBlock);
    // Copied in after the loop, since --columns may come before --block.
    if (options.blocks)
        options.blocks->columns = columns;
    // The sprite options chain: --sprites needs --block, and --sprite-table in turn needs
    // --sprites.
    if (!options.sprites.empty() && !options.blocks)
        return parser.refuse("--sprites cuts each frame into sprites, and --block WxH says what a frame is: it "
                             "needs --block");
    if (request.spriteTableWord && options.sprites.empty())
        return parser.refuse("--sprite-table needs --sprites: without them there is no sprite to list");
    // Read with options.colors.round, which the loop has already set whatever the order of --round
    // and --zero. A negative result means the word is not a colour.
    if (zeroWord) {
        options.colors.zero = PaletteInput::colorWord(zeroWord, options.colors.round);
        if (options.colors.zero < 0)
            return parser.refuse(std::string("--zero takes a color RRGGBB or #RRGGBB, not '") + zeroWord + "'");
        if (!options.palettes && !request.paletteInWord)
            return parser.refuse("--zero needs --palettes or --palette-in: slot 0 stands for it in the palettes "
                                 "built or given");
    }
    // --fit, like --zero, needs a palette count or given palettes to work within.
    if (options.fit && !options.palettes && !request.paletteInWord)
        return parser.refuse("--fit needs --palettes or --palette-in: it fits the colors into the palettes they "
                             "allow");
    // Only the two named kinds are taken, and only with --fit.
    if (ditherWord) {
        const std::string dither = ditherWord;
        if (dither != "ordered" && dither != "diffusion")
            return parser.refuse("--dither takes ordered or diffusion, not '" + dither + "'");
        if (!options.fit)
            return parser.refuse("--dither goes with --fit: an exact conversion has nothing to dither");
        options.dither = dither == "ordered" ? Fit::Dither::Ordered : Fit::Dither::Diffusion;
    }
    // Besides refusing, buildRefusal sets request.symbolFormat, so it must run before the request
    // is returned.
    if (const std::string why = buildRefusal(request, nameWord, formatWord); !why.empty())
        return parser.refuse(why);
    request.mode = mode;
    // Keeps the argv[0] pointer, so argv must outlive the request, as it must for every word field
    // that points into it.
    request.refuseCommandLine = [programName = argv[0], printUsage, listLine](const std::string &why) {
        return refuseCommandLine(programName, printUsage, listLine, why);
    };
    // In the set form every name counts: pictures, then the tile data and the palette. A single
    // picture's words after the three names are left alone.
    char **name = argv + parser.firstName();
    // In the set form every name but the last two is a picture: 5 names give 3 pictures, with the
    // tile data at name[3] and the palette at name[4].
    const int pictures = mapsPattern ? names - 2 : 1;
    request.setForm = mapsPattern != nullptr;
    for (int i = 0; i < pictures; ++i) {
        PictureRequest &picture = request.pictures.emplace_back();
        picture.word = name[i];
        if (mapsPattern)
            picture.mapWord = mapWordOf(mapsPattern, name[i]);
        else if (mapWord)
            picture.mapWord = QByteArray(mapWord);
    }
    request.tilesWord = name[pictures];
    request.paletteWord = name[pictures + 1];
    // With no --name, the symbols take their name from the tile data's file name.
    request.symbols.name = nameWord ? nameWord : symbolOf(request.tilesWord);
    // One entry per picture: an empty name when it has no map, its own name in the set form, and
    // the run's name for the single --map.
    for (const PictureRequest &picture : request.pictures)
        request.symbols.maps.push_back(!picture.mapWord ? std::string()
                                               : mapsPattern ? symbolOf(picture.word)
                                                             : request.symbols.name);
    // Can only run now that symbols.maps is filled.
    if (const std::string why = mapSymbolsRefusal(request); !why.empty())
        return parser.refuse(why);
    // Warns about any words past outputPalette. In the set form there are none, since pictures + 2
    // is every name.
    parser.warnIgnored(parser.firstName() + pictures + 2, "outputPalette");
    return request;
}

// QByteArray::replace swaps every %, but the parser only lets a pattern with exactly one through.
QByteArray mapWordOf(const char *pattern, const char *pictureWord)
{
    return QByteArray(pattern).replace('%', fileStem(pictureWord));
}

std::string givenPalettesRefusal(const ConvertRequest &request, int given)
{
    // The shared start of both refusals; for example "--palette-in 'p.hex' gives 1 palette" with
    // no s.
    const std::string gives = "--palette-in '" + std::string(request.paletteInWord) + "' gives "
            + std::to_string(given) + " palette" + (given == 1 ? "" : "s");
    // A --palettes of 0 sets no limit, so only a given count above a non-zero N is refused.
    if (request.options.palettes && request.options.palettes < given)
        return gives + ", more than --palettes " + std::to_string(request.options.palettes) + " allows";
    // namesPalettes counts a sprite table as well as a map; 2 given palettes with neither is
    // refused.
    if (paletteNeedsMap(given, request.namesPalettes()))
        return gives + ": more than one needs --map, as " + WithoutMap;
    return {};
}
