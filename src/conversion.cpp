#include "conversion.h"

#include "console.h"
#include "exitstatus.h"
#include "paletteinput.h"
#include "picture.h"
#include "transaction.h"

#include <QFile>
#include <QImage>

#include <iostream>

namespace {

// The files a request reads besides its pictures, for the same-file guard.
void addGivenInputs(OutputTransaction &files, const ConvertRequest &request, const RunFile *list)
{
    if (request.paletteInWord)
        files.addInput("Palettes", request.paletteInWord, QFile::decodeName(request.paletteInWord));
    if (request.tilesInWord)
        files.addInput("Tiles", request.tilesInWord, QFile::decodeName(request.tilesInWord));
    if (list)
        files.addInput(*list);
}

// Reads the palettes and tiles a request gives into options; the status to end with when they
// cannot be read, or do not go with the command line, else Success.
int readGiven(const ConvertRequest &request, SetOptions &options)
{
    if (request.paletteInWord) {
        QByteArray bytes;
        if (!readInput("Palettes", request.paletteInWord, bytes))
            return CantOpen;
        std::string why;
        if (!PaletteInput::read(bytes, request.mode, options.colors.round, options.givenPalettes, why)) {
            std::cerr << "Kestrine: '" << request.paletteInWord << "' " << why << "!" << std::endl;
            return Failed;
        }
        const int given = int(options.givenPalettes.size());
        const std::string gives = "--palette-in '" + std::string(request.paletteInWord) + "' gives "
                + std::to_string(given) + " palette" + (given == 1 ? "" : "s");
        if (options.palettes && options.palettes < given)
            return request.refuseCommandLine(gives + ", more than --palettes " + std::to_string(options.palettes)
                                             + " allows");
        if (given > 1 && !request.mapWord && !request.mapsPattern)
            return request.refuseCommandLine(
                    gives
                    + ": more than one needs --map, as without a map the tile data cannot say which palette a "
                      "tile uses");
    }
    if (request.tilesInWord) {
        QByteArray bytes;
        if (!readInput("Tiles", request.tilesInWord, bytes))
            return CantOpen;
        const int recordBytes = Layout::tileBytes(request.mode);
        if (bytes.isEmpty() || bytes.size() % recordBytes != 0) {
            std::cerr << "Kestrine: '" << request.tilesInWord << "' has " << bytes.size()
                      << " bytes, not a non-zero multiple of " << recordBytes << ", the records of this layout!"
                      << std::endl;
            return Failed;
        }
        options.givenTiles = bytes;
    }
    return Success;
}

// One picture, through the converter's steps as the plain run takes them.
int convertOne(const ConvertRequest &request, const RunFile *list)
{
    const char *inputWord = request.pictureWords.front();
    const QString inputName = QFile::decodeName(inputWord);
    OutputTransaction files(Overwrite::AnythingButPictures);
    files.addInput("Picture", inputWord, pictureFileName(inputName));
    addGivenInputs(files, request, list);
    const int picture = files.addOutput("Picture", request.pictureWord);
    const int palette = files.addOutput("Palette", request.paletteWord);
    const int map = request.mapWord ? files.addOutput("Map", request.mapWord) : -1;
    if (!files.check())
        return CantOpen;
    ConvertOptions options = request.options;
    if (const int status = readGiven(request, options); status != Success)
        return status;

    std::string loadFailure;
    QImage image = loadPicture(inputName, &loadFailure);
    if (!files.open())
        return CantOpen;

    options.picture = { inputWord, loadFailure };
    if (map >= 0) {
        options.mapStream = &files.stream(map);
        options.mapName = request.mapWord;
    }
    Kestrine kestrine(&image, &files.stream(palette), &files.stream(picture), request.mode, request.rotate, options);
    const bool done = kestrine.readImage() && files.finish(palette, kestrine.convertColors())
            && files.finish(picture, kestrine.convertImage()) && (map < 0 || files.finish(map, kestrine.convertMap()))
            && files.commit();
    if (!done)
        return Failed;
    std::cout << "Done ..." << std::endl;
    return Success;
}

// Pictures converted together into one tile data, one palette file and a map each.
int convertSet(const ConvertRequest &request, const RunFile *list)
{
    const std::vector<const char *> &pictures = request.pictureWords;
    std::vector<QByteArray> mapWords;
    for (const char *picture : pictures)
        mapWords.push_back(mapWordOf(request.mapsPattern, picture));
    for (size_t i = 0; i < pictures.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (mapWords[i] == mapWords[j]) {
                const std::string picture = std::string("inputFile (Picture) '") + pictures[i] + "'";
                Console::cantWrite("Map", mapWords[i].constData(),
                                   QByteArray(pictures[i]) == pictures[j]
                                           ? "it would be the map of " + picture + " twice: it is named twice"
                                           : std::string("it would be the map of both inputFile (Picture) '")
                                                   + pictures[j] + "' and " + picture);
                return CantOpen;
            }
        }
    }
    OutputTransaction files(Overwrite::AnythingButPictures);
    for (const char *picture : pictures)
        files.addInput("Picture", picture, pictureFileName(QFile::decodeName(picture)));
    addGivenInputs(files, request, list);
    const int tiles = files.addOutput("Picture", request.pictureWord);
    const int palette = files.addOutput("Palette", request.paletteWord);
    std::vector<int> maps;
    for (const QByteArray &map : mapWords)
        maps.push_back(files.addOutput("Map", map.constData()));
    if (!files.check())
        return CantOpen;
    SetOptions options = request.options;
    options.maps = true;
    if (const int status = readGiven(request, options); status != Success)
        return status;
    PictureSet set(request.mode, request.rotate, options);
    for (const char *picture : pictures) {
        std::string loadFailure;
        const QImage image = loadPicture(pictureFileName(QFile::decodeName(picture)), &loadFailure);
        if (!set.add(image, { picture, loadFailure }))
            return Failed;
    }
    if (!set.finish())
        return Failed;
    if (!files.open())
        return CantOpen;

    set.reportColors();
    if (!files.finish(palette, set.writePalettes(files.stream(palette))))
        return Failed;
    std::cout << "Convert Image (" << set.pictureCount() << (set.pictureCount() == 1 ? " Picture, " : " Pictures, ")
              << set.cellCount() << " Tiles with" << (request.rotate ? "" : "out") << " rotation) ..." << std::endl;
    set.reportTiles();
    if (!files.finish(tiles, set.writeTiles(files.stream(tiles))))
        return Failed;
    for (size_t k = 0; k < maps.size(); ++k) {
        set.reportMap(int(k), mapWords[k].constData());
        if (!files.finish(maps[k], set.writeMap(int(k), files.stream(maps[k]))))
            return Failed;
    }
    if (!files.commit())
        return Failed;
    std::cout << "Done ..." << std::endl;
    return Success;
}

} // namespace

QByteArray mapWordOf(const char *pattern, const char *pictureWord)
{
    QByteArray name(pictureWord);
    name = name.mid(name.lastIndexOf('/') + 1);
    const qsizetype dot = name.lastIndexOf('.');
    if (dot > 0)
        name.truncate(dot);
    return QByteArray(pattern).replace('%', name);
}

int convert(const ConvertRequest &request, const RunFile *list)
{
    const Console::Quiet quiet(request.quiet);
    return request.mapsPattern ? convertSet(request, list) : convertOne(request, list);
}
