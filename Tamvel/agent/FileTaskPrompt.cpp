/*
 * Builds the prompt text for a request about one target file, along with the status line shown for
 * an attempt. Fixed wording comes from resource templates, and the functions here choose the
 * template and fill its named slots. The results of targetDirective and relatedProjectFilesText
 * fit the directive and relatedFilesText fields of FileTaskInputs, which fileTaskText merges into
 * the final prompt. Nothing is kept between calls.
 */
#include "agent/FileTaskPrompt.h"

#include "agent/AgentResources.h"
#include "platform/PlainNames.h"
#include "platform/TextUtil.h"
#include "platform/ReferenceDate.h"

#include <QMap>

namespace StructuredCodeAgent {

namespace {

// Both limits count graphemes of file text. Three files cut at relatedFileLimit use up the whole
// budget.
constexpr qsizetype relatedFilesBudget = 30000;
constexpr qsizetype relatedFileLimit = 10000;

} // namespace

QString siteRulesText()
{
    return AgentResources::prompt(QStringLiteral("site-rules.txt"));
}

QString targetDirective(const WorkTarget &target)
{
    if (target.file)
        return AgentResources::prompt(QStringLiteral("existing-file-directive.txt"));
    // Only the new-file template is handed the site rules; the existing-file one is loaded without
    // any values.
    return AgentResources::prompt(QStringLiteral("new-file-directive.txt"), {{QStringLiteral("siteRules"), siteRulesText()}});
}

QString relatedProjectFilesText(const QString &targetPath, const QList<TarnProjectFile> &projectFiles,
                                const ProjectFileContents &contents, const AIFileOperations &stagedOperations)
{
    // The map sorts by path, so path order decides which files still get room when the budget runs
    // short.
    QMap<QString, QString> texts;
    for (const TarnProjectFile &file : projectFiles)
        texts.insert(file.path, currentTextOf(file, contents));
    // Must run after the project files: inserting an existing key replaces its text, so a staged
    // version wins over the current one.
    for (const AIFileOperation &operation : stagedOperations)
        texts.insert(operation.path, operation.content);

    qsizetype budget = relatedFilesBudget;
    QStringList blocks;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
        if (it.key().compare(targetPath, Qt::CaseInsensitive) == 0)
            continue;
        if (budget == 0)
            break;
        // Files of 12000, 15000, 9000 and 5000 graphemes give 10000, 10000, 9000 and then the last
        // 1000. An empty file takes nothing but still gets its header, and headers aren't charged
        // to the budget.
        const qsizetype taken = std::min({TextUtil::graphemeCount(*it), budget, relatedFileLimit});
        blocks.append(QStringLiteral("--- ") + it.key() + QStringLiteral(" ---\n") + TextUtil::graphemePrefix(*it, taken));
        budget -= taken;
    }
    if (blocks.isEmpty())
        return QStringLiteral("No related files are available yet.");
    return blocks.join(QStringLiteral("\n\n"));
}

QString fileTaskText(const FileTaskInputs &inputs)
{
    // Without a rejection the slot is filled with nothing, so the template's wording about one is
    // left out too.
    const QString rejection =
        inputs.lastRejection.isEmpty()
            ? QString()
            : AgentResources::prompt(QStringLiteral("rejection-block.txt"), {{QStringLiteral("reason"), inputs.lastRejection}});
    const QString status = inputs.target.file ? QStringLiteral("This file exists and every unrelated line must be preserved.")
                                              : QStringLiteral("This is a new empty file.");
    return AgentResources::prompt(QStringLiteral("file-task.txt"),
                                  {{QStringLiteral("date"), ReferenceDate::dateText(inputs.referenceDate)},
                                   {QStringLiteral("request"), inputs.request},
                                   {QStringLiteral("conversation"), inputs.conversationText},
                                   {QStringLiteral("plan"), inputs.coordinatedPlanText},
                                   {QStringLiteral("related"), inputs.relatedFilesText},
                                   {QStringLiteral("purpose"), inputs.target.plan.purpose},
                                   {QStringLiteral("rejection"), rejection},
                                   {QStringLiteral("fileID"), inputs.target.plan.fileID},
                                   {QStringLiteral("path"), inputs.target.path},
                                   {QStringLiteral("status"), status},
                                   {QStringLiteral("directive"), inputs.directive},
                                   {QStringLiteral("current"), inputs.currentText.value_or(QString())}});
}

QString fileAttemptStatus(const QString &path, int targetNumber, int targetCount, int attempt, int attemptCount)
{
    // One arg call with all the values substitutes them in a single pass, so a "%2" inside the
    // path stays as it is.
    return QStringLiteral("Editing %1 (file %2 of %3, attempt %4 of %5)…")
        .arg(PlainNames::plain(path), QString::number(targetNumber), QString::number(targetCount),
             QString::number(attempt), QString::number(attemptCount));
}

} // namespace StructuredCodeAgent
