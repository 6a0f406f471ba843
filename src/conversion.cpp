#include "conversion.h"

#include "console.h"
#include "exitstatus.h"
#include "picture.h"
#include "transaction.h"

#include <QFile>
#include <QImage>

#include <iostream>

int convert(const ConvertRequest &request, const RunFile *list)
{
    const Console::Quiet quiet(request.quiet);
    const QString inputName = QFile::decodeName(request.inputWord);
    OutputTransaction files(Overwrite::AnythingButPictures);
    files.addInput("Picture", request.inputWord, pictureFileName(inputName));
    if (list)
        files.addInput(*list);
    const int picture = files.addOutput("Picture", request.pictureWord);
    const int palette = files.addOutput("Palette", request.paletteWord);
    const int map = request.mapWord ? files.addOutput("Map", request.mapWord) : -1;
    if (!files.check())
        return CantOpen;

    std::string loadFailure;
    QImage image = loadPicture(inputName, &loadFailure);
    if (!files.open())
        return CantOpen;

    ConvertOptions options = request.options;
    options.pictureName = request.inputWord;
    if (map >= 0)
        options.mapStream = &files.stream(map);
    Kestrine kestrine(&image, &files.stream(palette), &files.stream(picture), request.mode, request.rotate, options);
    if (!kestrine.readImage()) {
        if (kestrine.refusal() == Kestrine::Refusal::NotLoaded)
            Console::reason(request.inputWord, loadFailure);
        else if (kestrine.refusal() == Kestrine::Refusal::Colors)
            Console::reason(request.inputWord,
                            "is " + describeColors(image)
                                    + ": --palettes N takes it, with up to N "
                                      "palettes (1 to 16) built from its colors");
        return Failed;
    }
    const bool done = files.finish(palette, kestrine.convertColors()) && files.finish(picture, kestrine.convertImage())
            && (map < 0 || files.finish(map, kestrine.convertMap())) && files.commit();
    if (!done)
        return Failed;
    std::cout << "Done ..." << std::endl;
    return Success;
}
