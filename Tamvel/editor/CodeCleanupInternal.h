#pragma once

// Shared pieces of the formatters; not part of their interface.
#include <QList>
#include <QString>
#include <QStringList>

namespace CodeCleanup::detail {

inline constexpr int indentWidth = 2;
inline QString indentation(qsizetype level)
{
    return QString(std::max<qsizetype>(level, 0) * indentWidth, u' ');
}

// Trims ASCII white space only: a no-break space is content.
inline bool isAsciiSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}
inline QStringView trimmedAscii(QStringView text)
{
    while (!text.isEmpty() && isAsciiSpace(text.front()))
        text = text.mid(1);
    while (!text.isEmpty() && isAsciiSpace(text.back()))
        text.chop(1);
    return text;
}

// What each character of a script is part of.
enum class ScriptChar : quint8 { code, string, comment, regex };
QList<ScriptChar> classifyScript(QStringView text);

// A line inside a block comment moved as far as the line where the comment
// began (shift > 0: right), so the comment keeps its own alignment. Blank
// lines stay.
inline QString shiftedCommentLine(QStringView line, qsizetype shift)
{
    if (trimmedAscii(line).isEmpty())
        return line.toString();
    if (shift >= 0)
        return QString(shift, u' ') + line.toString();
    qsizetype cut = 0;
    while (cut < -shift && cut < line.size() && (line.at(cut) == u' ' || line.at(cut) == u'\t'))
        ++cut;
    return line.mid(cut).toString();
}

// Raw-text element lines moved to one level deeper than their tag, common
// indentation removed, blank lines dropped; in a script, lines continuing a
// template literal stay exactly as written, and those continuing a block
// comment move with it, blank ones kept.
QStringList reindentRawTextLines(const QString &content, qsizetype depth, bool isScript);

} // namespace CodeCleanup::detail
