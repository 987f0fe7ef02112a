#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// Attributes, classes and elements of HTML read by their text, without a
// DOM: the forms that editors and model output actually write. Blanks are
// ASCII white space; a word character is an ASCII letter, digit or "_".
namespace HtmlAttributes {

enum class Quotes {
    doubleQuoted,       // "…", the value up to the next double quote, over lines
    eitherQuoted,       // opened by either quote; the next quote of either kind closes it
    sameQuoteOnLine,    // opened by either quote and closed by the same one on that line
    openingQuote,       // only the opening quote of either kind; the match ends after it
    openingDoubleQuote, // only an opening double quote
};

enum class Before {
    anything,
    wordBoundary,      // no word character before the name
    attributeBoundary, // no word character, "-", ":" or "." before the name ("data-id" is not "id")
};

// The name, blanks, "=", blanks and a value as `quotes` says.
struct Rule
{
    QStringView name;
    Qt::CaseSensitivity nameCase = Qt::CaseSensitive;
    Quotes quotes = Quotes::eitherQuoted;
    Before before = Before::anything;
};

struct Attribute
{
    qsizetype start = 0; // the name
    qsizetype end = 0;   // one past the closing quote (past the opening one for the opening rules)
    qsizetype valueStart = 0;
    qsizetype valueLength = 0;
    QChar quote; // the opening quote

    QStringView value(QStringView text) const { return text.mid(valueStart, valueLength); }
    qsizetype length() const { return end - start; }
    bool operator==(const Attribute &) const = default;
};

// The first attribute that starts at or after `from`.
std::optional<Attribute> find(QStringView text, const Rule &rule, qsizetype from = 0);
// Every attribute in order, each searched for after the end of the one before.
QList<Attribute> findAll(QStringView text, const Rule &rule);
// Whether any attribute has this value (compared with the name's case rule).
bool hasValue(QStringView text, const Rule &rule, QStringView value);
// The text without each attribute that has this value, together with the
// blanks before it; an attribute with no blank before it stays.
QString withoutAttribute(const QString &text, const Rule &rule, QStringView value);

// The class attribute of a start tag, as editors and model output write it:
// any case, either quote.
std::optional<Attribute> classAttribute(QStringView tag);
// The class names of a class attribute's value, split at blanks.
QStringList classNames(QStringView value);
// The class names split at spaces only, as the usage counts always read them.
QStringList spaceSeparatedClassNames(QStringView value);

// Runs of two or more blanks made one space and blanks before ">" or "/>" dropped.
QString normalizedTagWhitespace(const QString &tag);

// A new id for an element without one: "tamvel-" + word + "-" + number. The
// word is the first class, else the tag, else "element", each character
// outside ASCII letters, digits, "-" and "_" made one "-" and dashes at either
// end dropped; the number tells the element from look-alikes on its page.
// "-2", "-3", … follow until no start tag of the page carries such an id in
// any spelling (SourceElements::startTagsWithID) and neither the page nor
// the other texts (the project's other pages, stylesheets and scripts) name
// it as a whole identifier, so no rule or script already aims at it. Written after "#" it needs CssText::escapedIdentifier.
QString newElementID(const QString &className, const QString &tag, qint64 number, const QString &pageText,
                     const QStringList &otherTexts);

struct ElementRange
{
    qsizetype start = 0;
    qsizetype length = 0;

    bool operator==(const ElementRange &) const = default;
};

// The first element with this tag name (any case), from its start tag to its
// own end tag, nested elements of the same name counted; none when it never closes.
std::optional<ElementRange> firstElement(QStringView text, QStringView name);
// Each element from a start tag to the nearest end tag of that name ("</a>",
// any case) with at most `maxContent` characters between them (-1: any).
QList<ElementRange> elements(QStringView text, QStringView name, qsizetype maxContent = -1);

// Whether a "<" at the start of a line (after blanks or tabs) opens one of
// these elements (a name, then a non-word character), or "<!doctype".
bool hasLineStartingWithTag(QStringView text, const QList<QLatin1StringView> &names);
// How many "<" + name (any case) are followed by a blank or ">".
qsizetype startTagCount(QStringView text, QLatin1StringView name);
// How many "<!doctype" (any case) are followed by a non-word character or the end.
qsizetype doctypeCount(QStringView text);

// A character reference: "&#…;", "&#x…;" or "&name;".
struct CharacterReference
{
    qsizetype start = 0;
    qsizetype end = 0; // one past the ";"
    QStringView body(QStringView text) const { return text.mid(start + 1, end - start - 2); }
};
QList<CharacterReference> characterReferences(QStringView text);

} // namespace HtmlAttributes
