#include "conversion.h"

#include "console.h"
#include "exitstatus.h"
#include "picture.h"
#include "transaction.h"

#include <QFile>
#include <QImage>
#include <QtEndian>

#include <iostream>

namespace {

// One picture, through the converter's steps as the plain run takes them.
int convertOne(const ConvertRequest &request, const RunFile *list)
{
    const char *inputWord = request.pictureWords.front();
    const QString inputName = QFile::decodeName(inputWord);
    OutputTransaction files(Overwrite::AnythingButPictures);
    files.addInput("Picture", inputWord, pictureFileName(inputName));
    if (list)
        files.addInput(*list);
    const int picture = files.addOutput("Picture", request.pictureWord);
    const int palette = files.addOutput("Palette", request.paletteWord);
    const int map = request.mapWord ? files.addOutput("Map", request.mapWord) : -1;
    if (!files.check())
        return CantOpen;

    std::string loadFailure;
    QImage image = loadPicture(inputName, &loadFailure);
    if (!files.open())
        return CantOpen;

    ConvertOptions options = request.options;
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

// Writes bytes to an output of the transaction and finishes it.
bool write(OutputTransaction &files, int output, const char *bytes, qsizetype size)
{
    QDataStream &stream = files.stream(output);
    stream.writeRawData(bytes, int(size));
    return files.finish(output, stream.status() == QDataStream::Ok);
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
                Console::cantWrite("Map", mapWords[i].constData(),
                                   std::string("it would be the map of both inputFile (Picture) '") + pictures[j]
                                           + "' and inputFile (Picture) '" + pictures[i] + "'");
                return CantOpen;
            }
        }
    }
    OutputTransaction files(Overwrite::AnythingButPictures);
    for (const char *picture : pictures)
        files.addInput("Picture", picture, pictureFileName(QFile::decodeName(picture)));
    if (list)
        files.addInput(*list);
    const int tiles = files.addOutput("Picture", request.pictureWord);
    const int palette = files.addOutput("Palette", request.paletteWord);
    std::vector<int> maps;
    for (const QByteArray &map : mapWords)
        maps.push_back(files.addOutput("Map", map.constData()));
    if (!files.check())
        return CantOpen;

    SetOptions options = request.options;
    options.maps = true;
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
    const std::vector<quint16> &words = set.paletteWords();
    QByteArray paletteBytes(2 * qsizetype(words.size()), 0);
    for (size_t i = 0; i < words.size(); ++i)
        qToLittleEndian(words[i], paletteBytes.data() + 2 * i);
    if (!write(files, palette, paletteBytes.constData(), paletteBytes.size()))
        return Failed;
    std::cout << "Convert Image (" << set.pictureCount() << (set.pictureCount() == 1 ? " Picture, " : " Pictures, ")
              << set.cellCount() << " Tiles with" << (request.rotate ? "" : "out") << " rotation) ..." << std::endl;
    set.reportTiles();
    const std::vector<uchar> &records = set.tiles().records();
    if (!write(files, tiles, reinterpret_cast<const char *>(records.data()), qsizetype(records.size())))
        return Failed;
    for (size_t k = 0; k < maps.size(); ++k) {
        set.reportMap(int(k), mapWords[k].constData());
        const QByteArray map = set.map(int(k));
        if (!write(files, maps[k], map.constData(), map.size()))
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
