#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>

#include <optional>

// Stylesheet and style-attribute text read without a CSS parser: rules,
// declarations, identifiers, url() and function values. Blanks are ASCII
// white space.
namespace CssText {

struct Declaration
{
    QString property; // trimmed, lower case
    QString value;    // trimmed
    bool operator==(const Declaration &) const = default;
};

// The declarations between a rule's first "{" and last "}", those without a
// property or a value left out.
QList<Declaration> ruleDeclarations(const QString &rule);
// The rewritten rule's declarations that are new or changed, in its order.
QList<Declaration> changedDeclarations(const QString &currentRule, const QString &rewrittenRule);

// An identifier as CSS writes it in a selector (after "#" or ".").
QString escapedIdentifier(const QString &identifier);
// A property name as declarations write it: a letter, "-" or "_", then
// letters, digits, "-" and "_" (one closing line break allowed, as before).
bool isPropertyName(QStringView name);
// Lower-case letters and "-" only (one closing line break allowed).
bool isLowerCasePropertyName(QStringView name);

// The address of the first url(…) ("url(" in lower case), quotes and blanks
// around it removed; none when there is none or it is empty.
std::optional<QString> firstUrlAddress(QStringView text);

// The first rule whose selector holds [attribute=value] (the value quoted or
// not), from the "[" through the rule's "}".
std::optional<QStringView> firstRuleWithAttributeSelector(QStringView text, QLatin1StringView attribute,
                                                          QLatin1StringView value);
// Each declaration whose value is a hex colour, white or black: (property
// lower-cased, colour lower-cased), in order.
QList<QPair<QString, QString>> colorDeclarations(QStringView text);

// The stylesheet without its /* … */ comments.
QString withoutComments(const QString &text);
// Whether the text holds a tag of one of these elements ("<name" or
// "</name", any case, up to a ">" with no "<", "{" or "}" before it) or "<!doctype".
bool hasElementTag(QStringView text, const QList<QLatin1StringView> &names);

struct Range
{
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const Range &) const = default;
};

// The first colour function (rgb, rgba, hsl or hsla in any case, through its ")").
std::optional<Range> firstColorFunction(QStringView text);
// The first "#" with three to eight hex digits (at most eight taken).
std::optional<Range> firstHexColor(QStringView text);

struct FunctionCall
{
    QStringView name;
    QStringView arguments; // between the parentheses, as written
};
enum class FunctionNames {
    lettersAndDashes,   // filter functions: blur, drop-shadow, hue-rotate…
    letterThenAlphanumerics, // transform functions: rotate, translate3d…
};
// Each name(…) in order, the arguments up to the first ")".
QList<FunctionCall> functionCalls(QStringView text, FunctionNames names);

// The number a value starts with ("-1.5" of "-1.5px"), none without one.
std::optional<QStringView> leadingNumber(QStringView text);

// A run of a stylesheet's text, [start, end).
struct Span
{
    qsizetype start = 0;
    qsizetype end = 0;
    bool operator==(const Span &) const = default;
};

// A top-level rule or at-rule of a stylesheet, read by scanning the text:
// only comments, quoted strings, braces and semicolons are understood.
struct Block
{
    QString prelude;   // trimmed; comments before the brace belong to it
    Span preludeRange; // untrimmed, up to the opening brace
    Span bodyRange;    // between the braces
    Span fullRange;    // prelude through the closing brace
    bool operator==(const Block &) const = default;
};

// The top-level blocks of a text in order; a block still open at the end is left out.
QList<Block> topLevelBlocks(QStringView text);
// The first top-level block whose normalised prelude equals the wanted one.
std::optional<Block> findBlock(const QString &prelude, QStringView text);
// Whitespace runs made one space, blanks around commas dropped, trimmed, lowercased.
QString normalizedPrelude(const QString &prelude);

} // namespace CssText
