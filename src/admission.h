#ifndef ADMISSION_H
#define ADMISSION_H

#include <string>

class QImage;

// What the lines about a picture need: its name as the command line gave it, why it did not load,
// if it did not, and the format its contents announce ("gif"), if known.
struct PictureName
{
    const char *word = "";
    std::string loadFailure;
    std::string format;
};

// The converter's checks of a picture, in this order: loaded, 8-bit indexed, 4 or 16 colours, at
// least 8x8. The first that fails prints its line ("Kestrine::readImage(): ...") and, where that
// line does not say it, a reason line naming the picture (why it did not load, what it is and
// that --palettes takes it), when the picture has a name. numColors takes the table's size once
// the picture is indexed.
bool admitIndexed(const QImage &picture, const PictureName &name, int &numColors);

// The checks for palettes built from colours, any format: loaded, and at least 8x8.
bool admitAny(const QImage &picture, const PictureName &name);

#endif
