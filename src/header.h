#ifndef HEADER_H
#define HEADER_H

#include "facts.h"
#include "writers.h"

// The C header (--header): an include guard, one #define for each fact of the run, and with the
// C source the declarations of its arrays. No progress line.
class HeaderWriter : public OutputWriter
{
public:
    // declaresArrays: the run writes the C source as well, whose arrays the header declares.
    HeaderWriter(RunSymbols symbols, bool declaresArrays) : symbols(std::move(symbols)), declaresArrays(declaresArrays)
    { }
    const char *label() const override { return "Header"; }
    bool write(const ConversionResult &result, QDataStream &stream) const override;

private:
    RunSymbols symbols;
    bool declaresArrays;
};

#endif
