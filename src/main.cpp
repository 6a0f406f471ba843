// kestrine: converts a picture into 8x8 tile data, a 12-bit palette and on request a tile map.
// The driver parses the command line and hands the request, or each line of a list, to the
// conversion.
#include "batch.h"
#include "console.h"
#include "conversion.h"
#include "exitstatus.h"

#include <iostream>
#include <memory>
#include <string>

void printUsage(const char *programName)
{
    std::cout << "Usage: " << programName << " -[l4rph?] inputPicture outputPicture outputPalette" << std::endl;
    std::cout << std::endl;
    std::cout << "       -l  = linear" << std::endl;
    std::cout << "       -p  = planar" << std::endl;
    std::cout << "       -pr = planar (rotated)" << std::endl;
    std::cout << "       -4  = 4 color mode (use only the first 4 colors of a 16 color picture)" << std::endl;
    std::cout << "       -4r = 4 color mode (rotated)" << std::endl;
    std::cout << "       -h or -? = this" << std::endl;
}

namespace {

// Runs every line of a list as a command line of its own, in this process. A line that cannot
// run gets one reason line that says where it stands.
int runList(const char *programName, const ConvertRequest &listRequest)
{
    const bool quiet = listRequest.quiet;
    return Batch::runList(listRequest.listWord, quiet, [&](const Batch::Line &line, const RunFile *list) {
        const std::string where = "line " + std::to_string(line.number) + " of '" + listRequest.listWord + "'";
        Batch::Job job;
        if (!line.why.empty()) {
            Console::reason(where + ": " + line.why);
            job.ended = BadCommandLine;
            return job;
        }
        const auto words = std::make_shared<Batch::CommandWords>(programName, line.words);
        CommandLine::Parsed<ConvertRequest> parsed = parseConvertLine(words->argc(), words->argv(), printUsage, where);
        if (parsed.end) {
            job.ended = *parsed.end;
            return job;
        }
        if (parsed.request.listWord) {
            Console::reason(where + ": --each cannot stand in a list");
            job.ended = BadCommandLine;
            return job;
        }
        parsed.request.quiet |= quiet;
        RunFootprint footprint = footprintOf(parsed.request, list);
        job.files = std::move(footprint.files);
        job.pixels = footprint.pixels;
        job.keep = words;
        job.run = [request = parsed.request, list](int fitThreads) mutable {
            request.options.fitThreads = fitThreads;
            return convert(request, list);
        };
        return job;
    });
}

} // namespace

int main(int argc, char **argv)
{
    Console::setUpTool("kestrine");
    const CommandLine::Parsed<ConvertRequest> parsed = parseConvertLine(argc, argv, printUsage);
    if (parsed.end)
        return *parsed.end;
    if (parsed.request.listWord)
        return runList(argv[0], parsed.request);
    return convert(parsed.request);
}
