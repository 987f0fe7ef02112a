#include "workspace/WorkspaceChangeSets.h"

#include "workspace/OpenDirectory.h"
#include "workspace/ProjectWorkspace.h"

WorkspaceChangeSets::WorkspaceChangeSets(ProjectWorkspace *workspace, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
{
    // Another project, a reload or a new project makes the old history meaningless.
    connect(workspace, &ProjectWorkspace::projectReplaced, &m_history, &ProjectChangeHistory::resetChangeHistory);
    connect(workspace, &ProjectWorkspace::untitledProjectStarted, &m_history, &ProjectChangeHistory::resetChangeHistory);
}

ProjectWorkspace *WorkspaceChangeSets::workspace() const
{
    return m_workspace;
}

ProjectFilesInput WorkspaceChangeSets::currentProject() const
{
    return {m_workspace->projectRootPath(), m_workspace->projectFiles(), m_workspace->fileContents()};
}

void WorkspaceChangeSets::install(const ProjectWriteOutcome &outcome)
{
    if (outcome.wrote) {
        m_workspace->replaceProjectFiles(outcome.files, outcome.contents, outcome.writtenFileIDs);
        m_workspace->markUnsavedChanges();
        if (const auto entry = chooseEntryFile(outcome.entryCandidates, outcome.files))
            m_workspace->setSelectedFile(entry);
    }
    for (const ChangeSetError &error : outcome.errors)
        emit changeSetFailed(error.message);
}

ChangeSetErrors WorkspaceChangeSets::applyAIFileOperations(const AIFileOperations &operations, const QUuid &changeSetID,
                                                           const QString &requestText, WriteGuards guards)
{
    const AIFileApplyResult result
        = ::applyAIFileOperations(operations, changeSetID, requestText, currentProject(), m_history, guards);
    if (result.outcome.wrote) {
        m_workspace->replaceProjectFiles(result.outcome.files, result.outcome.contents, result.outcome.writtenFileIDs);
        if (const auto entry = chooseEntryFile(result.outcome.entryCandidates, result.outcome.files))
            m_workspace->setSelectedFile(entry);
        emit aiFileOperationsApplied();
    }
    return result.notes;
}

void WorkspaceChangeSets::undo()
{
    install(applyHistoryStep(m_history, HistoryStep::undo, currentProject(), confirmOverwrite));
}

void WorkspaceChangeSets::redo()
{
    install(applyHistoryStep(m_history, HistoryStep::redo, currentProject(), confirmOverwrite));
}

void WorkspaceChangeSets::revertChatMessageChanges(const QUuid &messageID)
{
    install(::revertChatMessageChanges(m_history, messageID, currentProject(), confirmOverwrite));
}
