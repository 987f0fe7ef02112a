#include "workspace/WorkspaceChangeSets.h"

#include "platform/AppLog.h"
#include "platform/MainThreadHangWatchdog.h"
#include "platform/ReferenceDate.h"

#include "workspace/OpenDirectory.h"
#include "workspace/ProjectPaths.h"
#include "workspace/ProjectWorkspace.h"

#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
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

std::optional<ChangeSetError> WorkspaceChangeSets::readOnlyRefusal() const
{
    if (!m_workspace->isReadOnly())
        return std::nullopt;
    return ChangeSetError{ChangeSetError::Kind::readOnlyProject, m_workspace->readOnlyProjectReason()};
}

WorkspaceChangeSets::~WorkspaceChangeSets()
{
    if (m_replyCommit)
        m_replyCommit->wait();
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
}

ChangeSetErrors WorkspaceChangeSets::applyEdit(const AIFileOperations &operations, ChangeSetOrigin origin,
                                               const QString &summaryOrRequest, std::optional<QUuid> messageID)
{
    const QUuid changeSetID = beginFileChangeSet();
    const ChangeSetErrors notes = applyToChangeSet(changeSetID, operations, origin, summaryOrRequest);
    finishFileChangeSet(changeSetID, messageID);
    return notes;
}

QUuid WorkspaceChangeSets::beginFileChangeSet()
{
    const QUuid id = m_history.beginFileChangeSet();
    m_openSetFolders.insert(id, m_workspace->projectRootPath());
    return id;
}

std::optional<ChangeSetError> WorkspaceChangeSets::writeRefusal(const QUuid &changeSetID,
                                                                 const AIFileOperations &operations) const
{
    if (const auto refusal = readOnlyRefusal())
        return refusal;
    // Paths resolve against the open project: a set from another folder
    // would write into it, outside the undo history it was begun in.
    if (const auto folder = m_openSetFolders.constFind(changeSetID);
        !operations.isEmpty() && folder != m_openSetFolders.constEnd() && *folder != m_workspace->projectRootPath())
        return ChangeSetError{ChangeSetError::Kind::projectClosed,
                              QStringLiteral("The project this was asked in is no longer open, so nothing was written.")};
    if (m_replyWrites > 0 && !operations.isEmpty())
        return ChangeSetError{ChangeSetError::Kind::busy,
                              QStringLiteral("Tamvel is still writing the files of a reply, so nothing was written. "
                                             "Try again once it is done.")};
    return std::nullopt;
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

// Beyond these a reply is checked and written off the window's thread.
bool writesOffThread(const AIFileOperations &operations, const ProjectFilesInput &project)
{
    constexpr qsizetype manyFiles = 32;
    constexpr qsizetype manyCharacters = 512 * 1024;
    constexpr qsizetype largeProject = 2000;
    if (operations.size() >= manyFiles || project.files.size() >= largeProject)
        return true;
    qsizetype characters = 0;
    for (const AIFileOperation &operation : operations)
        characters += operation.content.size();
    return characters >= manyCharacters;
}

} // namespace

bool WorkspaceChangeSets::agreedToReplace(const AIFileApplyResult &refused, ProjectFilesInput &project)
{
    // The commit looks at each file it writes on its own thread; only a set it
    // refused for protected files has the window look at them, to ask.
    const QString root = project.projectRoot;
    if (root.isEmpty() || !m_overwriteQuestion || !refusedAsProtected(refused))
        return false;
    const QList<ProtectedFile> guarded = protectedFilesAmong(root, refused.attemptedPaths);
    if (guarded.isEmpty() || !m_overwriteQuestion->confirmReplaceProtected(guarded))
        return false;
    project = currentProject();
    if (project.projectRoot != root)
        return false;
    for (const ProtectedFile &file : guarded)
        project.replaceProtected.insert(file.path);
    return true;
}

bool WorkspaceChangeSets::installWrite(const AIFileApplyResult &result, const QString &root, ChangeSetOrigin origin,
                                       const QString &summaryOrRequest, const AIFileOperations &operations,
                                       const KnownDiskFiles *stamps)
{
    // The write's wait let another project open: what it wrote is not that project's.
    if (!result.outcome.wrote || root != m_workspace->projectRootPath())
        return false;
    m_workspace->installWrittenFiles(result.outcome.files, result.outcome.contents, result.outcome.writtenFileIDs,
                                     stamps);
    if (const auto entry = chooseEntryFile(result.outcome.entryCandidates, result.outcome.files))
        m_workspace->setSelectedFile(entry);
    emit editApplied(origin, summaryOrRequest, operations);
    return true;
}

ChangeSetErrors WorkspaceChangeSets::applyToChangeSet(const QUuid &changeSetID, const AIFileOperations &operations,
                                                      ChangeSetOrigin origin, const QString &summaryOrRequest)
{
    return writeToChangeSet(changeSetID, operations, origin, summaryOrRequest).notes;
}

ChangeSetWrite WorkspaceChangeSets::writeToChangeSet(const QUuid &changeSetID, const AIFileOperations &operations,
                                                     ChangeSetOrigin origin, const QString &summaryOrRequest)
{
    if (const auto refusal = writeRefusal(changeSetID, operations))
        return {{*refusal}};
    const ProjectWorkspace::SavePause pause = m_workspace->pauseSaving();
    ProjectFilesInput project = currentProject();
    AIFileApplyResult result = ::applyAIFileOperations(operations, changeSetID, summaryOrRequest, project, m_history,
                                                       guardsFor(origin), upkeepFor(origin, m_referenceDate));
    if (agreedToReplace(result, project))
        result = ::applyAIFileOperations(operations, changeSetID, summaryOrRequest, project, m_history,
                                         guardsFor(origin), upkeepFor(origin, m_referenceDate));
    installWrite(result, project.projectRoot, origin, summaryOrRequest, operations);
    return {result.notes, result.written};
}

QCoro::Task<ChangeSetWrite> WorkspaceChangeSets::writeReplyToChangeSet(QUuid changeSetID, AIFileOperations operations,
                                                                       ChangeSetOrigin origin, QString summaryOrRequest,
                                                                       CancelToken stop)
{
    if (const auto refusal = writeRefusal(changeSetID, operations))
        co_return ChangeSetWrite{{*refusal}};
    ProjectFilesInput project = currentProject();
    if (operations.isEmpty() || !writesOffThread(operations, project))
        co_return writeToChangeSet(changeSetID, operations, origin, summaryOrRequest);

    QPointer<WorkspaceChangeSets> self(this);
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
        if (!prepared.notes.isEmpty() || prepared.toCommit.isEmpty()) {
            result = commitPreparedEdit(prepared, changeSetID, project, m_history);
            break;
        }
        FileCommitResult commit;
        const KnownDiskFiles *known = project.known ? &*project.known : nullptr;
        m_replyCommit.reset(QThread::create([&] {
            commit = commitFileChangeSet(prepared.toCommit, project.projectRoot, project.files, project.contents, known,
                                         nullptr, project.faults, project.replaceProtected, &stop);
            // What each written file now is on disk, looked at here rather than on the window's thread.
            QHash<QUuid, const TarnProjectFile *> byID;
            for (const TarnProjectFile &file : std::as_const(commit.files))
                byID.insert(file.id, &file);
            for (const QUuid &id : std::as_const(commit.changedFileIDs))
                if (const TarnProjectFile *file = byID.value(id))
                    stamps.insert(file->path, knownAfterWrite(root + u'/' + file->path, fileText(*file, commit.contents)));
        }));
        QThread *thread = m_replyCommit.get();
        const QString activity = QStringLiteral("ProjectBuildService.apply");
        beginTrackedActivity(activity);
        const auto started = activityNow();
        thread->start();
        co_await qCoro(thread).waitForFinished();
        if (!self)
            co_return ChangeSetWrite{};
        logActivityDuration(activity, started);
        thread->wait();
        m_replyCommit.reset();
        if (std::any_of(commit.errors.cbegin(), commit.errors.cend(),
                        [](const ChangeSetError &e) { return e.kind == ChangeSetError::Kind::stopped; }))
            co_return ChangeSetWrite{{}, {}, true};
        result = recordCommittedEdit(prepared, commit, changeSetID, project, m_history);
        if (asked || !agreedToReplace(result, project))
            break;
    }
    // The window takes a turn between filing the records and taking in the
    // files: each of thousands of files costs a little, twice.
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (!self || !workspace)
        co_return ChangeSetWrite{result.notes, result.written};
    installWrite(result, root, origin, summaryOrRequest, operations, &stamps);
    co_return ChangeSetWrite{result.notes, result.written};
}

void WorkspaceChangeSets::finishFileChangeSet(const QUuid &changeSetID, const std::optional<QUuid> &messageID)
{
    m_openSetFolders.remove(changeSetID);
    // Finished while an undo, redo or revert asked or wrote (in its wait):
    // it joins the history after that step, or the step would move it instead.
    if (m_historySteps > 0) {
        m_finishedDuringStep.append({changeSetID, messageID});
        return;
    }
    m_history.commitPendingChangeSet(changeSetID, messageID);
}

void WorkspaceChangeSets::stepHistory(HistoryStep step, const std::optional<QUuid> &revertedMessage)
{
    const ProjectWorkspace::SavePause pause = m_workspace->pauseSaving();
    if (refuseWhenReadOnly())
        return;
    if (m_replyWrites > 0) {
        emit changeSetFailed(QStringLiteral("Tamvel is still writing the files of a reply, so nothing was undone or "
                                            "redone. Try again once it is done."));
        return;
    }
    ++m_historySteps;
    const QString root = m_workspace->projectRootPath();
    const ReadProject project = [this] { return currentProject(); };
    install(revertedMessage ? ::revertChatMessageChanges(m_history, *revertedMessage, project, confirmOverwrite())
                            : applyHistoryStep(m_history, step, project, confirmOverwrite()),
            root);
    if (--m_historySteps > 0)
        return;
    for (const auto &[id, messageID] : std::exchange(m_finishedDuringStep, {}))
        m_history.commitPendingChangeSet(id, messageID);
}

ConfirmOverwrite WorkspaceChangeSets::confirmOverwrite() const
{
    if (!m_overwriteQuestion)
        return {};
    ChangeSetOverwriteQuestion *question = m_overwriteQuestion;
    const ProjectWorkspace *workspace = m_workspace;
    return [question, workspace](const OverwriteQuestion &files) {
        // Text that differs because another program wrote it (and the watcher
        // brought it in) was not edited here: it is asked about as a change on disk.
        QStringList typed;
        QStringList unsaved;
        QStringList onDisk = files.changedOnDiskPaths;
        for (const QString &path : files.typedPaths) {
            const auto file = findProjectFile(path, workspace->projectFiles());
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
        if (!typed.isEmpty() && !question->confirmOverwrite(typed, unsaved))
            return false;
        if (!onDisk.isEmpty() && !question->confirmOverwriteChangedOnDisk(onDisk))
            return false;
        return files.protectedFiles.isEmpty() || question->confirmReplaceProtected(files.protectedFiles);
    };
}

bool WorkspaceChangeSets::refuseWhenReadOnly()
{
    const auto refusal = readOnlyRefusal();
    if (refusal)
        emit changeSetFailed(refusal->message);
    return refusal.has_value();
}

void WorkspaceChangeSets::undo()
{
    stepHistory(HistoryStep::undo, std::nullopt);
}

void WorkspaceChangeSets::redo()
{
    stepHistory(HistoryStep::redo, std::nullopt);
}

void WorkspaceChangeSets::revertChatMessageChanges(const QUuid &messageID)
{
    stepHistory(HistoryStep::undo, messageID);
}
