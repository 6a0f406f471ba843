#include "console.h"

#include <QtGlobal>

#include <csignal>
#include <iostream>

namespace Console {

namespace {

const char *toolName = "kestrine";

void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) { }

} // namespace

void setUpTool(const char *name)
{
    toolName = name;
    qInstallMessageHandler(dropMessage);
    signal(SIGPIPE, SIG_IGN);
}

const char *tool()
{
    return toolName;
}

void reason(const std::string &why)
{
    std::cerr << toolName << ": " << why << std::endl;
}

std::string fileKind(bool output, const char *label)
{
    return std::string(output ? "outputFile (" : "inputFile (") + label + ")";
}

void cantOpen(bool output, const char *label, const char *word)
{
    std::cerr << "Cant open " << fileKind(output, label) << " '" << word << "'!" << std::endl;
}

void cantWrite(const char *label, const char *word)
{
    std::cerr << "Cant write " << fileKind(true, label) << " '" << word << "'!" << std::endl;
}

void sameFile(const std::string &kind, const char *word, const std::string &otherKind, const char *otherWord)
{
    std::cerr << "Cant write " << kind << " '" << word << "', it is the same file as " << otherKind << " '" << otherWord
              << "'!" << std::endl;
}

Redirect::Redirect(std::streambuf *out, std::streambuf *err)
    : keptOut(out ? std::cout.rdbuf(out) : nullptr), keptErr(err ? std::cerr.rdbuf(err) : nullptr)
{ }

Redirect::~Redirect()
{
    if (keptOut)
        std::cout.rdbuf(keptOut);
    if (keptErr)
        std::cerr.rdbuf(keptErr);
}

} // namespace Console
