/*
 * Checks a decoded QImage before conversion and prints why it is refused. Each failing check
 * prints one "Kestrine::readImage(): ..." line through refuse and, when the picture has a name, a
 * reason line naming it. refuseColors adds the hint towards --palettes. admitIndexed stops at its
 * first failing check, and admitAny leaves out the colour checks.
 */
#include "admission.h"

#include "console.h"
#include "picture.h"

#include <QImage>

namespace {

bool refuse(const std::string &line)
{
    Console::err() << "Kestrine::readImage(): " << line << std::endl;
    return false;
}

bool refuseColors(const std::string &line, const QImage &picture, const PictureName &name)
{
    refuse(line);
    // A picture without a name keeps the default empty word, so only the refusal line is printed.
    if (!*name.word)
        return false;
    const std::string palettes = "--palettes N takes it, with up to N palettes (1 to 16) built from its colors";
    // A GIF that did not come out indexed gets the GifWithoutTable wording and the indexed-PNG
    // hint; any other picture is described by its colours.
    if (name.format == "gif" && !isIndexed(picture))
        Console::reason(name.word,
                        std::string("is ") + GifWithoutTable + ": " + palettes
                                + ", or save it as an indexed PNG to keep its slots");
    else
        Console::reason(name.word, "is " + describeColors(picture) + ": " + palettes);
    return false;
}

bool loaded(const QImage &picture, const PictureName &name)
{
    if (picture.format() != QImage::Format_Invalid)
        return true;
    refuse("Unsupported Pictureformat!");
    if (*name.word && !name.loadFailure.empty())
        Console::reason(name.word, name.loadFailure);
    return false;
}

bool largeEnough(const QImage &picture, const PictureName &name)
{
    // Both sides must reach 8 pixels, so an 8x7 picture fails.
    if (picture.width() > 7 && picture.height() > 7)
        return true;
    refuse("Picture is to small, lowest size is 8x8 Pixel!");
    if (*name.word) // among the pictures of a set, which one
        Console::reason(name.word,
                        "is " + std::to_string(picture.width()) + "x" + std::to_string(picture.height()) + " pixels");
    return false;
}

} // namespace

bool admitIndexed(const QImage &picture, const PictureName &name, int &numColors)
{
    if (!loaded(picture, name))
        return false;
    if (picture.format() != QImage::Format_Indexed8)
        return refuseColors("Unsupported Colorformat, only 4 or 16 Colors allowed!", picture, name);
    // Set before the size check, so it holds the table's size even when largeEnough then refuses;
    // an indexed picture of 256 colours is refused just below.
    numColors = picture.colorCount();
    if (numColors != 16 && numColors != 4)
        return refuseColors("Unsupported count of Colors " + std::to_string(numColors) + ", only 4 or 16 allowed!",
                            picture, name);
    return largeEnough(picture, name);
}

bool admitAny(const QImage &picture, const PictureName &name)
{
    return loaded(picture, name) && largeEnough(picture, name);
}
