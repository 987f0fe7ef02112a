/*
 * Writes a recorded set of file changes into the open project, forward to its new texts or back to
 * its old ones, for undo, redo and reverting a chat reply. confirmChangeSetStep compares the
 * project, the disk and the protected files with what the step would overwrite, asks the person,
 * and folds the answers into the project input it returns. applyHistoryStep and
 * revertChatMessageChanges take such an input, write it through applyChangeSetRecords, and change
 * the history only once the outcome says wrote. The open project itself is not touched here: the
 * new lists travel back in the outcome.
 */
#include "workspace/ChangeSetWriting.h"

#include "platform/TextUtil.h"

#include <algorithm>

namespace {

// Three full passes, strongest match first, so a weaker match early in the list can't win over a
// better one further down.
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
    // Last resort, for a path that differs only in case. With both "Index.html" and "index.html"
    // in the list, a record of "index.html" has already found its exact file above.
    for (const TarnProjectFile &file : files) {
        if (file.path.compare(record.path, Qt::CaseInsensitive) == 0)
            return file;
    }
    return std::nullopt;
}

// None when the project has no such file, which is not the same as an empty text: the revert below
// records it as a file that wasn't there.
std::optional<QString> currentText(const FileChangeRecord &record, const ProjectFilesInput &project)
{
    const std::optional<TarnProjectFile> file = fileForRecord(record, project.files);
    if (!file)
        return std::nullopt;
    return fileText(*file, project.contents);
}

} // namespace

QCoro::Task<ProjectWriteOutcome> applyChangeSetRecords(AppliedChangeSet set, bool forward, ProjectFilesInput project,
                                                       FileChangeSetThread &thread)
{
    AIFileOperations writes;
    QStringList removals;
    // The direction decides which side of a record is the target. For a file the set created,
    // previousContent is none: undo lists it for removal, redo writes it.
    for (const FileChangeRecord &record : set.records) {
        const std::optional<QString> &target = forward ? record.newContent : record.previousContent;
        if (target)
            writes.append({record.path, *target, std::nullopt});
        else
            removals.append(record.path);
    }

    // Starts from the project's own lists, so a set that only removes files, or a commit that
    // fails, still hands back complete ones.
    ProjectWriteOutcome outcome;
    outcome.files = project.files;
    outcome.contents = project.contents;
    if (!writes.isEmpty()) {
        const FileCommitResult result
            = co_await commitFileChangeSetOnWorker(thread, writes, project.projectRoot, project.files, project.contents,
                                                   project.known, project.faults, project.replaceProtected);
        // Taken over before the errors are looked at, so that a failed commit still reports what
        // the recovery did.
        outcome.recovery = result.recovery;
        // Ends the step before any removal, with wrote still false: the callers below then leave
        // the history as it is.
        if (!result.errors.isEmpty()) {
            outcome.errors = result.errors;
            co_return outcome;
        }
        outcome.files = result.files;
        outcome.contents = result.contents;
        for (const QUuid &id : result.changedFileIDs) {
            outcome.writtenFileIDs.insert(id);
            outcome.entryCandidates.append(id);
        }
    }
    if (!removals.isEmpty()) {
        // Works on the lists the commit gave back, not on project.files, or the texts just written
        // would be missing from the result.
        const FileRemovalResult result = removeProjectFiles(removals, project.projectRoot, outcome.files, outcome.contents);
        outcome.files = result.files;
        outcome.contents = result.contents;
        for (const QUuid &id : result.removedFileIDs)
            outcome.writtenFileIDs.insert(id);
        outcome.errors = result.errors;
    }
    // The commit's ids stay in front and the records' ids follow without duplicates. A rewritten
    // file may have an id other than its record's, and a record's id may belong to a file just
    // removed.
    for (const FileChangeRecord &record : set.records) {
        if (!outcome.entryCandidates.contains(record.fileID))
            outcome.entryCandidates.append(record.fileID);
    }
    outcome.wrote = true;
    co_return outcome;
}

namespace {

// The step's files whose text is no longer what the set left (for undo or
// revert) or found (for redo), each with that text: someone typed there since.
QList<std::pair<QString, std::optional<QString>>> textsChangedSince(const AppliedChangeSet &set, bool forward,
                                                                    const ProjectFilesInput &project)
{
    // Runs parallel to set.records: each record appends one entry, changed or not, so the index in
    // the second loop fits both lists.
    QList<std::optional<QString>> currents;
    QSet<QString> changedPaths;
    for (const FileChangeRecord &record : set.records) {
        // Undo and revert expect the text the set wrote; redo the text it found.
        const std::optional<QString> &expected = forward ? record.previousContent : record.newContent;
        currents.append(currentText(record, project));
        const std::optional<QString> &current = currents.last();
        // A file that is gone holds no typed text to lose and isn't reported. One that exists
        // where the step expects none is: undoing a removal when a file stands at that path again,
        // say.
        if (current && (!expected || !TextUtil::equalNormalized(*current, *expected)))
            changedPaths.insert(record.path);
    }
    QList<std::pair<QString, std::optional<QString>>> texts;
    for (qsizetype i = 0; i < set.records.size(); ++i) {
        if (changedPaths.contains(set.records.at(i).path))
            texts.append({set.records.at(i).path, currents.at(i)});
    }
    return texts;
}

// What stands on disk at each of the step's paths that differs from what the project knows.
QHash<QString, DiskCheck> disksChanged(const AppliedChangeSet &set, const ProjectFilesInput &project)
{
    QHash<QString, DiskCheck> changed;
    // Without known texts or a folder on disk there is nothing to compare with, so nothing counts
    // as changed.
    if (!project.known || project.projectRoot.isEmpty())
        return changed;
    for (const FileChangeRecord &record : set.records) {
        const std::optional<TarnProjectFile> file = fileForRecord(record, project.files);
        // The path the project uses now, which can differ from the recorded one when the file was
        // found by its id.
        const QString path = file ? file->path : record.path;
        const auto known = project.known->constFind(path);
        DiskCheck disk
            = checkDiskFile(project.projectRoot, path, known != project.known->constEnd() ? &*known : nullptr);
        if (disk.kind != DiskCheck::Kind::unchanged)
            changed.insert(path, std::move(disk));
    }
    return changed;
}

// Once either side has a text, the texts alone decide: a file saved again with the same text has a
// new stamp but needs no second question. Stamps count only when neither has a text.
bool sameDisk(const DiskCheck &a, const DiskCheck &b)
{
    if (a.kind != b.kind)
        return false;
    if (a.text || b.text)
        return a.text == b.text;
    return a.stamp == b.stamp;
}

} // namespace

// A file asked about whose text changed again while the person answered is asked about again.
QCoro::Task<std::optional<ProjectFilesInput>> confirmChangeSetStep(AppliedChangeSet set, bool forward,
                                                                   ReadProject readProject,
                                                                   ConfirmOverwrite confirmOverwrite,
                                                                   OverwriteAnswers *answers)
{
    std::optional<ProjectFilesInput> read = readProject();
    if (!read)
        co_return std::nullopt;
    ProjectFilesInput project = std::move(*read);
    // Kept apart because project is replaced after each answer, and the new one must still have
    // this root.
    const QString root = project.projectRoot;
    // These refer into the caller's answers, which must therefore outlive the coroutine. Answers
    // already there from an earlier call count as given.
    QHash<QString, std::optional<QString>> &typed = answers->typed;
    QHash<QString, DiskCheck> &onDisk = answers->onDisk;
    QList<ProtectedFile> &guarded = answers->guarded;
    for (;;) {
        QStringList written;
        for (const FileChangeRecord &record : set.records) {
            // Only files that get a text are checked for protection; those the step removes are
            // not in this list.
            if (forward ? record.newContent : record.previousContent) {
                const std::optional<TarnProjectFile> file = fileForRecord(record, project.files);
                written << (file ? file->path : record.path);
            }
        }
        OverwriteQuestion question;
        QHash<QString, DiskCheck> diskAsking;
        const QHash<QString, DiskCheck> disks = disksChanged(set, project);
        for (auto it = disks.constBegin(); it != disks.constEnd(); ++it) {
            const auto asked = onDisk.constFind(it.key());
            // An earlier yes covers only the state it was given for: if the disk held "b" then and
            // holds "c" now, the path is asked about again.
            if (asked == onDisk.constEnd() || !sameDisk(*asked, it.value())) {
                question.changedOnDiskPaths << it.key();
                diskAsking.insert(it.key(), it.value());
            }
        }
        // A QHash has no fixed order; sorting gives equal questions equal lists.
        question.changedOnDiskPaths.sort();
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
        if (!confirmOverwrite) {
            // Nobody to ask: written over as they are.
            project.known.reset();
            break;
        }
        const bool agreed = co_await confirmOverwrite(question);
        if (!agreed)
            co_return std::nullopt;
        // Recorded only after a yes, so a no leaves the answers unchanged. A path asked about
        // twice keeps its latest state, which the next round compares with the project read anew.
        typed.insert(asking);
        onDisk.insert(diskAsking);
        guarded << question.protectedFiles;
        read = readProject();
        // Another project opened while the person answered: the step is not its.
        if (!read || read->projectRoot != root)
            co_return std::nullopt;
        project = std::move(*read);
    }
    // The commit still checks the disk right before it writes, now against
    // what the person agreed to write over: a change after the answer stops
    // it. A folder or a file that isn't text can't be held to its text: what
    // was agreed is written over as it is.
    const bool pinned = std::all_of(onDisk.cbegin(), onDisk.cend(), [](const DiskCheck &disk) {
        // With nothing agreed on disk this holds as well, and known stays as it was read.
        return disk.kind == DiskCheck::Kind::removed || (disk.kind == DiskCheck::Kind::changed && disk.stamp && disk.text);
    });
    if (!pinned)
        project.known.reset();
    if (project.known) {
        // Pinned means each entry that isn't removed has a stamp and a text, so the stamp can be
        // dereferenced. If known said "x" and the person agreed to overwrite "y", known now says
        // "y"; a removed file loses its entry.
        for (auto it = onDisk.constBegin(); it != onDisk.constEnd(); ++it) {
            if (it->kind == DiskCheck::Kind::removed)
                project.known->remove(it.key());
            else
                project.known->insert(it.key(), KnownDiskFile{*it->stamp, it->text});
        }
    }
    for (const ProtectedFile &file : std::as_const(guarded))
        project.replaceProtected.insert(file.path);
    co_return project;
}

QCoro::Task<ProjectWriteOutcome> applyHistoryStep(ProjectChangeHistory &history, HistoryStep step,
                                                  ProjectFilesInput project, FileChangeSetThread &thread)
{
    const bool forward = step == HistoryStep::redo;
    const std::optional<AppliedChangeSet> set = forward ? history.peekRedoChangeSet() : history.peekUndoChangeSet();
    if (!set)
        co_return ProjectWriteOutcome{};
    // The set was only peeked at, so a failed write leaves it next in line. The pops below rely on
    // the history not having moved during this wait.
    ProjectWriteOutcome outcome = co_await applyChangeSetRecords(*set, forward, std::move(project), thread);
    // Gone with its owner, the thread never resumes this: the history is still there.
    if (outcome.wrote) {
        if (forward)
            history.popRedoChangeSet();
        else
            history.popUndoChangeSet();
    }
    co_return outcome;
}

QCoro::Task<ProjectWriteOutcome> revertChatMessageChanges(ProjectChangeHistory &history, QUuid messageID,
                                                          ProjectFilesInput project, FileChangeSetThread &thread)
{
    if (!history.canRevertChatMessage(messageID))
        co_return ProjectWriteOutcome{};
    // The dereference relies on the canRevertChatMessage check above.
    const AppliedChangeSet set = *history.changeSetForMessage(messageID);
    // Built before the write, since project is moved into it. It records the text as it is now,
    // not the set's: if the reply turned "a" into "b" and the person typed "c", undoing the revert
    // brings back "c".
    AppliedChangeSet inverse{QUuid::createUuid(), {}};
    for (const FileChangeRecord &record : set.records) {
        // A file the set created goes away again, also when the revert is redone.
        inverse.records.append({record.fileID, record.path, currentText(record, project), record.previousContent});
    }
    ProjectWriteOutcome outcome = co_await applyChangeSetRecords(set, false, std::move(project), thread);
    if (!outcome.wrote)
        co_return outcome;
    history.pushAppliedChangeSet(inverse, std::nullopt);
    history.markMessageReverted(messageID, inverse.id);
    co_return outcome;
}
