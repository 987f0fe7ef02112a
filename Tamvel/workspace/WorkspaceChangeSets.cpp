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
    return {m_workspace->projectRootPath(), m_workspace->projectFiles(), m_workspace->fileContents(),
            m_workspace->knownDiskFiles()};
}

std::optional<ChangeSetError> WorkspaceChangeSets::readOnlyRefusal() const
{
    if (!m_workspace->isReadOnly())
        return std::nullopt;
    return ChangeSetError{ChangeSetError::Kind::readOnlyProject, ProjectWorkspace::readOnlyProjectReason()};
}

void WorkspaceChangeSets::install(const ProjectWriteOutcome &outcome)
{
    if (outcome.wrote) {
        m_workspace->replaceProjectFiles(outcome.files, outcome.contents, outcome.writtenFileIDs);
        if (const auto entry = chooseEntryFile(outcome.entryCandidates, outcome.files))
            m_workspace->setSelectedFile(entry);
    }
    for (const ChangeSetError &error : outcome.errors)
        emit changeSetFailed(error.message);
}

ChangeSetErrors WorkspaceChangeSets::applyEdit(const AIFileOperations &operations, ChangeSetOrigin origin,
                                               const QString &summaryOrRequest, std::optional<QUuid> messageID)
{
    const QUuid changeSetID = m_history.beginFileChangeSet();
    const ChangeSetErrors notes = applyToChangeSet(changeSetID, operations, origin, summaryOrRequest);
    m_history.commitPendingChangeSet(changeSetID, messageID);
    return notes;
}

ChangeSetErrors WorkspaceChangeSets::applyToChangeSet(const QUuid &changeSetID, const AIFileOperations &operations,
                                                      ChangeSetOrigin origin, const QString &summaryOrRequest)
{
    if (const auto refusal = readOnlyRefusal())
        return {*refusal};
    // The guards judge a model's text against what was asked; the panel's own
    // edits and replies whose writers ran them are not judged (again).
    const WriteGuards guards = origin == ChangeSetOrigin::model ? WriteGuards::run : WriteGuards::skip;
    const AIFileApplyResult result
        = ::applyAIFileOperations(operations, changeSetID, summaryOrRequest, currentProject(), m_history, guards);
    if (result.outcome.wrote) {
        m_workspace->replaceProjectFiles(result.outcome.files, result.outcome.contents, result.outcome.writtenFileIDs);
        if (const auto entry = chooseEntryFile(result.outcome.entryCandidates, result.outcome.files))
            m_workspace->setSelectedFile(entry);
        emit editApplied(origin, summaryOrRequest, operations);
    }
    return result.notes;
}

void WorkspaceChangeSets::finishFileChangeSet(const QUuid &changeSetID, const std::optional<QUuid> &messageID)
{
    m_history.commitPendingChangeSet(changeSetID, messageID);
}

ConfirmOverwrite WorkspaceChangeSets::confirmOverwrite() const
{
    if (!m_overwriteQuestion)
        return {};
    ChangeSetOverwriteQuestion *question = m_overwriteQuestion;
    return [question](const OverwriteQuestion &files) {
        return (files.typedPaths.isEmpty() || question->confirmOverwrite(files.typedPaths))
            && (files.changedOnDiskPaths.isEmpty() || question->confirmOverwriteChangedOnDisk(files.changedOnDiskPaths));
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
    if (!refuseWhenReadOnly())
        install(applyHistoryStep(m_history, HistoryStep::undo, currentProject(), confirmOverwrite()));
}

void WorkspaceChangeSets::redo()
{
    if (!refuseWhenReadOnly())
        install(applyHistoryStep(m_history, HistoryStep::redo, currentProject(), confirmOverwrite()));
}

void WorkspaceChangeSets::revertChatMessageChanges(const QUuid &messageID)
{
    if (!refuseWhenReadOnly())
        install(::revertChatMessageChanges(m_history, messageID, currentProject(), confirmOverwrite()));
}
