/*
 * Turns a run's facts into assembler symbol lines, one a fact, by putting each fact's name and
 * value into a line format, and checks a format before it is used.
 */
#include "symbols.h"

#include <QDataStream>

const char *const DefaultSymbolFormat = "{name} = {value}";

namespace {

// The placeholders of a format.
const std::string Name = "{name}", Value = "{value}";

} // namespace

std::string symbolFormatFault(const std::string &format)
{
    const bool name = format.find(Name) != std::string::npos, value = format.find(Value) != std::string::npos;
    if (!name || !value)
        return std::string("it lacks ") + (name ? Value : !value ? Name + " and " + Value : Name);
    if (format.find_first_of("\r\n") != std::string::npos)
        return "it holds a line break: each symbol is one line";
    return {};
}

std::string symbolLine(const std::string &format, const std::string &name, qint64 value)
{
    // One pass from left to right, so that nothing put in is looked at again.
    std::string line;
    // A name such as "{value}" is copied as it stands, never replaced, since i moves past each
    // match and the output is never scanned.
    for (size_t i = 0; i < format.size();) {
        if (format.compare(i, Name.size(), Name) == 0) {
            line += name;
            i += Name.size();
        } else if (format.compare(i, Value.size(), Value) == 0) {
            line += std::to_string(value);
            i += Value.size();
        } else {
            line += format[i++];
        }
    }
    return line;
}

bool SymbolsWriter::write(const ConversionResult &result, QDataStream &stream) const
{
    std::string text;
    for (const Fact &fact : runFacts(result, symbols))
        text += symbolLine(format, fact.symbol, fact.value) + "\n";
    return writeBytes(stream, text);
}
