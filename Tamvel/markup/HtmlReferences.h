#pragma once

#include <QLatin1StringView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <utility>

// Finds the references a page or stylesheet makes (src and href attributes,
// CSS url() values) the way the application always has: by their text,
// wherever it stands, without parsing the markup. Attribute and element
// names compare without regard to ASCII case; blanks are ASCII white space.
namespace HtmlReferences {

struct Reference
{
    qsizetype start = 0; // the attribute name, "url(", or for a scan inside elements the "<" of the tag
    qsizetype end = 0;   // one past the closing quote or ")"
    qsizetype valueStart = 0;
    qsizetype valueLength = 0;

    QStringView value(QStringView text) const { return text.mid(valueStart, valueLength); }
    bool operator==(const Reference &) const = default;
};

enum class Value {
    sameLine,   // between matching quotes, on one line
    untilQuote, // up to the next quote of either kind, which must be the opening one; may span lines
};

struct Query
{
    // The attribute ("src", "href"), preceded by a word boundary; empty for
    // CSS url(…) references (quoted or not, blanks inside the parentheses).
    QLatin1StringView attribute;
    // Only inside start tags of this element: of each tag, the last fitting
    // attribute before the tag's first ">". Empty: anywhere in the text.
    QLatin1StringView element;
    Value value = Value::sameLine;
    // A value this refuses does not make a reference.
    std::function<bool(QStringView)> accept;
};

// Every reference, in order, none overlapping the one before.
QList<Reference> scan(QStringView text, const Query &query);

// The elements that never have content or a closing tag (br, img, input…).
const QSet<QString> &voidElements();

// The first attribute `name` (same-line value) starting at or after `from`.
std::optional<Reference> firstAttribute(QStringView text, QLatin1StringView name, qsizetype from = 0);

// An anchor with its link: the last href of an <a> start tag (value up to the
// next quote, which must be the opening one) and the tag from "<" to the
// first ">" after that value.
struct Link
{
    qsizetype tagStart = 0;
    qsizetype tagEnd = 0; // one past the ">"
    Reference href;
};
QList<Link> links(QStringView text);

// The start tags of an element, from "<" to the first ">" (both included).
QList<std::pair<qsizetype, qsizetype>> startTags(QStringView text, QLatin1StringView element);

} // namespace HtmlReferences
