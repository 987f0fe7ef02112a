/*
 * Edits stylesheet text by finding one rule's body, merging declarations into it and splicing the
 * new body back. The upsert chooses between three results: the existing rule is rewritten, a rule
 * is appended to the stylesheet or to an existing media block, or a new media block is appended
 * with the rule inside. Spans are valid only for the string they were found in, so a nested edit
 * first builds the media body and then replaces it as a whole.
 */
#include "properties/PropertiesCSSRuleEditor.h"

#include "markup/CssText.h"
#include "platform/TextUtil.h"

#include <QHash>
#include <QSet>

namespace PropertiesCSSRuleEditor {
namespace {

QString declarationLines(const Declarations &set, const QString &indent)
{
    QStringList lines;
    for (const auto &[property, value] : set)
        lines.append(indent + property + QStringLiteral(": ") + value + u';');
    return lines.join(u'\n');
}

// The range is half-open: replacing {2, 4} of "abcdef" with "X" gives "abXef".
QString replacedRange(const QString &text, Range range, const QString &replacement)
{
    QString result;
    result.reserve(text.size() - (range.end - range.start) + replacement.size());
    result.append(QStringView(text).first(range.start));
    result.append(replacement);
    result.append(QStringView(text).sliced(range.end));
    return result;
}

} // namespace

// With body "color: red; margin: 0", set Color to blue and padding to 4px, remove margin and a
// two-space indent, the lines become "color: blue;" and "padding: 4px;". A property found in the
// body keeps its place and spelling there; one that is added goes last, in lowercase.
QString mergeDeclarations(const Declarations &set, const QStringList &remove, QStringView body, const QString &indent)
{
    QHash<QString, QString> setValues;
    QStringList order;
    for (const auto &[property, value] : set) {
        const QString key = property.toLower();
        // A property given twice in the set keeps its first position but takes its last value.
        if (!setValues.contains(key))
            order.append(key);
        setValues.insert(key, value);
    }
    QSet<QString> removeSet;
    for (const QString &property : remove)
        removeSet.insert(property.toLower());

    QStringList lines;
    for (const QString &fragment : CssText::splitDeclarations(body)) {
        const auto declaration = CssText::parseDeclaration(fragment);
        if (!declaration) {
            // Text that does not parse as a declaration is carried over, so an edit does not lose
            // it.
            const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(fragment);
            if (!trimmed.isEmpty())
                lines.append(indent + trimmed + u';');
            continue;
        }
        const auto &[name, value] = *declaration;
        const QString key = name.toLower();
        // Removal is tested before setting: a property in both lists loses its old line and is
        // added again at the end.
        if (removeSet.contains(key))
            continue;
        if (setValues.contains(key)) {
            lines.append(indent + name + QStringLiteral(": ") + setValues.take(key) + u';');
            order.removeOne(key);
            continue;
        }
        lines.append(indent + name + QStringLiteral(": ") + value + u';');
    }
    for (const QString &key : order)
        lines.append(indent + key + QStringLiteral(": ") + setValues.value(key) + u';');
    if (lines.isEmpty())
        return QStringLiteral("\n");
    // The closing brace follows this text, so a four-space body inside a media block ends with two
    // spaces and a top-level one with none.
    const QString closingIndent = indent.size() >= 3 ? QStringLiteral("  ") : QString();
    return u'\n' + lines.join(u'\n') + u'\n' + closingIndent;
}

QString appendBlock(const QString &block, const QString &base)
{
    qsizetype end = base.size();
    while (end > 0 && (base.at(end - 1) == u'\n' || base.at(end - 1) == u' '))
        --end;
    return base.first(end) + block;
}

QString upsertRule(const Declarations &set, const QStringList &remove, const QString &selector,
                   const std::optional<QString> &media, const QString &stylesheet)
{
    if (set.isEmpty() && remove.isEmpty())
        return stylesheet;
    if (!media) {
        if (const auto rule = CssText::findBlock(selector, stylesheet)) {
            const QStringView body = QStringView(stylesheet).sliced(rule->bodyRange.start, rule->bodyRange.end - rule->bodyRange.start);
            return replacedRange(stylesheet, rule->bodyRange, mergeDeclarations(set, remove, body, QStringLiteral("  ")));
        }
        // With only removals and no such rule there is nothing to take away, so no empty rule is
        // created.
        if (set.isEmpty())
            return stylesheet;
        return appendBlock(QStringLiteral("\n\n") + selector + QStringLiteral(" {\n")
                               + declarationLines(set, QStringLiteral("  ")) + QStringLiteral("\n}\n"),
                           stylesheet);
    }

    const QString indent = QStringLiteral("    ");
    const auto block = CssText::findBlock(*media, stylesheet);
    if (!block) {
        if (set.isEmpty())
            return stylesheet;
        return appendBlock(QStringLiteral("\n\n") + *media + QStringLiteral(" {\n  ") + selector + QStringLiteral(" {\n")
                               + declarationLines(set, indent) + QStringLiteral("\n  }\n}\n"),
                           stylesheet);
    }
    const QString mediaBody = stylesheet.sliced(block->bodyRange.start, block->bodyRange.end - block->bodyRange.start);
    QString newBody;
    // The selector is searched in the media body alone, so a top-level rule with the same selector
    // is left as it is, and the found offsets count from the start of that body.
    if (const auto rule = CssText::findBlock(selector, mediaBody)) {
        const QStringView body = QStringView(mediaBody).sliced(rule->bodyRange.start, rule->bodyRange.end - rule->bodyRange.start);
        newBody = replacedRange(mediaBody, rule->bodyRange, mergeDeclarations(set, remove, body, indent));
    } else {
        if (set.isEmpty())
            return stylesheet;
        newBody = appendBlock(QStringLiteral("\n\n  ") + selector + QStringLiteral(" {\n") + declarationLines(set, indent)
                                  + QStringLiteral("\n  }\n"),
                              mediaBody);
    }
    return replacedRange(stylesheet, block->bodyRange, newBody);
}

} // namespace PropertiesCSSRuleEditor
