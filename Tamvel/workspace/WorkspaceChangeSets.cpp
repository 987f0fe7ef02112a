#include "workspace/WorkspaceChangeSets.h"

#include "workspace/OpenDirectory.h"
#include "workspace/ProjectPaths.h"
#include "workspace/ProjectWorkspace.h"

WorkspaceChangeSets::WorkspaceChangeSets(ProjectWorkspace *workspace, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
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

ChangeSetErrors WorkspaceChangeSets::applyToChangeSet(const QUuid &changeSetID, const AIFileOperations &operations,
                                                      ChangeSetOrigin origin, const QString &summaryOrRequest)
{
    if (const auto refusal = readOnlyRefusal())
        return {*refusal};
    // Paths resolve against the open project: a set from another folder
    // would write into it, outside the undo history it was begun in.
    if (const auto folder = m_openSetFolders.constFind(changeSetID);
        !operations.isEmpty() && folder != m_openSetFolders.constEnd() && *folder != m_workspace->projectRootPath())
        return {{ChangeSetError::Kind::projectClosed,
                 QStringLiteral("The project this was asked in is no longer open, so nothing was written.")}};
    // The guards judge a model's text against what was asked; the panel's own
    // edits and replies whose writers ran them are not judged (again).
    const WriteGuards guards = origin == ChangeSetOrigin::model ? WriteGuards::run : WriteGuards::skip;
    const ProjectWorkspace::SavePause pause = m_workspace->pauseSaving();
    // A panel edit writes its element and nothing else on any page; an edit
    // kept to one element gets no upkeep that could undo it elsewhere.
    const SiteUpkeep upkeep = origin == ChangeSetOrigin::panel || origin == ChangeSetOrigin::elementEdit
        ? SiteUpkeep::skip
        : SiteUpkeep::run;
    ProjectFilesInput project = currentProject();
    project.replaceProtected = agreedProtected(operations);
    const AIFileApplyResult result = ::applyAIFileOperations(operations, changeSetID, summaryOrRequest, project,
                                                             m_history, guards, upkeep);
    if (result.outcome.wrote && project.projectRoot == m_workspace->projectRootPath()) {
        m_workspace->installWrittenFiles(result.outcome.files, result.outcome.contents, result.outcome.writtenFileIDs);
        if (const auto entry = chooseEntryFile(result.outcome.entryCandidates, result.outcome.files))
            m_workspace->setSelectedFile(entry);
        emit editApplied(origin, summaryOrRequest, operations);
    }
    return result.notes;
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

QSet<QString> WorkspaceChangeSets::agreedProtected(const AIFileOperations &operations) const
{
    const QString root = m_workspace->projectRootPath();
    if (root.isEmpty() || !m_overwriteQuestion)
        return {};
    QStringList paths;
    for (const AIFileOperation &operation : operations) {
        const std::optional<QString> sanitized = sanitizeProjectPath(operation.path);
        if (!sanitized)
            continue;
        const std::optional<TarnProjectFile> file = findProjectFile(*sanitized, m_workspace->projectFiles());
        paths << (file ? file->path : *sanitized);
    }
    const QList<ProtectedFile> guarded = protectedFilesAmong(root, paths);
    QSet<QString> agreed;
    if (!guarded.isEmpty() && m_overwriteQuestion->confirmReplaceProtected(guarded))
        for (const ProtectedFile &file : guarded)
            agreed.insert(file.path);
    return agreed;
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
