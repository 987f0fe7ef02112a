#include "workspace/AIFileOperationApply.h"

#include "platform/AppLog.h"
#include "platform/MainThreadHangWatchdog.h"
#include "workspace/CopyrightYearUpkeep.h"
#include "workspace/ModelOutputGuards.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/ProjectPaths.h"
#include "workspace/SharedChromeSync.h"

AIFileApplyResult applyAIFileOperations(const AIFileOperations &operations, const QUuid &changeSetID,
                                        const QString &requestText, const ProjectFilesInput &project,
                                        ProjectChangeHistory &history, WriteGuards guards,
                                        SiteUpkeep upkeep)
{
    AIFileApplyResult result;
    if (operations.isEmpty())
        return result;
    qCInfo(logProjectIO).noquote() << QStringLiteral("applyAIFileOperations: %1 file(s)").arg(operations.size());

    ProjectFileSnapshot snapshot(project.files, project.contents);
    AIFileOperations accepted;
    auto reject = [&](const QString &path, const QString &message) {
        qCWarning(logProjectIO).noquote() << QStringLiteral("Apply-time validation rejected %1: %2").arg(path, message);
        result.notes.append({ChangeSetError::Kind::guardRefused, message});
    };
    for (const AIFileOperation &operation : operations) {
        QString path = operation.path;
        if (const auto found = findProjectFile(operation.path, snapshot.files()); found && found->path != operation.path)
            path = found->path;
        if (guards == WriteGuards::run) {
            const std::optional<TarnProjectFile> file = findProjectFile(path, snapshot.files());
            const std::optional<QString> current
                = file ? std::optional(snapshot.contents().value(file->id, file->sampleCode)) : std::nullopt;
            if (const auto message = guardAIFileWrite(path, operation.content, current, requestText)) {
                reject(path, *message);
                continue;
            }
            if (!file) {
                if (const auto message = guardDuplicateNewFile(path, snapshot.files())) {
                    result.notes.append({ChangeSetError::Kind::guardRefused, *message});
                    continue;
                }
            }
        }
        snapshot.applyWrite(path, operation.content);
        accepted.append({path, operation.content, operation.expectedOriginalContent});
    }
    if (!result.notes.isEmpty()) {
        // Every reason at once: the commit's own refusals of the operations the guards let through.
        result.notes << checkFileChangeSet(accepted, project.projectRoot, project.files, project.contents,
                                           project.known ? &*project.known : nullptr);
        return result;
    }
    if (accepted.isEmpty())
        return result;

    const AIFileOperations toCommit = upkeep == SiteUpkeep::run
        ? syncSharedHeaderFooter(updateCopyrightYears(accepted, requestText), project.files, project.contents)
        : accepted;

    QSet<QUuid> existingIDs;
    for (const TarnProjectFile &file : project.files)
        existingIDs.insert(file.id);

    const QString activity = QStringLiteral("ProjectBuildService.apply");
    beginTrackedActivity(activity);
    const auto started = activityNow();
    const FileCommitResult commit
        = commitFileChangeSetOnWorker(toCommit, project.projectRoot, project.files, project.contents,
                                      project.known ? &*project.known : nullptr, project.faults, project.replaceProtected);
    logActivityDuration(activity, started);

    if (commit.changedFileIDs.isEmpty()) {
        result.notes << commit.errors;
        return result;
    }

    for (const QUuid &id : commit.changedFileIDs) {
        const auto written = std::find_if(commit.files.begin(), commit.files.end(),
                                          [&](const TarnProjectFile &f) { return f.id == id; });
        if (written == commit.files.end())
            continue;
        const QString newText = fileText(*written, commit.contents);
        std::optional<QString> before;
        if (existingIDs.contains(id)) {
            const auto old = std::find_if(project.files.begin(), project.files.end(),
                                          [&](const TarnProjectFile &f) { return f.id == id; });
            before = fileText(*old, project.contents);
        }
        if (!history.hasPendingChangeSet(changeSetID))
            continue;
        // history.fileRecord keeps the text from before the set's first write.
        history.fileRecord(changeSetID, {id, written->path, before, newText});
    }

    ProjectWriteOutcome &outcome = result.outcome;
    outcome.wrote = true;
    outcome.files = commit.files;
    outcome.contents = commit.contents;
    outcome.entryCandidates = commit.changedFileIDs;
    outcome.writtenFileIDs = QSet<QUuid>(commit.changedFileIDs.begin(), commit.changedFileIDs.end());
    result.notes << commit.errors;
    return result;
}
