#include "tilecolors.h"

#include "layout.h"

#include <QImage>
#include <QRgba64>

#include <algorithm>
#include <cstring>

namespace {

// The word of an 8-bit colour: Transparent for alpha below 128 or the zero colour.
template <bool round>
quint16 pixelWord(QRgb c, int zero)
{
    const quint16 word = round ? Layout::roundedPaletteWord(c) : Layout::paletteWord(c);
    return c < 0x80000000u || word == zero ? TileColors::Transparent : word;
}

// The words of a line of 32-bit pixels, with the rules' reduction chosen once for the line: this
// runs once a pixel, and a call a pixel costs as much as the rest.
template <bool round>
void lineWords(const QRgb *line, int width, int zero, quint16 *out)
{
    for (int x = 0; x < width; ++x)
        out[x] = pixelWord<round>(line[x], zero);
}

} // namespace

TileColors::TileColors(ColorRules rules) : rules(rules)
{
    setStart.push_back(0);
    stampOf.assign(Transparent + 1, 0);
}

quint16 TileColors::wordOf(quint32 color, const ColorRules &rules)
{
    return rules.round ? pixelWord<true>(color, rules.zero) : pixelWord<false>(color, rules.zero);
}

bool TileColors::read(const QImage &picture, std::vector<int> &cells)
{
    const int tilesAcross = picture.width() / 8, tilesDown = picture.height() / 8;
    if (picture.format() == QImage::Format_Indexed8) {
        // Indexes beyond the table read as Qt reads them: transparent.
        indexedWords.assign(256, Transparent);
        const QList<QRgb> table = picture.colorTable();
        for (qsizetype i = 0; i < std::min<qsizetype>(table.size(), 256); ++i)
            indexedWords[size_t(i)] = wordOf(table[i]);
    }
    cells.reserve(cells.size() + size_t(tilesAcross) * size_t(tilesDown));
    bool transparency = false;
    std::vector<quint16> band;
    quint16 tileWords[64];
    for (int ty = 0; ty < tilesDown; ++ty) {
        readBand(picture, ty, band);
        const size_t width = size_t(tilesAcross) * 8;
        for (int tx = 0; tx < tilesAcross; ++tx) {
            for (int y = 0; y < 8; ++y)
                std::memcpy(tileWords + 8 * y, band.data() + size_t(y) * width + size_t(8 * tx), 16);
            const int tile = tileOf(tileWords);
            transparency |= clearTile[size_t(tile)] != 0;
            cells.push_back(tile);
        }
    }
    return transparency;
}

void TileColors::readBand(const QImage &picture, int ty, std::vector<quint16> &band) const
{
    const int width = picture.width() / 8 * 8;
    band.resize(size_t(width) * 8);
    const QImage::Format format = picture.format();
    const bool direct = format == QImage::Format_ARGB32 || format == QImage::Format_RGB32
            || format == QImage::Format_Indexed8;
    // 16 bits a channel are read as they are: rounding them to 8 first could carry into the top four.
    const bool wide = picture.depth() == 64 || format == QImage::Format_Grayscale16;
    QImage converted;
    if (!direct) // a band at a time: memory stays flat whatever the format
        converted =
                picture.copy(0, 8 * ty, width, 8).convertToFormat(wide ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
    const auto level = [this](uint channel) { return rules.round ? Layout::roundedLevel16(channel) : channel >> 12; };
    for (int y = 0; y < 8; ++y) {
        quint16 *out = band.data() + size_t(y) * size_t(width);
        if (format == QImage::Format_Indexed8) {
            const uchar *line = picture.constScanLine(8 * ty + y);
            for (int x = 0; x < width; ++x)
                out[x] = indexedWords[line[x]];
        } else if (wide) {
            const QRgba64 *line = reinterpret_cast<const QRgba64 *>(converted.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                const QRgba64 c = line[x];
                const quint16 word = quint16(level(c.red()) << 8 | level(c.green()) << 4 | level(c.blue()));
                out[x] = c.alpha() < 0x8000 || word == rules.zero ? Transparent : word;
            }
        } else {
            const QRgb *line = reinterpret_cast<const QRgb *>(direct ? picture.constScanLine(8 * ty + y)
                                                                     : converted.constScanLine(y));
            (rules.round ? lineWords<true> : lineWords<false>)(line, width, rules.zero, out);
        }
    }
}

int TileColors::tileOf(const quint16 *tileWords)
{
    const quint32 hash = hashOfBytes(tileWords, 64 * sizeof(quint16));
    const int found = tiles.find(
            hash, [&](int tile) { return std::memcmp(wordsOf(tile), tileWords, 64 * sizeof(quint16)) == 0; });
    if (found >= 0)
        return found;
    const int tile = int(setOfTile.size());
    words.insert(words.end(), tileWords, tileWords + 64);
    tiles.insert(hash, tile);

    // The tile's distinct opaque words, in order of first appearance, with no branch a pixel:
    // every word is written, and the count moves on only for a word whose stamp is not yet this
    // tile's. Stamps never need clearing.
    ++stamp;
    quint16 distinct[65];
    int count = 0;
    for (int i = 0; i < 64; ++i) {
        const quint16 word = tileWords[i];
        distinct[count] = word;
        count += stampOf[word] != stamp;
        stampOf[word] = stamp;
    }
    clearTile.push_back(stampOf[Transparent] == stamp);
    if (clearTile.back())
        count = int(std::remove(distinct, distinct + count, Transparent) - distinct);

    // The hash of a set ignores the order of its words, and a stored set is the same when every
    // word of it bears the tile's stamp: nothing is sorted.
    quint64 sum = quint64(count);
    for (int i = 0; i < count; ++i)
        sum += (distinct[i] + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
    const quint32 setHash = quint32((sum ^ (sum >> 31)) * 0x94D049BB133111EBull >> 32);
    int set = sets.find(setHash, [&](int candidate) {
        const quint32 start = setStart[size_t(candidate)], end = setStart[size_t(candidate) + 1];
        bool same = end - start == quint32(count);
        for (quint32 w = start; w < end && same; ++w)
            same = stampOf[allSetWords[w]] == stamp;
        return same;
    });
    if (set < 0) {
        set = setCount();
        allSetWords.insert(allSetWords.end(), distinct, distinct + count);
        setStart.push_back(quint32(allSetWords.size()));
        sets.insert(setHash, set);
    }
    setOfTile.push_back(set);
    return tile;
}

std::vector<quint16> TileColors::setWords(int set) const
{
    return { allSetWords.begin() + setStart[size_t(set)], allSetWords.begin() + setStart[size_t(set) + 1] };
}
