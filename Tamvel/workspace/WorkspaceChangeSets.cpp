#include "workspace/WorkspaceChangeSets.h"

#include "platform/AppLog.h"
#include "platform/MainThreadHangWatchdog.h"
#include "platform/ReferenceDate.h"

#include "workspace/OpenDirectory.h"
#include "workspace/ProjectPaths.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WrittenFilesMerge.h"

#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorothread.h>
#include <qcoro/qcorotimer.h>

WorkspaceChangeSets::WorkspaceChangeSets(ProjectWorkspace *workspace, const ReferenceDate &referenceDate,
                                         QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_referenceDate(referenceDate)
{
    // Another project, a reload or a new project makes the old history meaningless.
    connect(workspace, &ProjectWorkspace::projectReplaced, &m_history, &ProjectChangeHistory::resetChangeHistory);
    connect(workspace, &ProjectWorkspace::untitledProjectStarted, &m_history, &ProjectChangeHistory::resetChangeHistory);
    // The file tree's own changes say which path became which: the history follows them.
    connect(workspace, &ProjectWorkspace::fileMoved, &m_history,
            [this](const TarnProjectFile &before, const TarnProjectFile &after) {
                m_history.followFileMove(before.path, after.path, after.id);
            });
    connect(workspace, &ProjectWorkspace::projectReread, &m_history,
            [this] { m_history.followFileIDs(m_workspace->projectFiles()); });
}

ProjectWorkspace *WorkspaceChangeSets::workspace() const
{
    return m_workspace;
}

ProjectFilesInput WorkspaceChangeSets::currentProject() const
{
    return {m_workspace->projectRootPath(), m_workspace->projectFiles(), m_workspace->fileContents(),
            m_workspace->knownDiskFiles(), m_workspace->writeFaults()};
}

Result<void, ChangeSetError> WorkspaceChangeSets::writableProject() const
{
    if (!m_workspace->isReadOnly())
        return {};
    return Unexpected(ChangeSetError{ChangeSetError::Kind::readOnlyProject, m_workspace->readOnlyProjectReason()});
}

WorkspaceChangeSets::~WorkspaceChangeSets() = default;

QCoro::Task<bool> ChangeSetOverwriteQuestion::confirmReplaceProtected(QList<ProtectedFile> files)
{
    Q_UNUSED(files);
    co_return false;
}

QCoro::Task<void> WorkspaceChangeSets::nextChange()
{
    // A timer of its own, which fires once: a signal emitted twice before the
    // first resumption would resume the waiter twice.
    QTimer woken;
    woken.setSingleShot(true);
    m_waiting.append(&woken);
    co_await qCoro(&woken, &QTimer::timeout);
}

void WorkspaceChangeSets::changed()
{
    for (const QPointer<QTimer> &woken : std::exchange(m_waiting, {}))
        if (woken)
            woken->start(0);
}

QCoro::Task<void> WorkspaceChangeSets::takeTurn()
{
    const quint64 turn = m_nextTurn++;
    while (m_turnHeld || m_servedTurn != turn)
        co_await nextChange();
    m_turnHeld = true;
}

void WorkspaceChangeSets::endTurn()
{
    m_turnHeld = false;
    ++m_servedTurn;
    changed();
}

QCoro::Task<void> WorkspaceChangeSets::untilTurnIsFree()
{
    while (!turnIsFree())
        co_await nextChange();
}

void WorkspaceChangeSets::install(const ProjectWriteOutcome &outcome, const QString &root)
{
    // The write's wait let another project open: what it wrote is not that project's.
    if (outcome.wrote && root == m_workspace->projectRootPath()) {
        m_workspace->installWrittenFiles(outcome.files, outcome.contents, outcome.writtenFileIDs);
        if (const auto entry = chooseEntryFile(outcome.entryCandidates, outcome.files))
            m_workspace->setSelectedFile(entry);
    }
    for (const ChangeSetError &error : outcome.errors)
        emit changeSetFailed(error.message);
    tellRecovery(outcome.recovery, root);
}

void WorkspaceChangeSets::tellRecovery(const ChangeSetRecovery &recovery, const QString &root)
{
    if (!m_workspace || root != m_workspace->projectRootPath())
        return;
    if (const QString told = describeRecovery(recovery); !told.isEmpty())
        emit m_workspace->interruptedChangeSetPutRight(told, recovery.keptFolders);
    // The files it put back are read again as the folder watcher reports them.
}

QCoro::Task<ChangeSetErrors> WorkspaceChangeSets::applyEdit(AIFileOperations operations, ChangeSetOrigin origin,
                                                            QString summaryOrRequest, std::optional<QUuid> messageID)
{
    const QUuid changeSetID = beginFileChangeSet();
    QPointer<WorkspaceChangeSets> self(this);
    const ChangeSetErrors notes = co_await applyToChangeSet(changeSetID, operations, origin, summaryOrRequest);
    if (self)
        finishFileChangeSet(changeSetID, messageID);
    co_return notes;
}

QUuid WorkspaceChangeSets::beginFileChangeSet()
{
    const QUuid id = m_history.beginFileChangeSet();
    m_openSetFolders.insert(id, m_workspace->projectRootPath());
    return id;
}

Result<void, ChangeSetError> WorkspaceChangeSets::writable(const QUuid &changeSetID,
                                                          const AIFileOperations &operations) const
{
    if (auto notReadOnly = writableProject(); !notReadOnly)
        return notReadOnly;
    // Paths resolve against the open project: a set from another folder
    // would write into it, outside the undo history it was begun in.
    if (const auto folder = m_openSetFolders.constFind(changeSetID);
        !operations.isEmpty() && folder != m_openSetFolders.constEnd() && *folder != m_workspace->projectRootPath())
        return Unexpected(ChangeSetError{
            ChangeSetError::Kind::projectClosed,
            QStringLiteral("The project this was asked in is no longer open, so nothing was written.")});
    if (m_replyWrites > 0 && !operations.isEmpty())
        return Unexpected(ChangeSetError{ChangeSetError::Kind::busy,
                                         QStringLiteral("Tamvel is still writing the files of a reply, so nothing was "
                                                        "written. Try again once it is done.")});
    return {};
}

namespace {

// The guards judge a model's text against what was asked; the panel's own
// edits and replies whose writers ran them are not judged (again).
WriteGuards guardsFor(ChangeSetOrigin origin)
{
    return origin == ChangeSetOrigin::model ? WriteGuards::run : WriteGuards::skip;
}

// A panel edit writes its element and nothing else on any page; an edit
// kept to one element gets no upkeep that could undo it elsewhere.
SiteUpkeep upkeepFor(ChangeSetOrigin origin, const ReferenceDate &date)
{
    return origin == ChangeSetOrigin::panel || origin == ChangeSetOrigin::elementEdit
               ? SiteUpkeep::skip()
               : SiteUpkeep::upTo(date.referenceYear());
}

bool refusedAsProtected(const AIFileApplyResult &result)
{
    return !result.outcome.wrote && std::any_of(result.notes.cbegin(), result.notes.cend(), [](const ChangeSetError &e) {
        return e.kind == ChangeSetError::Kind::protectedFile;
    });
}

// Beyond these a write's files are checked, and taken into the project,
// off the window's thread.
bool writesOffThread(qsizetype files, qsizetype projectFiles)
{
    constexpr qsizetype manyFiles = 32;
    constexpr qsizetype largeProject = 2000;
    return files >= manyFiles || projectFiles >= largeProject;
}

bool writesOffThread(const AIFileOperations &operations, const ProjectFilesInput &project)
{
    constexpr qsizetype manyCharacters = 512 * 1024;
    if (writesOffThread(operations.size(), project.files.size()))
        return true;
    qsizetype characters = 0;
    for (const AIFileOperation &operation : operations)
        characters += operation.content.size();
    return characters >= manyCharacters;
}

} // namespace

QCoro::Task<bool> WorkspaceChangeSets::agreedToReplace(AIFileApplyResult refused, ProjectFilesInput *project)
{
    // The commit looks at each file it writes on its own thread; only a set it
    // refused for protected files has the window look at them, to ask.
    const QString root = project->projectRoot;
    if (root.isEmpty() || !m_overwriteQuestion || !refusedAsProtected(refused))
        co_return false;
    const QList<ProtectedFile> guarded = protectedFilesAmong(root, refused.attemptedPaths);
    if (guarded.isEmpty())
        co_return false;
    QPointer<WorkspaceChangeSets> self(this);
    const bool agreed = co_await m_overwriteQuestion->confirmReplaceProtected(guarded);
    if (!self || !agreed || !m_workspace)
        co_return false;
    *project = currentProject();
    if (project->projectRoot != root)
        co_return false;
    for (const ProtectedFile &file : guarded)
        project->replaceProtected.insert(file.path);
    co_return true;
}

QCoro::Task<bool> WorkspaceChangeSets::installWrite(AIFileApplyResult result, QString root, ChangeSetOrigin origin,
                                                    QString summaryOrRequest, AIFileOperations operations,
                                                    const KnownDiskFiles *stamps)
{
    // The write's wait let another project open: what it wrote is not that project's.
    if (!result.outcome.wrote || root != m_workspace->projectRootPath())
        co_return false;
    QPointer<WorkspaceChangeSets> self(this);
    auto outcome = std::make_shared<ProjectWriteOutcome>(std::move(result.outcome));
    std::optional<TarnProjectFile> entry;
    for (int tries = 0;; ++tries) {
        QList<TarnProjectFile> files = m_workspace->projectFiles();
        QHash<QUuid, QString> contents = m_workspace->fileContents();
        // A few files into a small project are merged here; so is a write
        // whose project changed under three merges in a row.
        if (!writesOffThread(outcome->writtenFileIDs.size(), files.size()) || tries == 3) {
            files = {};
            contents = {};
            m_workspace->installWrittenFiles(outcome->files, outcome->contents, outcome->writtenFileIDs, stamps);
            entry = chooseEntryFile(outcome->entryCandidates, outcome->files);
            break;
        }
        struct Merged
        {
            WrittenFilesMerge merge;
            std::optional<TarnProjectFile> entry;
        };
        QFuture<Merged> merging = QtConcurrent::run([files, contents, outcome] {
            return Merged{mergeWrittenFiles(files, contents, outcome->files, outcome->contents, outcome->writtenFileIDs),
                          chooseEntryFile(outcome->entryCandidates, outcome->files)};
        });
        Merged merged = co_await std::move(merging);
        if (!self || !m_workspace || root != m_workspace->projectRootPath())
            co_return false;
        if (m_workspace->installMergedFiles(std::move(merged.merge), std::move(files), std::move(contents), stamps)) {
            entry = std::move(merged.entry);
            break;
        }
    }
    // What the commit returned (a whole list and its texts) goes on a worker too.
    QThreadPool::globalInstance()->start([outcome = std::move(outcome)]() mutable { outcome.reset(); });
    if (entry)
        m_workspace->setSelectedFile(entry);
    emit editApplied(origin, summaryOrRequest, operations);
    co_return true;
}

QCoro::Task<ChangeSetErrors> WorkspaceChangeSets::applyToChangeSet(QUuid changeSetID, AIFileOperations operations,
                                                                   ChangeSetOrigin origin, QString summaryOrRequest)
{
    const ChangeSetWrite write = co_await writeToChangeSet(changeSetID, operations, origin, summaryOrRequest);
    co_return write.notes;
}

QCoro::Task<AIFileApplyResult> WorkspaceChangeSets::commitPrepared(PreparedEdit prepared, QUuid changeSetID,
                                                                    ProjectFilesInput project, CancelToken stop,
                                                                    KnownDiskFiles *stamps, bool *stopped)
{
    if (!prepared.notes.isEmpty() || prepared.toCommit.isEmpty() || project.projectRoot.isEmpty())
        co_return commitPreparedEdit(prepared, changeSetID, project, m_history);
    FileCommitResult commit;
    CommittedEdit described;
    const QString root = project.projectRoot;
    const QString activity = QStringLiteral("ProjectBuildService.apply");
    beginTrackedActivity(activity);
    const auto started = activityNow();
    co_await m_diskThread.run([&] {
        const KnownDiskFiles *known = project.known ? &*project.known : nullptr;
        commit = commitFileChangeSet(prepared.toCommit, root, project.files, project.contents, known, nullptr,
                                     project.faults, project.replaceProtected, &stop);
        // What was written, and the records for the history, found here too:
        // the lookups go over both whole lists.
        described = describeCommittedEdit(prepared, commit, project);
        if (!stamps)
            return;
        // What each written file now is on disk, looked at here rather than on the window's thread.
        QHash<QUuid, const TarnProjectFile *> byID;
        for (const TarnProjectFile &file : std::as_const(commit.files))
            byID.insert(file.id, &file);
        for (const QUuid &id : std::as_const(commit.changedFileIDs))
            if (const TarnProjectFile *file = byID.value(id))
                stamps->insert(file->path, knownAfterWrite(root + u'/' + file->path, fileText(*file, commit.contents)));
    });
    // Gone with its owner, the thread never resumes this.
    logActivityDuration(activity, started);
    tellRecovery(commit.recovery, root);
    if (std::any_of(commit.errors.cbegin(), commit.errors.cend(),
                    [](const ChangeSetError &e) { return e.kind == ChangeSetError::Kind::stopped; })) {
        *stopped = true;
        co_return AIFileApplyResult{};
    }
    co_return fileCommittedEdit(std::move(described), changeSetID, m_history);
}

QCoro::Task<ChangeSetWrite> WorkspaceChangeSets::writeToChangeSet(QUuid changeSetID, AIFileOperations operations,
                                                                  ChangeSetOrigin origin, QString summaryOrRequest)
{
    // Many files, or a large project, are checked and taken in off the window's thread.
    return writeReplyToChangeSet(changeSetID, std::move(operations), origin, std::move(summaryOrRequest), CancelToken());
}

QCoro::Task<ChangeSetWrite> WorkspaceChangeSets::writeHere(QUuid changeSetID, AIFileOperations operations,
                                                           ChangeSetOrigin origin, QString summaryOrRequest)
{
    if (const auto checked = writable(changeSetID, operations); !checked)
        co_return ChangeSetWrite{{checked.error()}};
    QPointer<WorkspaceChangeSets> self(this);
    co_await takeTurn();
    const TurnHeld held{self};
    // What went on while it waited for its turn may refuse it now.
    if (const auto checked = writable(changeSetID, operations); !checked)
        co_return ChangeSetWrite{{checked.error()}};
    if (operations.isEmpty())
        co_return ChangeSetWrite{};
    const ProjectWorkspace::SavePause pause = m_workspace->pauseSaving();
    ProjectFilesInput project = currentProject();
    qCInfo(logProjectIO).noquote() << QStringLiteral("applyAIFileOperations: %1 file(s)").arg(operations.size());
    const PreparedEdit prepared = prepareAIFileOperations(operations, summaryOrRequest, project.files, project.contents,
                                                          guardsFor(origin), upkeepFor(origin, m_referenceDate));
    AIFileApplyResult result;
    for (bool asked = false;; asked = true) {
        bool stopped = false;
        result = co_await commitPrepared(prepared, changeSetID, project, {}, nullptr, &stopped);
        if (!self || !m_workspace)
            co_return ChangeSetWrite{result.notes, result.written};
        if (asked)
            break;
        const bool agreed = co_await agreedToReplace(result, &project);
        if (!self || !agreed)
            break;
    }
    if (!self || !m_workspace)
        co_return ChangeSetWrite{result.notes, result.written};
    ChangeSetWrite write{result.notes, result.written};
    const QString root = project.projectRoot;
    project = {};
    co_await installWrite(std::move(result), root, origin, summaryOrRequest, operations);
    co_return write;
}

QCoro::Task<ChangeSetWrite> WorkspaceChangeSets::writeReplyToChangeSet(QUuid changeSetID, AIFileOperations operations,
                                                                       ChangeSetOrigin origin, QString summaryOrRequest,
                                                                       CancelToken stop)
{
    if (const auto checked = writable(changeSetID, operations); !checked)
        co_return ChangeSetWrite{{checked.error()}};
    if (operations.isEmpty() || !writesOffThread(operations, currentProject()))
        co_return co_await writeHere(changeSetID, operations, origin, summaryOrRequest);

    QPointer<WorkspaceChangeSets> self(this);
    co_await takeTurn();
    const TurnHeld held{self};
    if (const auto checked = writable(changeSetID, operations); !checked)
        co_return ChangeSetWrite{{checked.error()}};
    QPointer<ProjectWorkspace> workspace = m_workspace;
    // Until the end: no other set, no typing, no save in between.
    ++m_replyWrites;
    workspace->holdEditing();
    const auto release = qScopeGuard([self, workspace] {
        if (self)
            --self->m_replyWrites;
        if (workspace)
            workspace->releaseEditing();
    });
    const ProjectWorkspace::SavePause pause = workspace->pauseSaving();
    ProjectFilesInput project = currentProject();
    const QString root = project.projectRoot;
    qCInfo(logProjectIO).noquote() << QStringLiteral("applyAIFileOperations: %1 file(s) off the window's thread")
                                          .arg(operations.size());

    QFuture<PreparedEdit> preparing = QtConcurrent::run(
        [operations, summaryOrRequest, files = project.files, contents = project.contents, origin,
         upkeep = upkeepFor(origin, m_referenceDate), stop] {
            return prepareAIFileOperations(operations, summaryOrRequest, files, contents, guardsFor(origin), upkeep,
                                           &stop);
        });
    const PreparedEdit prepared = co_await std::move(preparing);
    if (!self || !workspace)
        co_return ChangeSetWrite{};
    if (prepared.cancelled || stop.isCancelled())
        co_return ChangeSetWrite{{}, {}, true};
    // The wait let the watcher bring in other programs' changes: the commit checks against them.
    project = currentProject();
    if (project.projectRoot != root)
        co_return ChangeSetWrite{{{ChangeSetError::Kind::projectClosed,
                                   QStringLiteral("The project this was asked in is no longer open, so nothing was written.")}}};
    AIFileApplyResult result;
    KnownDiskFiles stamps;
    for (bool asked = false;; asked = true) {
        bool stopped = false;
        result = co_await commitPrepared(prepared, changeSetID, project, stop, &stamps, &stopped);
        if (!self)
            co_return ChangeSetWrite{};
        if (stopped)
            co_return ChangeSetWrite{{}, {}, true};
        if (asked)
            break;
        const bool agreed = co_await agreedToReplace(result, &project);
        if (!self || !agreed)
            break;
    }
    // The window takes a turn between filing the records and taking in the
    // files: each of thousands of files costs a little, twice.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || !workspace)
        co_return ChangeSetWrite{result.notes, result.written};
    ChangeSetWrite write{result.notes, result.written};
    // The list as it was before the commit goes with the install, not here.
    project = {};
    co_await installWrite(std::move(result), root, origin, summaryOrRequest, operations, &stamps);
    co_return write;
}

void WorkspaceChangeSets::finishFileChangeSet(const QUuid &changeSetID, const std::optional<QUuid> &messageID)
{
    m_openSetFolders.remove(changeSetID);
    if (m_historySteps == 0) {
        m_history.commitPendingChangeSet(changeSetID, messageID);
        return;
    }
    // Finished while an undo, redo or revert asks or writes: it joins the
    // history after that step, or the step would move it instead; a step
    // asked for meanwhile waits for it.
    ++m_finishesWaiting;
    [](QPointer<WorkspaceChangeSets> self, QUuid id, std::optional<QUuid> message) -> QCoro::Task<void> {
        while (self && self->m_historySteps > 0)
            co_await self->nextChange();
        if (!self)
            co_return;
        self->m_history.commitPendingChangeSet(id, message);
        --self->m_finishesWaiting;
        self->changed();
    }(this, changeSetID, messageID);
}

QCoro::Task<void> WorkspaceChangeSets::stepHistory(HistoryStep step, std::optional<QUuid> revertedMessage)
{
    if (refuseWhenReadOnly() || refuseWhileWritingReply())
        co_return;
    QPointer<WorkspaceChangeSets> self(this);
    // Asked for after a write began, or while a set waits to join the history,
    // it steps once they are in the history.
    while (!turnIsFree() || m_finishesWaiting > 0) {
        co_await nextChange();
        if (!self || !m_workspace)
            co_return;
    }
    ++m_historySteps;
    const auto ended = qScopeGuard([self] {
        if (self && --self->m_historySteps == 0)
            self->changed();
    });
    const QString root = m_workspace->projectRootPath();
    const ReadProject read = [self]() -> std::optional<ProjectFilesInput> {
        if (!self || !self->m_workspace)
            return std::nullopt;
        return self->currentProject();
    };
    const bool forward = !revertedMessage && step == HistoryStep::redo;
    OverwriteAnswers answers;
    std::optional<QUuid> asked; // the set the answers are about
    std::optional<ProjectFilesInput> project;
    // Asked outside the turn, so that a reply may land while the person
    // answers; a turn that had to be waited for looks again at what changed.
    for (;;) {
        if (refuseWhileWritingReply())
            co_return;
        const std::optional<AppliedChangeSet> set = revertedMessage
            ? (m_history.canRevertChatMessage(*revertedMessage) ? m_history.changeSetForMessage(*revertedMessage)
                                                                : std::nullopt)
            : forward ? m_history.peekRedoChangeSet()
                      : m_history.peekUndoChangeSet();
        if (!set || m_workspace->projectRootPath() != root)
            co_return;
        if (asked != set->id)
            answers = {};
        asked = set->id;
        project = co_await confirmChangeSetStep(*set, forward, read, confirmOverwrite(), &answers);
        if (!self || !project || !m_workspace)
            co_return;
        if (turnIsFree())
            break;
        co_await untilTurnIsFree();
        if (!self || !m_workspace)
            co_return;
    }
    // Free and nobody waiting: taken at once, with nothing in between.
    co_await takeTurn();
    const TurnHeld held{self};
    const ProjectWorkspace::SavePause pause = m_workspace->pauseSaving();
    ProjectWriteOutcome outcome;
    if (revertedMessage)
        outcome = co_await ::revertChatMessageChanges(m_history, *revertedMessage, std::move(*project), m_diskThread);
    else
        outcome = co_await applyHistoryStep(m_history, step, std::move(*project), m_diskThread);
    if (!self || !m_workspace)
        co_return;
    install(outcome, root);
}

namespace {

// The questions one by one, each once the one before was answered yes; the
// question asked is the changes' own once it is still there to ask.
QCoro::Task<bool> askOverwrite(QPointer<const WorkspaceChangeSets> changeSets, QStringList typed,
                               QStringList unsaved, QStringList onDisk, QList<ProtectedFile> guarded)
{
    const auto question = [changeSets] { return changeSets ? changeSets->overwriteQuestion() : nullptr; };
    if (!typed.isEmpty()) {
        ChangeSetOverwriteQuestion *asking = question();
        if (!asking || !co_await asking->confirmOverwrite(typed, unsaved))
            co_return false;
    }
    if (!onDisk.isEmpty()) {
        ChangeSetOverwriteQuestion *asking = question();
        if (!asking || !co_await asking->confirmOverwriteChangedOnDisk(onDisk))
            co_return false;
    }
    if (guarded.isEmpty())
        co_return true;
    ChangeSetOverwriteQuestion *asking = question();
    co_return asking && co_await asking->confirmReplaceProtected(guarded);
}

} // namespace

ConfirmOverwrite WorkspaceChangeSets::confirmOverwrite() const
{
    if (!m_overwriteQuestion)
        return {};
    QPointer<const WorkspaceChangeSets> self(this);
    return [self](const OverwriteQuestion &files) -> QCoro::Task<bool> {
        // Text that differs because another program wrote it (and the watcher
        // brought it in) was not edited here: it is asked about as a change on disk.
        QStringList typed;
        QStringList unsaved;
        QStringList onDisk = files.changedOnDiskPaths;
        const ProjectWorkspace *workspace = self ? self->workspace() : nullptr;
        for (const QString &path : files.typedPaths) {
            const auto file = workspace ? findProjectFile(path, workspace->projectFiles()) : std::nullopt;
            const bool dirty = file && workspace->dirtyFileIDs().contains(file->id);
            if (!dirty && file && workspace->textsFromOtherPrograms().contains(file->path)) {
                if (!onDisk.contains(path))
                    onDisk << path;
                continue;
            }
            typed << path;
            if (dirty)
                unsaved << path;
        }
        return askOverwrite(self, typed, unsaved, onDisk, files.protectedFiles);
    };
}

bool WorkspaceChangeSets::refuseWhileWritingReply()
{
    if (m_replyWrites == 0)
        return false;
    emit changeSetFailed(QStringLiteral("Tamvel is still writing the files of a reply, so nothing was undone or "
                                        "redone. Try again once it is done."));
    return true;
}

bool WorkspaceChangeSets::refuseWhenReadOnly()
{
    const auto checked = writableProject();
    if (!checked)
        emit changeSetFailed(checked.error().message);
    return !checked;
}

QCoro::Task<void> WorkspaceChangeSets::undo()
{
    return stepHistory(HistoryStep::undo, std::nullopt);
}

QCoro::Task<void> WorkspaceChangeSets::redo()
{
    return stepHistory(HistoryStep::redo, std::nullopt);
}

QCoro::Task<void> WorkspaceChangeSets::revertChatMessageChanges(QUuid messageID)
{
    return stepHistory(HistoryStep::undo, messageID);
}
