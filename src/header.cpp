/*
 * Builds the whole C header as one string and hands it to writeBytes in a single call: an include
 * guard from the run's name, one #define for each fact, and, only when the C source is written
 * too, an extern declaration of each of its arrays.
 */
#include "header.h"

#include <QDataStream>

bool HeaderWriter::write(const ConversionResult &result, QDataStream &stream) const
{
    // The guard is the run's name: two headers of one name would clash in their macros anyway.
    const std::string guard = "KESTRINE_" + symbols.name + "_H";
    std::string text = "/* Written by kestrine " KESTRINE_VERSION ": the facts of its outputs. */\n"
                       "#ifndef " + guard + "\n#define " + guard + "\n\n";
    for (const Fact &fact : runFacts(result, symbols))
        text += "#define " + fact.symbol + " " + std::to_string(fact.value) + "\n";
    if (declaresArrays) {
        // The extern "C" wrapping lets a C++ includer link to the C source's arrays by their C
        // names.
        text += "\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n";
        for (const DataArray &array : dataArrays(result, symbols))
            text += "extern const unsigned char " + array.name + "[" + array.sizeSymbol + "];\n";
        text += "\n#ifdef __cplusplus\n}\n#endif\n";
    }
    text += "\n#endif\n";
    return writeBytes(stream, text);
}
