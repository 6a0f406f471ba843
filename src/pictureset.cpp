/*
 * Converts a set of pictures into one shared body of tile data, the palettes, and per-picture map
 * entries or sprite records, and reports through the console when they cannot fit. A picture that
 * carries usable indexes is encoded at once through addOwn, takeCells and take. Any other picture
 * has its 8x8 colour tiles read into tileColors, and its cells are queued in pending until the
 * palettes are known. finish then runs the steps in order: it plans the palettes, or fits colours
 * when that is allowed and the plan fails, then drains the queue into the shared TileSet, cuts
 * sprites if asked, and fills the ConversionResult. The plan, tileSet, pending, pendingRecords and
 * streamed are shared by these steps, and startWithGiven resets the plan and the tile set to the
 * given palettes and tiles.
 */
#include "pictureset.h"

#include "console.h"
#include "encoder.h"
#include "picture.h"
#include "spritelayout.h"

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <numeric>
#include <tuple>

namespace {

// The most tiles a refusal lists one by one.
constexpr size_t ListedTiles = 8;

// Blocks handed to the tile set at once: their lookups are made together.
constexpr int UnitsAtOnce = 256;

// Pixels of the whole cells of an 8-bit indexed picture whose index is 4 or more: those that 4
// colour mode writes as their index modulo 4.
qint64 pixelsPastFour(const QImage &picture)
{
    // Both sides round down to whole cells, so a 20x13 picture counts only the pixels of its 16x8
    // part.
    const int width = picture.width() / 8 * 8, height = picture.height() / 8 * 8;
    qint64 count = 0;
    for (int y = 0; y < height; ++y) {
        // Each pixel is read as one byte, so the picture must already be 8-bit indexed.
        const uchar *line = picture.constScanLine(y);
        int past = 0;
        for (int x = 0; x < width; ++x)
            past += line[x] > 3;
        count += past;
    }
    return count;
}

// A picture's whole cells as the fit takes them: 8-bit colours, a transparent pixel (alpha below
// 128, or of the zero colour) made clear.
Fit::Picture fitPicture(const QImage &image, const ColorRules &rules)
{
    // Only the whole 8x8 cells are kept, so any pixels past the last full cell on either side are
    // dropped.
    Fit::Picture picture;
    picture.across = image.width() / 8;
    picture.down = image.height() / 8;
    // A zero colour in the rules marks the picture clear before any pixel is read.
    picture.clear = rules.zero >= 0;
    const int width = 8 * picture.across, height = 8 * picture.down;
    // The conversion lets each pixel be read as one QRgb, whatever format the source has.
    const QImage colors = image.convertToFormat(QImage::Format_ARGB32);
    picture.pixels.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(colors.constScanLine(y));
        QRgb *out = picture.pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            const QRgb c = line[x];
            const bool clear = TileColors::wordOf(c, rules) == TileColors::Transparent;
            // Clear pixels are stored as 0, so every transparent pixel looks the same to the fit.
            out[x] = clear ? 0 : c;
            picture.clear |= clear;
        }
    }
    return picture;
}

std::string hexWord(quint16 word)
{
    char hex[8];
    // The format gives at least three hex digits, so 0x1F prints as "0x01F". The eight bytes hold
    // up to four digits and the terminator.
    std::snprintf(hex, sizeof hex, "0x%03X", word);
    return hex;
}

} // namespace

// Holds one picture's state from add to makeResult. Which vectors are filled depends on maps,
// blocks and sprites, and cell indexes are in reading order (y * across + x).
struct PictureSet::Picture
{
    std::string name;
    int across = 0, down = 0;     // whole cells
    std::vector<int> order;       // with blocks: the cells in take order
    std::vector<quint16> entries; // with maps: the entry of every cell, in reading order
    bool transparency = false;    // some pixel takes slot 0: transparent, or of the zero colour
    QImage streamed;              // the picture itself, when its tiles are encoded as they are written
    std::vector<quint16> table;   // without palettes: the palette words of its table
    bool keepsTable = false;      // its indexes are its own table's: index 0 is slot 0
    std::vector<uchar> records;   // with sprites: every cell's record, in reading order
    std::vector<int> paletteOf;   // with sprites: every cell's palette

    int cells() const { return across * down; }
    // Maps position i in take order to a cell in reading order. Without a block order the two
    // orders are the same.
    int takenCell(int i) const { return order.empty() ? i : order[size_t(i)]; }
};

// A cell waiting for the palettes: a colour tile, or the record of a picture that keeps its table.
struct PictureSet::Pending
{
    int picture;
    int cell;
    int colorTile; // -1 for a record, the next of pendingRecords
    int palette;   // of a record
};

// Palettes hold 4 slots in 4 colour mode and 16 otherwise.
PictureSet::PictureSet(TileMode mode, bool rotate, const ConvertOptions &options, bool maps, int pictures)
    : mode(mode), rotate(rotate), options(options), maps(maps), streamOne(pictures == 1),
      plan(mode == FourColor ? 4 : 16)
{
    // Finding mirrored tiles is finding distinct tiles, decided here alone.
    this->options.unique |= options.flips;
    // Only pictures that go through palettes read colour tiles. With own tables, tileColors stays
    // null and palette planning is skipped in finish.
    if (!ownTable())
        tileColors = std::make_unique<TileColors>(options.colors);
    // The given palettes and tiles must be in place before the first add, because palette and tile
    // numbers count from them.
    startWithGiven();
}

void PictureSet::startWithGiven()
{
    // Everything is rebuilt from scratch, so fitColors can call this again to drop every built
    // palette and every tile taken so far.
    plan = PalettePlan(plan.paletteSize());
    for (const std::vector<quint16> &given : options.givenPalettes)
        plan.addFixed(given, false);
    // With no blocks asked for, the tile set gets a default BlockShape.
    tileSet = std::make_unique<TileSet>(mode, options.unique, options.flips, options.blocks.value_or(BlockShape{}));
    // The given tiles enter the set first, so the tiles of the pictures are numbered after them.
    tileSet->addGiven(reinterpret_cast<const uchar *>(options.givenTiles.constData()), givenTileCount());
}

int PictureSet::givenTileCount() const
{
    // Integer division drops any partial tile at the end of the given bytes.
    return int(options.givenTiles.size() / Layout::tileBytes(mode));
}

qint64 PictureSet::tileCount() const
{
    // Once sprites are cut, the layout's records are the tiles. Before that, the count is the tile
    // set plus the cells a streamed picture writes later.
    return made.sprites ? qint64(made.records.size()) / Layout::tileBytes(mode) : tileSet->size() + streamed;
}

PictureSet::~PictureSet() = default;

std::vector<quint16> PictureSet::tableWords(const QImage &picture) const
{
    std::vector<quint16> table;
    for (QRgb color : picture.colorTable()) {
        const quint16 word = Layout::paletteWord(color, options.colors.round);
        // An entry counts as transparent when its alpha is below 128 or its word equals the zero
        // colour. Every other entry keeps its rounded word.
        table.push_back(qAlpha(color) < 128 || word == options.colors.zero ? TileColors::Transparent : word);
    }
    return table;
}

bool PictureSet::keepsTable(const QImage &picture) const
{
    // Given palettes, pictures that are not indexed, and tables larger than one palette all go
    // through the colour tiles instead.
    if (!options.givenPalettes.empty() || !isIndexed(picture) || picture.colorCount() > plan.paletteSize())
        return false;
    // Slot 0 stands for transparency; a clear entry anywhere else would leave its pixels an index
    // that shows a colour.
    const std::vector<quint16> table = tableWords(picture);
    // The search starts after slot 0, so only slot 0 may be clear. For example, [Transparent, A,
    // B] keeps its table, but [A, Transparent] does not.
    return table.empty() || std::find(table.begin() + 1, table.end(), TileColors::Transparent) == table.end();
}

bool PictureSet::add(const QImage &image, const PictureName &name)
{
    int tableSize = 0;
    // tableSize is read only on the own-table path, after admitIndexed.
    if (!(ownTable() ? admitIndexed(image, name, tableSize) : admitAny(image, name)))
        return false;
    // The picture is collected before it is sorted into a path, so the fit sees every palette-path
    // picture, in add order.
    if (options.fit && !ownTable())
        fitPictures.push_back(fitPicture(image, options.colors));
    auto picture = std::make_unique<Picture>();
    picture->name = name.word;
    picture->across = image.width() / 8;
    picture->down = image.height() / 8;
    if (maps)
        picture->entries.resize(size_t(picture->cells()));
    if (!options.sprites.empty()) {
        picture->records.resize(size_t(picture->cells()) * size_t(Layout::tileBytes(mode)));
        picture->paletteOf.resize(size_t(picture->cells()));
    }
    if (options.blocks) {
        // An empty order means the cells do not split into whole blocks. For example, 5x4 cells
        // with 2x2 blocks leave one column over.
        picture->order = TileMap::blockOrder(picture->across, picture->down, rotate, *options.blocks);
        if (picture->order.empty()) {
            const int across = TileMap::width(picture->across, picture->down, rotate);
            Console::kestrineLine("'" + picture->name + "' is " + std::to_string(across) + "x"
                                  + std::to_string(picture->cells() / across) + " cells, not whole blocks of "
                                  + std::to_string(options.blocks->width) + "x"
                                  + std::to_string(options.blocks->height));
            return false;
        }
    }

    if (ownTable()) {
        // The words the plain run writes: every entry's, alpha left out.
        for (int i = 0; i < (mode == FourColor ? 4 : tableSize); ++i)
            picture->table.push_back(Layout::paletteWord(image.color(i), options.colors.round));
        // Every own-table picture must carry the same words as the first one, because the set
        // writes a single palette.
        if (!pictures.empty() && picture->table != pictures.front()->table) {
            const std::vector<quint16> &first = pictures.front()->table, &table = picture->table;
            // mismatch returns the first pair that differs. When the sizes are equal a difference
            // must exist, so slot is a real entry. For example, [0x000, 0x01F] against [0x000,
            // 0x3E0] reports 0x01F in slot 1.
            const auto [slot, other] = std::mismatch(table.begin(), table.end(), first.begin(), first.end());
            const std::string differs = table.size() == first.size()
                    ? "has " + hexWord(*slot) + " in slot " + std::to_string(slot - table.begin()) + " where '"
                            + pictures.front()->name + "' has " + hexWord(*other)
                    : "has " + std::to_string(table.size()) + " colors where '" + pictures.front()->name + "' has "
                            + std::to_string(first.size());
            Console::kestrineLine("'" + picture->name + "' " + differs
                                  + ": the pictures of a set share one palette file, and --palettes N takes "
                                    "pictures of different colors");
            return false;
        }
        numColors = tableSize;
        picture->keepsTable = true;
        // Only named pictures give the warning. *name.word is the first character of the name.
        if (mode == FourColor && tableSize > 4 && *name.word) {
            if (const qint64 past = pixelsPastFour(image))
                Console::warning("'" + picture->name + "' has " + std::to_string(past) + (past == 1 ? " pixel" : " pixels")
                                 + " of index 4 or more, which 4 color mode writes as their index modulo 4: "
                                   "--palettes N fits their colors into palettes of 4 instead");
        }
        // Every own-table picture uses palette 0.
        addOwn(image, std::move(picture), 0);
        return true;
    }
    if (keepsTable(image)) {
        picture->keepsTable = true;
        // addFixed returns the index of the palette made from this table, and every cell of the
        // picture takes it.
        addOwn(image, std::move(picture), plan.addFixed(tableWords(image), true));
        return true;
    }

    std::vector<int> cellTiles;
    // cellTiles gives the colour tile of each reading-order cell. Slot 0 is reserved when the read
    // reports so or when a zero colour is set.
    picture->transparency = tileColors->read(image, cellTiles) || options.colors.zero >= 0;
    const int index = int(pictures.size());
    // Cells are queued in take order, so drain can read each run of blockCells consecutive entries
    // as one block.
    for (int i = 0; i < picture->cells(); ++i) {
        const int cell = picture->takenCell(i);
        pending.push_back({ index, cell, cellTiles[size_t(cell)], 0 });
    }
    pictures.push_back(std::move(picture));
    return true;
}

void PictureSet::addOwn(const QImage &image, std::unique_ptr<Picture> owned, int palette)
{
    pictures.push_back(std::move(owned));
    Picture &picture = *pictures.back();
    const int index = int(pictures.size()) - 1, tileBytes = Layout::tileBytes(mode);
    if (!pending.empty()) {
        // Cells queue behind cells that wait for the palettes, so that tiles keep their order.
        Encoder::encodeBands(image, mode, rotate, options.blocks, [&](const uchar *records, int first, int count) {
            for (int i = first; i < first + count; ++i) {
                const int cell = picture.takenCell(i);
                // A band's records are laid out by cell, starting from the band's first cell.
                const uchar *record = records + size_t(cell - first) * size_t(tileBytes);
                // colorTile -1 means the record sits in pendingRecords, in the same order as these
                // entries.
                pending.push_back({ index, cell, -1, palette });
                pendingRecords.insert(pendingRecords.end(), record, record + tileBytes);
            }
            return true;
        });
        return;
    }
    if (streamOne && !options.unique && options.sprites.empty()) {
        // Every cell its own tile, in take order, encoded again as the tile data is written.
        picture.streamed = image;
        // Tile numbers continue after the tiles taken and the cells streamed before. With 40 of
        // those, cell i gets tileBase + 40 + i.
        const qint64 first = tileSet->size() + streamed;
        for (int i = 0; i < picture.cells() && maps; ++i)
            picture.entries[size_t(picture.takenCell(i))] =
                    TileMap::entry(int(options.tileBase + first + i), options.paletteBase + palette, false, false);
        // The streamed count keeps the numbering right for tileCount and for any later picture.
        streamed += picture.cells();
        return;
    }
    // Room is kept for one tile per cell when distinct tiles are not sought.
    if (!options.unique)
        tileSet->reserve(picture.cells());
    Encoder::encodeBands(image, mode, rotate, options.blocks, [&](const uchar *records, int first, int count) {
        takeCells(records, first, count, picture, palette);
        return true;
    });
}

// Passes encoded cells to take, at most 256 blocks per call. records hold cells first..first+count
// in reading order. paletteOfCell, when given, holds one palette for each reading-order cell;
// otherwise every cell takes palette.
void PictureSet::takeCells(const uchar *records, int first, int count, Picture &picture, int palette,
                           const int *paletteOfCell)
{
    const int tileBytes = Layout::tileBytes(mode), unit = tileSet->blockCells();
    const int perCall = UnitsAtOnce * unit;
    std::vector<uchar> units;
    std::vector<int> cells, paletteOf;
    // one supplies the single palette for a whole call, so it never needs more entries than one
    // call's cells.
    const std::vector<int> one(paletteOfCell ? 0 : size_t(std::min(count, perCall)), palette);
    if (picture.order.empty()) {
        // Taken in reading order: the records are in the order they go in.
        for (int i = first; i < first + count; i += perCall) {
            const int taken = std::min(perCall, first + count - i);
            cells.resize(size_t(taken));
            // Without a block order, the cells of a call are consecutive and their records are
            // already contiguous, so no copy is made.
            std::iota(cells.begin(), cells.end(), i);
            take(records + size_t(i - first) * size_t(tileBytes), taken / unit, picture, cells.data(),
                 paletteOfCell ? paletteOfCell + i : one.data());
        }
        return;
    }
    // With a block order, the cells of a call are scattered. Their records are copied into units
    // in the order the tile set takes them.
    for (int i = first; i < first + count;) {
        units.clear();
        cells.clear();
        paletteOf.clear();
        for (const int end = std::min(first + count, i + perCall); i < end; ++i) {
            const int cell = picture.takenCell(i);
            const uchar *record = records + size_t(cell - first) * size_t(tileBytes);
            cells.push_back(cell);
            if (paletteOfCell)
                paletteOf.push_back(paletteOfCell[cell]);
            units.insert(units.end(), record, record + tileBytes);
        }
        take(units.data(), int(cells.size()) / unit, picture, cells.data(), paletteOfCell ? paletteOf.data() : one.data());
    }
}

// Hands count blocks of blockCells cells to the tile set and writes each cell's map entry from the
// reference returned. cells and paletteOf give, for each record in order, its reading-order cell
// and its palette.
void PictureSet::take(const uchar *records, int count, Picture &picture, const int *cells, const int *paletteOf,
                      TileSet::Ref *refsOut)
{
    const int unit = tileSet->blockCells();
    if (!options.sprites.empty()) {
        // Kept until every frame is cut: the sprites take the tiles.
        const int tileBytes = Layout::tileBytes(mode);
        // With sprites, the tile set receives nothing here. It keeps only the given tiles until
        // cutSprites takes them.
        for (int at = 0; at < count * unit; ++at) {
            std::memcpy(picture.records.data() + size_t(cells[at]) * size_t(tileBytes),
                        records + size_t(at) * size_t(tileBytes), size_t(tileBytes));
            picture.paletteOf[size_t(cells[at])] = paletteOf[at];
        }
        return;
    }
    std::vector<TileSet::Ref> own;
    // A caller that wants the references, as drain does to remember matches, passes refsOut.
    // Otherwise a local buffer holds them.
    TileSet::Ref *refs = refsOut;
    if (!refs) {
        own.resize(size_t(count));
        refs = own.data();
    }
    tileSet->add(records, count, refs);
    if (!maps)
        return; // entries are for maps alone
    for (int b = 0; b < count; ++b) {
        const TileSet::Ref &ref = refs[b];
        for (int i = 0; i < unit; ++i) {
            const int at = b * unit + i;
            // tileAt gives the tile number of cell i within the matched block. The mirror flags
            // belong to the whole block's match.
            picture.entries[size_t(cells[at])] = TileMap::entry(options.tileBase + tileSet->tileAt(ref, i),
                                                                options.paletteBase + paletteOf[at], ref.mirrorX,
                                                                ref.mirrorY);
        }
    }
}

const std::vector<int> &PictureSet::fixedFor(int colorTile, int start)
{
    // start is the picture's transparency as 0 or 1, the same value that encodeColorTile takes as
    // the slot start.
    return plan.fixedFor(*tileColors, tileColors->setOf(colorTile), start);
}

// Asks the plan to fit the queued colour tiles. On failure, fills cells with (picture, cell,
// colour tile) for the tiles to name and returns false.
bool PictureSet::planPalettes(PalettePlan::Misfit &misfit, Cells &cells)
{
    // Slot 0 has to be kept clear when a zero colour is set or when any picture has transparent
    // pixels.
    bool clear = options.colors.zero >= 0;
    for (const auto &picture : pictures)
        clear |= picture->transparency;

    // The colour sets that fit no fixed palette, in order.
    std::vector<char> needsBuilt(size_t(tileColors->setCount()), false);
    for (const Pending &cell : pending) {
        if (cell.colorTile >= 0 && fixedFor(cell.colorTile, pictures[size_t(cell.picture)]->transparency).empty())
            needsBuilt[size_t(tileColors->setOf(cell.colorTile))] = true;
    }
    std::vector<int> sets;
    std::vector<std::vector<quint16>> words;
    // Sets are listed in ascending index order. misfit.sets is searched below with binary_search,
    // so it must be sorted too.
    for (int set = 0; set < int(needsBuilt.size()); ++set) {
        if (needsBuilt[size_t(set)]) {
            sets.push_back(set);
            words.push_back(tileColors->setWords(set));
        }
    }
    PalettePlan::Limits limits;
    limits.allowed = options.palettes;
    limits.fixedAreGiven = !options.givenPalettes.empty();
    limits.maps = maps || !options.sprites.empty();
    limits.paletteBase = options.paletteBase;
    limits.clear = clear;
    // countNeeded is off only when a fit with a nonzero budget can take over after a misfit.
    limits.countNeeded = !options.fit || fitBudget() == 0;
    misfit = plan.build(sets, words, limits);
    if (misfit.kind == PalettePlan::Misfit::None)
        return true;

    // The tiles to name, by pictures in reading order, as the plain run's line names the first:
    // those too large for a palette that no fixed palette takes, or all that fit no given palette.
    const bool tooLarge = misfit.kind == PalettePlan::Misfit::TooManyColors;
    for (const Pending &cell : pending) {
        if (cell.colorTile < 0
            || !std::binary_search(misfit.sets.begin(), misfit.sets.end(), tileColors->setOf(cell.colorTile)))
            continue;
        // For a too-large misfit, tiles that some fixed palette takes are skipped. Any other
        // misfit names every tile of the failing sets.
        if (!tooLarge || fixedFor(cell.colorTile, pictures[size_t(cell.picture)]->transparency).empty())
            cells.emplace_back(cell.picture, cell.cell, cell.colorTile);
    }
    // The tuples sort by picture and then by cell, so the first one is the earliest picture's
    // first offending tile in reading order.
    std::sort(cells.begin(), cells.end());
    return false;
}

// Prints the first line of a refusal. For misfits about single tiles it then lists up to eight
// tiles with their reasons, plus a count of the rest.
void PictureSet::refuse(const PalettePlan::Misfit &misfit, const Cells &cells) const
{
    using Misfit = PalettePlan::Misfit;
    const int fixed = plan.fixedCount(), size = plan.paletteSize();
    std::function<std::string(int picture, int colorTile)> what;
    switch (misfit.kind) {
    case Misfit::TooManyColors: {
        // The cell is printed as (column, row). For example, with across 10, cell 23 prints as (3,
        // 2).
        const auto [picture, cell, colorTile] = cells.front();
        const int across = pictures[size_t(picture)]->across;
        Console::kestrineLine("tile at cell (" + std::to_string(cell % across) + ", " + std::to_string(cell / across)
                              + ") has " + std::to_string(tileColors->colorsOf(colorTile)) + " colors, a palette holds "
                              + std::to_string(misfit.capacity)
                              + (misfit.capacity < size ? " besides the transparent slot" : ""));
        what = [&](int, int colorTile) { return std::to_string(tileColors->colorsOf(colorTile)) + " colors"; };
        break;
    }
    case Misfit::NoGivenPalette:
        Console::kestrineLine(std::to_string(cells.size()) + (cells.size() == 1 ? " tile fits " : " tiles fit ")
                              + (fixed == 1 ? std::string("no given palette")
                                            : "none of the " + std::to_string(fixed) + " given palettes")
                              + ", and --palettes N above " + std::to_string(fixed) + " would build palettes for them");
        what = [&](int picture, int colorTile) {
            std::string words;
            for (quint16 word : tileColors->setWords(tileColors->setOf(colorTile)))
                words += " " + hexWord(word);
            return "colors" + words + ", which no given palette holds together"
                    + (pictures[size_t(picture)]->transparency ? " after slot 0, kept for transparent pixels" : "");
        };
        break;
    case Misfit::TooManyPalettes:
        Console::kestrineLine("the tiles need " + std::to_string(misfit.needed) + " palettes of " + std::to_string(size)
                              + " colors, more than --palettes "
                              + std::to_string(options.palettes ? options.palettes : fixed) + " allows");
        // Misfits about the palette count name no tile.
        return;
    case Misfit::PastPaletteBase:
        Console::kestrineLine(std::to_string(misfit.needed) + " palettes do not fit in a map from palette base "
                              + std::to_string(options.paletteBase) + ": a map names palettes 0 to "
                              + std::to_string(TileMap::MaxPalettes - 1));
        return;
    case Misfit::None:
        return;
    }

    // Pictures without a name are converted in process, by callers that read the first line alone.
    if (cells.empty() || pictures[size_t(std::get<0>(cells.front()))]->name.empty())
        return;
    for (size_t i = 0; i < std::min(cells.size(), ListedTiles); ++i) {
        const auto [picture, cell, colorTile] = cells[i];
        const Picture &p = *pictures[size_t(picture)];
        Console::cellReason(p.name.c_str(), cell % p.across, cell / p.across, what(picture, colorTile));
    }
    if (cells.size() <= ListedTiles)
        return;
    // Cells are sorted by picture, so if the ninth and the last tile share a picture, every
    // unlisted tile is in it. For example, 12 tiles from one picture print eight lines and "has 4
    // more such tiles".
    const int last = std::get<0>(cells.back());
    const std::string more = std::to_string(cells.size() - ListedTiles) + " more such tiles";
    if (std::get<0>(cells[ListedTiles]) == last)
        Console::reason(pictures[size_t(last)]->name.c_str(), "has " + more);
    else
        Console::reason(more + " in the set");
}

// Turns each pixel's word into its slot in the palette, counting from start. Slots are packed one
// byte per pixel, with pixel x in byte x of row y, and then handed to the mode's encoder.
void PictureSet::encodeColorTile(int colorTile, int palette, int start, uchar *out) const
{
    const quint16 *words = tileColors->wordsOf(colorTile);
    quint64 rows[Layout::TileSize];
    for (int y = 0; y < Layout::TileSize; ++y) {
        rows[y] = 0;
        for (int x = 0; x < Layout::TileSize; ++x)
            rows[y] |= quint64(plan.slot(palette, words[8 * y + x], start)) << (8 * x);
    }
    Encoder::encodeTile(rows, mode, rotate, out);
}

// Empties the queue in order. For each block it picks a palette per cell, encodes the block, and
// takes it into the tile set in batches for each picture. A single colour cell can reuse an
// earlier match instead of being encoded again.
void PictureSet::drain()
{
    const int unit = tileSet->blockCells(), tileBytes = Layout::tileBytes(mode);
    const int blockBytes = unit * tileBytes;
    std::vector<uchar> batch, records(static_cast<size_t>(blockBytes));
    std::vector<int> cells, paletteOf, chosen(static_cast<size_t>(unit)), starts(static_cast<size_t>(unit));
    // batched points at the first pending entry of each block, so flush can go back to its colour
    // tile and picture.
    std::vector<const Pending *> batched; // the first cell of each block in the batch
    std::vector<TileSet::Ref> refs;
    int batchPicture = -1;

    // Of single cells that find their tiles, a colour tile taken once in a palette is the same
    // record ever after, and so the same match: later cells that show it skip the encoding and
    // the lookup. Known: the palette and start it was last taken in (2 * palette + start), and how.
    struct Known
    {
        int key = -1;
        TileSet::Ref ref;
    };
    // Remembering applies only to single-cell blocks, with distinct tiles sought, colour tiles
    // read and no sprites. There, the colour tile, palette and start fully decide the tile found.
    const bool remember = unit == 1 && options.unique && tileColors && options.sprites.empty();
    std::vector<Known> known(remember ? size_t(tileColors->tileCount()) : 0);
    // For example, palette 3 with slot 0 kept gives key 7. The initial -1 never matches any key.
    const auto keyOf = [](int palette, int start) { return 2 * palette + start; };

    // Takes the batched blocks into their one picture, then records each colour tile's match under
    // its palette and start.
    const auto flush = [&] {
        if (!cells.empty()) {
            refs.resize(batched.size());
            take(batch.data(), int(batched.size()), *pictures[size_t(batchPicture)], cells.data(), paletteOf.data(),
                 refs.data());
            for (size_t b = 0; remember && b < batched.size(); ++b) {
                const Pending &cell = *batched[b];
                if (cell.colorTile >= 0)
                    known[size_t(cell.colorTile)] = {
                        keyOf(paletteOf[b], int(pictures[size_t(cell.picture)]->transparency)), refs[b]
                    };
            }
        }
        batch.clear();
        cells.clear();
        paletteOf.clear();
        batched.clear();
    };
    // Fills records with one block. Queued records are copied from recordAt, and colour tiles are
    // encoded with their chosen palette and start.
    const auto encodeUnit = [&](const Pending *cell, size_t recordAt) {
        for (int i = 0; i < unit; ++i) {
            uchar *out = records.data() + i * tileBytes;
            if (cell[i].colorTile < 0)
                std::memcpy(out, pendingRecords.data() + recordAt + size_t(i) * tileBytes, size_t(tileBytes));
            else
                encodeColorTile(cell[i].colorTile, chosen[size_t(i)], starts[size_t(i)], out);
        }
    };
    // The earlier tile a single colour cell would match in palette p, when it is known already.
    const auto knownIn = [&](const Pending &cell, int p) -> const Known * {
        if (!remember || cell.colorTile < 0)
            return nullptr;
        const Known &k = known[size_t(cell.colorTile)];
        return k.key == keyOf(p, starts[0]) ? &k : nullptr;
    };

    size_t recordAt = 0;
    // pending holds whole blocks in take order, so each step takes blockCells consecutive entries
    // as one block.
    for (size_t u = 0; u < pending.size(); u += size_t(unit)) {
        const Pending *cell = &pending[u];
        // Each picture queues all its cells on one path, so the block's first cell tells whether
        // the block came from records.
        const bool fromRecords = cell[0].colorTile < 0;
        bool choice = false;
        for (int i = 0; i < unit; ++i) {
            if (cell[i].colorTile < 0) {
                chosen[size_t(i)] = cell[i].palette;
                continue;
            }
            // The start is 1 when the cell's picture keeps slot 0 for clear pixels, and 0
            // otherwise.
            starts[size_t(i)] = pictures[size_t(cell[i].picture)]->transparency;
            const std::vector<int> &fixed = fixedFor(cell[i].colorTile, starts[size_t(i)]);
            // The cell takes the first fixed palette that fits, or else the palette built for its
            // colour set.
            chosen[size_t(i)] = fixed.empty() ? plan.builtFor(tileColors->setOf(cell[i].colorTile)) : fixed.front();
            choice |= fixed.size() > 1;
        }
        // Of the fixed palettes a block fits, the first under which it is an earlier block.
        if (choice && options.unique && options.sprites.empty()) {
            // The batch is flushed first, so find sees every block taken before this one.
            flush();
            const std::vector<int> first(chosen);
            for (int p = 0; p < plan.fixedCount(); ++p) {
                bool fits = true;
                for (int i = 0; i < unit && fits; ++i) {
                    if (cell[i].colorTile < 0)
                        continue;
                    const std::vector<int> &fixed = fixedFor(cell[i].colorTile, starts[size_t(i)]);
                    fits = std::find(fixed.begin(), fixed.end(), p) != fixed.end();
                    // chosen is set even for a cell that does not fit. The reset to first below
                    // undoes that.
                    chosen[size_t(i)] = p;
                }
                // A remembered match under p settles the choice without encoding anything.
                if (fits && knownIn(cell[0], p))
                    break;
                if (fits) {
                    encodeUnit(cell, recordAt);
                    // On a hit, p is kept. Otherwise the next palette is tried, and when none
                    // matches, the first choice stands.
                    if (tileSet->find(records.data()))
                        break;
                }
                chosen = first;
            }
        }
        // A known match skips both the encoding and the lookup. Only colour cells are remembered,
        // so recordAt needs no step here.
        if (const Known *k = knownIn(cell[0], chosen[0])) {
            Picture &picture = *pictures[size_t(cell[0].picture)];
            if (maps)
                picture.entries[size_t(cell[0].cell)] = TileMap::entry(
                        options.tileBase + k->ref.tile, options.paletteBase + chosen[0], k->ref.mirrorX, k->ref.mirrorY);
            tileSet->reuse(k->ref);
            continue;
        }
        encodeUnit(cell, recordAt);
        // recordAt moves only past blocks read from pendingRecords, which keeps it in step with
        // that buffer.
        if (fromRecords)
            recordAt += size_t(blockBytes);
        // A batch holds at most 256 blocks from one picture, because take writes into a single
        // picture's entries.
        if (cell[0].picture != batchPicture || int(batched.size()) >= UnitsAtOnce) {
            flush();
            batchPicture = cell[0].picture;
        }
        batch.insert(batch.end(), records.begin(), records.end());
        batched.push_back(cell);
        for (int i = 0; i < unit; ++i) {
            cells.push_back(cell[i].cell);
            paletteOf.push_back(chosen[size_t(i)]);
        }
    }
    flush();
    // The queue is cleared so that a later drain does not take the same cells twice.
    pending.clear();
    pendingRecords.clear();
}

// Returns the number of palettes the fit may use, or 0 when it may not run. For example, 2 given
// palettes with --palettes 1 give 1, which is below 2, so 0. No given palettes and no --palettes
// also give 0.
int PictureSet::fitBudget() const
{
    const int given = int(options.givenPalettes.size());
    const int allowed = options.palettes ? options.palettes : given;
    const bool named = maps || !options.sprites.empty(); // entries name the palettes, from the base
    // Map and sprite entries count palettes from the base, so only MaxPalettes - paletteBase
    // remain for them.
    const int budget = named ? std::min(allowed, TileMap::MaxPalettes - options.paletteBase) : allowed;
    return budget < std::max(1, given) ? 0 : budget;
}

// Fits every palette-path picture to the given palettes plus up to budget minus the given ones
// built by Fit::fit. It then throws away the earlier plan and queue, re-encodes every cell from
// the fitted slots, and records the error. It returns false only when the budget is 0.
bool PictureSet::fitColors()
{
    const int budget = fitBudget();
    if (budget == 0)
        return false;
    Fit::Request request;
    // fitPictures is moved out. request.pictures[p] pairs with pictures[p] because both were
    // filled in add order.
    request.pictures = std::move(fitPictures);
    request.palettes = budget;
    request.paletteSize = plan.paletteSize();
    for (const Fit::Picture &picture : request.pictures)
        request.builtClear |= picture.clear;
    request.fixed = options.givenPalettes;
    request.dither = options.dither;
    request.threads = options.fitThreads;
    const Fit::Result fitted = Fit::fit(request);

    // The palettes are the given ones and the fitted ones: no picture keeps its table; whatever
    // was taken or queued goes, the tiles are the fitted ones.
    startWithGiven();
    for (std::vector<quint16> palette : fitted.built) {
        // When any picture has clear pixels, slot 0 of every built palette becomes the transparent
        // slot.
        if (request.builtClear && !palette.empty())
            palette[0] = TileColors::Transparent;
        plan.addBuilt(palette);
    }

    // Nothing streamed or queued survives, because every cell is taken again below.
    streamed = 0;
    pending.clear();
    pendingRecords.clear();
    ConversionResult::FitError error;
    error.squaredError = fitted.squaredError;
    error.opaquePixels = fitted.opaquePixels;
    const int tileBytes = Layout::tileBytes(mode);
    for (size_t p = 0; p < pictures.size(); ++p) {
        Picture &picture = *pictures[p];
        picture.streamed = QImage();
        // Transparency now follows the fitted picture, so empty tiles in cutSprites count as clear
        // by the same rule.
        picture.transparency = request.pictures[p].clear;
        const int width = 8 * picture.across;
        const std::vector<QRgb> &source = request.pictures[p].pixels;
        const std::vector<uchar> &slotOf = fitted.slotOfPixel[p];
        const std::vector<int> &paletteOfCell = fitted.paletteOfCell[p];
        std::vector<uchar> records(size_t(picture.cells()) * size_t(tileBytes));
        for (int cell = 0; cell < picture.cells(); ++cell) {
            // These are the cell's origin in pixels. With across 10, cell 23 starts at (24, 16).
            const int left = 8 * (cell % picture.across), top = 8 * (cell / picture.across);
            const std::vector<quint16> &words = plan.wordsOf(paletteOfCell[size_t(cell)]);
            quint64 rows[Layout::TileSize];
            for (int y = 0; y < Layout::TileSize; ++y) {
                rows[y] = 0;
                for (int x = 0; x < Layout::TileSize; ++x) {
                    const size_t at = size_t(top + y) * size_t(width) + size_t(left + x);
                    rows[y] |= quint64(slotOf[at]) << (8 * x);
                    // Only opaque pixels can count as changed: those whose fitted palette word
                    // differs from their own rounded word.
                    if (qAlpha(source[at]) >= 128)
                        error.changedPixels += words[slotOf[at]] != Layout::roundedPaletteWord(source[at]);
                }
            }
            Encoder::encodeTile(rows, mode, rotate, records.data() + size_t(cell) * size_t(tileBytes));
        }
        // The records are in reading order, and the palette chosen for each cell reaches its entry
        // through takeCells.
        takeCells(records.data(), 0, picture.cells(), picture, 0, paletteOfCell.data());
    }
    made.fit = error;
    return true;
}

bool PictureSet::cutSprites()
{
    // Sprites need options.blocks, because each block is cut as one frame.
    const BlockShape &frame = *options.blocks;
    const int tileBytes = Layout::tileBytes(mode), frameCells = frame.cells();
    // The layout starts from the tile set's records, which hold only the given tiles, because take
    // stored every picture cell in picture.records.
    SpriteLayout layout(mode, options.sprites, frame, options.unique, options.flips, options.tileBase,
                        options.paletteBase, tileSet->takeRecords());
    std::vector<std::pair<Picture *, int>> uncovered; // with maps: cells no sprite holds
    std::vector<const uchar *> records(static_cast<size_t>(frameCells));
    std::vector<int> cells(static_cast<size_t>(frameCells)), frameCell(static_cast<size_t>(frameCells)), entries;
    for (const auto &owned : pictures) {
        Picture &picture = *owned;
        // An empty tile shows slot 0 everywhere, and slot 0 stands for transparency.
        const bool emptyIsClear = picture.keepsTable || picture.transparency;
        // Frames follow the picture's take order, frameCells cells at a time.
        for (int first = 0; first < picture.cells(); first += frameCells) {
            // The frame's cells in its grid's reading order, whatever order the block takes them in.
            for (int y = 0; y < frame.height; ++y) {
                for (int x = 0; x < frame.width; ++x) {
                    const size_t at = size_t(y * frame.width + x);
                    // frame.position tells where grid cell (x, y) lies in the block's take order.
                    frameCell[at] = picture.takenCell(first + frame.position(x, y));
                    records[at] = picture.records.data() + size_t(frameCell[at]) * size_t(tileBytes);
                    // An all-zero record shows slot 0 everywhere, so it counts as empty only where
                    // slot 0 is clear. Empty cells are passed to the layout as -1.
                    const bool empty =
                            emptyIsClear && std::all_of(records[at], records[at] + tileBytes, [](uchar b) { return b == 0; });
                    cells[at] = empty ? -1 : picture.paletteOf[size_t(frameCell[at])];
                }
            }
            int blocked = -1;
            if (!layout.add(records, cells, entries, blocked)) {
                std::string list;
                for (const SpriteSize &size : options.sprites)
                    list += (list.empty() ? "" : ",") + std::to_string(size.width) + "x" + std::to_string(size.height);
                Console::kestrineLine("'" + picture.name + "' frame " + std::to_string(layout.facts().frames - 1)
                                      + " has no cover of sprites " + list
                                      + " that keeps each sprite in one palette, up to its tile ("
                                      + std::to_string(blocked % frame.width) + ", "
                                      + std::to_string(blocked / frame.width) + ")");
                return false;
            }
            for (int i = 0; maps && i < frameCells; ++i) {
                // A negative entry means no sprite holds the cell. Such cells get the empty tile
                // after every picture is cut.
                if (entries[size_t(i)] >= 0)
                    picture.entries[size_t(frameCell[size_t(i)])] = quint16(entries[size_t(i)]);
                else
                    uncovered.emplace_back(&picture, frameCell[size_t(i)]);
            }
        }
        // A picture's records and palettes are freed once its frames are cut.
        picture.records = {};
        picture.paletteOf = {};
    }
    // A map names a tile for every cell: the cells no sprite holds show an empty tile.
    if (!uncovered.empty()) {
        // The empty tile is asked for only when some cell needs it.
        const int empty = layout.emptyTile();
        for (const auto &[picture, cell] : uncovered)
            picture->entries[size_t(cell)] = TileMap::entry(options.tileBase + empty, options.paletteBase, false, false);
    }
    made.sprites = layout.facts();
    made.records = layout.takeTiles();
    return true;
}

// Runs the steps in their required order: palettes, then the fit or the drain, then sprites, then
// the tile limit, then the result.
bool PictureSet::finish()
{
    bool fitted = false;
    if (!ownTable()) {
        PalettePlan::Misfit misfit;
        Cells cells;
        if (!planPalettes(misfit, cells)) {
            // A misfit is refused unless fitting is on and the fit has a budget.
            if (!options.fit || !fitColors()) {
                refuse(misfit, cells);
                return false;
            }
            fitted = true;
        }
    }
    fitPictures.clear();
    // The fit already took every cell itself, so draining follows only a successful palette plan
    // or an own-table set.
    if (!fitted)
        drain();
    if (!options.sprites.empty() && !cutSprites())
        return false;
    // A sprite table names tiles as a map does.
    const qint64 tiles = tileCount();
    // The tile base plus the count must stay within what a map can name. For example, base 100 and
    // 1000 tiles fail when 1100 exceeds MaxTiles.
    if ((maps || made.sprites) && options.tileBase + tiles > TileMap::MaxTiles) {
        Console::kestrineLine(std::to_string(tiles) + (options.unique ? " distinct" : "")
                              + " tiles do not fit in a map from tile base " + std::to_string(options.tileBase)
                              + ": a map names tiles 0 to " + std::to_string(TileMap::MaxTiles - 1)
                              + (options.unique ? "" : " (--unique keeps each distinct tile once)"));
        return false;
    }
    makeResult();
    return true;
}

void PictureSet::makeResult()
{
    ConversionResult &r = made;
    r.mode = mode;
    r.rotate = rotate;
    r.givenTiles = givenTileCount();
    r.tileCount = tileCount();
    r.unique = options.unique;
    r.flips = options.flips;
    r.blocks = options.blocks;
    r.reusedBlocks = tileSet->reusedBlocks();
    r.mirroredBlocks = tileSet->mirroredBlocks();
    // With sprites, the records were already taken from the layout in cutSprites.
    if (!r.sprites)
        r.records = tileSet->takeRecords();
    r.tileBase = options.tileBase;
    r.paletteBase = options.paletteBase;
    r.givenPalettes = int(options.givenPalettes.size());
    r.ownTable = ownTable();
    if (r.ownTable) {
        // Own-table pictures share the first picture's table, as add made sure.
        if (!pictures.empty())
            r.paletteWords = pictures.front()->table;
        r.colorCount = numColors;
        r.paletteCount = 1;
    } else {
        // Slot 0 kept clear is written as the zero colour, or 0x000; short palettes are filled up.
        r.paletteWords = plan.fileWords(options.colors.zero >= 0 ? quint16(options.colors.zero) : 0);
        r.colorCount = plan.colorCount(!options.givenPalettes.empty());
        r.paletteCount = plan.count();
    }
    r.pictures.clear();
    for (const auto &picture : pictures) {
        ConversionResult::Picture &out = r.pictures.emplace_back();
        out.word = picture->name;
        out.across = picture->across;
        out.down = picture->down;
        out.mapWidth = TileMap::width(picture->across, picture->down, rotate);
        // max(1, ...) keeps a picture with no whole cells from causing a division by zero.
        out.mapHeight = picture->cells() / std::max(1, out.mapWidth);
        if (maps) {
            // Blocks lay out their entries as they take their cells; otherwise the map is the grid.
            out.map.resize(size_t(picture->cells()));
            for (int i = 0; i < picture->cells(); ++i) {
                // With blocks, entry i is the i-th cell in take order. Otherwise
                // TileMap::sourceCell maps map position i back to its grid cell under rotate.
                const int cell = options.blocks ? picture->takenCell(i)
                                                : TileMap::sourceCell(i, picture->across, picture->down, rotate);
                out.map[size_t(i)] = picture->entries[size_t(cell)];
            }
            // The entries are freed once they are copied into the result.
            picture->entries = {};
        }
        if (!picture->streamed.isNull())
            r.streamed.push_back(picture->streamed);
    }
}
