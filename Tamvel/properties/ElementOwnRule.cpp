#include "properties/ElementOwnRule.h"

#include "markup/HtmlAttributes.h"
#include "platform/TextUtil.h"
#include "properties/PropertiesAttributeWriter.h"

#include <algorithm>

namespace ElementOwnRule {

namespace Attr = PropertiesAttributeWriter;

std::optional<Placement> place(const PropertiesElementSelection &selection, const PickedElement &context,
                               const QList<TarnProjectFile> &files, const ProjectFileContents &contents)
{
    const auto page = std::find_if(files.cbegin(), files.cend(),
                                   [&](const TarnProjectFile &file) { return file.id == context.fileID; });
    if (page == files.cend())
        return std::nullopt;
    const QString pageText = currentTextOf(*page, contents);
    Placement placement;
    placement.stylesheet = PropertiesStylesheetLocator::locateStylesheet(*page, pageText, files, contents);
    placement.pageText = placement.stylesheet.linkOperation ? placement.stylesheet.linkOperation->content : pageText;
    if (placement.stylesheet.isNewFile)
        placement.notes.append(QStringLiteral("Created ") + placement.stylesheet.path
                               + QStringLiteral(" for this project's styles."));

    const auto tag = Attr::openingTagOf(context, placement.pageText);
    if (tag)
        placement.tagStart = tag->range.start;
    const QString ownID = TextUtil::trimmedWhitespaceAndNewlines(selection.elementID);
    if (!ownID.isEmpty()) {
        placement.selector = Attr::cssSelectorForID(ownID);
        return placement;
    }
    if (!tag)
        return std::nullopt;
    const QString id = HtmlAttributes::newElementID(selection.className, selection.tag, selection.occurrenceIndex + 1,
                                                    placement.pageText, currentTextsExcept(page->id, files, contents));
    placement.pageText.replace(tag->range.start, tag->range.end - tag->range.start,
                               Attr::settingAttribute(QStringLiteral("id"), id, tag->text));
    placement.selector = Attr::cssSelectorForID(id);
    placement.assignedID = id;
    placement.notes.append(QStringLiteral("Gave this element the id ") + id
                           + QStringLiteral(" so its styles stay its own."));
    return placement;
}

AIFileOperations operations(const Placement &placement, const TarnProjectFile &page, const QString &pageText,
                            const QString &newStylesheet)
{
    AIFileOperations result;
    if (placement.pageText != pageText)
        result.append(AIFileOperation{page.path, placement.pageText, pageText});
    const auto &target = placement.stylesheet;
    if (newStylesheet != target.content || target.isNewFile)
        result.append(AIFileOperation{target.path, newStylesheet,
                                      target.isNewFile ? std::nullopt : std::optional<QString>(target.content)});
    return result;
}

bool needsImportance(const PropertyOriginRecord &winner, const QString &selector)
{
    switch (winner.origin) {
    case PropertyValueOrigin::idRule:
    case PropertyValueOrigin::classRule:
    case PropertyValueOrigin::elementRule: break;
    default: return false;
    }
    if (winner.selector == selector)
        return winner.important;
    return winner.important || winner.specificity > PropertySpecificity{1, 0, 0};
}

QString important(const QString &value)
{
    const QString trimmed = value.trimmed();
    QString bare = trimmed;
    bare.remove(u' ');
    if (bare.endsWith(QLatin1String("!important"), Qt::CaseInsensitive))
        return trimmed;
    return trimmed + QStringLiteral(" !important");
}

} // namespace ElementOwnRule
