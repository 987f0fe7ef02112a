/*
 * Works out where an edit of one element's styles goes and which file changes follow, all in
 * memory. place finds the page and the start tag in its current text, settles the stylesheet and,
 * where needed, puts a link and a new id into a copy of the page. operations then compares that
 * copy with the page text from before place ran, so it has to be given that earlier text.
 * needsImportance and important deal separately with the value to be written.
 */
#include "properties/ElementOwnRule.h"

#include "markup/ElementMarkup.h"
#include "markup/HtmlAttributes.h"
#include "markup/PageText.h"
#include "properties/PropertiesAttributeWriter.h"
#include "workspace/ElementLocator.h"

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
    const std::optional<ElementPlace> where = ElementLocator::placeNow(context, pageText);
    if (!where)
        return std::nullopt;
    Placement placement;
    placement.stylesheet = PropertiesStylesheetLocator::locateStylesheet(*page, pageText, files, contents);
    // When the page needs a link, the operation's content already holds it. Going on from pageText
    // instead would lose the link as soon as the id is added.
    placement.pageText = placement.stylesheet.linkOperation ? placement.stylesheet.linkOperation->content : pageText;
    if (placement.stylesheet.isNewFile)
        placement.notes.append(QStringLiteral("Created ") + placement.stylesheet.path
                               + QStringLiteral(" for this project's styles."));

    // A link put in above the element moves it down by the link's length.
    qsizetype start = where->start;
    // A link of 60 characters put in at 200 moves a tag from 500 to 560; one put in exactly at 500
    // moves it too.
    if (const auto &link = placement.stylesheet.link; link && link->at <= start)
        start += link->text.size();
    placement.tagStart = start;
    // The length comes from the old offsets, as the link shifts the tag without changing its text.
    const QString tagText = placement.pageText.mid(start, where->startTagEnd - where->start);
    const QString ownID = ElementLocator::ownID(context, pageText);
    if (!ownID.isEmpty()) {
        placement.selector = Attr::cssSelectorForID(ownID);
        return placement;
    }
    // An id other start tags of the page carry too is no element's own: a
    // rule for it would change them all, and a new one would take it from
    // the rules and scripts that aim at it.
    if (const QString shared = ElementMarkup::attributeValue(QStringLiteral("id"), tagText).value_or(QString());
        !PageText::readable(shared).isEmpty()) {
        placement.refusal = QStringLiteral("Another element of this page has the id \u201C")
                            + PageText::readable(shared)
                            + QStringLiteral("\u201D too, so a rule for it would change both. Give this element an id "
                                             "of its own (under Attributes), then try again.");
        return placement;
    }
    const QString id = HtmlAttributes::newElementID(selection.className, selection.tag, selection.occurrenceIndex + 1,
                                                    placement.pageText, currentTextsExcept(page->id, files, contents));
    // The replacement begins at the tag's start, so tagStart stays right although the tag grows.
    placement.pageText.replace(start, tagText.size(), ElementMarkup::settingAttribute(QStringLiteral("id"), id, tagText));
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
    // A new stylesheet is listed even when its text equals the starting content, since the file
    // still has to be made. Its missing old text marks it as new.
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
    // The winner is the element's own rule, so an edit only has to keep the !important already
    // there.
    if (winner.selector == selector)
        return winner.important;
    // A winner of exactly {1, 0, 0} does not ask for it; one of {1, 1, 0} does.
    return winner.important || winner.specificity > PropertySpecificity{1, 0, 0};
}

QString important(const QString &value)
{
    const QString trimmed = value.trimmed();
    // Spaces are removed from a copy only for the test: "red ! important" counts as marked and is
    // returned with its own spacing.
    QString bare = trimmed;
    bare.remove(u' ');
    if (bare.endsWith(QLatin1String("!important"), Qt::CaseInsensitive))
        return trimmed;
    return trimmed + QStringLiteral(" !important");
}

} // namespace ElementOwnRule
