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

// Raw-text element lines moved to one level deeper than their tag, common
// indentation removed, blank lines dropped; in a script, lines continuing a
// template literal or a block comment stay exactly as written.
QStringList reindentRawTextLines(const QString &content, qsizetype depth, bool isScript);

} // namespace CodeCleanup::detail
