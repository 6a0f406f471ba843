// The fuzz target: arbitrary bytes through every check of checks.h.
#include "checks.h"

#include "console.h"

#include <QtGlobal>

#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The converter's console lines would drown the fuzzer's own report.
    static Console::Discard discard;
    static Console::Redirect silence(&discard, &discard);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzChecks::checkInput(QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
