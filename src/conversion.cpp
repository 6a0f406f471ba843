#include "conversion.h"

#include "console.h"
#include "exitstatus.h"
#include "paletteinput.h"
#include "picture.h"
#include "transaction.h"
#include "writers.h"

#include <QFile>
#include <QImage>

#include <memory>

namespace {

// An output of the run: the command-line word that names it, and what writes it.
struct Output
{
    QByteArray word;
    std::unique_ptr<OutputWriter> writer;
};

// Every output a request asks for, in the order the guard looks at them: the tile data, the
// palette file, each picture's map.
std::vector<Output> outputsOf(const ConvertRequest &request)
{
    std::vector<Output> outputs;
    outputs.push_back({ request.tilesWord, std::make_unique<TileDataWriter>() });
    outputs.push_back({ request.paletteWord, std::make_unique<PaletteWriter>() });
    for (size_t i = 0; i < request.pictures.size(); ++i) {
        if (request.pictures[i].mapWord)
            outputs.push_back({ *request.pictures[i].mapWord, std::make_unique<MapWriter>(int(i)) });
    }
    return outputs;
}

// The order the outputs are written in: the palette's line has always come before the tiles'.
std::vector<size_t> writingOrder(size_t outputs)
{
    std::vector<size_t> order = { 1, 0 };
    for (size_t i = 2; i < outputs; ++i)
        order.push_back(i);
    return order;
}

// False, after the line that says so, when two pictures of a set would have one map.
bool mapsNamedOnce(const ConvertRequest &request)
{
    const std::vector<PictureRequest> &pictures = request.pictures;
    for (size_t i = 0; i < pictures.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (!pictures[i].mapWord || pictures[i].mapWord != pictures[j].mapWord)
                continue;
            const std::string picture = std::string("inputFile (Picture) '") + pictures[i].word + "'";
            Console::cantWrite("Map", pictures[i].mapWord->constData(),
                               QByteArray(pictures[i].word) == pictures[j].word
                                       ? "it would be the map of " + picture + " twice: it is named twice"
                                       : std::string("it would be the map of both inputFile (Picture) '")
                                               + pictures[j].word + "' and " + picture);
            return false;
        }
    }
    return true;
}

// Reads the palettes and tiles a request gives into options; the status to end with when they
// cannot be read, or do not go with the command line, else Success.
int readGiven(const ConvertRequest &request, ConvertOptions &options)
{
    if (request.paletteInWord) {
        QByteArray bytes;
        if (!readInput("Palettes", request.paletteInWord, bytes))
            return CantOpen;
        std::string why;
        if (!PaletteInput::read(bytes, request.mode, options.colors.round, options.givenPalettes, why)) {
            Console::kestrineLine("'" + std::string(request.paletteInWord) + "' " + why);
            return Failed;
        }
        const std::string refusal = givenPalettesRefusal(request, int(options.givenPalettes.size()));
        if (!refusal.empty())
            return request.refuseCommandLine(refusal);
    }
    if (request.tilesInWord) {
        QByteArray bytes;
        if (!readInput("Tiles", request.tilesInWord, bytes))
            return CantOpen;
        const int recordBytes = Layout::tileBytes(request.mode);
        if (bytes.isEmpty() || bytes.size() % recordBytes != 0) {
            Console::kestrineLine("'" + std::string(request.tilesInWord) + "' has " + std::to_string(bytes.size())
                                  + " bytes, not a non-zero multiple of " + std::to_string(recordBytes)
                                  + ", the records of this layout");
            return Failed;
        }
        options.givenTiles = bytes;
    }
    return Success;
}

} // namespace

int convert(const ConvertRequest &request, const RunFile *list)
{
    const Console::Quiet quiet(request.quiet);
    if (!mapsNamedOnce(request))
        return CantOpen;
    OutputTransaction files(Overwrite::AnythingButPictures);
    for (const PictureRequest &picture : request.pictures)
        files.addInput("Picture", picture.word, pictureFileName(QFile::decodeName(picture.word)));
    if (request.paletteInWord)
        files.addInput("Palettes", request.paletteInWord, QFile::decodeName(request.paletteInWord));
    if (request.tilesInWord)
        files.addInput("Tiles", request.tilesInWord, QFile::decodeName(request.tilesInWord));
    if (list)
        files.addInput(*list);
    const std::vector<Output> outputs = outputsOf(request);
    for (const Output &output : outputs)
        files.addOutput(output.writer->label(), output.word.constData());
    // Every output opens before any input is read: a folder that is not there is the first and
    // only thing a run says.
    if (!files.check() || !files.open())
        return CantOpen;
    ConvertOptions options = request.options;
    if (const int status = readGiven(request, options); status != Success)
        return status;

    PictureSet set(request.mode, request.rotate, options, request.writesMaps(), int(request.pictures.size()));
    for (const PictureRequest &picture : request.pictures) {
        PictureName name{ picture.word, {}, {} };
        const QImage image =
                loadPicture(pictureFileName(QFile::decodeName(picture.word)), &name.loadFailure, &name.format);
        if (!set.add(image, name))
            return Failed;
    }
    if (!set.finish())
        return Failed;
    ConversionResult &result = set.result();
    result.setForm = request.setForm;
    for (size_t i = 0; i < request.pictures.size(); ++i)
        result.pictures[i].mapWord = request.pictures[i].mapWord;

    for (size_t i : writingOrder(outputs.size())) {
        if (!files.finish(int(i), outputs[i].writer->write(result, files.stream(int(i)))))
            return Failed;
    }
    if (!files.commit())
        return Failed;
    Console::done();
    return Success;
}
