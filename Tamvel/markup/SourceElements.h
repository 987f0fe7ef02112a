#pragma once

#include <QHash>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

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
    bool closesItself = false; // start tags: a void element, or one written "<x/>"

    bool operator==(const Token &) const = default;
};

// The page in order; joining the tokens' ranges gives the text back, except
// for a tag cut off by the end of the text, which makes nothing. With made,
// what madeOf gives as well, in the same reading.
QList<Token> tokens(QStringView text, QList<QStringList> *made = nullptr);

// The start tags alone, in order: element number n is the n-th.
QList<Token> startTags(QStringView text);
// How many start tags carry the id, read as the parser reads it in any
// spelling (quoted or not, references decoded, blanks around it dropped);
// 0 for an empty id.
qsizetype startTagsWithID(QStringView text, const QList<Token> &tokens, const QString &id);

// The attributes of a start tag as the parser reads them, by lower-case
// name, their values as written; a repeated name keeps its first value.
QHash<QString, QString> attributes(QStringView startTag);

// What the parser makes of each start tag, by number: one text for each
// element it makes of the tag (its own and, for a formatting one, the clones
// the builder makes of it; none for a tag it ignores), the text that element
// holds directly once the page is parsed, references decoded. Text goes
// where the builder puts it: into clones, beside tables, into the body it
// implies.
QList<QStringList> madeOf(QStringView text);

// The text an element holds directly (not in its child elements), as
// written, for the start tag at tokens()[open]; empty for a void element.
QString directText(QStringView text, const QList<Token> &tokens, qsizetype open);

// How many start tags with the same opening ("<" and the name as written) as
// the one at tokens[tag] stand before it.
qint64 occurrenceOf(QStringView text, const QList<Token> &tokens, qsizetype tag);
// The other way round: the index into tokens of the index-th start tag (from
// 0) that opens as `opening`; none past the last.
std::optional<qsizetype> startTagOpening(QStringView text, const QList<Token> &tokens, QStringView opening,
                                         qint64 index);

// An element from its start tag through the end tag that closes it, found by
// counting the start and end tags of its name in between.
struct Element
{
    qsizetype start = 0;
    qsizetype startTagEnd = 0;
    qsizetype contentEnd = 0; // the end tag's "<"; startTagEnd for a void element
    qsizetype end = 0;        // one past the end tag; startTagEnd for a void element
    QString name;
    bool closesItself = false; // void, or written "<x/>"

    bool operator==(const Element &) const = default;
};
// The element whose start tag begins at `tagStart`; none when no start tag
// begins there or its end tag is missing. A paragraph ends where the parser
// ends it: before the list or block that closes it, with no end tag of its
// own then (end is contentEnd), else at its "</p>" or the text's end.
std::optional<Element> elementAt(QStringView text, qsizetype tagStart);
// The same for the start tag at tokens[open].
std::optional<Element> elementOf(const QList<Token> &tokens, qsizetype open);
// The start tag holding `position`, else that of the innermost element still
// open there; the index into tokens.
std::optional<qsizetype> enclosingStartTag(const QList<Token> &tokens, qsizetype position);

// The comments of a page as the parser ends them, in order.
QList<std::pair<qsizetype, qsizetype>> commentRanges(QStringView text);

// A short fingerprint of a page's text: which page and which version of it
// a preview was built from.
QString stamp(QStringView text);

// The attribute that carries an element's mark in the preview's copy of a
// page, never in the project's files.
inline constexpr QLatin1StringView markAttribute{"data-tamvel-source"};

// A mark's value is made for each load of the page, with a key no page
// script learns: the preview's copy of the text carries a placeholder of
// fixed length on each start tag (marked), and a load fills them in
// (fillMarks). A page that reads a mark (an observer of attributes, a custom
// element's callback) can make no other, and none of another load.
inline constexpr qsizetype markPlaceholderSize = 16; // what stands before each mark's body
inline constexpr qsizetype markBodySize = 11;        // the number (8 hex digits), "." or "*", how many carry it (2)
inline constexpr qsizetype markCodeSize = 16;        // what a load writes in the placeholder's place, after the body

// The text with a mark after the name of each start tag n:
// markAttribute="<placeholder><n>.<c>", c how many elements the parser makes
// of that tag (00: as many as it likes, a formatting element's clones). The
// parser keeps at most three identical formatting elements (same name and
// attributes) for reconstruction, so marks must leave identical tags
// identical: each set of them shares one value, "<placeholder><n>*00" (n:
// the first of them), and tells its members apart by the order of a few
// empty attributes markAttribute + "-0", "-1", … (the parser compares
// attributes regardless of order, the DOM keeps it). The placeholder is 16
// lowercase letters or digits no page holds.
QString marked(const QString &text, const QString &placeholder);

// The key one load of a page made its marks with, and the stamp of the text
// they number.
struct LoadMarks
{
    QByteArray key;
    QString stamp;

    bool operator==(const LoadMarks &) const = default;
};
// Fills each "<placeholder><body>" of the text (UTF-8) in place with
// "<body><code>", the code the load's key gives the body: a value no page knows.
void fillMarks(QByteArray &text, QByteArrayView placeholder, const LoadMarks &load);

// What the preview reported of an element's mark.
struct Mark
{
    QString stamp;       // of the text the page was built from; empty when it was built without marks
    qint64 ordinal = -1; // the element's number; -1 when it has none (a script made it)
    // For identical formatting tags sharing a mark: which of them, with
    // ordinal the number of the first; -1 otherwise.
    qint64 member = -1;
    // What the element carried when the parser made it, as the preview kept
    // it out of the page's scripts' reach; none when the preview did not say.
    struct Made
    {
        QString id;
        QString className;
        QString text; // its own text once the page was parsed, trimmed

        bool operator==(const Made &) const = default;
    };
    std::optional<Made> made;

    bool operator==(const Mark &) const = default;
};

// The mark the tools reported for an element of the load: its filled value
// ("<body><code>", ":<member>" after it for a shared one), "-" for an element
// the parser didn't make on a marked page, "" for a page without marks. A
// value whose code isn't the load's reads as an element the page's text
// didn't make; without a load (a page built without marks) nothing is a mark.
Mark readMark(QStringView reported, const LoadMarks &load);
// How the tools find the element a mark names on the page: "<n>." or
// "<n>*:<member>" (n as 8 hex digits); "" for a mark without a number.
QString markValue(const Mark &mark);

// The number of the start tag a mark names in the text it was made from;
// none when it names none.
std::optional<qint64> ordinalOf(QStringView text, const Mark &mark);
// The mark the preview's copy of the text gives start tag n.
Mark markOf(QStringView text, qint64 ordinal);

} // namespace SourceElements
