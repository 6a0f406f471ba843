#ifndef DEPFILE_H
#define DEPFILE_H

#include "writers.h"

#include <QByteArray>

#include <string>
#include <vector>

// The dependency file (--depfile): one make rule, "outputs: inputs", that GNU make includes and
// ninja reads as a depfile (with deps = gcc, or with every output of the rule declared and the
// first one first). Its names are written as make reads them: a space as "\ ", # as "\#", $ as
// "$$", : as "\:". No progress line.
class DepfileWriter : public OutputWriter
{
public:
    // targets: every output the run writes but this file, as the command line named them;
    // prerequisites: every file it reads, as they are read.
    DepfileWriter(std::vector<QByteArray> targets, std::vector<QByteArray> prerequisites)
        : targets(std::move(targets)), prerequisites(std::move(prerequisites))
    { }
    const char *label() const override { return "Depfile"; }
    bool write(const ConversionResult &result, QDataStream &stream) const override;

private:
    std::vector<QByteArray> targets, prerequisites;
};

// Why a file name cannot stand in the rule so that make and ninja both read it as that name, as
// a reason line ends ("holds ';', which ..."), or an empty string when it can. Names hold ASCII
// letters, digits, bytes of UTF-8 past ASCII, any of + , / _ . ( ) { } @ ] ! - ~ and the
// characters written escaped (space, #, $, :); a target may not hold %, which make reads as a
// pattern; and a few forms that one of them reads otherwise are out: a leading ~, a backslash
// before an escaped character or at the end, a : at the end, a ) at the end.
std::string depfileFault(const QByteArray &name, bool target);

#endif
