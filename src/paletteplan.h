#ifndef PALETTEPLAN_H
#define PALETTEPLAN_H

#include "tilecolors.h"

#include <array>
#include <vector>

// The palettes of a run, planned before any tile is encoded: the fixed ones first (given, or a
// picture's own table that it keeps), then palettes built from the colour sets that fit none of
// them, packed into as few as the packer finds. It prints nothing: what does not fit comes back
// as a Misfit, for the caller to say which tiles. A slot holds a word, or TileColors::Transparent
// for slot 0 kept clear for transparent pixels.
class PalettePlan
{
public:
    // The slot of a word that a palette does not hold.
    static constexpr uchar NoSlot = 0xFF;

    // What keeps the colour sets from fitting, found in this order.
    struct Misfit
    {
        enum Kind {
            None,
            TooManyColors,   // sets hold more colours than a palette: sets names them
            NoGivenPalette,  // sets fit no given palette, and no palette may be built: sets names them all
            TooManyPalettes, // the sets need more palettes than allowed
            PastPaletteBase, // a map cannot name that many palettes from its palette base
        } kind = None;
        std::vector<int> sets;
        int capacity = 0; // colours a built palette holds besides a slot kept clear
        int needed = 0;   // palettes in all, the fixed ones included (with Limits::countNeeded)
    };

    // What a plan keeps to.
    struct Limits
    {
        int allowed = 0;            // palettes in all; 0 for as many as are fixed
        bool fixedAreGiven = false; // the fixed palettes were given: none is built unless allowed says so
        bool maps = false;          // the palettes are named by maps, from paletteBase
        int paletteBase = 0;
        bool clear = false; // built palettes keep slot 0 clear
        // needed is counted by packing, for the line that names it. Without it, sets whose colours
        // alone fill more palettes than allowed are a misfit at once, needed no more than a bound:
        // a fit takes over, and the packing would only have proved what the colours tell.
        bool countNeeded = true;
    };

    // Palettes of paletteSize slots (16, or 4 in FourColor).
    explicit PalettePlan(int paletteSize);

    // Adds a fixed palette, its slots as they are; with merge, one equal to an earlier fixed
    // palette is that palette (pictures that keep equal tables share it). Its number.
    int addFixed(const std::vector<quint16> &words, bool merge);

    // Adds a palette built elsewhere (fitted), after the fixed ones, its slots as they are.
    void addBuilt(const std::vector<quint16> &words) { add(words); }

    int paletteSize() const { return size; }
    int fixedCount() const { return fixed; }
    int count() const { return int(all.size()); }
    const std::vector<quint16> &wordsOf(int palette) const { return all[size_t(palette)]; }

    // The first slot of a word in a palette, from slot start (0 or 1) on, or NoSlot. A
    // Transparent word takes slot 0.
    uchar slot(int palette, quint16 word, int start) const
    {
        return word == TileColors::Transparent ? 0 : firstSlot[size_t(palette)][size_t(start)][word];
    }

    // The fixed palettes that hold every word of a colour set of colors from slot start on, in
    // order; found once for each set and start.
    const std::vector<int> &fixedFor(const TileColors &colors, int set, int start);

    // Builds palettes for the colour sets (the caller's numbers, and their words) that fit no
    // fixed palette, in order of their first set, each set's words in order of first appearance.
    // A Misfit of kind None when they fit; otherwise nothing is built.
    Misfit build(const std::vector<int> &sets, const std::vector<std::vector<quint16>> &words, const Limits &limits);

    // The built palette of a set that build() placed, or -1.
    int builtFor(int set) const;

    // The palette file's words: every palette filled up to paletteSize with 0x000, a slot kept
    // clear written as clearWord.
    std::vector<quint16> fileWords(quint16 clearWord) const;

    // Colours the palettes hold: the distinct ones of the built palettes, each kept table's
    // entries, and the distinct words of each given palette (a palette file pads short palettes).
    int colorCount(bool fixedAreGiven) const;

private:
    void add(const std::vector<quint16> &words);
    void place(int palette, quint16 word);

    int size;
    int fixed = 0;
    std::vector<std::vector<quint16>> all;
    // Of each palette, the first slot of every word from slot 0 on, and from slot 1 on.
    std::vector<std::array<std::array<uchar, TileColors::Transparent + 1>, 2>> firstSlot;
    std::vector<std::vector<int>> fixedOfSet; // fixedFor() of each set and start, once known
    std::vector<char> fixedKnown;
    std::vector<int> builtOfSet;
};

#endif
