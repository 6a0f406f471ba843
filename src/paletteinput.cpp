/*
 * Reads a user's palette file by trying its formats in a fixed order: a "GIMP Palette" header
 * first, then a picture the loader decodes, then text read as a hex list with the own word file as
 * fallback, then binary words. Each reader appends 12-bit words to one flat list, and group() cuts
 * that list into palettes of the mode's size. Every refusal goes through failed(), which sets the
 * reason and returns false, so a reader can hand it straight back.
 */
#include "paletteinput.h"

#include "picture.h"

#include <QImage>
#include <QList>
#include <QtEndian>

#include <cctype>

namespace PaletteInput {

namespace {

bool failed(std::string &why, const std::string &what)
{
    why = what;
    return false;
}

// Colours into palettes of size words, in order.
bool group(const std::vector<quint16> &colors, int size, std::vector<std::vector<quint16>> &palettes, std::string &why)
{
    if (colors.empty())
        return failed(why, "holds no color");
    // Rounds up: 33 colours in palettes of 16 make (33 + 15) / 16 = 3 palettes, the last holding
    // one colour.
    const size_t count = (colors.size() + size_t(size) - 1) / size_t(size);
    if (count > size_t(MaxPalettes))
        return failed(why,
                      "holds " + std::to_string(count) + " palettes of " + std::to_string(size)
                              + " colors, more than the " + std::to_string(MaxPalettes) + " a map can name");
    // Cleared only after the count check, so a refused file leaves the caller's palettes as they
    // were.
    palettes.clear();
    for (size_t i = 0; i < colors.size(); i += size_t(size))
        palettes.emplace_back(colors.begin() + i, colors.begin() + std::min(colors.size(), i + size_t(size)));
    return true;
}

// The lines of a text, a carriage return before a line's end dropped, trailing blanks too.
QList<QByteArray> linesOf(const QByteArray &bytes)
{
    // trimmed() drops blanks at both ends, so the carriage return of a CRLF line end goes, and an
    // indented line reads like any other.
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray &line : lines)
        line = line.trimmed();
    return lines;
}

bool isText(const QByteArray &bytes)
{
    // Any control byte but newline, carriage return and tab, or a DEL, makes the bytes binary;
    // bytes from 0x80 up count as text.
    for (char c : bytes)
        if ((uchar(c) < 0x20 && c != '\n' && c != '\r' && c != '\t') || uchar(c) == 0x7F)
            return false;
    return true;
}

bool readGimp(const QByteArray &bytes, bool round, std::vector<quint16> &colors, std::string &why)
{
    const QList<QByteArray> lines = linesOf(bytes);
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QByteArray &line = lines[n];
        if (line.isEmpty() || line.startsWith('#') || line.startsWith("Name:") || line.startsWith("Columns:"))
            continue;
        // simplified() folds runs of blanks into one space, so split gives the fields; anything
        // after the third field, such as a name, is ignored.
        const QList<QByteArray> fields = line.simplified().split(' ');
        int channel[3];
        bool ok = fields.size() >= 3;
        for (int c = 0; c < 3 && ok; ++c) {
            channel[c] = fields[c].toInt(&ok);
            ok = ok && channel[c] >= 0 && channel[c] <= 255;
        }
        if (!ok)
            return failed(why, "line " + std::to_string(n + 1) + " is not a color of a GIMP palette (R G B, 0 to 255)");
        colors.push_back(Layout::paletteWord(qRgb(channel[0], channel[1], channel[2]), round));
    }
    return true;
}

bool readHex(const QByteArray &bytes, bool round, std::vector<quint16> &colors, std::string &why)
{
    const QList<QByteArray> lines = linesOf(bytes);
    for (qsizetype n = 0; n < lines.size(); ++n) {
        if (lines[n].isEmpty())
            continue;
        // The first line that is not six hex digits ends the read, so binary that happens to look
        // like text fails here and read() tries it as words.
        const int word = colorWord(lines[n], round);
        if (word < 0)
            return failed(why,
                          "is not a palette: line " + std::to_string(n + 1)
                                  + " is not a color RRGGBB, and the file is neither a picture, a GIMP palette "
                                    "nor a palette file of 12-bit words");
        colors.push_back(quint16(word));
    }
    return true;
}

// The converter's own file: words below 0x1000, whole palettes or one of 4 words.
bool readWords(const QByteArray &bytes, int size, std::vector<quint16> &colors)
{
    // Whole palettes only: in 16-colour mode 64 bytes give 32 words and 40 bytes are refused; 8
    // bytes, one palette of 4, always pass the size test.
    if (bytes.size() % 2 != 0 || (bytes.size() != 8 && bytes.size() % (2 * size) != 0))
        return false;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        const quint16 word = qFromLittleEndian<quint16>(bytes.constData() + i);
        if (word >= 0x1000)
            return false;
        colors.push_back(word);
    }
    return true;
}

} // namespace

int colorWord(const QByteArray &text, bool round)
{
    const QByteArray hex = text.startsWith('#') ? text.mid(1) : text;
    bool ok = hex.size() == 6;
    for (char c : hex)
        ok = ok && std::isxdigit(uchar(c));
    if (!ok)
        return -1;
    // Opaque alpha is set so that the value reaches paletteWord in the same form as a picture's
    // colour.
    return Layout::paletteWord(0xFF000000u | hex.toUInt(nullptr, 16), round);
}

bool read(const QByteArray &bytes, TileMode mode, bool round, std::vector<std::vector<quint16>> &palettes,
          std::string &why)
{
    const int size = mode == FourColor ? 4 : 16;
    if (bytes.isEmpty())
        return failed(why, "is empty");
    std::vector<quint16> colors;
    if (bytes.startsWith("GIMP Palette")) {
        if (!readGimp(bytes, round, colors, why))
            return false;
    } else if (const QImage picture = loadPicture(bytes); !picture.isNull()) {
        // A GIF that loads without a table gets advice on other forms, rather than the general
        // message below.
        if (!isIndexed(picture) && bytes.startsWith("GIF8"))
            return failed(why,
                          std::string("is ") + GifWithoutTable
                                  + ": save the palette as a GIMP palette or a hex list, or the picture as an "
                                    "indexed PNG");
        if (!isIndexed(picture))
            return failed(why, "is a picture without a color table: " + describeColors(picture));
        for (QRgb color : picture.colorTable())
            colors.push_back(Layout::paletteWord(color, round));
    } else if (isText(bytes)) {
        // Words whose bytes all happen to be text (warm colours, red at level 9, 10 or 13) are
        // still a palette file; a hex list never is one, as its lines are longer than a word.
        std::string hexWhy;
        // On a hex failure, or a text of blank lines only, the bytes are tried as words. If that
        // fails too, the hex reason is given; blank lines alone leave no reason, so the empty list
        // reaches group() and is refused as holding no colour.
        if (std::vector<quint16> words; !readHex(bytes, round, colors, hexWhy) || colors.empty()) {
            colors.clear();
            if (readWords(bytes, size, words))
                colors = words;
            else if (!hexWhy.empty())
                return failed(why, hexWhy);
        }
    } else if (!readWords(bytes, size, colors)) {
        return failed(why,
                      "is not a palette: not a picture, a GIMP palette, a hex list, nor whole palettes of "
                      "12-bit words ("
                              + (size == 4 ? std::string("8 bytes each)") : "32 bytes each, or one of 4 colors in 8)"));
    }
    return group(colors, size, palettes, why);
}

} // namespace PaletteInput
