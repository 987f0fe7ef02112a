#pragma once

#include "agent/AgentRunContext.h"

// The text every request about one target file carries, and the status
// line shown before each attempt.
namespace StructuredCodeAgent {

QString siteRulesText();
// The instruction for an existing file, or the new-file text with the site rules.
QString targetDirective(const WorkTarget &target);

// The other project files, staged texts laid over them, by path; bounded.
QString relatedProjectFilesText(const QString &targetPath, const QList<TarnProjectFile> &projectFiles,
                                const ProjectFileContents &contents, const AIFileOperations &stagedOperations);

struct FileTaskInputs
{
    QString request;
    QString conversationText;
    QString coordinatedPlanText;
    QString relatedFilesText;
    WorkTarget target;
    std::optional<QString> currentText;
    QString directive;
    QString lastRejection;
    // "Today's date" of the task: the run's reference date.
    QDateTime referenceDate;
};
QString fileTaskText(const FileTaskInputs &inputs);

QString fileAttemptStatus(const QString &path, int targetNumber, int targetCount, int attempt, int attemptCount);

} // namespace StructuredCodeAgent
