/*
 * Turns the converter's binary outputs back into pictures. readPalettes reads a palette file into
 * a colour table with each palette starting at a multiple of 16. drawTiles, drawSprites and
 * drawMap decode tile records into an 8-bit indexed QImage that uses that table. choosePalette and
 * clearSlotZero adjust the table between reading and drawing, and looksSwapped tells when tile
 * data and palette seem given the wrong way round. Every check fills a Flaw with the input's label
 * and a reason, and returns false.
 */
#include "drawing.h"

#include "console.h"
#include "tilemap.h"

#include <QtEndian>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iostream>

namespace {

// Always false, so a check can end with "return flawed(...)".
bool flawed(Flaw &flaw, const char *input, const std::string &what)
{
    flaw.input = input;
    flaw.what = what;
    return false;
}

// Whether bytes hold only 12-bit words, as palette files do.
bool twelveBitWords(const QByteArray &bytes)
{
    // Read two bytes at a time, least significant first. A trailing odd byte is not looked at; the
    // bytes 00 10 make 0x1000 and fail.
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        if (qFromLittleEndian<quint16>(bytes.constData() + i) >= 0x1000)
            return false;
    return true;
}

// Whether a palette file of size bytes has a size readPalettes takes: one palette of the mode's
// (or of 4 colours), or with several, whole palettes that a map can name.
bool paletteFileSized(qsizetype size, TileMode mode, bool several)
{
    // A single palette is 8 bytes (4 colours) in any mode, or 32 bytes (16 colours) outside the 4
    // colour mode.
    if (!several)
        return size == 8 || (mode != FourColor && size == 32);
    // An 8-byte file counts as 4-colour palettes even in other modes. Otherwise 96 bytes in the
    // linear mode are 3 palettes of 16, allowed while that is within MaxPalettes.
    const int paletteSize = mode == FourColor || size == 8 ? 4 : 16;
    return size > 0 && size % (2 * paletteSize) == 0 && size / 2 / paletteSize <= TileMap::MaxPalettes;
}

std::string has(qsizetype bytes)
{
    return "has " + std::to_string(bytes) + " bytes, ";
}

// A new picture of cellsAcross by cellsDown tiles in the palettes' colours, every index 0.
bool makePicture(qsizetype cellsAcross, qsizetype cellsDown, const PaletteColors &palettes, QImage &picture, Flaw &flaw,
                 const char *input, qsizetype count, const char *what)
{
    // Only builds the image when its pixel sizes fit an int. A null QImage, from a size that
    // cannot be allocated, is reported as too many.
    if (cellsDown <= INT_MAX / Layout::TileSize && cellsAcross <= INT_MAX / Layout::TileSize)
        picture = QImage(int(cellsAcross) * Layout::TileSize, int(cellsDown) * Layout::TileSize,
                         QImage::Format_Indexed8);
    if (picture.isNull())
        return flawed(flaw, input, "has " + std::to_string(count) + " " + what + ", too many for one picture");
    picture.setColorTable(palettes.colors);
    // Every pixel starts at index 0, the first colour of the first palette.
    picture.fill(0);
    return true;
}

// Tile data must be whole tiles, at least one.
bool wholeTiles(const QByteArray &tiles, TileMode mode, Flaw &flaw)
{
    const int tileBytes = Layout::tileBytes(mode);
    // For example 40 bytes where a tile takes 32 is refused, and so is an empty file.
    if (tiles.isEmpty() || tiles.size() % tileBytes != 0)
        return flawed(flaw, "tileData", has(tiles.size()) + "not a non-zero multiple of " + std::to_string(tileBytes));
    return true;
}

// Hands put(x, y, index) every pixel of one tile as its record holds it, mirrored as asked. False
// when an index lies beyond the palette.
template <typename Put>
bool decodeTile(const QByteArray &tiles, qsizetype tile, TileMode mode, bool mirrorX, bool mirrorY, int paletteSize,
                Flaw &flaw, Put put)
{
    const int rowBytes = Layout::rowBytes(mode);
    uchar record[Layout::tileBytes(Linear)];
    // The tile's record is mirrored whole into record before its rows are decoded.
    Layout::mirrorTile(mode, reinterpret_cast<const uchar *>(tiles.constData()) + tile * Layout::tileBytes(mode),
                       mirrorX, mirrorY, record);
    for (int y = 0; y < Layout::TileSize; ++y) {
        // A row is copied into four zeroed bytes, so decodeRow has whole bytes to read however few
        // the mode's row holds.
        uchar row[4] = {};
        std::copy_n(record + y * rowBytes, rowBytes, row);
        uint p[Layout::TileSize];
        Layout::decodeRow(mode, row, p);
        for (int x = 0; x < Layout::TileSize; ++x) {
            // For example index 5 against a 4-colour palette is refused, naming the tile.
            if (p[x] >= uint(paletteSize))
                return flawed(flaw, "tileData",
                              "has index " + std::to_string(p[x]) + " in tile " + std::to_string(tile) + ", beyond the "
                                      + std::to_string(paletteSize) + " colors of the palette");
            put(x, y, p[x]);
        }
    }
    return true;
}

// Draws one tile, mirrored as asked, into the cell whose top-left pixel is (left, top), its
// indexes from first on; the turn is undone. False when an index lies beyond the palette.
bool drawTile(const QByteArray &tiles, qsizetype tile, TileMode mode, bool rotate, bool mirrorX, bool mirrorY, int left,
              int top, int first, int paletteSize, QImage &picture, Flaw &flaw)
{
    return decodeTile(tiles, tile, mode, mirrorX, mirrorY, paletteSize, flaw, [&](int x, int y, uint p) {
        int sx, sy;
        // sourcePixel gives where the tile's pixel lies once the turn is undone.
        Layout::sourcePixel(rotate, x, y, sx, sy);
        // first shifts the index into its palette: pixel 3 of palette 2 becomes index 35.
        picture.scanLine(top + sy)[left + sx] = uchar(first + int(p));
    });
}

} // namespace

bool readPalettes(const QByteArray &bytes, TileMode mode, bool several, PaletteColors &palettes, Flaw &flaw)
{
    const qsizetype size = bytes.size();
    const qsizetype words = size / 2;
    // The single-palette size is checked first. When that fails, a hint is added if the file looks
    // like several built palettes.
    if (!several && !paletteFileSized(size, mode, false)) {
        flawed(flaw, "palette",
               has(size)
                       + (mode == FourColor ? "not the 8 of 4 colors that the 4 color mode needs"
                                            : "not 8 (4 colors) or 32 (16 colors)"));
        // A file of several whole palettes is a built one: drawing tiles needs one of them chosen.
        const int wholeSize = mode == FourColor ? 4 : 16, count = int(words / wholeSize);
        // A 64-byte file of 12-bit words in the linear mode holds 2 palettes of 16, so the hint
        // offers --palette 0 to 1.
        if (size % (2 * wholeSize) == 0 && count > 1 && count <= TileMap::MaxPalettes && twelveBitWords(bytes))
            flaw.hint = "it holds " + std::to_string(count) + " palettes of " + std::to_string(wholeSize)
                    + " colors: --palette K draws the tiles in palette K (0 to " + std::to_string(count - 1)
                    + "), --map draws a map with all of them";
        return false;
    }
    // Several: palettes of the layout's size, or the one palette of a 4-colour picture.
    const int paletteSize = mode == FourColor || size == 8 ? 4 : 16;
    // Several palettes must be whole ones, at least one.
    if (several && (size == 0 || size % (2 * paletteSize) != 0))
        return flawed(flaw, "palette",
                      has(size) + "not a non-zero multiple of " + std::to_string(2 * paletteSize) + " (palettes of "
                              + std::to_string(paletteSize) + " colors)");
    // The palette count is capped at the number a map entry can name.
    if (several && words / paletteSize > TileMap::MaxPalettes)
        return flawed(flaw, "palette",
                      "has " + std::to_string(words / paletteSize) + " palettes, more than the "
                              + std::to_string(TileMap::MaxPalettes) + " a map can name");
    Console::out() << "Read Colors (" << words << ")..." << std::endl;
    // Exact, since the size is a whole number of palettes; a single palette of 8 or 32 bytes gives
    // 1.
    palettes.count = int(words / paletteSize);
    palettes.size = paletteSize;
    palettes.colors.clear();
    for (qsizetype i = 0; i < words; ++i) {
        const quint16 word = qFromLittleEndian<quint16>(bytes.constData() + 2 * i);
        // The top four bits must be zero; a colour such as 0x1234 is refused, and named in hex.
        if (word >= 0x1000) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%04X", word);
            return flawed(flaw, "palette",
                          "has " + std::string(hex) + " for color " + std::to_string(i)
                                  + ", not a 12-bit word below 0x1000");
        }
        // Palette k from entry 16 * k: the low four bits of an index are its colour in the palette.
        const qsizetype at = i / paletteSize * 16 + i % paletteSize;
        // Pads each palette's block up to its start at 16 * k with black. With 4-colour palettes,
        // word 4 (palette 1's colour 0) lands at entry 16, after 12 black fillers.
        while (palettes.colors.size() < at)
            palettes.colors << qRgb(0, 0, 0);
        palettes.colors << Layout::paletteColor(word);
    }
    return true;
}

// Tiles and palette look swapped when the palette file is the larger, holds whole tile records and
// has a word of 13 bits or more, while the tile file has a palette's size and only 12-bit words.
bool looksSwapped(const QByteArray &tiles, const QByteArray &palette, TileMode mode, bool several)
{
    return palette.size() > tiles.size() && palette.size() % Layout::tileBytes(mode) == 0
            && paletteFileSized(tiles.size(), mode, several) && twelveBitWords(tiles) && !twelveBitWords(palette);
}

bool choosePalette(PaletteColors &palettes, int k, Flaw &flaw)
{
    // The refusal names both the count held and the palette asked for.
    if (k >= palettes.count)
        return flawed(flaw, "palette",
                      "holds " + std::to_string(palettes.count) + " palette" + (palettes.count == 1 ? "" : "s")
                              + ", no palette " + std::to_string(k) + " for --palette " + std::to_string(k));
    // Palette k begins at entry 16 * k; taking palettes.size entries from there leaves one palette
    // starting at index 0.
    palettes.colors = palettes.colors.mid(16 * k, palettes.size);
    palettes.count = 1;
    return true;
}

void clearSlotZero(PaletteColors &palettes)
{
    // Slot 0 of each palette is every 16th entry. Its alpha is cleared and its RGB kept, so it
    // shows as transparent.
    for (qsizetype at = 0; at < palettes.colors.size(); at += 16)
        palettes.colors[at] &= 0x00FFFFFF;
}

// Draws the tiles in the order of the tile data, across rows of cellsAcross cells, or block by
// block when a block shape is given. Every tile is drawn in the first palette.
bool drawTiles(const QByteArray &tiles, TileMode mode, bool rotate, int cellsAcross, const PaletteColors &palettes,
               QImage &picture, Flaw &flaw, const std::optional<BlockShape> &blocks)
{
    if (!wholeTiles(tiles, mode, flaw))
        return false;
    const qsizetype count = tiles.size() / Layout::tileBytes(mode);
    // Fewer tiles than a row shrink the picture: 5 tiles with 16 across give 5x1 cells.
    qsizetype across = std::min<qsizetype>(cellsAcross, count);
    // Rows rounded up, so the last row may be partly empty, at index 0.
    qsizetype down = (count + across - 1) / across;
    std::vector<int> slotOf; // with blocks: the slot of each tile
    if (blocks) {
        // The tiles fill block after block of a grid cellsAcross wide; turned, that grid is the
        // map's, and the picture is the grid turned back as a whole.
        qsizetype gridDown = (count + blocks->cells() - 1) / blocks->cells();
        // gridDown is first the count of blocks, rounded up, then of block rows, times the block
        // height. For example 40 tiles in 2x2 blocks with 8 across give 10 blocks, 3 rows of 4, so
        // 6 cell rows.
        gridDown = (gridDown + cellsAcross / blocks->width - 1) / (cellsAcross / blocks->width) * blocks->height;
        // Turned, the grid's rows are the picture's columns, so across and down swap.
        across = rotate ? gridDown : cellsAcross;
        down = rotate ? cellsAcross : gridDown;
        // The slot order is only built when across times down fits an int.
        if (down <= INT_MAX / across)
            slotOf = TileMap::blockOrder(int(across), int(down), rotate, *blocks);
    }
    Console::out() << "Draw Image (" << count << " Tiles in " << across << "x" << down << " Slots with"
                   << (rotate ? "" : "out") << " rotation) ..." << std::endl;
    if (!makePicture(across, down, palettes, picture, flaw, "tileData", count, "tiles"))
        return false;
    for (qsizetype tile = 0; tile < count; ++tile) {
        // Without blocks, a tile's slot is its index, row after row.
        const qsizetype slot = blocks ? slotOf[size_t(tile)] : tile;
        if (!drawTile(tiles, tile, mode, rotate, false, false, int(slot % across) * Layout::TileSize,
                      int(slot / across) * Layout::TileSize, 0, palettes.size, picture, flaw))
            return false;
    }
    return true;
}

namespace {

// A sprite as its table's words say it.
struct SpriteEntry
{
    // x and y are pixels within the frame; size indexes the sizes of --sprites.
    int x, y, size;
    TileMap::Cell cell;
};

} // namespace

bool drawSprites(const QByteArray &tiles, const QByteArray &table, TileMode mode, bool rotate,
                 const SpriteFrames &frames, const PaletteColors &palettes, QImage &picture, Flaw &flaw)
{
    if (!wholeTiles(tiles, mode, flaw))
        return false;
    const qsizetype count = tiles.size() / Layout::tileBytes(mode);
    // Every word of the table is 16 bits, so its size must be even.
    if (table.size() % 2 != 0)
        return flawed(flaw, "spriteTable", has(table.size()) + "not whole 16-bit words");
    const auto word = [&](qsizetype i) { return qFromLittleEndian<quint16>(table.constData() + 2 * i); };
    const qsizetype words = table.size() / 2;

    // The frames, and the size a frame takes: its shape, or as far as its sprites reach.
    std::vector<std::vector<SpriteEntry>> all;
    // A given frame shape fixes the frame's pixels at 8 per cell. Otherwise a frame starts at one
    // tile and grows to reach every sprite.
    int frameWidth = frames.frame ? 8 * frames.frame->width : 8, frameHeight = frames.frame ? 8 * frames.frame->height : 8;
    for (qsizetype at = 0; at < words;) {
        // Each frame is a count word followed by four words per sprite: x, y, size and the
        // map-style cell word.
        const int sprites = word(at++);
        const std::string which = "frame " + std::to_string(all.size());
        // For example a count of 3 needs 12 more words; fewer left is refused.
        if (at + 4 * qsizetype(sprites) > words)
            return flawed(flaw, "spriteTable",
                          "ends within " + which + ": its " + std::to_string(sprites) + " sprites need "
                                  + std::to_string(8 * sprites) + " bytes, and " + std::to_string(2 * (words - at))
                                  + " are left");
        std::vector<SpriteEntry> &frame = all.emplace_back();
        for (int s = 0; s < sprites; ++s, at += 4) {
            // x and y are read as signed 16-bit, so 0xFFFF is -1 and is refused below.
            const SpriteEntry sprite{ qint16(word(at)), qint16(word(at + 1)), word(at + 2), TileMap::cell(word(at + 3)) };
            const std::string what = which + ", sprite " + std::to_string(s);
            if (sprite.size >= int(frames.sizes.size()))
                return flawed(flaw, "spriteTable",
                              "names size " + std::to_string(sprite.size) + " in " + what + ", beyond the "
                                      + std::to_string(frames.sizes.size()) + " sizes of --sprites");
            const SpriteSize &size = frames.sizes[size_t(sprite.size)];
            // With a fixed frame, only the sprite's top-left must lie inside. Pixels past the
            // frame's edge are dropped by put.
            if (sprite.x < 0 || sprite.y < 0
                || (frames.frame && (sprite.x >= frameWidth || sprite.y >= frameHeight)))
                return flawed(flaw, "spriteTable",
                              "places " + what + " at (" + std::to_string(sprite.x) + ", " + std::to_string(sprite.y)
                                      + "), outside its frame");
            const int tile = sprite.cell.tile - frames.tileBase;
            // Every tile the sprite covers must exist. From tile base 0, a 2x2 sprite at tile 30
            // of 32 needs up to tile 33 and is refused.
            if (tile < 0 || tile + size.width * size.height > count)
                return flawed(flaw, "spriteTable",
                              "names tile " + std::to_string(sprite.cell.tile) + " in " + what + ", whose "
                                      + std::to_string(size.width * size.height) + " tiles reach beyond the "
                                      + std::to_string(count) + " tiles of the tile data from tile base "
                                      + std::to_string(frames.tileBase));
            // The palette is taken relative to the palette base and must be one the file holds.
            const int palette = sprite.cell.palette - frames.paletteBase;
            if (palette < 0 || palette >= palettes.count)
                return flawed(flaw, "spriteTable",
                              "names palette " + std::to_string(sprite.cell.palette) + " in " + what + ", beyond the "
                                      + std::to_string(palettes.count) + " of the palette file from palette base "
                                      + std::to_string(frames.paletteBase));
            // Frames without a shape grow to the furthest sprite; every frame then shares the size
            // of the largest.
            if (!frames.frame) {
                frameWidth = std::max(frameWidth, sprite.x + 8 * size.width);
                frameHeight = std::max(frameHeight, sprite.y + 8 * size.height);
            }
            frame.push_back(sprite);
        }
    }
    // An empty table has no frame to draw.
    if (all.empty())
        return flawed(flaw, "spriteTable", "holds no frame");
    // Frames fill rows of at most framesAcross, rounded up like the tiles in drawTiles.
    const qsizetype across = std::min<qsizetype>(frames.framesAcross, qsizetype(all.size()));
    const qsizetype down = (qsizetype(all.size()) + across - 1) / across;
    Console::out() << "Draw Sprites (" << all.size() << " Frames of " << frameWidth / 8 << "x" << frameHeight / 8
                   << " Tiles with" << (rotate ? "" : "out") << " rotation) ..." << std::endl;
    // The frames stand side by side in the map's grid; turned, that grid shows the picture turned a
    // quarter clockwise, and the picture is the grid turned back as a whole.
    const qsizetype gridWidth = across * frameWidth, gridHeight = down * frameHeight;
    const qsizetype width = rotate ? gridHeight : gridWidth, height = rotate ? gridWidth : gridHeight;
    // Caps each side and the area (2^30 pixels) before building the image. A null image is refused
    // as well.
    if (width > INT_MAX / 8 || height > INT_MAX / 8 || width * height > qsizetype(1) << 30)
        return flawed(flaw, "spriteTable", "has " + std::to_string(all.size()) + " frames, too many for one picture");
    picture = QImage(int(width), int(height), QImage::Format_Indexed8);
    if (picture.isNull())
        return flawed(flaw, "spriteTable", "has " + std::to_string(all.size()) + " frames, too many for one picture");
    QList<QRgb> colors = palettes.colors;
    // The outline colour is magenta, placed at OutlineIndex, with black filling the entries up to
    // it.
    if (frames.outline) {
        while (colors.size() < OutlineIndex)
            colors << qRgb(0, 0, 0);
        colors << qRgb(255, 0, 255);
    }
    picture.setColorTable(colors);
    picture.fill(0);

    // With a frame shape, its column order also sets the order of each sprite's tiles.
    const bool columns = frames.frame && frames.frame->columns;
    for (size_t f = 0; f < all.size(); ++f) {
        // Frame f sits in column f % across and row f / across of the grid.
        const int left = int(f % size_t(across)) * frameWidth, top = int(f / size_t(across)) * frameHeight;
        // A pixel of the frame in the map's grid, set in the picture where it shows.
        const auto put = [&](int x, int y, uchar index) {
            if (x >= frameWidth || y >= frameHeight)
                return; // past the frame's right or bottom edge: empty
            const int gx = left + x, gy = top + y;
            // Turning back moves grid column gx to picture row gridWidth - 1 - gx, and grid row gy
            // to picture column gy; with gridWidth 16, column 0 lands on row 15.
            if (rotate)
                picture.scanLine(int(gridWidth) - 1 - gx)[gy] = index;
            else
                picture.scanLine(gy)[gx] = index;
        };
        for (const SpriteEntry &sprite : all[f]) {
            const SpriteSize &size = frames.sizes[size_t(sprite.size)];
            const BlockShape shape{ size.width, size.height, columns };
            const TileMap::Cell &cell = sprite.cell;
            const int palette = cell.palette - frames.paletteBase;
            for (int i = 0; i < shape.cells(); ++i) {
                // Cell i of the sprite is counted down columns or along rows, as the frame's shape
                // orders them.
                const int sx = columns ? i / size.height : i % size.width;
                const int sy = columns ? i % size.height : i / size.width;
                // The record's offset for cell i comes from shape.mirrored with the cell's flags;
                // decodeTile then mirrors the record's own pixels.
                const int tile = cell.tile - frames.tileBase + shape.mirrored(i, cell.mirrorX, cell.mirrorY);
                // A record shows its tile as the map's grid holds it: the grid is turned back whole.
                if (!decodeTile(tiles, tile, mode, cell.mirrorX, cell.mirrorY, palettes.size, flaw,
                                [&](int x, int y, uint p) {
                                    // The index 16 * palette + p matches the table readPalettes
                                    // lays out.
                                    put(sprite.x + 8 * sx + x, sprite.y + 8 * sy + y, uchar(16 * palette + int(p)));
                                }))
                    return false;
            }
            // A one-pixel frame around the sprite's whole size, drawn after its tiles so it lies
            // over them; a later sprite may cover it.
            if (frames.outline) {
                const int w = 8 * size.width, h = 8 * size.height;
                for (int x = 0; x < w; ++x) {
                    put(sprite.x + x, sprite.y, OutlineIndex);
                    put(sprite.x + x, sprite.y + h - 1, OutlineIndex);
                }
                for (int y = 0; y < h; ++y) {
                    put(sprite.x, sprite.y + y, OutlineIndex);
                    put(sprite.x + w - 1, sprite.y + y, OutlineIndex);
                }
            }
        }
    }
    return true;
}

bool drawMap(const QByteArray &tiles, const QByteArray &map, TileMode mode, bool rotate, const MapNumbers &numbers,
             const PaletteColors &palettes, QImage &picture, Flaw &flaw)
{
    if (!wholeTiles(tiles, mode, flaw))
        return false;
    // Entries are 16-bit words in whole rows of -w cells. For example 2048 bytes with -w 32 are
    // 1024 cells, 32 rows.
    const qsizetype cells = map.size() / 2;
    const int width = numbers.cellsAcross;
    if (map.isEmpty() || map.size() % 2 != 0 || cells % width != 0)
        return flawed(flaw, "map",
                      has(map.size()) + "not whole rows of " + std::to_string(width) + " 16-bit entries (-w "
                              + std::to_string(width) + ")");
    const qsizetype height = cells / width;
    // Turned, the map shows the picture a quarter turn clockwise: its rows are the picture's columns.
    const qsizetype tilesAcross = rotate ? height : width, tilesDown = rotate ? width : height;
    std::vector<int> order; // with blocks: the picture's cell of each entry
    if (numbers.blocks) {
        // An empty order means the map is not whole blocks.
        order = TileMap::blockOrder(int(tilesAcross), int(tilesDown), rotate, *numbers.blocks);
        if (order.empty())
            return flawed(flaw, "map",
                          "has " + std::to_string(width) + "x" + std::to_string(height) + " cells (-w "
                                  + std::to_string(width) + "), not whole blocks of "
                                  + std::to_string(numbers.blocks->width) + "x"
                                  + std::to_string(numbers.blocks->height));
    }
    const qsizetype count = tiles.size() / Layout::tileBytes(mode);
    Console::out() << "Draw Map (" << width << "x" << height << " Cells of " << count << " Tiles with"
                   << (rotate ? "" : "out") << " rotation) ..." << std::endl;
    if (!makePicture(tilesAcross, tilesDown, palettes, picture, flaw, "map", cells, "entries"))
        return false;
    for (qsizetype i = 0; i < cells; ++i) {
        const TileMap::Cell cell = TileMap::cell(qFromLittleEndian<quint16>(map.constData() + 2 * i));
        const auto at = [&] {
            return " at cell (" + std::to_string(i % width) + ", " + std::to_string(i / width) + ")";
        };
        // The tile and palette are taken relative to their bases, then checked against what the
        // files hold.
        const int tile = cell.tile - numbers.tileBase;
        if (tile < 0 || tile >= count)
            return flawed(flaw, "map",
                          "names tile " + std::to_string(cell.tile) + at() + ", beyond the " + std::to_string(count)
                                  + " tiles of the tile data from tile base " + std::to_string(numbers.tileBase));
        const int palette = cell.palette - numbers.paletteBase;
        if (palette < 0 || palette >= palettes.count)
            return flawed(flaw, "map",
                          "names palette " + std::to_string(cell.palette) + at() + ", beyond the "
                                  + std::to_string(palettes.count) + " of the palette file from palette base "
                                  + std::to_string(numbers.paletteBase));
        // The picture cell an entry fills comes from the block order, or from sourceCell when the
        // map is not cut into blocks.
        const qsizetype source = numbers.blocks ? order[size_t(i)]
                                                : TileMap::sourceCell(int(i), int(tilesAcross), int(tilesDown), rotate);
        // The cell's mirror flags pass through, and 16 * palette moves its indexes into its
        // palette.
        if (!drawTile(tiles, tile, mode, rotate, cell.mirrorX, cell.mirrorY,
                      int(source % tilesAcross) * Layout::TileSize, int(source / tilesAcross) * Layout::TileSize,
                      16 * palette, palettes.size, picture, flaw))
            return false;
    }
    return true;
}
