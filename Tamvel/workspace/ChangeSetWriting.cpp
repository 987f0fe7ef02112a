#include "workspace/ChangeSetWriting.h"

#include "platform/TextUtil.h"

namespace {

std::optional<TarnProjectFile> fileForRecord(const FileChangeRecord &record, const QList<TarnProjectFile> &files)
{
    for (const TarnProjectFile &file : files) {
        if (file.id == record.fileID)
            return file;
    }
    // A file that an undo removed and a redo wrote again has a new id.
    for (const TarnProjectFile &file : files) {
        if (file.path == record.path)
            return file;
    }
    for (const TarnProjectFile &file : files) {
        if (file.path.compare(record.path, Qt::CaseInsensitive) == 0)
            return file;
    }
    return std::nullopt;
}

std::optional<QString> currentText(const FileChangeRecord &record, const ProjectFilesInput &project)
{
    const std::optional<TarnProjectFile> file = fileForRecord(record, project.files);
    if (!file)
        return std::nullopt;
    return fileText(*file, project.contents);
}

} // namespace

ProjectWriteOutcome applyChangeSetRecords(const AppliedChangeSet &set, bool forward, const ProjectFilesInput &project)
{
    AIFileOperations writes;
    QStringList removals;
    for (const FileChangeRecord &record : set.records) {
        const std::optional<QString> &target = forward ? record.newContent : record.previousContent;
        if (target)
            writes.append({record.path, *target, std::nullopt});
        else
            removals.append(record.path);
    }

    ProjectWriteOutcome outcome;
    outcome.files = project.files;
    outcome.contents = project.contents;
    if (!writes.isEmpty()) {
        const FileCommitResult result
            = commitFileChangeSetOnWorker(writes, project.projectRoot, project.files, project.contents,
                                          project.known ? &*project.known : nullptr, project.faults,
                                          project.replaceProtected);
        if (!result.errors.isEmpty()) {
            outcome.errors = result.errors;
            return outcome;
        }
        outcome.files = result.files;
        outcome.contents = result.contents;
        for (const QUuid &id : result.changedFileIDs) {
            outcome.writtenFileIDs.insert(id);
            outcome.entryCandidates.append(id);
        }
    }
    if (!removals.isEmpty()) {
        const FileRemovalResult result = removeProjectFiles(removals, project.projectRoot, outcome.files, outcome.contents);
        outcome.files = result.files;
        outcome.contents = result.contents;
        for (const QUuid &id : result.removedFileIDs)
            outcome.writtenFileIDs.insert(id);
        outcome.errors = result.errors;
    }
    for (const FileChangeRecord &record : set.records) {
        if (!outcome.entryCandidates.contains(record.fileID))
            outcome.entryCandidates.append(record.fileID);
    }
    outcome.wrote = true;
    return outcome;
}

QStringList filesChangedSince(const AppliedChangeSet &set, bool forward, const ProjectFilesInput &project)
{
    QStringList paths;
    for (const FileChangeRecord &record : set.records) {
        // Undo and revert expect the text the set wrote; redo the text it found.
        const std::optional<QString> &expected = forward ? record.previousContent : record.newContent;
        const std::optional<QString> current = currentText(record, project);
        if (!current)
            continue;
        if (!expected || !TextUtil::equalNormalized(*current, *expected))
            paths << record.path;
    }
    return paths;
}

QStringList filesChangedOnDisk(const AppliedChangeSet &set, const ProjectFilesInput &project)
{
    QStringList paths;
    if (!project.known || project.projectRoot.isEmpty())
        return paths;
    for (const FileChangeRecord &record : set.records) {
        const std::optional<TarnProjectFile> file = fileForRecord(record, project.files);
        const QString path = file ? file->path : record.path;
        const auto known = project.known->constFind(path);
        const DiskCheck disk
            = checkDiskFile(project.projectRoot, path, known != project.known->constEnd() ? &*known : nullptr);
        if (disk.kind != DiskCheck::Kind::unchanged)
            paths << path;
    }
    return paths;
}

namespace {

QStringList without(const QStringList &paths, const QSet<QString> &answered)
{
    QStringList left;
    for (const QString &path : paths) {
        if (!answered.contains(path))
            left << path;
    }
    return left;
}

// The step's files whose text differs from what it expects, each with that text.
QList<std::pair<QString, std::optional<QString>>> textsChangedSince(const AppliedChangeSet &set, bool forward,
                                                                    const ProjectFilesInput &project)
{
    QList<std::pair<QString, std::optional<QString>>> texts;
    const QStringList paths = filesChangedSince(set, forward, project);
    for (const FileChangeRecord &record : set.records) {
        if (paths.contains(record.path))
            texts.append({record.path, currentText(record, project)});
    }
    return texts;
}

// Asks about what the step would write over, again after each answer with
// the project read anew (the question's wait lets a reply write meanwhile),
// until nothing new is left to ask: a file asked about whose text changed
// again meanwhile is asked about again.
bool confirmed(const AppliedChangeSet &set, bool forward, const ReadProject &readProject,
               const ConfirmOverwrite &confirmOverwrite, ProjectFilesInput &project)
{
    project = readProject();
    const QString root = project.projectRoot;
    QHash<QString, std::optional<QString>> typed; // the text each was asked about with
    QSet<QString> onDisk;
    QList<ProtectedFile> guarded;
    for (;;) {
        QStringList written;
        for (const FileChangeRecord &record : set.records) {
            if (forward ? record.newContent : record.previousContent) {
                const std::optional<TarnProjectFile> file = fileForRecord(record, project.files);
                written << (file ? file->path : record.path);
            }
        }
        OverwriteQuestion question{{}, without(filesChangedOnDisk(set, project), onDisk), {}};
        QHash<QString, std::optional<QString>> asking;
        for (const auto &[path, text] : textsChangedSince(set, forward, project)) {
            const auto asked = typed.constFind(path);
            if (asked == typed.constEnd() || *asked != text) {
                question.typedPaths << path;
                asking.insert(path, text);
            }
        }
        if (!project.projectRoot.isEmpty()) {
            for (const ProtectedFile &file : protectedFilesAmong(project.projectRoot, written)) {
                if (!guarded.contains(file))
                    question.protectedFiles << file;
            }
        }
        if (question.typedPaths.isEmpty() && question.changedOnDiskPaths.isEmpty() && question.protectedFiles.isEmpty())
            break;
        if (confirmOverwrite && !confirmOverwrite(question))
            return false;
        typed.insert(asking);
        onDisk.unite(QSet<QString>(question.changedOnDiskPaths.begin(), question.changedOnDiskPaths.end()));
        guarded << question.protectedFiles;
        // Nobody to ask: written over as they are.
        if (!confirmOverwrite)
            break;
        project = readProject();
        // Another project opened while the person answered: the step is not its.
        if (project.projectRoot != root)
            return false;
    }
    // The person has just answered for those files: the commit skips its own disk check.
    project.known.reset();
    for (const ProtectedFile &file : std::as_const(guarded))
        project.replaceProtected.insert(file.path);
    return true;
}

} // namespace

ProjectWriteOutcome applyHistoryStep(ProjectChangeHistory &history, HistoryStep step, const ReadProject &readProject,
                                     const ConfirmOverwrite &confirmOverwrite)
{
    const bool forward = step == HistoryStep::redo;
    const std::optional<AppliedChangeSet> set = forward ? history.peekRedoChangeSet() : history.peekUndoChangeSet();
    if (!set)
        return {};
    ProjectFilesInput project;
    if (!confirmed(*set, forward, readProject, confirmOverwrite, project)) {
        ProjectWriteOutcome outcome;
        outcome.cancelled = true;
        return outcome;
    }
    ProjectWriteOutcome outcome = applyChangeSetRecords(*set, forward, project);
    if (outcome.wrote) {
        if (forward)
            history.popRedoChangeSet();
        else
            history.popUndoChangeSet();
    }
    return outcome;
}

ProjectWriteOutcome revertChatMessageChanges(ProjectChangeHistory &history, const QUuid &messageID,
                                             const ReadProject &readProject, const ConfirmOverwrite &confirmOverwrite)
{
    if (!history.canRevertChatMessage(messageID))
        return {};
    const AppliedChangeSet set = *history.changeSetForMessage(messageID);
    ProjectFilesInput project;
    if (!confirmed(set, false, readProject, confirmOverwrite, project)) {
        ProjectWriteOutcome outcome;
        outcome.cancelled = true;
        return outcome;
    }
    AppliedChangeSet inverse{QUuid::createUuid(), {}};
    for (const FileChangeRecord &record : set.records) {
        // A file the set created goes away again, also when the revert is redone.
        inverse.records.append({record.fileID, record.path, currentText(record, project), record.previousContent});
    }
    ProjectWriteOutcome outcome = applyChangeSetRecords(set, false, project);
    if (!outcome.wrote)
        return outcome;
    history.pushAppliedChangeSet(inverse, std::nullopt);
    history.markMessageReverted(messageID, inverse.id);
    return outcome;
}
