/*
 * Composes a prompt about one picked element, line by line. A fixed paragraph from the resources
 * comes first, then the element as it was reported, its measured colours if there are any, and
 * last an excerpt of its source. Details that are empty are left out, so the number of lines
 * varies.
 */
#include "preview/InspectionContext.h"

#include "platform/Resources.h"
#include "workspace/ElementLocator.h"

#include <QFile>

namespace {

QString promptParagraph()
{
    // Read on the first call and kept while the program runs.
    static const QString text = [] {
        return Resources::readText(QStringLiteral(":/preview/prompts/InspectionPrompt.txt")).trimmed();
    }();
    return text;
}

} // namespace

QString buildInspectionPrompt(const PickedElement &element, const QList<TarnProjectFile> &projectFiles,
                              const QHash<QUuid, QString> &fileContents)
{
    QString source;
    // Stays html when no project file has the element's ID, so a live text under that ID can still
    // be searched.
    TarnProjectLanguage language = TarnProjectLanguage::html;
    for (const TarnProjectFile &file : projectFiles) {
        if (file.id == element.fileID) {
            source = file.sampleCode;
            language = file.language;
            break;
        }
    }
    // The live text wins over the file's stored code, so the excerpt shows the current state.
    if (const auto live = fileContents.constFind(element.fileID); live != fileContents.cend())
        source = *live;

    const QString &opening = element.place.matchText;
    // The matched text alone is the fallback, for other languages and when placeNow() finds no
    // place in the source.
    QString excerpt = opening;
    if (!opening.isEmpty() && (language == TarnProjectLanguage::html || language == TarnProjectLanguage::markdown)) {
        if (const auto place = ElementLocator::placeNow(element, source)) {
            // Up to 400 characters on each side, cut at the ends of the text: a place at 150 with
            // an opening of 20 characters gives 0 to 570 in a longer source.
            const qsizetype start = std::max<qsizetype>(0, place->start - 400);
            const qsizetype end = std::min<qsizetype>(source.size(), place->start + opening.size() + 400);
            excerpt = source.mid(start, end - start);
        }
    }

    const ReportedElement &selection = element.reported;
    QStringList lines{promptParagraph()};
    QString summary = QStringLiteral("Selected element: <") + selection.tag;
    if (!selection.elementID.isEmpty())
        summary += QStringLiteral(" id=\"") + selection.elementID + u'"';
    if (!selection.className.isEmpty())
        summary += QStringLiteral(" class=\"") + selection.className + u'"';
    lines.append(summary + u'>');
    if (!selection.text.isEmpty())
        lines.append(QStringLiteral("Visible text on it: \"") + selection.text + u'"');
    lines.append(QStringLiteral("Found in: ") + element.filePath);
    // The inline style, the rules and the advice all depend on a measured text colour; without one
    // they are left out even if they were reported.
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
    // Empty when the pick carries no matched text; then no code block is added.
    if (!excerpt.isEmpty())
        lines.append(QStringLiteral("Surrounding code around that element in ") + element.filePath
                     + QStringLiteral(":\n```\n") + excerpt + QStringLiteral("\n```"));
    return lines.join(u'\n');
}
