#ifndef PALETTEINPUT_H
#define PALETTEINPUT_H

#include "layout.h"

#include <QByteArray>

#include <string>
#include <vector>

// Palettes that a user gives, read from a file of one of four formats, told apart by content:
// - an indexed picture the loader decodes: its colour table;
// - a GIMP palette: text that starts with "GIMP Palette", then "R G B name" lines (0 to 255);
// - a hex list: text, one colour a line, RRGGBB with or without '#';
// - the converter's own palette file: 16-bit little-endian words below 0x1000.
// Colours are grouped into palettes of 16 (4 in FourColor) in order, the last one possibly short,
// and reduced to 12-bit words as pixels are (with round, to the nearest level). The own file holds
// whole palettes, or one palette of 4 words in 8 bytes. Untrusted: any other content is refused.
namespace PaletteInput {

// The most palettes a file may give: as many as a map can name.
constexpr int MaxPalettes = 16;

// The palettes bytes give; false, with why (as a line says it after the file's name: "is
// empty", "line 3 is not a color"), for anything else, an empty file or more than MaxPalettes.
bool read(const QByteArray &bytes, TileMode mode, bool round, std::vector<std::vector<quint16>> &palettes,
          std::string &why);

// A colour word written RRGGBB or #RRGGBB, reduced as read() reduces colours; -1 for anything else.
int colorWord(const QByteArray &text, bool round);

} // namespace PaletteInput

#endif
