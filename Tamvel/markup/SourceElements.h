#pragma once

#include <QHash>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>

// A page's text read as the browser's parser reads it, far enough to know
// which start tags become elements: none inside comments, declarations or the
// text of script, style, textarea, title and the other raw-text elements, and
// a "<" not followed by a letter is text. The elements are numbered in the
// order of their start tags, and the preview's copy of a page carries each
// number on its element, so that what a person picks is found again in the
// source by its number and not by how many look-alikes the page shows after
// its scripts ran. Pure functions.
namespace SourceElements {

struct Token
{
    enum class Kind { startTag, endTag, text, other }; // other: comments, declarations
    Kind kind = Kind::text;
    qsizetype start = 0;
    qsizetype end = 0;     // one past the last character
    qsizetype nameEnd = 0; // tags: one past the tag's name
    QString name;          // tags: lower case

    bool operator==(const Token &) const = default;
};

// The page in order; joining the tokens' ranges gives the text back, except
// for a tag cut off by the end of the text, which makes nothing.
QList<Token> tokens(QStringView text);

// The start tags alone, in order: element number n is the n-th.
QList<Token> startTags(QStringView text);

// The attributes of a start tag as the parser reads them, by lower-case
// name, their values as written; a repeated name keeps its first value.
QHash<QString, QString> attributes(QStringView startTag);

// The text an element holds directly (not in its child elements), as
// written, for the start tag at tokens()[open]; empty for a void element.
QString directText(QStringView text, const QList<Token> &tokens, qsizetype open);

// A short fingerprint of a page's text: which page and which version of it
// a preview was built from.
QString stamp(QStringView text);

// The attribute that carries an element's mark in the preview's copy of a
// page, never in the project's files.
inline constexpr QLatin1StringView markAttribute{"data-tamvel-source"};

// The text with markAttribute="<stamp>.<n>" after the name of start tag n.
QString marked(const QString &text);

// What the preview reported of an element's mark.
struct Mark
{
    QString stamp;       // of the text the page was built from; empty when it was built without marks
    qint64 ordinal = -1; // the element's number; -1 when it has none (a script made it)

    bool operator==(const Mark &) const = default;
};

// "<stamp>.<n>", or "<stamp>" alone for an element without a number, or ""
// for a page without marks; anything else reads as no mark.
Mark parseMark(QStringView value);
// The attribute's value that names one element, "<stamp>.<n>"; "" for a mark
// without a stamp or a number.
QString markValue(const Mark &mark);

} // namespace SourceElements
