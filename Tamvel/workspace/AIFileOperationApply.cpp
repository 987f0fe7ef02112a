#include "workspace/AIFileOperationApply.h"

#include "platform/AppLog.h"
#include "platform/MainThreadHangWatchdog.h"
#include "platform/PlainNames.h"
#include "platform/TextUtil.h"
#include "workspace/CopyrightYearUpkeep.h"
#include "workspace/ModelOutputGuards.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/ProjectPaths.h"

QString describeWrittenFiles(const WrittenFiles &files)
{
    using SharedChromeSync::Kept;
    // The writer's files first, then those the upkeep reached, each path on a line of its own.
    const struct
    {
        SharedChromeSync::KeptParts kept;
        const char *heading;
    } upkeep[] = {{Kept::header, "Shared header kept in step:"},
                  {Kept::footer, "Shared footer kept in step:"},
                  {SharedChromeSync::KeptParts(Kept::header) | Kept::footer, "Shared header and footer kept in step:"}};
    QStringList groups;
    QStringList lines;
    for (const WrittenFile &file : files)
        if (file.byWriter)
            lines << QStringLiteral("• ") + PlainNames::plain(file.path);
    if (!lines.isEmpty())
        groups << QStringLiteral("Updated:\n") + lines.join(u'\n');
    for (const auto &[kept, heading] : upkeep) {
        lines.clear();
        for (const WrittenFile &file : files)
            if (file.kept == kept)
                lines << QStringLiteral("• ") + PlainNames::plain(file.path);
        if (!lines.isEmpty())
            groups << QString::fromUtf8(heading) + u'\n' + lines.join(u'\n');
    }
    return groups.join(QStringLiteral("\n\n"));
}

namespace {

QString staleNote(const QString &path)
{
    return path
        + QStringLiteral(" changed after the agent read it, so Tamvel did not overwrite the newer version. Run the request "
                         "again against the current file.");
}

} // namespace

PreparedEdit prepareAIFileOperations(const AIFileOperations &operations, const QString &requestText,
                                     const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                     WriteGuards guards, SiteUpkeep upkeep, const CancelToken *cancel)
{
    PreparedEdit prepared;
    ProjectFileSnapshot snapshot(files, contents);
    auto reject = [&](const QString &path, const QString &message) {
        qCWarning(logProjectIO).noquote() << QStringLiteral("Apply-time validation rejected %1: %2").arg(path, message);
        prepared.notes.append({ChangeSetError::Kind::guardRefused, message});
    };
    for (const AIFileOperation &operation : operations) {
        if (cancel && cancel->isCancelled()) {
            prepared.cancelled = true;
            return prepared;
        }
        // A write lands on the file at its path, or on the one file whose path
        // ends with it; any other path is a new file there, named as the
        // commit will name it ("./news\\a.html" is news/a.html).
        const TarnProjectFile *file = snapshot.fileForWrite(operation.path);
        const QString path = file ? file->path : sanitizeProjectPath(operation.path).value_or(operation.path);
        const std::optional<QString> current
            = file ? std::optional(snapshot.contents().value(file->id, file->sampleCode)) : std::nullopt;
        // Written against a text the file no longer has (or a file that is
        // gone): the commit would refuse it too, so it is said in the apply's
        // words. Compared as the commit compares, so the two never disagree.
        if (operation.expectedOriginalContent
            && (!current || !TextUtil::equalNormalized(*current, *operation.expectedOriginalContent))) {
            prepared.notes.append({ChangeSetError::Kind::staleFile, staleNote(path)});
            continue;
        }
        if (guards == WriteGuards::run) {
            if (const auto guarded = guardAIFileWrite(path, operation.content, current, requestText); !guarded) {
                reject(path, guarded.error());
                continue;
            }
            if (!file) {
                if (const auto guarded = guardDuplicateNewFile(path, snapshot); !guarded) {
                    prepared.notes.append({ChangeSetError::Kind::guardRefused, guarded.error()});
                    continue;
                }
            }
        }
        snapshot.applyWrite(path, operation.content);
        prepared.accepted.append({path, operation.content, operation.expectedOriginalContent});
    }
    if (!prepared.notes.isEmpty() || prepared.accepted.isEmpty())
        return prepared;
    if (!upkeep.run) {
        prepared.toCommit = prepared.accepted;
        return prepared;
    }
    SharedChromeSync::SyncedChrome synced = SharedChromeSync::keepSharedChromeInStep(
        CopyrightYearUpkeep::updateCopyrightYears(prepared.accepted, upkeep.referenceYear,
                                                  CopyrightYearUpkeep::yearsNamedIn(requestText)), files, contents, cancel);
    if (synced.cancelled) {
        prepared.cancelled = true;
        return prepared;
    }
    prepared.toCommit = std::move(synced.operations);
    prepared.kept = std::move(synced.kept);
    return prepared;
}

AIFileApplyResult recordCommittedEdit(const PreparedEdit &prepared, const FileCommitResult &commit, const QUuid &changeSetID,
                               const ProjectFilesInput &project, ProjectChangeHistory &history)
{
    return fileCommittedEdit(describeCommittedEdit(prepared, commit, project), changeSetID, history);
}

AIFileApplyResult fileCommittedEdit(CommittedEdit edit, const QUuid &changeSetID, ProjectChangeHistory &history)
{
    // The history keeps the text from before the set's first write of each file.
    if (!edit.records.isEmpty())
        history.fileRecords(changeSetID, edit.records);
    return std::move(edit.result);
}

CommittedEdit describeCommittedEdit(const PreparedEdit &prepared, const FileCommitResult &commit,
                                    const ProjectFilesInput &project)
{
    CommittedEdit edit;
    AIFileApplyResult &result = edit.result;
    for (const AIFileOperation &operation : prepared.toCommit)
        result.attemptedPaths << operation.path;
    if (commit.changedFileIDs.isEmpty()) {
        result.notes << commit.errors;
        return edit;
    }

    // Only the written files are looked up: a few of a large project's cost
    // a pass of compares, not a table of every file.
    const QSet<QUuid> changed(commit.changedFileIDs.cbegin(), commit.changedFileIDs.cend());
    const auto writtenAmong = [&](const QList<TarnProjectFile> &files) {
        QHash<QUuid, const TarnProjectFile *> found;
        found.reserve(changed.size());
        for (const TarnProjectFile &file : files)
            if (changed.contains(file.id) && !found.contains(file.id))
                found.insert(file.id, &file);
        return found;
    };
    const QHash<QUuid, const TarnProjectFile *> before = writtenAmong(project.files);
    const QHash<QUuid, const TarnProjectFile *> after = writtenAmong(commit.files);
    QSet<QString> byWriter;
    for (const AIFileOperation &operation : prepared.accepted)
        byWriter.insert(operation.path.toLower());
    QHash<QString, SharedChromeSync::KeptParts> kept;
    for (auto it = prepared.kept.cbegin(); it != prepared.kept.cend(); ++it)
        kept.insert(it.key().toLower(), it.value());

    QList<FileChangeRecord> &records = edit.records;
    for (const QUuid &id : commit.changedFileIDs) {
        const TarnProjectFile *written = after.value(id);
        if (!written)
            continue;
        const TarnProjectFile *old = before.value(id);
        const QString lowered = written->path.toLower();
        result.written.append({written->path, byWriter.contains(lowered), kept.value(lowered)});
        const std::optional<QString> previous = old ? std::optional(fileText(*old, project.contents)) : std::nullopt;
        records.append({id, written->path, previous, fileText(*written, commit.contents)});
    }

    ProjectWriteOutcome &outcome = result.outcome;
    outcome.wrote = true;
    outcome.files = commit.files;
    outcome.contents = commit.contents;
    outcome.entryCandidates = commit.changedFileIDs;
    outcome.writtenFileIDs = changed;
    result.notes << commit.errors;
    return edit;
}

AIFileApplyResult commitPreparedEdit(const PreparedEdit &prepared, const QUuid &changeSetID,
                                     const ProjectFilesInput &project, ProjectChangeHistory &history)
{
    AIFileApplyResult result;
    const KnownDiskFiles *known = project.known ? &*project.known : nullptr;
    if (!prepared.notes.isEmpty()) {
        result.notes = prepared.notes;
        // Every reason at once: the commit's own refusals of the operations the guards let through.
        result.notes << checkFileChangeSet(prepared.accepted, project.projectRoot, project.files, project.contents, known);
        return result;
    }
    if (prepared.toCommit.isEmpty())
        return result;

    const QString activity = QStringLiteral("ProjectBuildService.apply");
    beginTrackedActivity(activity);
    const auto started = activityNow();
    const FileCommitResult commit = commitFileChangeSet(prepared.toCommit, project.projectRoot, project.files,
                                                        project.contents, known, nullptr, project.faults,
                                                        project.replaceProtected);
    logActivityDuration(activity, started);
    return recordCommittedEdit(prepared, commit, changeSetID, project, history);
}

AIFileApplyResult applyAIFileOperations(const AIFileOperations &operations, const QUuid &changeSetID,
                                        const QString &requestText, const ProjectFilesInput &project,
                                        ProjectChangeHistory &history, WriteGuards guards, SiteUpkeep upkeep)
{
    if (operations.isEmpty())
        return {};
    qCInfo(logProjectIO).noquote() << QStringLiteral("applyAIFileOperations: %1 file(s)").arg(operations.size());
    const PreparedEdit prepared
        = prepareAIFileOperations(operations, requestText, project.files, project.contents, guards, upkeep);
    return commitPreparedEdit(prepared, changeSetID, project, history);
}
