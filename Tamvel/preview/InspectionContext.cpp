#include "preview/InspectionContext.h"

#include "markup/SourceComments.h"
#include "markup/SourceElements.h"
#include "platform/Resources.h"

#include <QFile>

namespace {

QString promptParagraph()
{
    static const QString text = [] {
        return Resources::readText(QStringLiteral(":/preview/prompts/InspectionPrompt.txt")).trimmed();
    }();
    return text;
}

} // namespace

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
        excerpt = context.matchText;
        if (language == TarnProjectLanguage::html || language == TarnProjectLanguage::markdown) {
            if (const auto from = SourceElements::occurrence(source, context.matchText, context.occurrenceIndex)) {
                const qsizetype start = std::max<qsizetype>(0, *from - 400);
                const qsizetype end = std::min<qsizetype>(source.size(), *from + context.matchText.size() + 400);
                excerpt = source.mid(start, end - start);
            }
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
