#include "preview/InspectionContext.h"

#include "markup/SourceComments.h"
#include "platform/Resources.h"
#include "platform/TextUtil.h"

#include <QFile>

namespace {

struct NeedleMatch
{
    QString needle;
    qint64 count = 0;
};

// The file's text with its comments blanked, as its language writes them.
QString searchText(const TarnProjectFile &file, const QHash<QUuid, QString> &fileContents)
{
    return stripSourceComments(fileText(file, fileContents), file.language);
}

qint64 countOccurrences(const QString &text, const QString &needle)
{
    qint64 count = 0;
    qsizetype from = 0;
    while ((from = text.indexOf(needle, from)) >= 0) {
        ++count;
        from += needle.size();
    }
    return count;
}

std::optional<NeedleMatch> bestNeedleMatch(const QString &text, const QStringList &needles)
{
    std::optional<NeedleMatch> repeated;
    for (const QString &needle : needles) {
        if (needle.isEmpty())
            continue;
        const qint64 count = countOccurrences(text, needle);
        if (count == 1)
            return NeedleMatch{needle, 1};
        if (count > 1 && !repeated)
            repeated = NeedleMatch{needle, count};
    }
    return repeated;
}

// Which occurrence of needle is the wanted one among those that sit directly in
// an element of tag, counted as the page counts same-tag elements; none when
// fewer such occurrences exist.
std::optional<qint64> occurrenceInTag(const QString &text, const QString &needle, const QString &tag,
                                      qint64 wanted)
{
    qint64 overall = 0;
    qint64 inTag = 0;
    qsizetype from = 0;
    while ((from = text.indexOf(needle, from)) >= 0) {
        const qsizetype open = from > 0 ? text.lastIndexOf(u'<', from - 1) : -1;
        const qsizetype nameEnd = open + 1 + tag.size();
        if (open >= 0 && nameEnd <= text.size() && QStringView(text).mid(open + 1, tag.size()).compare(tag, Qt::CaseInsensitive) == 0
            && (nameEnd == text.size() || !(text[nameEnd].isLetterOrNumber() || text[nameEnd] == u'-'))) {
            if (inTag == wanted)
                return overall;
            ++inTag;
        }
        ++overall;
        from += needle.size();
    }
    return std::nullopt;
}

bool isMarkupFile(const TarnProjectFile &file)
{
    return file.language == TarnProjectLanguage::html || file.language == TarnProjectLanguage::react;
}

QString promptParagraph()
{
    static const QString text = [] {
        return Resources::readText(QStringLiteral(":/preview/prompts/InspectionPrompt.txt")).trimmed();
    }();
    return text;
}

} // namespace

QStringList inspectionSearchNeedles(const LiveInspectionSelection &selection)
{
    QStringList needles;
    const QString id = TextUtil::trimmedWhitespaceAndNewlines(selection.elementID);
    if (!id.isEmpty()) {
        needles.append(QStringLiteral("id=\"") + id + u'"');
        needles.append(QStringLiteral("id='") + id + u'\'');
    }
    const QString text = TextUtil::trimmedWhitespaceAndNewlines(selection.text);
    const qsizetype length = TextUtil::graphemeCount(text);
    if (!text.isEmpty() && length <= 200) {
        needles.append(text);
        if (length >= 25)
            needles.append(TextUtil::graphemePrefix(text, 24));
    }
    if (!selection.snippet.isEmpty())
        needles.append(selection.snippet);
    for (const QString &name : selection.className.split(u' ', Qt::SkipEmptyParts)) {
        needles.append(QStringLiteral("class=\"") + name + u'"');
        needles.append(name);
    }
    if (!id.isEmpty())
        needles.append(id);
    if (!selection.tag.isEmpty())
        needles.append(u'<' + selection.tag);
    return needles;
}

qsizetype inspectionOwnNeedleCount(const LiveInspectionSelection &selection)
{
    LiveInspectionSelection own;
    own.elementID = selection.elementID;
    own.text = selection.text;
    own.snippet = selection.snippet;
    QStringList needles = inspectionSearchNeedles(own);
    // The bare id closes the list and is shared with every mention of the id.
    if (!TextUtil::trimmedWhitespaceAndNewlines(selection.elementID).isEmpty())
        needles.removeLast();
    return needles.size();
}

QString stripSourceComments(const QString &text, TarnProjectLanguage language)
{
    using Language = SourceComments::Language;
    switch (language) {
    case TarnProjectLanguage::html:
    case TarnProjectLanguage::markdown: return SourceComments::blanked(text, Language::html);
    case TarnProjectLanguage::css: return SourceComments::blanked(text, Language::css);
    case TarnProjectLanguage::react:
    case TarnProjectLanguage::javascript:
    case TarnProjectLanguage::typescript:
    case TarnProjectLanguage::swift: return SourceComments::blanked(text, Language::script);
    case TarnProjectLanguage::json:
    case TarnProjectLanguage::python:
    case TarnProjectLanguage::other: break;
    }
    return text;
}

std::optional<InspectionMatch> resolveInspectionContext(const LiveInspectionSelection &selection,
                                                        const QList<TarnProjectFile> &projectFiles,
                                                        const QHash<QUuid, QString> &fileContents,
                                                        const std::optional<QUuid> &preferredFileID)
{
    const QStringList needles = inspectionSearchNeedles(selection);
    if (needles.isEmpty())
        return std::nullopt;
    // The element's own id, text and opening tag come before anything it
    // shares with other elements (a class, the bare id, the tag): a class
    // found once elsewhere must not beat the element's repeated text.
    const qsizetype ownCount = inspectionOwnNeedleCount(selection);
    const QStringList ownNeedles = needles.mid(0, ownCount);
    const QStringList sharedNeedles = needles.mid(ownCount);
    const QString text = TextUtil::trimmedWhitespaceAndNewlines(selection.text);

    const auto finish = [&](const TarnProjectFile &file, const NeedleMatch &match) {
        qint64 index = std::clamp<qint64>(selection.occurrenceIndex, 0, match.count - 1);
        // The page counts elements of the same tag with the same text.
        const bool textNeedle = !text.isEmpty() && text.startsWith(match.needle) && !match.needle.startsWith(u'<');
        if (match.count > 1 && textNeedle && !selection.tag.isEmpty() && selection.occurrenceIndex >= 0) {
            if (const auto inTag = occurrenceInTag(searchText(file, fileContents), match.needle, selection.tag,
                                                   selection.occurrenceIndex))
                index = *inTag;
        }
        return InspectionMatch{file, match.needle, index};
    };

    const TarnProjectFile *preferred = nullptr;
    if (preferredFileID) {
        for (const TarnProjectFile &file : projectFiles) {
            if (file.id == *preferredFileID) {
                preferred = &file;
                break;
            }
        }
    }
    for (const QStringList &tier : {ownNeedles, sharedNeedles}) {
        if (tier.isEmpty())
            continue;
        if (preferred) {
            if (const auto match = bestNeedleMatch(searchText(*preferred, fileContents), tier))
                return finish(*preferred, *match);
        }
        for (bool markupPass : {true, false}) {
            for (const TarnProjectFile &file : projectFiles) {
                if (&file == preferred || isMarkupFile(file) != markupPass)
                    continue;
                if (const auto match = bestNeedleMatch(searchText(file, fileContents), tier))
                    return finish(file, *match);
            }
        }
    }
    return std::nullopt;
}

ActiveInspectionContext makeActiveInspectionContext(const LiveInspectionSelection &selection, const InspectionMatch &match)
{
    return {selection, match.file.id, match.file.path, match.matchText, match.occurrenceIndex};
}

QString buildInspectionPrompt(const ActiveInspectionContext &context, const QList<TarnProjectFile> &projectFiles,
                              const QHash<QUuid, QString> &fileContents)
{
    QString source;
    TarnProjectLanguage language = TarnProjectLanguage::html;
    for (const TarnProjectFile &file : projectFiles) {
        if (file.id == context.fileID) {
            source = file.sampleCode;
            language = file.language;
            break;
        }
    }
    if (const auto live = fileContents.constFind(context.fileID); live != fileContents.cend())
        source = *live;

    QString excerpt;
    if (!context.matchText.isEmpty()) {
        const QString blanked = stripSourceComments(source, language);
        qint64 occurrence = 0;
        qsizetype from = 0;
        excerpt = context.matchText;
        while ((from = blanked.indexOf(context.matchText, from)) >= 0) {
            if (occurrence == context.occurrenceIndex) {
                const qsizetype start = std::max<qsizetype>(0, from - 400);
                const qsizetype end = std::min<qsizetype>(source.size(), from + context.matchText.size() + 400);
                excerpt = source.mid(start, end - start);
                break;
            }
            ++occurrence;
            from += context.matchText.size();
        }
    }

    const LiveInspectionSelection &selection = context.selection;
    QStringList lines{promptParagraph()};
    QString element = QStringLiteral("Selected element: <") + selection.tag;
    if (!selection.elementID.isEmpty())
        element += QStringLiteral(" id=\"") + selection.elementID + u'"';
    if (!selection.className.isEmpty())
        element += QStringLiteral(" class=\"") + selection.className + u'"';
    lines.append(element + u'>');
    if (!selection.text.isEmpty())
        lines.append(QStringLiteral("Visible text on it: \"") + selection.text + u'"');
    lines.append(QStringLiteral("Found in: ") + context.filePath);
    if (!selection.computedColor.isEmpty()) {
        lines.append(QStringLiteral("Rendered state in the live preview right now: text color ") + selection.computedColor
                     + QStringLiteral(" on background ") + selection.computedBackground
                     + QStringLiteral(". This is the browser's measured ground truth."));
        if (!selection.inlineStyle.isEmpty())
            lines.append(QStringLiteral("Inline style attribute on the element: ") + selection.inlineStyle);
        if (!selection.colorRules.isEmpty())
            lines.append(QStringLiteral("CSS rules currently matching this element that set color or background, in "
                                        "stylesheet order (later and more specific rules win):\n")
                         + selection.colorRules.join(u'\n'));
        lines.append(QStringLiteral("If the requested change concerns color and one of these sources is forcing the "
                                    "current value, remove or change that exact source instead of adding a new rule "
                                    "that will lose the cascade to it."));
    }
    if (!excerpt.isEmpty())
        lines.append(QStringLiteral("Surrounding code around that element in ") + context.filePath
                     + QStringLiteral(":\n```\n") + excerpt + QStringLiteral("\n```"));
    return lines.join(u'\n');
}
