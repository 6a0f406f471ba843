#ifndef CONSOLE_H
#define CONSOLE_H

#include <QString>
#include <QtGlobal>

#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

// Where the tools' lines go, and the lines that both tools print alike. Progress goes to stdout,
// refusals to stderr, each line flushed as it ends.
namespace Console {

// Process set-up for a tool: name is what its reason lines start with ("kestrine"); the image
// library's chatter (libpng warnings and the like) stays off stderr, so that scripts can rely on
// the tool's own lines; an output pipe whose reader goes away is a write failure to report, not
// a reason to die; and the open files may go up to the system's limit.
void setUpTool(const char *name);

// The name setUpTool was given.
const char *tool();

// "'a', 'b', 'c' and 2 more": the first few words quoted, enough to recognise them without a
// glob's worth of names, then how many more.
std::string firstFew(const std::vector<std::string> &words);

// "a PNG", "an XPM": a format's name after the article that goes with how it is spoken.
std::string withArticle(const std::string &format);

// "tool: why" on stderr: the line that says why a command line, or a file, is refused.
void reason(const std::string &why);

// "tool: warning: what" on stderr: the run goes on as it was asked, but does less than the user
// may think.
void warning(const std::string &what);

// The reason line about a file: "tool: 'word' why".
void reason(const char *word, const std::string &why);

// How the lines name a file of a run: "inputFile (Picture)", "outputFile (Map)".
std::string fileKind(bool output, const char *label);

// Why the file name cannot be opened, as a reason line says it after the file's word: "does not
// exist", "is a folder", "cannot be written: the folder 'a/b' does not exist", or what the system
// said (systemError: "cannot be read: permission denied").
std::string whyCannotOpen(const QString &name, bool output, const QString &systemError);

// "Cant open inputFile (Tiles) 'word'!" and the like on stderr, then "tool: 'word' why" unless why
// is empty.
void cantOpen(bool output, const char *label, const char *word, const std::string &why = {});

// "Cant write outputFile (Picture) 'word'!" on stderr, or with why "Cant write outputFile (Palette)
// 'word', it is the same file as inputFile (Picture) 'in.png'!".
void cantWrite(const char *label, const char *word, const std::string &why = {});

// The converter's lines about a run. Progress goes to stdout, refusals to stderr.

// "Kestrine: why!" on stderr: the converter refuses the pictures, their colours or their tiles.
void kestrineLine(const std::string &why);

// The reason line about a cell of a picture: "tool: 'word' cell (x, y), pixels (8x, 8y) to
// (8x + 7, 8y + 7): what".
void cellReason(const char *word, int x, int y, const std::string &what);

// "Convert Colors (4 of 16)...": the words written of a picture's table of tableSize entries.
void colorsOfTable(int written, int tableSize);

// "Convert Colors (12 colors in 2 palettes)...": palettes planned from colours or given.
void colorsInPalettes(int colors, int palettes);

// "Convert Colors (40 colors in 16 palettes, fitted: 1234 pixels changed, PSNR 31.42 dB)...":
// colours fitted into the palettes, pixels shown in another colour than their nearest 12-bit one,
// and the peak signal-to-noise ratio of squaredError over the samples (red, green and blue) of the
// opaque pixels.
void colorsFitted(int colors, int palettes, qint64 changed, double squaredError, qint64 opaquePixels);

// "Convert Image (5x3 Tiles without rotation) ...": the cells of one picture.
void imageOfTiles(int across, int down, bool rotate);

// "Convert Image (2 Pictures, 30 Tiles without rotation) ...": the cells of a set.
void imageOfPictures(int pictures, qint64 cells, bool rotate);

// "Unique Tiles (12 of 30, 3 found mirrored, after 4 given) ...": distinct tiles of cells;
// mirrored below 0 leaves the mirrors out (no flips), given 0 the given tiles.
void uniqueTiles(qint64 distinct, qint64 cells, int mirrored, int given);

// "Unique Blocks (3 of 8 Blocks of 2x2 Tiles, 5 reused, 1 of them mirrored) ...": the same for
// blocks of width by height tiles.
void uniqueBlocks(qint64 distinct, qint64 blocks, int width, int height, int reused, int mirrored, int given);

// "Sprites (24 Frames, 57 Sprites of 130 Tiles, 70 Tiles skipped as empty) ...": frames cut into
// sprites, the tiles the sprites hold, and the empty tiles no sprite holds.
void spriteCut(int frames, int sprites, int tiles, int skipped);

// "Unique Sprites (12 of 57, 3 found mirrored) ...": sprites whose tiles went into the tile data;
// mirrored below 0 leaves the mirrors out (no flips), given 0 the given tiles.
void uniqueSprites(int distinct, int sprites, int mirrored, int given);

// "Map 'word' (32x24 Cells, in blocks of 2x2) ...": a map written; blockWidth 0 for none.
void mapLine(const char *word, int width, int height, int blockWidth, int blockHeight);

// "Done ...": every output of the run is in place.
void done();

// A stream buffer that takes everything and keeps nothing.
class Discard : public std::streambuf
{
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

// Where this thread's lines go: std::cout and std::cerr, unless a Capture or Quiet says otherwise.
// Every line of a run is written through these; only the usage text, the long options and the
// version, which stand on a command line of their own, go straight to std::cout.
std::ostream &out();
std::ostream &err();

// Held while something writes to, or mutes, stderr's file descriptor behind the streams' back: a
// picture's decoding mutes it (libpng speaks there itself), and kept lines are printed under it,
// so that lines running side by side never lose each other's lines.
std::mutex &stderrMutex();

// The lines of one run kept in order, to be printed later by another thread: a list runs lines
// side by side, and each line's lines still come out together and in the list's order.
class Capture
{
public:
    Capture();
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    // Writes what was kept to std::cout and std::cerr, in the order it was written, and forgets it;
    // under stderrMutex().
    void print();

    // While it lives, the lines of the thread that made it go into capture.
    class Into
    {
    public:
        explicit Into(Capture &capture);
        ~Into();
        Into(const Into &) = delete;
        Into &operator=(const Into &) = delete;

    private:
        Capture *kept;
    };

private:
    friend std::ostream &out();
    friend std::ostream &err();
    class Buffer;
    struct Part
    {
        bool error;
        std::string text;
    };
    std::vector<Part> parts;
    std::unique_ptr<Buffer> outBuffer, errBuffer;
    std::unique_ptr<std::ostream> outStream, errStream;
};

// Points std::cout and std::cerr at other buffers while it lives; a null buffer leaves that stream
// as it is. The one way the tools quieten, and tests and the fuzz target catch or drop, the lines.
class Redirect
{
public:
    Redirect(std::streambuf *outBuffer, std::streambuf *errBuffer);
    ~Redirect();
    Redirect(const Redirect &) = delete;
    Redirect &operator=(const Redirect &) = delete;

private:
    std::streambuf *keptOut, *keptErr;
};

// Keeps this thread's stdout lines silent while it lives, when quiet: progress lines go nowhere,
// stderr still speaks.
class Quiet
{
public:
    explicit Quiet(bool quiet);
    ~Quiet();
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;

private:
    bool kept;
};

} // namespace Console

#endif
