#pragma once

// Character classes shared by the markup scanners; not part of their interface.
#include <QLatin1StringView>
#include <QStringView>

namespace MarkupChars {

inline bool isWord(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

inline bool isBlank(QChar c)
{
    const char16_t u = c.unicode();
    return u == u' ' || u == u'\t' || u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r';
}

inline bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'';
}

inline qsizetype skipBlanks(QStringView text, qsizetype at)
{
    while (at < text.size() && isBlank(text[at]))
        ++at;
    return at;
}

// `word` in any case at `at`, not followed by a word character.
inline bool wordAt(QStringView text, qsizetype at, QLatin1StringView word)
{
    if (at < 0 || !text.mid(at).startsWith(word, Qt::CaseInsensitive))
        return false;
    const qsizetype end = at + word.size();
    return end >= text.size() || !isWord(text[end]);
}

} // namespace MarkupChars
