#include "quickedit/SharedRuleScoping.h"

namespace SharedRuleScoper {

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

} // namespace SharedRuleScoper
