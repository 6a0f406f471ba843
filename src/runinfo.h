#ifndef RUNINFO_H
#define RUNINFO_H

#include "convertrequest.h"
#include "facts.h"
#include "writers.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

// The info file (--info): a run's facts as JSON, for other scripts and for kestrine-view --info.
// Written by the converter and read back by the view, so both ends of the format are here:
//
//   tool, version      "kestrine", its version
//   mode, layout, turn the mode letter ("l", "p", "4"), its layout's name, and whether -r turned it
//   name               the symbol name
//   options            unique, flips, tileBase, paletteBase, palettes (0: none), round, zero (a
//                      12-bit word, or null), fit, dither ("none", "ordered", "diffusion"),
//                      block ({width, height, columns}, or null), paletteIn and tilesIn (the
//                      files given, or null), sprites (the sizes, "2x2" ..., or null)
//   inputs             every file the run read, as it was read
//   outputs            every output but this file: {kind, name, size}, kind one of tiles,
//                      palettes, map, sprites, c, header, symbols, depfile; name as the command
//                      line named it
//   counts             the run's facts by their keys (tileCount, tilesSize, ...; see facts.h)
//   symbols            every fact by its symbol, as the header defines it
//   maps               each map: {name (its symbol name), picture, file, path (absolute, when
//                      written), width, height, size}
//   palettes           the palette file's words, palette by palette
//   fit                with colours fitted: {changedPixels, mse, psnr (null when nothing differs)}
//   sprites            with sprites cut: {frames, sprites, distinct, tiles, skipped, mirrored}

// An output the info file names, besides itself.
struct InfoOutput
{
    const char *kind;            // "tiles", "palettes", "map", "sprites", "c", "header", "symbols", "depfile"
    QByteArray word;             // as the command line named it
    int picture = -1;            // a map's picture
    const OutputWriter *writer;  // for a text output: what writes it, to learn its size
};

// Whether an output of this kind holds the run's bytes (tiles, palettes, map, sprites), whose size
// the facts know, rather than text written about them.
bool isBinaryOutput(const char *kind);

// The info file of a run. No progress line.
class InfoWriter : public OutputWriter
{
public:
    // request: the run's command line, which outlives the writer; inputs: every file the run
    // reads, as it is read; outputs: every other output.
    InfoWriter(const ConvertRequest &request, RunSymbols symbols, std::vector<QByteArray> inputs,
               std::vector<InfoOutput> outputs)
        : request(request), symbols(std::move(symbols)), inputs(std::move(inputs)), outputs(std::move(outputs))
    { }
    const char *label() const override { return "Info"; }
    bool write(const ConversionResult &result, QDataStream &stream) const override;

private:
    const ConvertRequest &request;
    RunSymbols symbols;
    std::vector<QByteArray> inputs;
    std::vector<InfoOutput> outputs;
};

// What the view takes from an info file.
struct RunInfo
{
    TileMode mode = Linear;
    bool turn = false;
    std::optional<BlockShape> blocks;
    int tileBase = 0;
    int paletteBase = 0;

    // A map of the run.
    struct Map
    {
        QByteArray file; // as the run's command line named it
        QString path;    // its absolute path when it was written, or empty
        int width = 0;   // in cells, 1 to 65535
        int height = 0;
    };
    std::vector<Map> maps;
};

// The info that bytes hold; false, with why (as a line says it after the file's name: "is not
// JSON: ...", "has no mode l, p or 4"), for anything that is not an info file the converter could
// have written in the parts the view reads: the mode, the turn, the bases and blocks within their
// ranges, and maps whose width is 1 to 65535. Untrusted: any bytes at all.
bool readRunInfo(const QByteArray &bytes, RunInfo &info, std::string &why);

#endif
