#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <utility>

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
// Whether a stylesheet packs its rules into few lines, as a built one does:
// more than twenty closing braces on one line.
bool isPacked(QStringView text);
// A rule's selector: what comes before its first "{", without comments, trimmed.
QString ruleSelector(const QString &rule);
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
    bool closed = true; // false: still open at the end, the body and the rest run to it
    bool operator==(const Block &) const = default;
};

// The top-level blocks of a text in order; a block still open at the end is left out.
QList<Block> topLevelBlocks(QStringView text);
// Every block of a text, those inside at-rules and other blocks too, in the
// order their opening braces stand; those still open at the end as well
// (not closed), unless the text ends inside a comment or a quoted string.
QList<Block> allBlocks(QStringView text);
// The first top-level block whose normalised prelude equals the wanted one.
std::optional<Block> findBlock(const QString &prelude, QStringView text);
// The fragments of a rule body or style attribute between top-level
// semicolons, comments dropped; a semicolon inside parentheses or quotes does
// not split.
QStringList splitDeclarations(QStringView text);
// (name, value) of one fragment, or none when it is not a plain declaration.
std::optional<std::pair<QString, QString>> parseDeclaration(const QString &fragment);

// Whitespace runs made one space, blanks around commas dropped, trimmed, lowercased.
QString normalizedPrelude(const QString &prelude);

} // namespace CssText
