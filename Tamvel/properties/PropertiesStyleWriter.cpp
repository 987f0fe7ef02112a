#include "properties/PropertiesStyleWriter.h"

#include "markup/SelectorUsage.h"
#include "platform/TextUtil.h"
#include "properties/PropertiesAttributeWriter.h"
#include "properties/PropertiesCssRuleEditor.h"
#include "properties/PropertiesStylesheetLocator.h"

#include <algorithm>

namespace PropertiesStyleWriter {
namespace {

namespace Attr = PropertiesAttributeWriter;

const TarnProjectFile *fileWithID(const QList<TarnProjectFile> &files, const QUuid &id)
{
    for (const TarnProjectFile &file : files)
        if (file.id == id)
            return &file;
    return nullptr;
}

bool isPage(const TarnProjectFile &file)
{
    return file.language == TarnProjectLanguage::html || file.language == TarnProjectLanguage::react;
}

// Elements inside HTML comments are no users of a class.
QString withoutHtmlComments(const QString &text)
{
    if (!text.contains(QLatin1String("<!--")))
        return text;
    QString result = text;
    for (const auto &[start, end] : TextUtil::htmlCommentRanges(text))
        for (qsizetype i = start; i < end; ++i)
            result[i] = u' ';
    return result;
}

QString replacedRange(const QString &text, const Attr::Range &range, const QString &replacement)
{
    QString result = text;
    result.replace(range.start, range.end - range.start, replacement);
    return result;
}

} // namespace

std::optional<Plan> plan(const PropertiesElementSelection &selection, const PropertiesSourceContext &context,
                         const PropertyEditBatch &batch, const QList<TarnProjectFile> &files,
                         const ProjectFileContents &contents)
{
    if (batch.edits.isEmpty() || files.isEmpty())
        return std::nullopt;
    const TarnProjectFile *page = fileWithID(files, context.htmlFileID);
    if (!page)
        return std::nullopt;
    const QString pageText = currentTextOf(*page, contents);
    const auto target = PropertiesStylesheetLocator::locateStylesheet(*page, pageText, files, contents);
    const QString workingPage = target.linkOperation ? target.linkOperation->content : pageText;

    QStringList notes;
    if (target.isNewFile)
        notes.append(QStringLiteral("Created ") + target.path + QStringLiteral(" for this project's styles."));

    const auto set = declarationsToSet(batch);
    const QStringList remove = propertiesToRemove(batch);
    QSet<QString> touched(remove.cbegin(), remove.cend());
    for (const auto &[property, value] : set)
        touched.insert(property);

    const auto resolved = resolveSelector(selection, context, workingPage, target.content, files, contents);
    if (!resolved)
        return std::nullopt;
    if (resolved->note)
        notes.append(*resolved->note);
    const QString finalPage = removeConflicts(resolved->html, selection, context, touched, resolved->isClassBased,
                                              resolved->classToken, notes);

    const QString selector = resolved->baseSelector + pseudoClassSuffix(batch.stateScope);
    const QString stylesheet = PropertiesCSSRuleEditor::upsertRule(set, remove, selector,
                                                                   mediaPrelude(batch.breakpointScope), target.content);

    AIFileOperations operations;
    if (finalPage != pageText)
        operations.append(AIFileOperation{page->path, finalPage, pageText});
    if (stylesheet != target.content || target.isNewFile)
        operations.append(AIFileOperation{target.path, stylesheet,
                                          target.isNewFile ? std::nullopt : std::optional<QString>(target.content)});
    if (operations.isEmpty())
        return std::nullopt;
    return Plan{operations, selector, target.path, resolved->assignedElementID, notes};
}

std::optional<ResolvedSelector> resolveSelector(const PropertiesElementSelection &selection,
                                                const PropertiesSourceContext &context, const QString &pageText,
                                                const QString &stylesheetText, const QList<TarnProjectFile> &files,
                                                const ProjectFileContents &contents)
{
    const QString ownID = TextUtil::trimmedWhitespaceAndNewlines(selection.elementID);
    if (!ownID.isEmpty())
        return ResolvedSelector{Attr::cssSelectorForID(ownID), pageText, std::nullopt, false, std::nullopt, std::nullopt};

    const QStringList tokens = selection.className.split(u' ', Qt::SkipEmptyParts);
    if (!tokens.isEmpty()) {
        QStringList pages;
        for (const TarnProjectFile &file : files)
            if (isPage(file))
                pages.append(withoutHtmlComments(currentTextOf(file, contents)));
        for (auto it = tokens.crbegin(); it != tokens.crend(); ++it) {
            const QString classSelector = Attr::cssSelectorForClass(*it);
            if (!PropertiesCSSRuleEditor::findBlock(classSelector, stylesheetText))
                continue;
            qint64 users = 0;
            for (const QString &text : pages)
                if (text.contains(*it))
                    users += SelectorUsageAnalyzer::scanClassAttributes(*it, text);
            if (users <= 1)
                return ResolvedSelector{classSelector, pageText, std::nullopt, true, *it, std::nullopt};
        }
    }

    if (context.matchText.isEmpty())
        return std::nullopt;
    const auto tag = Attr::openingTagForMatch(context.matchText, context.occurrenceIndex, pageText);
    if (!tag)
        return std::nullopt;
    const QString id = Attr::generatedElementID(selection, pageText);
    const QString newTag = Attr::settingAttribute(QStringLiteral("id"), id, tag->text);
    const QString note = tokens.isEmpty()
                             ? QStringLiteral("Gave this element the id ") + id + QStringLiteral(" so its styles stay its own.")
                             : QStringLiteral("Its class is shared with other elements, so this element was given the id ")
                                   + id + QStringLiteral(" and styled on its own.");
    return ResolvedSelector{Attr::cssSelectorForID(id), replacedRange(pageText, tag->range, newTag), id, false,
                            std::nullopt, note};
}

QString removeConflicts(const QString &pageText, const PropertiesElementSelection &selection,
                        const PropertiesSourceContext &context, const QSet<QString> &touchedProperties,
                        bool isClassBased, const std::optional<QString> &classToken, QStringList &notes)
{
    if (touchedProperties.isEmpty() || context.matchText.isEmpty())
        return pageText;
    const auto tag = Attr::openingTagForMatch(context.matchText, context.occurrenceIndex, pageText);
    if (!tag)
        return pageText;
    QSet<QString> touched;
    for (const QString &property : touchedProperties)
        touched.insert(property.toLower());

    QString tagText = tag->text;
    QStringList inlineConflicts;
    for (const QString &name : Attr::styleAttributeDeclarations(tagText).keys())
        if (touched.contains(name))
            inlineConflicts.append(name);
    if (!inlineConflicts.isEmpty()) {
        std::sort(inlineConflicts.begin(), inlineConflicts.end());
        tagText = Attr::removingStyleProperties(inlineConflicts, tagText);
        notes.append(QStringLiteral("Removed the inline ") + inlineConflicts.join(QStringLiteral(", "))
                     + QStringLiteral(" so the stylesheet rule takes effect."));
    }

    // With an id selector the rule outranks the utility classes, so they stay.
    if (isClassBased) {
        const auto present = Attr::attributeValue(QStringLiteral("class"), tagText).value_or(QString()).split(u' ', Qt::SkipEmptyParts);
        QSet<QString> classes;
        for (auto it = selection.utilityClassConflicts.cbegin(); it != selection.utilityClassConflicts.cend(); ++it) {
            if (!touched.contains(it.key().toLower()))
                continue;
            for (const QString &name : it.value())
                if (name != classToken && present.contains(name))
                    classes.insert(name);
        }
        if (!classes.isEmpty()) {
            QStringList sorted(classes.cbegin(), classes.cend());
            std::sort(sorted.begin(), sorted.end());
            tagText = Attr::removingClasses(classes, tagText);
            notes.append(QStringLiteral("Removed the ") + sorted.join(QStringLiteral(", ")) + QStringLiteral(" utility ")
                         + (sorted.size() == 1 ? QStringLiteral("class") : QStringLiteral("classes"))
                         + QStringLiteral(" that were forcing the old value."));
        }
    }

    if (tagText == tag->text)
        return pageText;
    return replacedRange(pageText, tag->range, tagText);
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
