/*
 * Plans palettes as word lists in all, beside firstSlot, a table for each palette from every word
 * to its first slot, counted from slot 0 and from slot 1. add() and place() keep that table
 * current, so slot() is one lookup. Fixed palettes come first, and fixed counts them. build()
 * checks the misfits in order, packs the sets with Palettes::pack, then appends the built palettes
 * and places each set's words in them. fixedFor() caches, for each set and start, the fixed
 * palettes that hold the set.
 */
#include "paletteplan.h"

#include "palettes.h"
#include "tilemap.h"

#include <algorithm>

PalettePlan::PalettePlan(int paletteSize) : size(paletteSize) { }

int PalettePlan::addFixed(const std::vector<quint16> &words, bool merge)
{
    for (size_t p = 0; merge && p < all.size(); ++p)
        if (all[p] == words)
            return int(p);
    add(words);
    // fixed becomes the count so far, so every palette up to this one counts as fixed.
    fixed = count();
    return fixed - 1;
}

void PalettePlan::add(const std::vector<quint16> &words)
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

void PalettePlan::place(int palette, quint16 word)
{
    auto &slotsOf = firstSlot[size_t(palette)];
    if (slotsOf[0][word] != NoSlot)
        return;
    slotsOf[0][word] = slotsOf[1][word] = uchar(all[size_t(palette)].size());
    all[size_t(palette)].push_back(word);
}

const std::vector<int> &PalettePlan::fixedFor(const TileColors &colors, int set, int start)
{
    // Two entries for each set, one for each start: set 3 from slot 1 is key 7. Only palettes 0 to
    // fixed - 1 are checked.
    const size_t key = 2 * size_t(set) + size_t(start);
    if (fixedOfSet.size() <= key) {
        fixedOfSet.resize(key + 1);
        fixedKnown.resize(key + 1, false);
    }
    if (!fixedKnown[key]) {
        const std::vector<quint16> words = colors.setWords(set);
        for (int p = 0; p < fixed; ++p) {
            if (std::all_of(words.begin(), words.end(), [&](quint16 word) { return slot(p, word, start) != NoSlot; }))
                fixedOfSet[key].push_back(p);
        }
        fixedKnown[key] = true;
    }
    return fixedOfSet[key];
}

PalettePlan::Misfit PalettePlan::build(const std::vector<int> &sets, const std::vector<std::vector<quint16>> &words,
                                       const Limits &limits)
{
    Misfit misfit;
    // One slot goes to transparency when clear, so palettes of 16 leave 15 colours.
    misfit.capacity = size - int(limits.clear);
    for (size_t i = 0; i < sets.size(); ++i)
        if (int(words[i].size()) > misfit.capacity)
            misfit.sets.push_back(sets[i]);
    if (!misfit.sets.empty()) {
        misfit.kind = Misfit::TooManyColors;
        return misfit;
    }
    const int allowed = limits.allowed ? limits.allowed : fixed;
    // When given palettes allow none beyond them, no set here can be placed, so all are named.
    if (!sets.empty() && allowed <= fixed && limits.fixedAreGiven) {
        misfit.kind = Misfit::NoGivenPalette;
        misfit.sets = sets;
        return misfit;
    }

    if (!limits.countNeeded) {
        // No built palette holds more than capacity of the sets' colours.
        std::vector<bool> seen(TileColors::Transparent, false);
        int colors = 0;
        for (const std::vector<quint16> &set : words) {
            for (quint16 word : set) {
                colors += !seen[word];
                seen[word] = true;
            }
        }
        // Rounded up: 40 distinct words at capacity 15 need 3 palettes, and with 2 fixed that
        // makes 5.
        misfit.needed = fixed + (colors + misfit.capacity - 1) / misfit.capacity;
        if (misfit.needed > allowed) {
            misfit.kind = Misfit::TooManyPalettes;
            return misfit;
        }
    }
    std::vector<std::vector<int>> packable;
    for (const std::vector<quint16> &set : words)
        packable.emplace_back(set.begin(), set.end());
    const std::vector<int> packed = Palettes::pack(packable, misfit.capacity);
    // pack() numbers palettes from 0 in order of first use, so the largest number plus one is the
    // count built.
    const int built = packed.empty() ? 0 : *std::max_element(packed.begin(), packed.end()) + 1;
    misfit.needed = fixed + built;
    if (misfit.needed > allowed)
        misfit.kind = Misfit::TooManyPalettes;
    else if (limits.maps && limits.paletteBase + misfit.needed > TileMap::MaxPalettes)
        misfit.kind = Misfit::PastPaletteBase;
    if (misfit.kind != Misfit::None)
        return misfit;

    // Palettes in order of their first set; words within them in order of first appearance.
    for (int b = 0; b < built; ++b)
        add(limits.clear ? std::vector<quint16>{ TileColors::Transparent } : std::vector<quint16>{});
    for (size_t i = 0; i < sets.size(); ++i) {
        const int palette = fixed + packed[i];
        // builtOfSet is indexed by the caller's set number and grows on demand; a set never placed
        // reads -1.
        if (builtOfSet.size() <= size_t(sets[i]))
            builtOfSet.resize(size_t(sets[i]) + 1, -1);
        builtOfSet[size_t(sets[i])] = palette;
        for (quint16 word : words[i])
            place(palette, word);
    }
    return misfit;
}

int PalettePlan::builtFor(int set) const
{
    return size_t(set) < builtOfSet.size() ? builtOfSet[size_t(set)] : -1;
}

std::vector<quint16> PalettePlan::fileWords(quint16 clearWord) const
{
    std::vector<quint16> words;
    // Each palette is copied, so padding it with 0 leaves the plan unchanged.
    for (std::vector<quint16> palette : all) {
        palette.resize(size_t(size), 0);
        for (quint16 word : palette)
            words.push_back(word == TileColors::Transparent ? clearWord : word);
    }
    return words;
}

int PalettePlan::colorCount(bool fixedAreGiven) const
{
    std::vector<bool> seen(TileColors::Transparent, false);
    int colors = 0;
    // Built palettes count each word once across all of them. Each fixed palette is counted alone,
    // without Transparent, and only given palettes lose duplicate words.
    for (int p = fixed; p < count(); ++p) {
        for (quint16 word : all[size_t(p)]) {
            if (word == TileColors::Transparent)
                continue;
            colors += !seen[word];
            seen[word] = true;
        }
    }
    for (int p = 0; p < fixed; ++p) {
        std::vector<quint16> words = all[size_t(p)];
        words.erase(std::remove(words.begin(), words.end(), TileColors::Transparent), words.end());
        if (fixedAreGiven) {
            std::sort(words.begin(), words.end());
            words.erase(std::unique(words.begin(), words.end()), words.end());
        }
        colors += int(words.size());
    }
    return colors;
}
