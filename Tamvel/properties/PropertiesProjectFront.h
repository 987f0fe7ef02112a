#pragma once

#include <qcoro/qcorotask.h>

#include "workspace/AIFileOperation.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

class ProjectWorkspace;
class WorkspaceChangeSets;

// The open project as the properties panel reads and writes it: the
// workspace's files and live texts, the page the preview shows, and the
// change sets every write goes through. Empty when either is gone.
class PropertiesProjectFront
{
public:
    PropertiesProjectFront(ProjectWorkspace *workspace, WorkspaceChangeSets *changeSets);

    const QList<TarnProjectFile> &projectFiles() const;
    const ProjectFileContents &fileContents() const;
    std::optional<QUrl> projectRootURL() const; // none while untitled
    // Why nothing may be written into the folder (another window edits it); none when it may.
    std::optional<QString> readOnlyReason() const;
    // The page the preview shows, whose elements are looked for first.
    void setShownPageFileID(const std::optional<QUuid> &fileID) { m_shownPageFileID = fileID; }
    // The shown page, else the file selected in the tree.
    std::optional<QUuid> preferredFileID() const;
    struct PageText
    {
        TarnProjectFile file;
        QString text;
    };
    // A file of the project and its current text; none when it is not there.
    std::optional<PageText> pageText(const QUuid &fileID) const;
    // One undoable change set from the panel; what went wrong, none when
    // written. Ends once the files are in the project.
    QCoro::Task<QStringList> commit(AIFileOperations operations, QString summary) const;
    // After a file reached the folder outside a change set.
    void reloadFromDisk() const;

private:
    QPointer<ProjectWorkspace> m_workspace;
    QPointer<WorkspaceChangeSets> m_changeSets;
    std::optional<QUuid> m_shownPageFileID;
};
