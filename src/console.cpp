/*
 * Formats the tools' progress, warning and refusal lines, and routes them through out() and err()
 * for each thread. setUpTool sets the name that reason lines start with, and it configures the
 * process. Two thread_local values decide where a thread's lines go: a Capture pointer and a quiet
 * flag. Capture::Into and Quiet save the previous value and restore it on destruction, so they
 * nest and must end in reverse order. A Capture's two Buffers append to one shared parts list,
 * which print() writes out under stderrMutex().
 */
#include "console.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sys/resource.h>

namespace Console {

namespace {

// Reason and warning lines use this name until setUpTool replaces it.
const char *toolName = "kestrine";

// Installed as the Qt message handler, it discards every qDebug, qWarning and similar message.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

void setUpTool(const char *name)
{
    toolName = name;
    // A set keeps every output open until all are put in place: a set of more pictures than the
    // usual 1024 files needs the room the system allows.
    rlimit files;
    // The soft limit is raised to the hard limit only when getrlimit succeeds and the soft limit
    // is lower.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    qInstallMessageHandler(dropMessage);
    // With SIGPIPE ignored, a write to a pipe whose reader has gone fails with an error instead of
    // killing the process.
    signal(SIGPIPE, SIG_IGN);
}

const char *tool()
{
    return toolName;
}

// Only the first character is checked, as an uppercase letter: "SVG" starts with S and gives "an
// SVG", "PNG" gives "a PNG", and an empty format gives "a ".
std::string withArticle(const std::string &format)
{
    // Letters whose names start with a vowel sound: an ICO, an XPM, an SVG.
    const bool vowel = !format.empty() && std::string("AEFHILMNORSX").find(format[0]) != std::string::npos;
    return (vowel ? "an " : "a ") + format;
}

std::string firstFew(const std::vector<std::string> &words)
{
    constexpr size_t Named = 3;
    std::string list;
    // With words {a, b, c, d, e} this gives "'a', 'b', 'c' and 2 more". Exactly three words get no
    // tail, and none gives an empty string.
    for (size_t i = 0; i < std::min(Named, words.size()); ++i)
        list += (i == 0 ? "'" : ", '") + words[i] + "'";
    if (words.size() > Named)
        list += " and " + std::to_string(words.size() - Named) + " more";
    return list;
}

void reason(const std::string &why)
{
    err() << toolName << ": " << why << std::endl;
}

void warning(const std::string &what)
{
    err() << toolName << ": warning: " << what << std::endl;
}

void reason(const char *word, const std::string &why)
{
    reason(std::string("'") + word + "' " + why);
}

std::string fileKind(bool output, const char *label)
{
    return std::string(output ? "outputFile (" : "inputFile (") + label + ")";
}

std::string whyCannotOpen(const QString &name, bool output, const QString &systemError)
{
    const QFileInfo info(name);
    if (info.isDir())
        return "is a folder";
    // A folder is reported first. A missing input is "does not exist". A missing output is
    // reported here only when its parent is not a usable folder; otherwise it falls through to the
    // system's error.
    if (!info.exists()) {
        const QFileInfo folder(info.absolutePath());
        if (!output)
            return "does not exist";
        // A parent that exists as a file gives "cannot be written: 'a/b' is not a folder". A
        // missing parent gives "cannot be written: the folder 'a/b' does not exist".
        if (!folder.isDir())
            return "cannot be written: " + std::string(folder.exists() ? "" : "the folder ") + "'"
                    + QFile::encodeName(QDir::cleanPath(info.path())).toStdString()
                    + (folder.exists() ? "' is not a folder" : "' does not exist");
    }
    QString error = systemError;
    // "Permission denied" becomes "permission denied", so the reason reads as one sentence after
    // "cannot be read: ".
    if (!error.isEmpty())
        error[0] = error[0].toLower();
    return (output ? "cannot be written: " : "cannot be read: ") + error.toStdString();
}

void cantOpen(bool output, const char *label, const char *word, const std::string &why)
{
    err() << "Cant open " << fileKind(output, label) << " '" << word << "'!" << std::endl;
    if (!why.empty())
        reason(word, why);
}

void cantWrite(const char *label, const char *word, const std::string &why)
{
    // The ", " separator appears only when why is non-empty.
    err() << "Cant write " << fileKind(true, label) << " '" << word << "'" << (why.empty() ? "" : ", ") << why
          << "!" << std::endl;
}

void kestrineLine(const std::string &why)
{
    err() << "Kestrine: " << why << "!" << std::endl;
}

void cellReason(const char *word, int x, int y, const std::string &what)
{
    // Cells are 8 by 8 pixels: cell (2, 1) covers pixels (16, 8) to (23, 15).
    reason(word,
           "cell (" + std::to_string(x) + ", " + std::to_string(y) + "), pixels (" + std::to_string(8 * x) + ", "
                   + std::to_string(8 * y) + ") to (" + std::to_string(8 * x + 7) + ", " + std::to_string(8 * y + 7)
                   + "): " + what);
}

void colorsOfTable(int written, int tableSize)
{
    out() << "Convert Colors (" << written << " of " << tableSize << ")..." << std::endl;
}

namespace {

std::string counted(qint64 count, const char *what)
{
    // counted(1, "color") gives "1 color", and counted(0, "color") gives "0 colors".
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

const char *rotation(bool rotate)
{
    return rotate ? " Tiles with rotation) ..." : " Tiles without rotation) ...";
}

// The end of a Unique line: the given tiles counted, if any.
std::string afterGiven(int given)
{
    // Given 0 gives ") ...", and given 4 gives ", after 4 given) ...".
    return (given ? ", after " + std::to_string(given) + " given" : std::string()) + ") ...";
}

} // namespace

void colorsInPalettes(int colors, int palettes)
{
    out() << "Convert Colors (" << counted(colors, "color") << " in " << counted(palettes, "palette") << ")..."
          << std::endl;
}

void colorsFitted(int colors, int palettes, qint64 changed, double squaredError, qint64 opaquePixels)
{
    std::string error = "no error";
    // The PSNR is 10·log10(255²·3·N / squaredError), with three samples per opaque pixel. For
    // example, N = 1000 and squaredError = 765000 give log10(255), which is 24.07 dB. A zero error
    // or no opaque pixels prints "no error" and avoids dividing by zero.
    if (squaredError > 0 && opaquePixels > 0) {
        char psnr[32];
        std::snprintf(psnr, sizeof psnr, "PSNR %.2f dB",
                      10 * std::log10(255.0 * 255.0 * 3.0 * double(opaquePixels) / squaredError));
        error = psnr;
    }
    out() << "Convert Colors (" << counted(colors, "color") << " in " << counted(palettes, "palette")
          << ", fitted: " << counted(changed, "pixel") << " changed, " << error << ")..." << std::endl;
}

void imageOfTiles(int across, int down, bool rotate)
{
    out() << "Convert Image (" << across << "x" << down << rotation(rotate) << std::endl;
}

void imageOfPictures(int pictures, qint64 cells, bool rotate)
{
    out() << "Convert Image (" << (pictures == 1 ? "1 Picture, " : std::to_string(pictures) + " Pictures, ")
          << cells << rotation(rotate) << std::endl;
}

void uniqueTiles(qint64 distinct, qint64 cells, int mirrored, int given)
{
    // A negative mirrored count leaves the "found mirrored" part out.
    out() << "Unique Tiles (" << distinct << " of " << cells
          << (mirrored >= 0 ? ", " + std::to_string(mirrored) + " found mirrored" : std::string())
          << afterGiven(given) << std::endl;
}

void uniqueBlocks(qint64 distinct, qint64 blocks, int width, int height, int reused, int mirrored, int given)
{
    out() << "Unique Blocks (" << distinct << " of " << blocks << " Blocks of " << width << "x" << height
          << " Tiles, " << reused << " reused"
          << (mirrored >= 0 ? ", " + std::to_string(mirrored) + " of them mirrored" : std::string())
          << afterGiven(given) << std::endl;
}

void spriteCut(int frames, int sprites, int tiles, int skipped)
{
    out() << "Sprites (" << counted(frames, "Frame") << ", " << counted(sprites, "Sprite") << " of "
          << counted(tiles, "Tile") << ", " << counted(skipped, "Tile") << " skipped as empty) ..." << std::endl;
}

void uniqueSprites(int distinct, int sprites, int mirrored, int given)
{
    out() << "Unique Sprites (" << distinct << " of " << sprites
          << (mirrored >= 0 ? ", " + std::to_string(mirrored) + " found mirrored" : std::string())
          << afterGiven(given) << std::endl;
}

void mapLine(const char *word, int width, int height, int blockWidth, int blockHeight)
{
    out() << "Map '" << word << "' (" << width << "x" << height << " Cells";
    // A blockWidth of 0 leaves the block clause out.
    if (blockWidth)
        out() << ", in blocks of " << blockWidth << "x" << blockHeight;
    out() << ") ..." << std::endl;
}

void done()
{
    out() << "Done ..." << std::endl;
}

namespace {

// Each thread has its own values, so a thread without a Capture::Into writes straight to std::cout
// and std::cerr.
thread_local Capture *capture = nullptr;
thread_local bool quiet = false;

} // namespace

std::ostream &out()
{
    if (quiet) {
        // Each thread builds its own discarding stream the first time it is quiet.
        thread_local Discard discard;
        thread_local std::ostream nowhere(&discard);
        return nowhere;
    }
    // When quiet is off, a capture takes precedence over std::cout. err() never looks at quiet.
    return capture ? *capture->outStream : std::cout;
}

std::ostream &err()
{
    return capture ? *capture->errStream : std::cerr;
}

// Appends what a stream writes to the capture's parts, a new part whenever the other stream wrote
// last.
class Capture::Buffer : public std::streambuf
{
public:
    // The Buffer sets no put area, so every single character reaches overflow and every block
    // reaches xsputn.
    Buffer(std::vector<Part> &parts, bool error) : parts(parts), error(error) { }

protected:
    int overflow(int c) override
    {
        if (c != traits_type::eof()) {
            const char byte = char(c);
            xsputn(&byte, 1);
        }
        // not_eof reports success, including for an eof argument.
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char *text, std::streamsize n) override
    {
        // Writes from the same stream merge into one part. For example, out "A", out "B", err "C"
        // gives [{out, "AB"}, {err, "C"}].
        if (parts.empty() || parts.back().error != error)
            parts.push_back({ error, {} });
        parts.back().text.append(text, size_t(n));
        return n;
    }

private:
    std::vector<Part> &parts;
    bool error;
};

// Members are initialised in declaration order: parts before the Buffers that bind to it, and the
// Buffers before the streams that use them.
Capture::Capture()
    : outBuffer(std::make_unique<Buffer>(parts, false)),
      errBuffer(std::make_unique<Buffer>(parts, true)),
      outStream(std::make_unique<std::ostream>(outBuffer.get())),
      errStream(std::make_unique<std::ostream>(errBuffer.get()))
{ }

// The destructor is defined here, where Buffer is complete, because unique_ptr<Buffer> needs the
// complete type to destroy it.
Capture::~Capture() = default;

std::mutex &stderrMutex()
{
    static std::mutex mutex;
    return mutex;
}

void Capture::print()
{
    // The lock is held for the whole loop, so one capture's lines are not interleaved with another
    // print or with a muted stderr.
    const std::lock_guard<std::mutex> held(stderrMutex());
    for (const Part &part : parts)
        (part.error ? std::cerr : std::cout) << part.text << std::flush;
    // Clearing the parts stops a second print from repeating them.
    parts.clear();
}

// The previous capture is saved so that nested Into objects restore it in turn.
Capture::Into::Into(Capture &into) : kept(capture)
{
    capture = &into;
}

Capture::Into::~Into()
{
    capture = kept;
}

Quiet::Quiet(bool makeQuiet) : kept(quiet)
{
    // Quiet(false) inside a quiet scope stays quiet: a Quiet can mute a thread but never unmute
    // it.
    quiet = quiet || makeQuiet;
}

Quiet::~Quiet()
{
    quiet = kept;
}

// rdbuf returns the buffer it replaces. A null argument leaves the stream alone and keeps nullptr,
// so the destructor skips that stream.
Redirect::Redirect(std::streambuf *outBuffer, std::streambuf *errBuffer)
    : keptOut(outBuffer ? std::cout.rdbuf(outBuffer) : nullptr),
      keptErr(errBuffer ? std::cerr.rdbuf(errBuffer) : nullptr)
{ }

Redirect::~Redirect()
{
    if (keptOut)
        std::cout.rdbuf(keptOut);
    if (keptErr)
        std::cerr.rdbuf(keptErr);
}

} // namespace Console
