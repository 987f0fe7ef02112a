/*
 * Works out, as text, what one batch of style edits does to the page and its stylesheet, and
 * builds the rule that shows values in the live page. The path through plan() runs from a
 * placement for the element, through raising values that must win and clearing clashing inline
 * declarations, to file operations made from the edited placement. The written rule and the
 * preview rule take their state and breakpoint from the same two helpers, so both sit under the
 * same conditions. No state is kept between calls.
 */
#include "properties/PropertiesStyleWriter.h"

#include "properties/ElementOwnRule.h"
#include "properties/PropertiesAttributeWriter.h"
#include "properties/PropertiesCSSRuleEditor.h"

#include <algorithm>

namespace PropertiesStyleWriter {
namespace {

namespace Attr = PropertiesAttributeWriter;

QString importanceNote(const QMap<QString, QString> &madeImportant)
{
    QStringList winners;
    for (const QString &selector : madeImportant)
        if (!winners.contains(selector))
            winners.append(QChar(0x201c) + selector + QChar(0x201d));
    return QStringLiteral("Written !important to win over ") + winners.join(QStringLiteral(", ")) + u'.';
}

} // namespace

// Returns nothing when there is no edit, the picked page is not among the files, the element has
// no placement, or no operation results. A refusal is different: it comes back as a plan holding
// just the reason, so test refusal before using the operations.
std::optional<Plan> plan(const PropertiesElementSelection &selection, const PickedElement &context,
                         const PropertyEditBatch &batch, const QList<TarnProjectFile> &files,
                         const ProjectFileContents &contents)
{
    if (batch.edits.isEmpty() || files.isEmpty())
        return std::nullopt;
    const auto page = std::find_if(files.cbegin(), files.cend(),
                                   [&](const TarnProjectFile &file) { return file.id == context.fileID; });
    if (page == files.cend())
        return std::nullopt;
    std::optional<ElementOwnRule::Placement> placement = ElementOwnRule::place(selection, context, files, contents);
    if (!placement)
        return std::nullopt;
    Plan result;
    if (placement->refusal) {
        result.refusal = placement->refusal;
        return result;
    }
    result.notes = placement->notes;
    QList<std::pair<QString, QString>> set = declarationsToSet(batch);
    const QStringList remove = propertiesToRemove(batch);
    // Removed properties count as touched too: an inline declaration left in the tag would keep
    // setting a property the batch takes out of the rule.
    QSet<QString> touched(remove.cbegin(), remove.cend());
    // Bound by reference, so a value raised below is the one upsertRule receives from the list.
    for (auto &[property, value] : set) {
        touched.insert(property);
        const PropertyOriginRecord winner = originRecord(selection, property);
        if (!ElementOwnRule::needsImportance(winner, placement->selector))
            continue;
        value = ElementOwnRule::important(value);
        // A value raised over the element's own rule is still written !important, but it is not
        // recorded, since no other rule was beaten. With own selector "#a", a winner ".b p" is
        // recorded and a winner "#a" is not.
        if (winner.selector != placement->selector)
            result.madeImportant.insert(property, winner.selector);
    }
    // Must come before the operations are built, because they take the page's new text from the
    // placement.
    if (placement->tagStart)
        placement->pageText = removeInlineConflicts(placement->pageText, *placement->tagStart, touched, result.notes);
    if (!result.madeImportant.isEmpty())
        result.notes.append(importanceNote(result.madeImportant));

    // The state suffix is added only now; the comparisons with winning selectors above use the
    // bare selector.
    result.selector = placement->selector + pseudoClassSuffix(batch.stateScope);
    const QString stylesheet = PropertiesCSSRuleEditor::upsertRule(set, remove, result.selector,
                                                                   mediaPrelude(batch.breakpointScope),
                                                                   placement->stylesheet.content);
    result.operations = ElementOwnRule::operations(*placement, *page, currentTextOf(*page, contents), stylesheet);
    if (result.operations.isEmpty())
        return std::nullopt;
    result.stylesheetPath = placement->stylesheet.path;
    result.assignedElementID = placement->assignedID;
    result.elementStart = placement->tagStart;
    return result;
}

QString removeInlineConflicts(const QString &pageText, qsizetype tagStart, const QSet<QString> &touchedProperties,
                              QStringList &notes)
{
    if (touchedProperties.isEmpty())
        return pageText;
    // One past the tag's start, so that the offset lies inside the tag and not on its boundary.
    const auto tag = Attr::enclosingOpeningTag(tagStart + 1, pageText);
    if (!tag)
        return pageText;
    QStringList conflicts;
    for (const QString &name : Attr::styleAttributeDeclarations(tag->text).keys())
        if (touchedProperties.contains(name))
            conflicts.append(name);
    if (conflicts.isEmpty())
        return pageText;
    std::sort(conflicts.begin(), conflicts.end());
    notes.append(QStringLiteral("Removed the inline ") + conflicts.join(QStringLiteral(", "))
                 + QStringLiteral(" so the stylesheet rule takes effect."));
    QString result = pageText;
    // Only the tag's own range is replaced; the text before and after it stays as it was.
    result.replace(tag->range.start, tag->range.end - tag->range.start,
                   Attr::removingStyleProperties(conflicts, tag->text));
    return result;
}

QString previewCSS(const QString &handle, PropertyStateScope state, PropertyBreakpointScope breakpoint,
                   const QMap<QString, QString> &values)
{
    if (handle.isEmpty() || values.isEmpty())
        return QString();
    QStringList properties = values.keys();
    std::sort(properties.begin(), properties.end());
    QStringList lines;
    for (const QString &property : properties) {
        const QString value = values.value(property);
        // A blank value gets no line, so with "color" set to red and a blank "margin" the rule
        // holds color alone. If every value is blank, the result is an empty string and not an
        // empty rule.
        if (!isBlankPropertyValue(value))
            lines.append(QStringLiteral("  ") + property + QStringLiteral(": ") + value + QStringLiteral(" !important;"));
    }
    if (lines.isEmpty())
        return QString();
    const QString rule = QStringLiteral("[data-tamvel-props-handle=\"") + handle + QStringLiteral("\"]")
                         + pseudoClassSuffix(state) + QStringLiteral(" {\n") + lines.join(u'\n') + QStringLiteral("\n}");
    if (const auto media = mediaPrelude(breakpoint))
        return *media + QStringLiteral(" {\n") + rule + QStringLiteral("\n}");
    return rule;
}

} // namespace PropertiesStyleWriter
