/*
 * Runs one view from the request to a committed PNG. Every input and the one output are named to
 * the transaction first, so that its guard can refuse before anything is read; only then is the
 * info file taken, the inputs read whole and the output opened. The palettes are read, one is
 * chosen and slot 0 is cleared as asked, and then the sprite table, the map or the bare tiles are
 * drawn. A failure names the input its flaw points to by that input's command-line word, and a
 * success is saved, finished and committed.
 */
#include "viewing.h"

#include "console.h"
#include "exitstatus.h"
#include "runinfo.h"
#include "transaction.h"

#include <QFile>

namespace {

// Takes into request what the info file of its run gives; the status to end with when it cannot
// be read, is not a run's info file, or disagrees with the command line, else Success.
int takeInfoFile(ViewRequest &request)
{
    QByteArray bytes;
    if (!readInput("Info", request.infoWord, bytes))
        return CantOpen;
    RunInfo info;
    std::string why;
    if (!readRunInfo(bytes, info, why)) {
        Console::reason(std::string("info '") + request.infoWord + "' " + why + "!");
        return Failed;
    }
    // An empty answer means the info file and the command line agree; otherwise the refusal is
    // printed through the request's refuseCommandLine, and its status is returned.
    why = takeRunInfo(info, request);
    return why.empty() ? Success : request.refuseCommandLine(why);
}

} // namespace

int view(const ViewRequest &asked)
{
    // A copy, because the info file may replace the mode, the turn, the blocks, the bases and the
    // map's width.
    ViewRequest request = asked;
    OutputTransaction files(Overwrite::OwnViews);
    if (request.infoWord)
        files.addInput("Info", request.infoWord, QFile::decodeName(request.infoWord));
    files.addInput("Tiles", request.tilesWord, QFile::decodeName(request.tilesWord));
    files.addInput("Palette", request.paletteWord, QFile::decodeName(request.paletteWord));
    if (request.mapWord)
        files.addInput("Map", request.mapWord, QFile::decodeName(request.mapWord));
    if (request.spriteTableWord)
        files.addInput("Sprites", request.spriteTableWord, QFile::decodeName(request.spriteTableWord));
    const int output = files.addOutput("Picture", request.viewWord);
    // Asked before anything is read, so an output that names one of the inputs fails before that
    // input is touched.
    if (!files.check())
        return CantOpen;
    if (request.infoWord) {
        if (const int status = takeInfoFile(request); status != Success)
            return status;
    }
    const Console::Quiet quiet(request.quiet);

    QByteArray tiles, palette, map, table;
    if (!readInput("Tiles", request.tilesWord, tiles) || !readInput("Palette", request.paletteWord, palette)
        || (request.mapWord && !readInput("Map", request.mapWord, map))
        || (request.spriteTableWord && !readInput("Sprites", request.spriteTableWord, table)))
        return CantOpen;
    // Opened only after every input has been read whole.
    if (!files.open())
        return CantOpen;

    PaletteColors palettes;
    QImage picture;
    Flaw flaw;
    const bool several = request.mapWord || request.palette >= 0 || request.spriteTableWord;
    // A negative palette means no choice, and choosePalette is then skipped.
    bool drawn = readPalettes(palette, request.mode, several, palettes, flaw)
            && (request.palette < 0 || choosePalette(palettes, request.palette, flaw));
    if (drawn && request.transparent)
        clearSlotZero(palettes);
    SpriteFrames frames;
    frames.sizes = request.sprites;
    frames.frame = request.numbers.blocks;
    frames.framesAcross = request.numbers.cellsAcross;
    frames.tileBase = request.numbers.tileBase;
    frames.paletteBase = request.numbers.paletteBase;
    frames.outline = request.outline;
    // A sprite table wins over a map, and a map wins over the bare tiles.
    drawn = drawn
            && (request.spriteTableWord
                        ? drawSprites(tiles, table, request.mode, request.rotate, frames, palettes, picture, flaw)
                : request.mapWord
                        ? drawMap(tiles, map, request.mode, request.rotate, request.numbers, palettes, picture, flaw)
                        : drawTiles(tiles, request.mode, request.rotate, request.numbers.cellsAcross, palettes, picture,
                                    flaw, request.numbers.blocks));
    if (!drawn) {
        const std::string input = flaw.input;
        // Any flaw input other than palette, map or spriteTable is blamed on the tile data.
        const char *word = input == "palette" ? request.paletteWord
                : input == "map"              ? request.mapWord
                : input == "spriteTable"      ? request.spriteTableWord
                                              : request.tilesWord;
        Console::reason(input + " '" + word + "' " + flaw.what + "!");
        if (!flaw.hint.empty())
            Console::reason(flaw.hint);
        if (input == "palette" && looksSwapped(tiles, palette, request.mode, several))
            Console::reason(std::string("'") + request.tilesWord + "' looks like a palette file and '"
                            + request.paletteWord + "' like tile data: tileData comes first, then palette");
        return Failed;
    }
    picture.setText("Software", ViewMark); // so that a later run may replace what this one drew
    // The save's result becomes stepDone; commit runs only after finish succeeds, so a failed save
    // leaves the old picture in place.
    if (!files.finish(output, picture.save(&files.device(output), "PNG")) || !files.commit())
        return Failed;
    Console::done();
    return Success;
}
