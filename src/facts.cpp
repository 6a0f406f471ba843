/*
 * Computes the byte sizes of a conversion's binary outputs and turns them into named facts and C
 * array descriptions, and derives C identifiers from file names. runFacts and dataArrays call the
 * same size functions and share the suffix constants, so each array's size symbol is the name of a
 * fact that runFacts also produces with the same byte count. symbolOf builds on fileStem and the
 * same character test that isIdentifier uses.
 */
#include "facts.h"

#include <QString>

qint64 tilesSize(const ConversionResult &result)
{
    // The byte count is the tile count times the bytes per tile for the result's mode.
    return result.tileCount * Layout::tileBytes(result.mode);
}

qint64 palettesSize(const ConversionResult &result)
{
    // Each palette word takes two bytes; the count is widened to qint64 before doubling so a large
    // vector cannot overflow int.
    return 2 * qint64(result.paletteWords.size());
}

qint64 mapSize(const ConversionResult &result, int picture)
{
    // picture must be a valid index into pictures; each map entry is a two-byte word.
    return 2 * qint64(result.pictures[size_t(picture)].map.size());
}

qint64 spriteTableSize(const ConversionResult &result)
{
    // A result without sprites has no table, so its size is 0 rather than an error.
    return result.sprites ? 2 * qint64(result.sprites->table.size()) : 0;
}

namespace {

// The suffixes of the size facts, which the C source's arrays are declared with as well.
constexpr char TilesSize[] = "TILES_SIZE", PalettesSize[] = "PALETTES_SIZE", MapSize[] = "MAP_SIZE",
               SpriteTableSize[] = "SPRITE_TABLE_SIZE";

} // namespace

std::vector<Fact> runFacts(const ConversionResult &result, const RunSymbols &symbols)
{
    std::vector<Fact> facts;
    // Each symbol is prefix, "_", suffix: prefix "level" and suffix "TILE_COUNT" give
    // "level_TILE_COUNT".
    const auto add = [&](const std::string &prefix, const char *suffix, const char *key, int map, qint64 value) {
        facts.push_back({ prefix + "_" + suffix, key, map, value });
    };
    const std::string &name = symbols.name;
    add(name, "TILE_COUNT", "tileCount", -1, result.tileCount);
    add(name, TilesSize, "tilesSize", -1, tilesSize(result));
    add(name, "PALETTE_COUNT", "paletteCount", -1, result.paletteCount);
    add(name, PalettesSize, "palettesSize", -1, palettesSize(result));
    // The loop stops at the shorter of the two lists. A picture without a map word, or with an
    // empty map symbol, gets no facts; the others carry their picture index i.
    for (size_t i = 0; i < result.pictures.size() && i < symbols.maps.size(); ++i) {
        const ConversionResult::Picture &picture = result.pictures[i];
        if (!picture.mapWord || symbols.maps[i].empty())
            continue;
        add(symbols.maps[i], "MAP_WIDTH", "width", int(i), picture.mapWidth);
        add(symbols.maps[i], "MAP_HEIGHT", "height", int(i), picture.mapHeight);
        add(symbols.maps[i], MapSize, "size", int(i), mapSize(result, int(i)));
    }
    add(name, "TILE_BASE", "tileBase", -1, result.tileBase);
    add(name, "PALETTE_BASE", "paletteBase", -1, result.paletteBase);
    if (const std::optional<BlockShape> &blocks = result.blocks) {
        // Given tiles are matched in whole blocks from the first on; a part block after them is
        // no block, and the pictures' blocks follow it.
        // With sprites a block is a frame, and the tile data holds sprites.
        const qint64 cells = blocks->cells(), given = result.givenTiles;
        // Example: with 4 cells, 6 given tiles and tileCount 14, this gives 6/4 = 1 (the part
        // block of 2 is dropped) plus 8/4 = 2, so 3 blocks. With sprites, the frame count is used
        // instead.
        add(name, "BLOCK_COUNT", "blockCount", -1,
            result.sprites ? result.sprites->frames : given / cells + (result.tileCount - given) / cells);
        add(name, "BLOCK_WIDTH", "blockWidth", -1, blocks->width);
        add(name, "BLOCK_HEIGHT", "blockHeight", -1, blocks->height);
    }
    if (const std::optional<ConversionResult::Sprites> &sprites = result.sprites) {
        add(name, "FRAME_COUNT", "frameCount", -1, sprites->frames);
        add(name, "SPRITE_COUNT", "spriteCount", -1, sprites->sprites);
        add(name, SpriteTableSize, "spriteTableSize", -1, spriteTableSize(result));
    }
    // Zero given tiles or palettes adds no fact at all.
    if (result.givenTiles > 0)
        add(name, "GIVEN_TILE_COUNT", "givenTileCount", -1, result.givenTiles);
    if (result.givenPalettes > 0)
        add(name, "GIVEN_PALETTE_COUNT", "givenPaletteCount", -1, result.givenPalettes);
    return facts;
}

std::vector<DataArray> dataArrays(const ConversionResult &result, const RunSymbols &symbols)
{
    std::vector<DataArray> arrays;
    const auto add = [&](DataArray::Kind kind, int map, const std::string &prefix, const char *array,
                         const char *size, qint64 bytes) {
        // The array and its size symbol share the prefix, so "level" gives "level_tiles" sized by
        // "level_TILES_SIZE".
        arrays.push_back({ kind, map, prefix + "_" + array, prefix + "_" + size, bytes });
    };
    add(DataArray::Tiles, -1, symbols.name, "tiles", TilesSize, tilesSize(result));
    add(DataArray::Palettes, -1, symbols.name, "palettes", PalettesSize, palettesSize(result));
    for (size_t i = 0; i < result.pictures.size() && i < symbols.maps.size(); ++i) {
        // This is the same test runFacts uses, so every Map array has a matching MAP_SIZE fact.
        if (result.pictures[i].mapWord && !symbols.maps[i].empty())
            add(DataArray::Map, int(i), symbols.maps[i], "map", MapSize, mapSize(result, int(i)));
    }
    if (result.sprites)
        add(DataArray::Sprites, -1, symbols.name, "sprites", SpriteTableSize, spriteTableSize(result));
    return arrays;
}

namespace {

// An ASCII letter, digit or _.
bool isIdentifierChar(uint c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

bool isIdentifier(const std::string &word)
{
    // Bytes are cast to uchar so that any non-ASCII byte fails the test instead of being read as
    // negative.
    if (word.empty() || (word[0] >= '0' && word[0] <= '9'))
        return false;
    for (char c : word) {
        if (!isIdentifierChar(uchar(c)))
            return false;
    }
    return true;
}

QByteArray fileStem(const QByteArray &fileWord)
{
    // lastIndexOf returns -1 when there is no '/', so mid(0) keeps the whole word.
    QByteArray name = fileWord.mid(fileWord.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    // Requiring dot > 0 keeps a name whose only dot comes first, so ".png" stays ".png", while
    // "a.b.png" becomes "a.b".
    if (dot > 0)
        name.truncate(dot);
    return name;
}

std::string symbolOf(const QByteArray &fileWord)
{
    const QByteArray name = fileStem(fileWord);
    // A character, not a byte: "é" is one _, as a reader of the name counts it.
    std::string symbol;
    // toUcs4 yields code points, so each non-identifier character becomes exactly one "_".
    for (char32_t c : QString::fromUtf8(name).toUcs4())
        symbol += isIdentifierChar(c) ? char(c) : '_';
    // An empty stem becomes "_", and "1up" becomes "_1up".
    if (symbol.empty() || (symbol[0] >= '0' && symbol[0] <= '9'))
        symbol.insert(0, 1, '_');
    return symbol;
}
