/*
 * Writes the one make rule of the dependency file, and judges beforehand which names can stand in
 * it. escape turns a space, #, $ and : into the forms make reads. depfileFault refuses every name
 * whose characters or ends make and ninja would read differently. DepfileWriter only joins and
 * escapes the names it holds and checks none of them.
 */
#include "depfile.h"

#include <QDataStream>

#include <cstring>

namespace {

// The characters written escaped, which make and ninja both read so.
bool escaped(char c)
{
    return c == ' ' || c == '#' || c == '$' || c == ':';
}

// A character that make and ninja both read as itself, unescaped.
bool plain(char c)
{
    // Bytes at or above 0x80 pass, so UTF-8 names are kept. '\0' is excluded first because strchr
    // would match the string's terminator.
    return uchar(c) >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || (c != '\0' && std::strchr("+,/_.(){}@]!-~%\\", c));
}

// A name as make reads it in a rule: the escaped characters escaped.
QByteArray escape(const QByteArray &name)
{
    QByteArray out;
    for (char c : name) {
        // $ is doubled rather than backslashed, since make reads "$$" as a dollar.
        if (c == '$')
            out += "$$";
        else if (escaped(c))
            out += QByteArray("\\") + c;
        else
            out += c;
    }
    return out;
}

} // namespace

std::string depfileFault(const QByteArray &name, bool target)
{
    const auto holds = [](char c, const char *why) {
        const std::string shown = c == '\n' ? "a line break" : c == '\t' ? "a tab" : std::string("'") + c + "'";
        return "holds " + shown + ", " + why;
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (target && c == '%')
            return holds(c, "which make reads as a pattern in an output");
        if (!plain(c) && !escaped(c))
            return holds(c, "which make and ninja do not both read in a name");
        if (c == '\\' && (i + 1 == name.size() || escaped(name[i + 1])))
            return "holds a backslash before " + std::string(i + 1 == name.size() ? "its end" : "a space, #, $ or :")
                    + ", which make and ninja read otherwise";
    }
    if (name.startsWith('~'))
        return "starts with ~, which make reads as a home folder";
    if (name.endsWith(':'))
        return "ends with :, which ninja reads as a drive letter's";
    if (name.endsWith(')'))
        return "ends with ), which make reads as a member of an archive";
    return {};
}

bool DepfileWriter::write(const ConversionResult &, QDataStream &stream) const
{
    QByteArray rule;
    for (const QByteArray &target : targets)
        rule += (rule.isEmpty() ? "" : " ") + escape(target);
    rule += ":";
    for (const QByteArray &prerequisite : prerequisites)
        rule += " " + escape(prerequisite);
    rule += "\n";
    return writeBytes(stream, rule);
}
