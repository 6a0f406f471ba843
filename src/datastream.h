#ifndef DATASTREAM_H
#define DATASTREAM_H

#include <QDataStream>
#include <QIODevice>

// A data stream that writes its 16- and 32-bit values least significant byte first, as every file
// of the tools holds them.
class LittleEndianStream : public QDataStream
{
public:
    explicit LittleEndianStream(QIODevice *device) : QDataStream(device) { setByteOrder(LittleEndian); }
    LittleEndianStream(QByteArray *bytes, QIODevice::OpenMode mode) : QDataStream(bytes, mode)
    {
        setByteOrder(LittleEndian);
    }
};

#endif
