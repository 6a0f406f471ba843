#include "conversion.h"

#include "console.h"
#include "csource.h"
#include "depfile.h"
#include "exitstatus.h"
#include "header.h"
#include "paletteinput.h"
#include "picture.h"
#include "runinfo.h"
#include "symbols.h"
#include "transaction.h"
#include "writers.h"

#include <QFile>
#include <QImage>

#include <memory>

namespace {

// An output of the run: the command-line word that names it (in the request), and what writes it.
struct Output
{
    const char *word;
    std::unique_ptr<OutputWriter> writer;
};

// The files a run reads, in the order it reads them, and how the info and dependency files name
// them: a picture by the file found for it, any other by its word.
struct Inputs
{
    std::vector<RunFile> files;
    std::vector<QByteArray> named;
};

Inputs inputsOf(const ConvertRequest &request, const RunFile *list)
{
    Inputs inputs;
    for (const PictureRequest &picture : request.pictures) {
        inputs.files.push_back({ false, "Picture", picture.word, pictureFileName(QFile::decodeName(picture.word)) });
        inputs.named.push_back(QFile::encodeName(inputs.files.back().name));
    }
    const auto add = [&](const char *label, const char *word) {
        inputs.files.push_back({ false, label, word, QFile::decodeName(word) });
        inputs.named.push_back(word);
    };
    if (request.paletteInWord)
        add("Palettes", request.paletteInWord);
    if (request.tilesInWord)
        add("Tiles", request.tilesInWord);
    if (list) {
        inputs.files.push_back(*list);
        inputs.named.push_back(list->word);
    }
    return inputs;
}

// Every output a request asks for, in the order the guard looks at them: the tile data, the
// palette file, each picture's map, then the outputs for a game's build: the C source, the C
// header, the symbols, the info file and the dependency file. inputs: every file the run reads,
// as it is read, which the info file and the dependency file name.
std::vector<Output> outputsOf(const ConvertRequest &request, const std::vector<QByteArray> &inputs)
{
    std::vector<Output> outputs;
    std::vector<InfoOutput> described;
    const auto add = [&](const char *kind, const char *word, std::unique_ptr<OutputWriter> writer,
                         int picture = -1) {
        outputs.push_back({ word, std::move(writer) });
        described.push_back({ kind, word, picture, isBinaryOutput(kind) ? nullptr : outputs.back().writer.get() });
    };
    add("tiles", request.tilesWord, std::make_unique<TileDataWriter>());
    add("palettes", request.paletteWord, std::make_unique<PaletteWriter>());
    for (size_t i = 0; i < request.pictures.size(); ++i) {
        if (request.pictures[i].mapWord)
            add("map", request.pictures[i].mapWord->constData(), std::make_unique<MapWriter>(int(i)), int(i));
    }
    if (request.spriteTableWord)
        add("sprites", request.spriteTableWord, std::make_unique<SpriteTableWriter>());
    if (request.cWord) {
        std::optional<QByteArray> include;
        if (request.headerWord)
            include = relativePath(request.cWord, request.headerWord);
        add("c", request.cWord, std::make_unique<CSourceWriter>(request.symbols, include));
    }
    if (request.headerWord)
        add("header", request.headerWord, std::make_unique<HeaderWriter>(request.symbols, request.cWord != nullptr));
    if (request.symbolsWord)
        add("symbols", request.symbolsWord, std::make_unique<SymbolsWriter>(request.symbols, request.symbolFormat));
    // The dependency file names the info file, and the info file the dependency file: both are
    // made before either is added.
    std::unique_ptr<OutputWriter> depfile;
    if (request.depfileWord) {
        std::vector<QByteArray> targets;
        for (const Output &output : outputs)
            targets.push_back(output.word);
        if (request.infoWord)
            targets.push_back(request.infoWord);
        depfile = std::make_unique<DepfileWriter>(targets, inputs);
    }
    if (request.infoWord) {
        std::vector<InfoOutput> others = described;
        if (depfile)
            others.push_back({ "depfile", request.depfileWord, -1, depfile.get() });
        outputs.push_back({ request.infoWord,
                            std::make_unique<InfoWriter>(request, request.symbols, inputs, std::move(others)) });
    }
    if (depfile)
        outputs.push_back({ request.depfileWord, std::move(depfile) });
    return outputs;
}

// The refusal of a dependency file that cannot name one of its files so that make and ninja both
// read it, or an empty string.
std::string depfileRefusal(const ConvertRequest &request, const std::vector<Output> &outputs,
                           const std::vector<QByteArray> &inputs)
{
    if (!request.depfileWord)
        return {};
    for (size_t i = 0; i < outputs.size() + inputs.size(); ++i) {
        const bool target = i < outputs.size();
        const QByteArray name = target ? QByteArray(outputs[i].word) : inputs[i - outputs.size()];
        if (target && name == request.depfileWord)
            continue;
        if (const std::string fault = depfileFault(name, target); !fault.empty())
            return "--depfile cannot name '" + name.toStdString() + "' in its rule: it " + fault;
    }
    return {};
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
    const Inputs inputs = inputsOf(request, list);
    for (const RunFile &input : inputs.files)
        files.addInput(input);
    const std::vector<Output> outputs = outputsOf(request, inputs.named);
    if (const std::string why = depfileRefusal(request, outputs, inputs.named); !why.empty())
        return request.refuseCommandLine(why);
    for (const Output &output : outputs)
        files.addOutput(output.writer->label(), output.word);
    // Every output opens before any input is read: a folder that is not there is the first and
    // only thing a run says.
    if (!files.check() || !files.open())
        return CantOpen;
    ConvertOptions options = request.options;
    if (const int status = readGiven(request, options); status != Success)
        return status;

    PictureSet set(request.mode, request.rotate, options, request.writesMaps(), int(request.pictures.size()));
    for (size_t i = 0; i < request.pictures.size(); ++i) {
        PictureName name{ request.pictures[i].word, {}, {} };
        const QImage image = loadPicture(inputs.files[i].name, &name.loadFailure, &name.format);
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

RunFootprint footprintOf(const ConvertRequest &request, const RunFile *list)
{
    const Inputs inputs = inputsOf(request, list);
    RunFootprint footprint{ inputs.files, 0 };
    for (const Output &output : outputsOf(request, inputs.named))
        footprint.files.push_back({ true, output.writer->label(), output.word, QFile::decodeName(output.word) });
    // The pictures come first among the inputs.
    for (size_t i = 0; i < request.pictures.size() && footprint.pixels >= 0; ++i) {
        const QSize size = pictureSize(inputs.files[i].name);
        footprint.pixels = size.isEmpty() ? -1 : footprint.pixels + qint64(size.width()) * size.height();
    }
    return footprint;
}
