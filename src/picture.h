#ifndef PICTURE_H
#define PICTURE_H

#include <QSize>

#include <string>

class QByteArray;
class QImage;
class QIODevice;
class QString;

// Largest picture the tool decodes, as the area of a square of this side: a header that claims
// more pixels is refused unread. A long strip of tiles (8x100000) is within it.
constexpr int MaxPictureSide = 32768;

// The file that loadPicture reads for a name, as Qt's own reader resolves it: a missing "name" is
// found as "name.png" and so on, trying the suffix of every format it reads.
QString pictureFileName(const QString &fileName);

// The size a picture's header gives, nothing decoded; an empty size for a file that is not a
// regular file (a pipe cannot be read twice) or whose header does not tell.
QSize pictureSize(const QString &fileName);

// The same for a picture on a device that can seek.
QSize pictureSize(QIODevice *device);

// Loads and decodes a picture, detecting its format from its contents. A picture that is missing,
// undecodable, larger than MaxPictureSide squared or cut short (see holdsAllPixels) gives a
// null QImage, and why, when given, takes the reason as a reason line says it after the file's
// name ("does not exist", "is empty", "is a PNG picture that could not be decoded: ..."). format,
// when given, takes the format the contents announce, as Qt names it ("png", "gif"), or nothing.
// Indexed pictures up to that size may exceed Qt's default allocation limit.
QImage loadPicture(const QString &fileName, std::string *why = nullptr, std::string *format = nullptr);

// The same for a picture held in memory.
QImage loadPicture(const QByteArray &bytes, std::string *why = nullptr, std::string *format = nullptr);

// Why a GIF cannot keep its slots: the loader hands its pixels over in true colour, without the
// colour table.
extern const char *const GifWithoutTable;

// True for the formats whose pixels are indexes into a colour table: 8-bit and 1-bit.
bool isIndexed(const QImage &image);

// What a decoded picture is, for the line that says why its colors are refused: "true color with
// alpha", "grey, 8 bits a pixel", "indexed with 256 colors".
std::string describeColors(const QImage &image);

// False when the device holds a BMP whose pixel data is not all there: uncompressed rows that run
// past the end of the file, or a run-length stream that stops (or skips ahead) before it has
// described every pixel; or an ICO or CUR whose first icon is a bitmap whose header does not add
// up (a colour count past its depth) or whose pixels and mask run past its entry or the file. Qt
// 6.4 decodes such files without complaint and leaves the missing pixels as whatever memory held.
// A BMP info header of a size other than the core (12 bytes), Windows (40, 108, 124) and OS/2 2.x
// (64) ones is refused as well. True for every other format, which either refuses a cut file
// itself or never decodes to an indexed picture. Reads from the start of a random-access device
// and leaves its position anywhere. why, when given, takes the reason a file is refused.
bool holdsAllPixels(QIODevice *device, std::string *why = nullptr);

#endif
