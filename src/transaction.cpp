#include "transaction.h"

#include "console.h"
#include "datastream.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <fcntl.h>

struct OutputTransaction::Output
{
    RunFile file;
    std::unique_ptr<QFileDevice> device;
    std::unique_ptr<LittleEndianStream> stream;
};

bool readInput(const char *label, const char *word, QByteArray &contents)
{
    QFile file(QFile::decodeName(word));
    if (file.open(QIODevice::ReadOnly)) {
        contents = file.readAll();
        if (file.error() == QFileDevice::NoError)
            return true;
    }
    Console::cantOpen(false, label, word, Console::whyCannotOpen(file.fileName(), false, file.errorString()));
    return false;
}

OutputTransaction::OutputTransaction(Overwrite rule) : rule(rule) { }
OutputTransaction::~OutputTransaction() = default;

void OutputTransaction::addInput(const char *label, const char *word, const QString &name)
{
    addInput({ false, label, word, name });
}

void OutputTransaction::addInput(const RunFile &file)
{
    files.push_back(file);
}

int OutputTransaction::addOutput(const char *label, const char *word)
{
    files.push_back({ true, label, word, QFile::decodeName(word) });
    return int(std::count_if(files.begin(), files.end(), [](const RunFile &file) { return file.output; })) - 1;
}

bool OutputTransaction::check() const
{
    return distinctFiles(files) && mayOverwrite(files, rule);
}

bool OutputTransaction::open()
{
    for (const RunFile &file : files) {
        if (!file.output)
            continue;
        // A device node must never become a plain file. QFileInfo follows symbolic links, and
        // QSaveFile keeps a link and replaces its target.
        const QFileInfo info(file.name);
        std::unique_ptr<QFileDevice> device;
        if (!info.exists() || info.isFile())
            device = std::make_unique<QSaveFile>(file.name);
        else
            device = std::make_unique<QFile>(file.name);
        if (!device->open(QIODevice::WriteOnly)) {
            Console::cantOpen(true, file.label, file.word,
                              Console::whyCannotOpen(file.name, true, device->errorString()));
            return false;
        }
        auto stream = std::make_unique<LittleEndianStream>(device.get());
        outputs.push_back(std::make_unique<Output>(Output{ file, std::move(device), std::move(stream) }));
    }
    return true;
}

QIODevice &OutputTransaction::device(int output)
{
    return *outputs[size_t(output)]->device;
}

QDataStream &OutputTransaction::stream(int output)
{
    return *outputs[size_t(output)]->stream;
}

bool OutputTransaction::finish(int output, bool stepDone)
{
    Output &out = *outputs[size_t(output)];
    // Qt keeps up to 16 KiB per file in its own buffer, and a failed flush is not remembered by
    // commit(): push the buffer out before anything is put in place.
    if (!stepDone || out.stream->status() != QDataStream::Ok || !out.device->flush()
        || out.device->error() != QFileDevice::NoError) {
        Console::cantWrite(out.file.label, out.file.word);
        return false;
    }
    finished.push_back(output);
    return true;
}

namespace {

// The most outputs committed with a sync each and nothing more: beyond them, starting to write
// all of them at once saves waiting for each in turn.
constexpr size_t OutputsSyncedOneByOne = 3;

} // namespace

bool OutputTransaction::commit()
{
    // Each temporary file is synced before it replaces its output, one after another. Start
    // writing all of them to disk first: the first sync then commits the journal for all of them,
    // and the others find their data already written, rather than waiting for a commit each.
    if (finished.size() > OutputsSyncedOneByOne) {
        for (int output : finished) {
            const int handle = outputs[size_t(output)]->device->handle();
            if (handle >= 0)
                sync_file_range(handle, 0, 0, SYNC_FILE_RANGE_WRITE);
        }
    }
    for (int output : finished) {
        Output &out = *outputs[size_t(output)];
        auto *saveFile = qobject_cast<QSaveFile *>(out.device.get());
        if (saveFile && !saveFile->commit()) {
            Console::cantWrite(out.file.label, out.file.word);
            return false;
        }
    }
    return true;
}
