#pragma once

#include "workspace/AIFileOperationApply.h"
#include "workspace/ProjectChangeHistory.h"

#include <QObject>
#include <QPointer>

class ProjectWorkspace;

// AI change sets over the open project of a ProjectWorkspace: opening and
// finishing a set, the apply road, and undo, redo and revert. The chat panel
// and the main window call it directly. Main thread only.
class WorkspaceChangeSets : public QObject
{
    Q_OBJECT

public:
    explicit WorkspaceChangeSets(ProjectWorkspace *workspace, QObject *parent = nullptr);

    ProjectWorkspace *workspace() const;
    ProjectChangeHistory *changeHistory() { return &m_history; }

    QUuid beginFileChangeSet() { return m_history.beginFileChangeSet(); }
    void finishFileChangeSet(const QUuid &changeSetID, const std::optional<QUuid> &messageID)
    {
        m_history.finishFileChangeSet(changeSetID, messageID);
    }
    bool canRevertChatMessage(const QUuid &messageID) const { return m_history.canRevertChatMessage(messageID); }
    void revertChatMessageChanges(const QUuid &messageID);
    // Why operations were not written; empty when everything was applied.
    ChangeSetErrors applyAIFileOperations(const AIFileOperations &operations, const QUuid &changeSetID,
                                          const QString &requestText, WriteGuards guards = WriteGuards::run);

    // Ctrl+Z and Ctrl+Shift+Z.
    void undo();
    void redo();

    // Asked before undo, redo or revert overwrite text typed since; unset: overwrite.
    ConfirmOverwrite confirmOverwrite;

signals:
    // A reply's or property edit's files were written: the editor's pending
    // reveal request no longer applies.
    void aiFileOperationsApplied();
    // An undo, redo or revert could not write its files; the message is for the user.
    void changeSetFailed(const QString &message);

private:
    ProjectFilesInput currentProject() const;
    void install(const ProjectWriteOutcome &outcome);

    QPointer<ProjectWorkspace> m_workspace;
    ProjectChangeHistory m_history;
};
