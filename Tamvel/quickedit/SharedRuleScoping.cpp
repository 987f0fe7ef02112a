#include "quickedit/SharedRuleScoping.h"

#include "markup/HtmlAttributes.h"

#include <algorithm>

namespace SharedRuleScoper {

namespace {

QString sanitizedWord(const QString &word)
{
    QString result;
    for (const QChar c : word)
        result += c.isLetterOrNumber() || c == u'-' || c == u'_' ? c : QChar(u'-');
    bool meaningful = std::any_of(result.cbegin(), result.cend(), [](QChar c) { return c != u'-'; });
    return meaningful ? result : QStringLiteral("el");
}

} // namespace

QString sharedSelectorNote(const ElementSnippet &snippet)
{
    if (snippet.kind != ElementSnippet::Kind::stylesheetRule || !snippet.sharedUsage
        || snippet.sharedUsage->elementCount < 2)
        return {};
    return QStringLiteral("\n\nTamvel detected this selector currently matches %1 elements across the project, not just "
                          "the one selected. Describe the FINAL declarations you want for the selected element only, "
                          "as if rewriting this rule normally. Tamvel will automatically split the changed "
                          "declarations into a new rule scoped to just this element instead of editing this shared "
                          "rule in place, so every other element keeps its current look.")
        .arg(snippet.sharedUsage->elementCount);
}

QString scopedRuleNote(const ElementSnippet &snippet)
{
    if (const QString counted = sharedSelectorNote(snippet); !counted.isEmpty())
        return counted;
    return QStringLiteral("\n\nThis selector can match other elements than the selected one: on other pages, in "
                          "markup that scripts add, or wherever a framework's class is used. Describe the FINAL "
                          "declarations you want for the selected element only, as if rewriting this rule normally. "
                          "Tamvel will automatically split the changed declarations into a new rule scoped to just this "
                          "element instead of editing this rule in place, so every other element keeps its current "
                          "look.");
}

QString scopedElementID(const LiveInspectionSelection &selection, qint64 occurrence, const QString &pageText)
{
    const QStringList classes = selection.className.split(u' ', Qt::SkipEmptyParts);
    QString word = !classes.isEmpty() ? classes.first() : selection.tag;
    if (word.isEmpty())
        word = QStringLiteral("el");
    const QString base = QStringLiteral("tamvel-") + sanitizedWord(word) + u'-' + QString::number(occurrence);
    QString id = base;
    for (int suffix = 2; HtmlAttributes::hasID(pageText, id); ++suffix)
        id = base + u'-' + QString::number(suffix);
    return id;
}

} // namespace SharedRuleScoper
