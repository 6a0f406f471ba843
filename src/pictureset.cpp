#include "pictureset.h"

#include "console.h"
#include "encoder.h"
#include "palettes.h"
#include "picture.h"

#include <QDataStream>
#include <QImage>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <numeric>

namespace {

// The most tiles a refusal lists one by one.
constexpr size_t ListedTiles = 8;

// The slot of a word that a palette does not hold.
constexpr uchar NoSlot = 0xFF;

// Blocks handed to the tile set at once: their lookups are made together.
constexpr int UnitsAtOnce = 256;

bool refuse(const std::string &line)
{
    std::cerr << "Kestrine: " << line << "!" << std::endl;
    return false;
}

std::string hexWord(quint16 word)
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%03X", word);
    return hex;
}

} // namespace

struct PictureSet::Picture
{
    std::string name;
    int across = 0, down = 0;     // whole cells
    std::vector<int> order;       // with blocks: the cells in take order
    std::vector<quint16> entries; // the map entry of every cell, in reading order
    bool transparency = false;    // some pixel takes slot 0: transparent, or of the zero colour
    bool streamed = false;        // its tiles are written by writeStreamed(), not kept
    std::vector<quint16> table;   // without palettes: the palette words of its table

    int cells() const { return across * down; }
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

// The palettes of a run: the fixed ones first (given, or kept tables), then those built from the
// colour sets that fit none of them. A slot holds a word, or Transparent for slot 0 kept clear.
class PictureSet::Palettes
{
public:
    // A fixed palette; merge: once for equal words (kept tables). Its number.
    int addFixed(const std::vector<quint16> &words, bool merge)
    {
        for (size_t p = 0; merge && p < all.size(); ++p)
            if (all[p] == words)
                return int(p);
        add(words);
        fixed = count();
        return fixed - 1;
    }

    // A built palette, slot 0 kept clear when clear; its number.
    int addBuilt(bool clear)
    {
        add(clear ? std::vector<quint16>{ TileColors::Transparent } : std::vector<quint16>{});
        return count() - 1;
    }

    // Adds a word to a built palette, unless it holds it already.
    void place(int palette, quint16 word)
    {
        auto &slotsOf = firstSlot[size_t(palette)];
        if (slotsOf[0][word] != NoSlot)
            return;
        slotsOf[0][word] = slotsOf[1][word] = uchar(all[size_t(palette)].size());
        all[size_t(palette)].push_back(word);
    }

    int fixedCount() const { return fixed; }
    int count() const { return int(all.size()); }
    const std::vector<quint16> &wordsOf(int palette) const { return all[size_t(palette)]; }

    // The first slot of a word in a palette, from slot start on, or NoSlot. A Transparent word
    // takes slot 0.
    uchar slot(int palette, quint16 word, int start) const
    {
        return word == TileColors::Transparent ? 0 : firstSlot[size_t(palette)][size_t(start)][word];
    }

    // True when a palette holds every word of a colour set from slot start on.
    bool holds(int palette, const std::vector<quint16> &set, int start) const
    {
        return std::all_of(set.begin(), set.end(), [&](quint16 word) { return slot(palette, word, start) != NoSlot; });
    }

private:
    void add(const std::vector<quint16> &words)
    {
        all.push_back(words);
        auto &slotsOf = firstSlot.emplace_back();
        for (auto &from : slotsOf)
            from.fill(NoSlot);
        // From the last slot down, so that the first slot of a word is what stays.
        for (size_t s = words.size(); s-- > 0;) {
            if (words[s] == TileColors::Transparent)
                continue;
            slotsOf[0][words[s]] = uchar(s);
            if (s >= 1)
                slotsOf[1][words[s]] = uchar(s);
        }
    }

    int fixed = 0;
    std::vector<std::vector<quint16>> all;
    std::vector<std::array<std::array<uchar, TileColors::Transparent + 1>, 2>> firstSlot; // from slot 0, from 1
};

PictureSet::PictureSet(TileMode mode, bool rotate, const SetOptions &options)
    : mode(mode), rotate(rotate), options(options), paletteSize(mode == FourColor ? 4 : 16),
      palettes(std::make_unique<Palettes>()),
      tileSet(std::make_unique<TileSet>(mode, options.unique, options.flips, options.blocks.value_or(BlockShape{})))
{
    this->options.unique |= options.flips;
    if (!ownTable())
        tileColors = std::make_unique<TileColors>(options.colors);
    for (const std::vector<quint16> &given : options.givenPalettes)
        palettes->addFixed(given, false);
    const QByteArray &given = options.givenTiles;
    tileSet->addGiven(reinterpret_cast<const uchar *>(given.constData()), int(given.size() / Layout::tileBytes(mode)));
}

PictureSet::~PictureSet() = default;

void reportTable(int written, int tableSize)
{
    std::cout << "Convert Colors (" << written << " of " << tableSize << ")..." << std::endl;
}

void PictureSet::reportColors() const
{
    if (ownTable()) {
        reportTable(int(words.size()), numColors);
        return;
    }
    const auto counted = [](qint64 count, const char *what) {
        return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
    };
    std::cout << "Convert Colors (" << counted(colors, "color") << " in " << counted(paletteCount(), "palette")
              << ")..." << std::endl;
}

void PictureSet::reportTiles() const
{
    if (!options.unique)
        return;
    const int given = int(options.givenTiles.size() / Layout::tileBytes(mode));
    if (tileSet->blockCells() > 1) {
        const BlockShape &shape = *options.blocks;
        std::cout << "Unique Blocks (" << (tileSet->size() - given) / shape.cells() << " of "
                  << cellCount() / shape.cells() << " Blocks of " << shape.width << "x" << shape.height << " Tiles, "
                  << tileSet->reusedBlocks() << " reused";
        if (options.flips)
            std::cout << ", " << tileSet->mirroredBlocks() << " of them mirrored";
    } else {
        std::cout << "Unique Tiles (" << tileSet->size() - given << " of " << cellCount();
        if (options.flips)
            std::cout << ", " << tileSet->mirroredBlocks() << " found mirrored";
    }
    if (given)
        std::cout << ", after " << given << " given";
    std::cout << ") ..." << std::endl;
}

void PictureSet::reportMap(int picture, const char *name) const
{
    std::cout << "Map '" << name << "' (" << mapWidth(picture) << "x" << mapHeight(picture) << " Cells";
    if (options.blocks)
        std::cout << ", in blocks of " << options.blocks->width << "x" << options.blocks->height;
    std::cout << ") ..." << std::endl;
}

int PictureSet::paletteCount() const
{
    return ownTable() ? 1 : palettes->count();
}

qint64 PictureSet::cellCount() const
{
    qint64 cells = 0;
    for (const auto &picture : pictures)
        cells += picture->cells();
    return cells;
}

int PictureSet::mapWidth(int picture) const
{
    const Picture &p = *pictures[size_t(picture)];
    return TileMap::width(p.across, p.down, rotate);
}

int PictureSet::mapHeight(int picture) const
{
    const Picture &p = *pictures[size_t(picture)];
    return p.cells() / std::max(1, mapWidth(picture));
}

bool PictureSet::writePalettes(QDataStream &stream) const
{
    for (quint16 word : words)
        stream << qint16(word);
    return stream.status() == QDataStream::Ok;
}

bool PictureSet::writeTiles(QDataStream &stream, const QImage *image) const
{
    const std::vector<uchar> &records = tileSet->records();
    stream.writeRawData(reinterpret_cast<const char *>(records.data()), int(records.size()));
    const int tileBytes = Layout::tileBytes(mode);
    std::vector<uchar> taken;
    for (const auto &picture : pictures) {
        if (!picture->streamed || !image)
            continue;
        encodeBands(*image, *picture, [&](const uchar *bandRecords, int first, int count) {
            taken.clear();
            for (int i = first; i < first + count; ++i) {
                const uchar *record = bandRecords + size_t(picture->takenCell(i) - first) * size_t(tileBytes);
                taken.insert(taken.end(), record, record + tileBytes);
            }
            stream.writeRawData(reinterpret_cast<const char *>(taken.data()), int(taken.size()));
        });
    }
    return stream.status() == QDataStream::Ok;
}

bool PictureSet::writeMap(int picture, QDataStream &stream) const
{
    const Picture &p = *pictures[size_t(picture)];
    QByteArray bytes(2 * p.cells(), 0);
    for (int i = 0; i < p.cells(); ++i) {
        // Blocks lay out their entries as they take their cells; otherwise the map is the grid.
        const int cell = options.blocks ? p.takenCell(i) : TileMap::sourceCell(i, p.across, p.down, rotate);
        qToLittleEndian(p.entries[size_t(cell)], bytes.data() + 2 * i);
    }
    stream.writeRawData(bytes.constData(), int(bytes.size()));
    return stream.status() == QDataStream::Ok;
}

std::vector<quint16> PictureSet::tableWords(const QImage &picture) const
{
    std::vector<quint16> table;
    for (QRgb color : picture.colorTable()) {
        const quint16 word = Layout::paletteWord(color, options.colors.round);
        table.push_back(qAlpha(color) < 128 || word == options.colors.zero ? TileColors::Transparent : word);
    }
    return table;
}

bool PictureSet::keepsTable(const QImage &picture) const
{
    if (!options.givenPalettes.empty() || !isIndexed(picture) || picture.colorCount() > paletteSize)
        return false;
    // Slot 0 stands for transparency; a clear entry anywhere else would leave its pixels an index
    // that shows a colour.
    const std::vector<quint16> table = tableWords(picture);
    return table.empty() || std::find(table.begin() + 1, table.end(), TileColors::Transparent) == table.end();
}

bool PictureSet::add(const QImage &image, const PictureName &name)
{
    int tableSize = 0;
    if (!(ownTable() ? admitIndexed(image, name, tableSize) : admitAny(image, name)))
        return false;
    auto picture = std::make_unique<Picture>();
    picture->name = name.word;
    picture->across = image.width() / 8;
    picture->down = image.height() / 8;
    picture->entries.resize(size_t(picture->cells()));
    if (options.blocks) {
        picture->order = TileMap::blockOrder(picture->across, picture->down, rotate, *options.blocks);
        if (picture->order.empty()) {
            const int across = TileMap::width(picture->across, picture->down, rotate);
            return refuse("'" + picture->name + "' is " + std::to_string(across) + "x"
                          + std::to_string(picture->cells() / across) + " cells, not whole blocks of "
                          + std::to_string(options.blocks->width) + "x" + std::to_string(options.blocks->height));
        }
    }

    if (ownTable()) {
        // The words the plain run writes: every entry's, alpha left out.
        for (int i = 0; i < (mode == FourColor ? 4 : tableSize); ++i)
            picture->table.push_back(Layout::paletteWord(image.color(i), options.colors.round));
        if (!pictures.empty() && picture->table != pictures.front()->table) {
            const std::vector<quint16> &first = pictures.front()->table, &table = picture->table;
            const auto [slot, other] = std::mismatch(table.begin(), table.end(), first.begin(), first.end());
            const std::string differs = table.size() == first.size()
                    ? "has " + hexWord(*slot) + " in slot " + std::to_string(slot - table.begin()) + " where '"
                            + pictures.front()->name + "' has " + hexWord(*other)
                    : "has " + std::to_string(table.size()) + " colors where '" + pictures.front()->name + "' has "
                            + std::to_string(first.size());
            return refuse("'" + picture->name + "' " + differs
                          + ": the pictures of a set share one palette file, and --palettes N takes pictures of "
                            "different colors");
        }
        numColors = tableSize;
        addOwn(image, std::move(picture), 0);
        return true;
    }
    if (keepsTable(image)) {
        addOwn(image, std::move(picture), palettes->addFixed(tableWords(image), true));
        return true;
    }

    std::vector<int> cellTiles;
    picture->transparency = tileColors->read(image, cellTiles) || options.colors.zero >= 0;
    const int index = int(pictures.size());
    for (int i = 0; i < picture->cells(); ++i) {
        const int cell = picture->takenCell(i);
        pending.push_back({ index, cell, cellTiles[size_t(cell)], 0 });
    }
    pictures.push_back(std::move(picture));
    return true;
}

void PictureSet::encodeBands(const QImage &image, const Picture &picture,
                             const std::function<void(const uchar *, int, int)> &band) const
{
    const size_t rowBytes = size_t(picture.across) * size_t(Layout::tileBytes(mode));
    // A turned picture's blocks come from its columns: all of its records are needed at once.
    const int bandRows = options.blocks && rotate ? picture.down : options.blocks ? options.blocks->height : 1;
    std::vector<uchar> records(rowBytes * size_t(bandRows));
    for (int ty = 0; ty < picture.down; ty += bandRows) {
        for (int y = 0; y < bandRows; ++y)
            Encoder::encodeTileRow(image, ty + y, mode, rotate, records.data() + size_t(y) * rowBytes);
        band(records.data(), ty * picture.across, bandRows * picture.across);
    }
}

void PictureSet::addOwn(const QImage &image, std::unique_ptr<Picture> owned, int palette)
{
    pictures.push_back(std::move(owned));
    Picture &picture = *pictures.back();
    const int index = int(pictures.size()) - 1, tileBytes = Layout::tileBytes(mode);
    if (!pending.empty()) {
        // Cells queue behind cells that wait for the palettes, so that tiles keep their order.
        encodeBands(image, picture, [&](const uchar *records, int first, int count) {
            for (int i = first; i < first + count; ++i) {
                const int cell = picture.takenCell(i);
                const uchar *record = records + size_t(cell - first) * size_t(tileBytes);
                pending.push_back({ index, cell, -1, palette });
                pendingRecords.insert(pendingRecords.end(), record, record + tileBytes);
            }
        });
        return;
    }
    if (options.streamTiles && !options.unique) {
        // Every cell its own tile, in take order, written later by writeStreamed(): nothing kept.
        picture.streamed = true;
        for (int i = 0; i < picture.cells(); ++i)
            picture.entries[size_t(picture.takenCell(i))] = TileMap::entry(options.tileBase + tileCount() + i,
                                                                           options.paletteBase + palette, false, false);
        streamed += picture.cells();
        return;
    }
    if (!options.unique)
        tileSet->reserve(picture.cells());
    encodeBands(image, picture, [&](const uchar *records, int first, int count) {
        takeCells(records, first, count, picture, palette);
    });
}

void PictureSet::takeCells(const uchar *records, int first, int count, Picture &picture, int palette)
{
    const int tileBytes = Layout::tileBytes(mode), unit = tileSet->blockCells();
    const int perCall = UnitsAtOnce * unit;
    std::vector<uchar> units;
    std::vector<int> cells;
    const std::vector<int> paletteOf(size_t(std::min(count, perCall)), palette);
    if (picture.order.empty()) {
        // Taken in reading order: the records are in the order they go in.
        for (int i = first; i < first + count; i += perCall) {
            const int taken = std::min(perCall, first + count - i);
            cells.resize(size_t(taken));
            std::iota(cells.begin(), cells.end(), i);
            take(records + size_t(i - first) * size_t(tileBytes), taken / unit, picture, cells.data(),
                 paletteOf.data());
        }
        return;
    }
    for (int i = first; i < first + count;) {
        units.clear();
        cells.clear();
        for (const int end = std::min(first + count, i + perCall); i < end; ++i) {
            const int cell = picture.takenCell(i);
            const uchar *record = records + size_t(cell - first) * size_t(tileBytes);
            cells.push_back(cell);
            units.insert(units.end(), record, record + tileBytes);
        }
        take(units.data(), int(cells.size()) / unit, picture, cells.data(), paletteOf.data());
    }
}

void PictureSet::take(const uchar *records, int count, Picture &picture, const int *cells, const int *paletteOf,
                      TileSet::Ref *refsOut)
{
    const int unit = tileSet->blockCells();
    std::vector<TileSet::Ref> own;
    TileSet::Ref *refs = refsOut;
    if (!refs) {
        own.resize(size_t(count));
        refs = own.data();
    }
    tileSet->add(records, count, refs);
    if (!options.maps)
        return; // entries are for maps alone
    for (int b = 0; b < count; ++b) {
        const TileSet::Ref &ref = refs[b];
        for (int i = 0; i < unit; ++i) {
            const int at = b * unit + i;
            picture.entries[size_t(cells[at])] = TileMap::entry(options.tileBase + tileSet->tileAt(ref, i),
                                                                options.paletteBase + paletteOf[at], ref.mirrorX,
                                                                ref.mirrorY);
        }
    }
}

const std::vector<int> &PictureSet::fixedFor(int set, int start)
{
    const size_t key = 2 * size_t(set) + size_t(start);
    if (fixedOfSet.size() <= key) {
        fixedOfSet.resize(key + 1);
        fixedKnown.resize(key + 1, false);
    }
    if (!fixedKnown[key]) {
        const std::vector<quint16> words = tileColors->setWords(set);
        for (int p = 0; p < palettes->fixedCount(); ++p)
            if (palettes->holds(p, words, start))
                fixedOfSet[key].push_back(p);
        fixedKnown[key] = true;
    }
    return fixedOfSet[key];
}

void PictureSet::listTiles(const std::vector<std::pair<int, int>> &tiles,
                           const std::function<std::string(int picture, int cell)> &what) const
{
    // Pictures without a name are converted in process, by callers that read the first line alone.
    if (tiles.empty() || pictures[size_t(tiles.front().first)]->name.empty())
        return;
    for (size_t i = 0; i < std::min(tiles.size(), ListedTiles); ++i) {
        const auto [picture, cell] = tiles[i];
        const Picture &p = *pictures[size_t(picture)];
        const int x = cell % p.across, y = cell / p.across;
        Console::reason(p.name.c_str(),
                        "cell (" + std::to_string(x) + ", " + std::to_string(y) + "), pixels (" + std::to_string(8 * x)
                                + ", " + std::to_string(8 * y) + ") to (" + std::to_string(8 * x + 7) + ", "
                                + std::to_string(8 * y + 7) + "): " + what(picture, cell));
    }
    if (tiles.size() <= ListedTiles)
        return;
    const int last = tiles.back().first;
    const bool onePicture = tiles[ListedTiles].first == last;
    const std::string more = std::to_string(tiles.size() - ListedTiles) + " more such tiles";
    if (onePicture)
        Console::reason(pictures[size_t(last)]->name.c_str(), "has " + more);
    else
        Console::reason(more + " in the set");
}

bool PictureSet::buildPalettes()
{
    bool clear = options.colors.zero >= 0;
    for (const auto &picture : pictures)
        clear |= picture->transparency;
    const int capacity = paletteSize - clear;

    // The colour sets that fit no fixed palette, and the tiles among them too large for a palette.
    std::vector<char> needsBuilt(size_t(tileColors->setCount()), false);
    std::vector<std::pair<int, int>> tooLarge;
    for (const Pending &cell : pending) {
        if (cell.colorTile < 0)
            continue;
        const int set = tileColors->setOf(cell.colorTile);
        if (!fixedFor(set, pictures[size_t(cell.picture)]->transparency).empty())
            continue;
        needsBuilt[size_t(set)] = true;
        if (tileColors->colorsOf(cell.colorTile) > capacity)
            tooLarge.push_back({ cell.picture, cell.cell });
    }
    // The listing goes by pictures in reading order, as the plain run's line names the first.
    std::sort(tooLarge.begin(), tooLarge.end());
    if (!tooLarge.empty()) {
        const auto [picture, cell] = tooLarge.front();
        const int across = pictures[size_t(picture)]->across;
        const auto colorsOfCell = [&](int p, int c) {
            for (const Pending &at : pending)
                if (at.picture == p && at.cell == c)
                    return tileColors->colorsOf(at.colorTile);
            return 0;
        };
        refuse("tile at cell (" + std::to_string(cell % across) + ", " + std::to_string(cell / across) + ") has "
               + std::to_string(colorsOfCell(picture, cell)) + " colors, a palette holds " + std::to_string(capacity)
               + (clear ? " besides the transparent slot" : ""));
        listTiles(tooLarge, [&](int p, int c) { return std::to_string(colorsOfCell(p, c)) + " colors"; });
        return false;
    }

    std::vector<int> builtSets;
    std::vector<std::vector<int>> builtWords;
    for (int set = 0; set < int(needsBuilt.size()); ++set) {
        if (!needsBuilt[size_t(set)])
            continue;
        builtSets.push_back(set);
        const std::vector<quint16> words = tileColors->setWords(set);
        builtWords.emplace_back(words.begin(), words.end());
    }
    const int fixed = palettes->fixedCount();
    const int allowed = options.palettes ? options.palettes : fixed;
    if (!builtSets.empty() && allowed <= fixed && !options.givenPalettes.empty()) {
        std::vector<std::pair<int, int>> misfits;
        for (const Pending &cell : pending)
            if (cell.colorTile >= 0 && needsBuilt[size_t(tileColors->setOf(cell.colorTile))])
                misfits.push_back({ cell.picture, cell.cell });
        std::sort(misfits.begin(), misfits.end());
        refuse(std::to_string(misfits.size()) + (misfits.size() == 1 ? " tile fits " : " tiles fit ")
               + (fixed == 1 ? std::string("no given palette")
                             : "none of the " + std::to_string(fixed) + " given palettes")
               + ", and --palettes N above " + std::to_string(fixed) + " would build palettes for them");
        listTiles(misfits, [&](int p, int c) {
            std::string words;
            for (const Pending &at : pending)
                if (at.picture == p && at.cell == c)
                    for (quint16 word : tileColors->setWords(tileColors->setOf(at.colorTile)))
                        words += " " + hexWord(word);
            return "colors" + words + ", which no given palette holds together"
                    + (pictures[size_t(p)]->transparency ? " after slot 0, kept for transparent pixels" : "");
        });
        return false;
    }

    const std::vector<int> packed = ::Palettes::pack(builtWords, capacity);
    const int built = packed.empty() ? 0 : *std::max_element(packed.begin(), packed.end()) + 1;
    if (fixed + built > allowed)
        return refuse("the tiles need " + std::to_string(fixed + built) + " palettes of " + std::to_string(paletteSize)
                      + " colors, more than --palettes " + std::to_string(allowed) + " allows");
    if (options.maps && options.paletteBase + fixed + built > TileMap::MaxPalettes)
        return refuse(std::to_string(fixed + built) + " palettes do not fit in a map from palette base "
                      + std::to_string(options.paletteBase) + ": a map names palettes 0 to "
                      + std::to_string(TileMap::MaxPalettes - 1));
    if (!options.maps && fixed + built > 1)
        return refuse(std::to_string(fixed + built)
                      + " palettes are in play, and without a map the tile data cannot say which palette a tile "
                        "uses: --map");

    // Palettes in order of their first set; words within them in order of first appearance.
    for (int b = 0; b < built; ++b)
        palettes->addBuilt(clear);
    builtOfSet.assign(needsBuilt.size(), -1);
    for (size_t i = 0; i < builtSets.size(); ++i) {
        const int palette = fixed + packed[i];
        builtOfSet[size_t(builtSets[i])] = palette;
        for (quint16 word : tileColors->setWords(builtSets[i]))
            palettes->place(palette, word);
    }
    // Colours: those built, a kept table's entries, and the distinct words a given palette holds
    // (a palette file pads short palettes with 0x000).
    colors = tileColors->colorCount(builtSets);
    for (int p = 0; p < fixed; ++p) {
        std::vector<quint16> words = palettes->wordsOf(p);
        words.erase(std::remove(words.begin(), words.end(), TileColors::Transparent), words.end());
        if (!options.givenPalettes.empty()) {
            std::sort(words.begin(), words.end());
            words.erase(std::unique(words.begin(), words.end()), words.end());
        }
        colors += int(words.size());
    }
    return true;
}

void PictureSet::encodeColorTile(int colorTile, int palette, int start, uchar *out) const
{
    const quint16 *words = tileColors->wordsOf(colorTile);
    quint64 rows[Layout::TileSize];
    for (int y = 0; y < Layout::TileSize; ++y) {
        rows[y] = 0;
        for (int x = 0; x < Layout::TileSize; ++x)
            rows[y] |= quint64(palettes->slot(palette, words[8 * y + x], start)) << (8 * x);
    }
    Encoder::encodeTile(rows, mode, rotate, out);
}

void PictureSet::drain()
{
    const int unit = tileSet->blockCells(), tileBytes = Layout::tileBytes(mode);
    const int blockBytes = unit * tileBytes;
    std::vector<uchar> batch, records(static_cast<size_t>(blockBytes));
    std::vector<int> cells, paletteOf, chosen(static_cast<size_t>(unit)), starts(static_cast<size_t>(unit));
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
    const bool remember = unit == 1 && options.unique && tileColors;
    std::vector<Known> known(remember ? size_t(tileColors->tileCount()) : 0);
    const auto keyOf = [](int palette, int start) { return 2 * palette + start; };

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
    for (size_t u = 0; u < pending.size(); u += size_t(unit)) {
        const Pending *cell = &pending[u];
        const bool fromRecords = cell[0].colorTile < 0;
        bool choice = false;
        for (int i = 0; i < unit; ++i) {
            if (cell[i].colorTile < 0) {
                chosen[size_t(i)] = cell[i].palette;
                continue;
            }
            starts[size_t(i)] = pictures[size_t(cell[i].picture)]->transparency;
            const int set = tileColors->setOf(cell[i].colorTile);
            const std::vector<int> &fixed = fixedFor(set, starts[size_t(i)]);
            chosen[size_t(i)] = fixed.empty() ? builtOfSet[size_t(set)] : fixed.front();
            choice |= fixed.size() > 1;
        }
        // Of the fixed palettes a block fits, the first under which it is an earlier block.
        if (choice && options.unique) {
            flush();
            const std::vector<int> first(chosen);
            for (int p = 0; p < palettes->fixedCount(); ++p) {
                bool fits = true;
                for (int i = 0; i < unit && fits; ++i) {
                    if (cell[i].colorTile < 0)
                        continue;
                    const std::vector<int> &fixed = fixedFor(tileColors->setOf(cell[i].colorTile), starts[size_t(i)]);
                    fits = std::find(fixed.begin(), fixed.end(), p) != fixed.end();
                    chosen[size_t(i)] = p;
                }
                if (fits && knownIn(cell[0], p))
                    break;
                if (fits) {
                    encodeUnit(cell, recordAt);
                    if (tileSet->find(records.data()))
                        break;
                }
                chosen = first;
            }
        }
        if (const Known *k = knownIn(cell[0], chosen[0])) {
            Picture &picture = *pictures[size_t(cell[0].picture)];
            picture.entries[size_t(cell[0].cell)] = TileMap::entry(
                    options.tileBase + k->ref.tile, options.paletteBase + chosen[0], k->ref.mirrorX, k->ref.mirrorY);
            tileSet->reuse(k->ref);
            continue;
        }
        encodeUnit(cell, recordAt);
        if (fromRecords)
            recordAt += size_t(blockBytes);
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
    pending.clear();
    pendingRecords.clear();
}

bool PictureSet::finish()
{
    if (!ownTable() && !buildPalettes())
        return false;
    drain();
    const qint64 tiles = tileCount();
    if (options.maps && options.tileBase + tiles > TileMap::MaxTiles)
        return refuse(std::to_string(tiles) + (options.unique ? " distinct" : "")
                      + " tiles do not fit in a map from tile base " + std::to_string(options.tileBase)
                      + ": a map names tiles 0 to " + std::to_string(TileMap::MaxTiles - 1)
                      + (options.unique ? "" : " (--unique keeps each distinct tile once)"));

    words.clear();
    if (ownTable()) {
        if (!pictures.empty())
            words = pictures.front()->table;
        colors = numColors;
        return true;
    }
    // Slot 0 kept clear is written as the zero colour, or 0x000; short palettes are filled up.
    const quint16 clearWord = options.colors.zero >= 0 ? quint16(options.colors.zero) : 0;
    for (int p = 0; p < palettes->count(); ++p) {
        std::vector<quint16> palette = palettes->wordsOf(p);
        palette.resize(size_t(paletteSize), 0);
        for (quint16 word : palette)
            words.push_back(word == TileColors::Transparent ? clearWord : word);
    }
    return true;
}
