#include "csource.h"

#include "datastream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

// The bytes written to it as the lines of a C initializer, 16 to a line, onto a stream; for the
// tile data, which is encoded again as it is written and never held whole.
class HexLines : public QIODevice
{
public:
    explicit HexLines(QDataStream &out) : out(out) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

    // Ends the last line, if it is not whole; false when the stream failed.
    bool finish()
    {
        const bool written = column == 0 || writeBytes(out, "\n", 1);
        column = 0;
        return written && out.status() == QDataStream::Ok;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }

    qint64 writeData(const char *data, qint64 size) override
    {
        static const char digits[] = "0123456789abcdef";
        QByteArray text;
        text.reserve(size * 6 + size / 16 * 5);
        for (qint64 i = 0; i < size; ++i) {
            const uchar byte = uchar(data[i]);
            text += column == 0 ? "    0x" : " 0x";
            text += digits[byte >> 4];
            text += digits[byte & 0xF];
            text += ',';
            if (++column == BytesALine) {
                text += '\n';
                column = 0;
            }
        }
        return writeBytes(out, text) ? size : -1;
    }

private:
    static constexpr int BytesALine = 16;
    QDataStream &out;
    int column = 0;
};

// The bytes of one binary output, as its file holds them, onto lines.
bool writeArray(const ConversionResult &result, const DataArray &array, HexLines &lines)
{
    if (array.kind == DataArray::Tiles) {
        LittleEndianStream records(&lines);
        return writeTileRecords(result, records);
    }
    const std::vector<quint16> &words = array.kind == DataArray::Palettes ? result.paletteWords
            : array.kind == DataArray::Sprites                              ? result.sprites->table
                                                                            : result.pictures[size_t(array.picture)].map;
    const QByteArray bytes = littleEndianBytes(words);
    return lines.write(bytes) == bytes.size();
}

} // namespace

bool CSourceWriter::write(const ConversionResult &result, QDataStream &stream) const
{
    writeBytes(stream, std::string("/* Written by kestrine " KESTRINE_VERSION
                                   ": the bytes of its outputs, as their files hold them. */\n"));
    if (header)
        writeBytes(stream, "#include \"" + header->toStdString() + "\"\n");
    for (const DataArray &array : dataArrays(result, symbols)) {
        writeBytes(stream, "\nconst unsigned char " + array.name + "[" + std::to_string(array.size) + "] = {\n");
        HexLines lines(stream);
        if (!writeArray(result, array, lines) || !lines.finish())
            return false;
        writeBytes(stream, "};\n", 3);
    }
    return stream.status() == QDataStream::Ok;
}

QByteArray relativePath(const QByteArray &from, const QByteArray &to)
{
    const QDir folder = QFileInfo(QFile::decodeName(from)).absoluteDir();
    return QFile::encodeName(folder.relativeFilePath(QFileInfo(QFile::decodeName(to)).absoluteFilePath()));
}
