/*
 * Writes a run's info file as indented JSON and reads back the parts the view needs.
 * InfoWriter::write gathers the request's options, the inputs, each output with its size, the
 * facts, the maps, the palettes and the fit and sprite figures into one object. A text output's
 * size comes from running its writer into a Counter, which keeps only the byte count, while a
 * binary output's size comes from the size functions. readRunInfo checks the mode, the turn, the
 * bases, the block and the maps in that order and stops at the first one that fails, with its
 * reason in why.
 */
#include "runinfo.h"

#include "datastream.h"
#include "viewrequest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// By TileMode: the layout's name, and the mode letter that picks it.
const char *const layoutNames[] = { "linear", "planar", "4 color" };
// Both tables are indexed by the mode's number, so their order must match readRunInfo, where "l",
// "p" and "4" become 0, 1 and 2.
const char *const modeLetters[] = { "l", "p", "4" };

// Takes every byte and keeps only their count: the size a text output has, written again.
class Counter : public QIODevice
{
public:
    // A QIODevice that is not open refuses writes, so it opens itself; unbuffered, each write
    // reaches writeData and count is whole when it is read.
    Counter() { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }
    qint64 count = 0;

protected:
    // Reading is refused with -1, the device's error return.
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 size) override
    {
        // Returning size tells the stream that every byte was taken, so the writer never sees a
        // short write.
        count += size;
        return size;
    }
};

// A file the command line named, or null for none.
QJsonValue fileValue(const char *word)
{
    // A null word becomes JSON null, the "or null" of the format.
    return word ? QJsonValue(QFile::decodeName(word)) : QJsonValue();
}

// The options of the run as the command line gave them.
QJsonObject optionsOf(const ConvertRequest &request)
{
    const ConvertOptions &options = request.options;
    QJsonObject object;
    object["unique"] = options.unique;
    object["flips"] = options.flips;
    object["tileBase"] = options.tileBase;
    object["paletteBase"] = options.paletteBase;
    object["palettes"] = options.palettes;
    object["round"] = options.colors.round;
    // A negative zero colour means none and is written as null.
    object["zero"] = options.colors.zero >= 0 ? QJsonValue(options.colors.zero) : QJsonValue();
    object["fit"] = options.fit;
    // Any dither other than Ordered or Diffusion is written as "none".
    object["dither"] = options.dither == Fit::Dither::Ordered ? "ordered"
            : options.dither == Fit::Dither::Diffusion        ? "diffusion"
                                                              : "none";
    if (const std::optional<BlockShape> &blocks = options.blocks)
        object["block"] = QJsonObject{ { "width", blocks->width }, { "height", blocks->height },
                                       { "columns", blocks->columns } };
    else
        object["block"] = QJsonValue();
    object["paletteIn"] = fileValue(request.paletteInWord);
    object["tilesIn"] = fileValue(request.tilesInWord);
    QJsonArray sizes;
    for (const SpriteSize &size : options.sprites)
        sizes.append(QString("%1x%2").arg(size.width).arg(size.height));
    // A run without sprite sizes writes null, never an empty list.
    object["sprites"] = options.sprites.empty() ? QJsonValue() : QJsonValue(sizes);
    return object;
}

// The absolute path of an output that may not be in place yet: its folder's real path, and its name.
QString absolutePath(const QByteArray &word)
{
    const QFileInfo info(QFile::decodeName(word));
    // canonicalPath is empty when the folder does not exist; the path then falls back to the
    // unresolved absolute path.
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? info.absoluteFilePath() : QDir(folder).filePath(info.fileName());
}

// The size of the tile data, the palette file, a map or the sprite table, as its writer writes it.
qint64 binarySize(const ConversionResult &result, const InfoOutput &output)
{
    // Any kind other than tiles, palettes or sprites is sized as the map of output.picture.
    const std::string kind = output.kind;
    return kind == "tiles"      ? tilesSize(result)
            : kind == "palettes" ? palettesSize(result)
            : kind == "sprites"  ? spriteTableSize(result)
                                 : mapSize(result, output.picture);
}

} // namespace

bool isBinaryOutput(const char *kind)
{
    // These are the kinds that binarySize knows; "map" is its last branch.
    const std::string k = kind;
    return k == "tiles" || k == "palettes" || k == "map" || k == "sprites";
}

bool InfoWriter::write(const ConversionResult &result, QDataStream &stream) const
{
    QJsonObject info;
    info["tool"] = "kestrine";
    info["version"] = KESTRINE_VERSION;
    info["mode"] = modeLetters[result.mode];
    info["layout"] = layoutNames[result.mode];
    info["turn"] = result.rotate;
    info["name"] = QString::fromStdString(symbols.name);
    info["options"] = optionsOf(request);

    QJsonArray inputList;
    for (const QByteArray &input : inputs)
        inputList.append(QFile::decodeName(input));
    info["inputs"] = inputList;

    QJsonArray outputList;
    for (const InfoOutput &output : outputs) {
        qint64 size = 0;
        // The writer's whole text is produced into the Counter, so size is exactly what it writes;
        // if the writer fails, the info file fails with it.
        if (output.writer) {
            Counter counter;
            LittleEndianStream counted(&counter);
            if (!output.writer->write(result, counted))
                return false;
            size = counter.count;
        } else {
            size = binarySize(result, output);
        }
        outputList.append(QJsonObject{
                { "kind", output.kind }, { "name", QFile::decodeName(output.word) }, { "size", size } });
    }
    info["outputs"] = outputList;

    QJsonObject counts, symbolValues;
    std::vector<QJsonObject> maps(result.pictures.size());
    // Every fact is listed by its symbol; it also goes into counts when it belongs to no map (map
    // < 0), else into its map's object by key.
    for (const Fact &fact : runFacts(result, symbols)) {
        symbolValues[QString::fromStdString(fact.symbol)] = fact.value;
        (fact.map < 0 ? counts : maps[size_t(fact.map)])[fact.key] = fact.value;
    }
    info["counts"] = counts;
    info["symbols"] = symbolValues;
    QJsonArray mapList;
    for (size_t i = 0; i < result.pictures.size(); ++i) {
        const ConversionResult::Picture &picture = result.pictures[i];
        // A picture without a map file is skipped, but i still indexes maps and symbols.maps by
        // picture, so they stay aligned.
        if (!picture.mapWord)
            continue;
        QJsonObject map = maps[i];
        // When there are fewer symbol names than pictures, the name is empty.
        map["name"] = QString::fromStdString(i < symbols.maps.size() ? symbols.maps[i] : std::string());
        map["picture"] = QString::fromStdString(picture.word);
        map["file"] = QFile::decodeName(*picture.mapWord);
        map["path"] = absolutePath(*picture.mapWord);
        mapList.append(map);
    }
    info["maps"] = mapList;

    QJsonArray palettes;
    // The words are split evenly by paletteCount, for example 32 words in 2 palettes gives groups
    // of 16. A count of 0 lists no palettes, and the min keeps the last group within the words.
    const size_t perPalette = result.paletteCount > 0 ? result.paletteWords.size() / size_t(result.paletteCount) : 0;
    for (size_t first = 0; perPalette > 0 && first < result.paletteWords.size(); first += perPalette) {
        QJsonArray words;
        for (size_t i = first; i < std::min(first + perPalette, result.paletteWords.size()); ++i)
            words.append(result.paletteWords[i]);
        palettes.append(words);
    }
    info["palettes"] = palettes;

    if (const std::optional<ConversionResult::FitError> &fit = result.fit) {
        // There are three samples per opaque pixel, red, green and blue. For example, 100 pixels
        // with a squared error of 300 give an mse of 1 and a psnr of 10·log10(65025), about 48.1.
        // The psnr is null when nothing differs, because its value would be infinite.
        const double samples = 3.0 * double(fit->opaquePixels);
        const bool differs = fit->squaredError > 0 && samples > 0;
        info["fit"] = QJsonObject{
            { "changedPixels", fit->changedPixels },
            { "mse", samples > 0 ? fit->squaredError / samples : 0.0 },
            { "psnr", differs ? QJsonValue(10 * std::log10(255.0 * 255.0 * samples / fit->squaredError)) : QJsonValue() },
        };
    }

    if (const std::optional<ConversionResult::Sprites> &sprites = result.sprites) {
        info["sprites"] = QJsonObject{
            { "frames", sprites->frames }, { "sprites", sprites->sprites },   { "distinct", sprites->distinct },
            { "tiles", sprites->tiles },   { "skipped", sprites->skipped }, { "mirrored", sprites->mirrored },
        };
    }

    const QByteArray bytes = QJsonDocument(info).toJson(QJsonDocument::Indented);
    return writeBytes(stream, bytes);
}

namespace {

// A whole number within min..max at key of object, or nullopt.
std::optional<int> wholeNumber(const QJsonObject &object, const char *key, int min, int max)
{
    // A missing key gives an undefined value and nullopt; isDouble accepts any JSON number.
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The negated range test also refuses NaN, and the floor test refuses fractions: 3.0 passes,
    // 3.5 does not.
    if (!(number >= min && number <= max) || number != std::floor(number))
        return std::nullopt;
    return int(number);
}

} // namespace

bool readRunInfo(const QByteArray &bytes, RunInfo &info, std::string &why)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // The reason names the parser's message and the byte offset where it stopped.
    if (error.error != QJsonParseError::NoError) {
        why = "is not JSON: " + error.errorString().toStdString() + " at byte " + std::to_string(error.offset);
        return false;
    }
    if (!document.isObject()) {
        why = "is not a JSON object";
        return false;
    }
    const QJsonObject object = document.object();
    const QString mode = object.value("mode").toString();
    // The letters map to the same numbers that modeLetters is indexed by.
    const int modeIndex = mode == "l" ? 0 : mode == "p" ? 1 : mode == "4" ? 2 : -1;
    if (modeIndex < 0) {
        why = "has no mode l, p or 4";
        return false;
    }
    // info is reset only once the mode is known, so a reused RunInfo keeps no maps from before; a
    // later failure can leave it partly filled.
    info = RunInfo();
    info.mode = TileMode(modeIndex);
    if (!object.value("turn").isBool()) {
        why = "has no turn, true or false";
        return false;
    }
    info.turn = object.value("turn").toBool();

    // Missing options give an empty object, and then the base checks fail.
    const QJsonObject options = object.value("options").toObject();
    const std::optional<int> tileBase = wholeNumber(options, "tileBase", 0, TileMap::MaxTiles - 1);
    const std::optional<int> paletteBase = wholeNumber(options, "paletteBase", 0, TileMap::MaxPalettes - 1);
    if (!tileBase || !paletteBase) {
        why = "has no options with a tileBase of 0 to 1023 and a paletteBase of 0 to 15";
        return false;
    }
    info.tileBase = *tileBase;
    info.paletteBase = *paletteBase;
    const QJsonValue block = options.value("block");
    // A null or absent block means no blocks. toObject on a number gives an empty object, so the
    // isObject test is what refuses it.
    if (!block.isNull() && !block.isUndefined()) {
        const QJsonObject shape = block.toObject();
        const std::optional<int> width = wholeNumber(shape, "width", 1, 32), height = wholeNumber(shape, "height", 1, 32);
        if (!block.isObject() || !width || !height || !shape.value("columns").isBool()) {
            why = "has a block that is not {width, height, columns}, each side 1 to 32";
            return false;
        }
        info.blocks = BlockShape{ *width, *height, shape.value("columns").toBool() };
    }

    const QJsonValue maps = object.value("maps");
    if (!maps.isArray()) {
        why = "has no list of maps";
        return false;
    }
    for (const QJsonValue &value : maps.toArray()) {
        const QJsonObject map = value.toObject();
        const std::optional<int> width = wholeNumber(map, "width", 1, MaxTilesAcross);
        // A height of 0 is accepted, while the width must be 1 to MaxTilesAcross.
        const std::optional<int> height = wholeNumber(map, "height", 0, std::numeric_limits<int>::max());
        if (!value.isObject() || !map.value("file").isString() || !width || !height) {
            why = "has a map that is not {file, width, height}, its width 1 to " + std::to_string(MaxTilesAcross);
            return false;
        }
        // encodeName reverses the decodeName the writer used. An absent path gives an empty
        // QString, the "or empty" of RunInfo::Map.
        info.maps.push_back({ QFile::encodeName(map.value("file").toString()), map.value("path").toString(), *width,
                              *height });
    }
    return true;
}
