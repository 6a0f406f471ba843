#ifndef TILECOLORS_H
#define TILECOLORS_H

#include "hashindex.h"

#include <QtGlobal>

#include <vector>

class QImage;

// How pixels become palette words: the top four bits of each channel, or the nearest of the 16
// levels with round; and the word, if any, whose pixels take slot 0 as transparent ones do.
struct ColorRules
{
    bool round = false;
    int zero = -1; // 0x000 to 0xFFF, or -1 for none
};

// The colours of the pictures of a run, tile by tile: every distinct colour tile (the 64 words of a
// cell, row by row) kept once, and the colour set of each (its distinct opaque words, in order of
// first appearance), numbered in order of first appearance over all the pictures read.
class TileColors
{
public:
    // What stands for a pixel whose alpha is below 128, or of the zero colour.
    static constexpr quint16 Transparent = 0x1000;

    explicit TileColors(ColorRules rules = {});

    // The word of an 8-bit colour under rules: Transparent for alpha below 128 or the zero colour.
    static quint16 wordOf(quint32 color, const ColorRules &rules);

    // Reads every whole tile of a picture in any format Qt decodes, in one pass over its pixels,
    // and appends the colour tile of each cell, in reading order, to cells. True when some pixel
    // of a whole tile is Transparent.
    bool read(const QImage &picture, std::vector<int> &cells);

    // Colour tiles so far.
    int tileCount() const { return int(setOfTile.size()); }

    // The 64 words of a colour tile, row by row.
    const quint16 *wordsOf(int tile) const { return words.data() + 64 * size_t(tile); }

    // The colour set of a colour tile, and its number of opaque colours.
    int setOf(int tile) const { return setOfTile[size_t(tile)]; }
    int colorsOf(int tile) const { return int(setStart[size_t(setOf(tile)) + 1] - setStart[size_t(setOf(tile))]); }

    // Colour sets so far; the opaque words of one, in order of first appearance.
    int setCount() const { return int(setStart.size()) - 1; }
    std::vector<quint16> setWords(int set) const;

private:
    // The words of tile row ty of the picture, tilesAcross * 8 wide and 8 high, row by row.
    void readBand(const QImage &picture, int ty, std::vector<quint16> &band) const;

    // The word of an 8-bit colour under this run's rules.
    quint16 wordOf(quint32 color) const { return wordOf(color, rules); }

    // The colour tile of 64 words, a new one if unseen.
    int tileOf(const quint16 *tileWords);

    ColorRules rules;
    std::vector<quint16> indexedWords; // of the colour table of the picture being read
    std::vector<quint16> words;        // every colour tile's 64 words, one after another
    HashIndex tiles;                   // the colour tiles under a hash of their words
    std::vector<int> setOfTile;
    std::vector<char> clearTile;      // whether each colour tile has a Transparent word
    std::vector<quint16> allSetWords; // every set's opaque words, one set after another
    std::vector<quint32> setStart;    // where each set starts in allSetWords, and the end
    HashIndex sets;                   // the sets under a hash of their words in any order
    std::vector<int> stampOf;         // of each word: the last tile that has it
    int stamp = 0;
};

#endif
