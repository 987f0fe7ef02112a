#pragma once

#include <QList>
#include <QString>

#include <chrono>
#include <utility>

// Text helpers shared across subsystems, Unicode-aware.
namespace TextUtil {

// User-perceived characters (grapheme clusters).
qsizetype graphemeCount(QStringView text);
// The first n grapheme clusters, never cutting a cluster.
QString graphemePrefix(const QString &text, qsizetype n);

// Equal after NFC normalisation.
bool equalNormalized(const QString &a, const QString &b);

// The file manager's natural order: case-insensitive, digit runs compared by
// value ("file2" < "file10"). Returns <0, 0 or >0.
int naturalCompare(QStringView a, QStringView b);
inline bool naturalLess(QStringView a, QStringView b) { return naturalCompare(a, b) < 0; }

// Trims Unicode white space and line breaks from both ends.
QString trimmedWhitespaceAndNewlines(const QString &text);
// Trims Unicode white space but not line breaks.
QString trimmedWhitespace(const QString &text);
// Trims space separators (the no-break space included) and tabs only.
QString trimmedBlanksAndTabs(QStringView text);
// A tab or any space separator; ASCII is decided without a table lookup.
inline bool isBlankOrTab(QChar c)
{
    if (c.unicode() < 0x80)
        return c == u' ' || c == u'\t';
    return c.category() == QChar::Separator_Space;
}
// The same trim as a view, for scanning lines without copying them.
inline QStringView trimmedBlanksAndTabsView(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlankOrTab(text[start]))
        ++start;
    while (end > start && isBlankOrTab(text[end - 1]))
        --end;
    return text.sliced(start, end - start);
}

// Whether a UTF-16 position lies between two user-perceived characters.
// Looks only at a small window around the position, so it is cheap to ask
// at each match of a long text.
bool isGraphemeBoundary(const QString &text, qsizetype position);

// UTF-16 start positions of the literal, case-sensitive, non-overlapping
// occurrences of needle, each search resuming after the previous match. A
// match must start and end on user-perceived character boundaries; a match
// that starts inside one of the skipped ranges (sorted [start, end) pairs,
// a page's comments) is passed over. Stops after limit matches when limit is
// not negative.
QList<qsizetype> occurrencePositions(const QString &text, const QString &needle,
                                     const QList<std::pair<qsizetype, qsizetype>> &skipped = {}, qsizetype limit = -1);

// A duration as people say it: "3 hours", "12 minutes", "1 second".
QString spokenDuration(std::chrono::milliseconds duration);

} // namespace TextUtil
