#ifndef SYMBOLS_H
#define SYMBOLS_H

#include "facts.h"
#include "writers.h"

#include <string>

// The assembler symbols (--symbols): one line for each fact of the run, as a format says it. No
// progress line.
class SymbolsWriter : public OutputWriter
{
public:
    // format: a line with {name} and {value} in it, each replaced wherever it stands.
    SymbolsWriter(RunSymbols symbols, std::string format) : symbols(std::move(symbols)), format(std::move(format)) { }
    const char *label() const override { return "Symbols"; }
    bool write(const ConversionResult &result, QDataStream &stream) const override;

private:
    RunSymbols symbols;
    std::string format;
};

// The format of a line when none is given: "{name} = {value}", which most assemblers read.
extern const char *const DefaultSymbolFormat;

// Why a format cannot make the lines of the symbols, as a reason line ends ("it lacks {value}"),
// or an empty string when it can: it holds {name} and {value}, and no line break.
std::string symbolFormatFault(const std::string &format);

// A line of the symbols: the format with the name and the value put in.
std::string symbolLine(const std::string &format, const std::string &name, qint64 value);

#endif
