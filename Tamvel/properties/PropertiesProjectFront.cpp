/*
 * Gives the panel one way into the open project, reading files and texts from the workspace and
 * sending edits through the change sets. Both are held as QPointer, which turns null when the
 * object is destroyed, so each use tests its pointer first.
 */
#include "properties/PropertiesProjectFront.h"

#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"

PropertiesProjectFront::PropertiesProjectFront(ProjectWorkspace *workspace, WorkspaceChangeSets *changeSets)
    : m_workspace(workspace)
    , m_changeSets(changeSets)
{
}

const QList<TarnProjectFile> &PropertiesProjectFront::projectFiles() const
{
    // Returned by reference, so the fallback must outlive the call; hence static.
    static const QList<TarnProjectFile> none;
    return m_workspace ? m_workspace->projectFiles() : none;
}

const ProjectFileContents &PropertiesProjectFront::fileContents() const
{
    static const ProjectFileContents none;
    return m_workspace ? m_workspace->fileContents() : none;
}

std::optional<QString> PropertiesProjectFront::readOnlyReason() const
{
    if (!m_workspace || !m_workspace->isReadOnly())
        return std::nullopt;
    return m_workspace->readOnlyProjectReason();
}

std::optional<QUrl> PropertiesProjectFront::projectRootURL() const
{
    if (!m_workspace || m_workspace->projectRootPath().isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(m_workspace->projectRootPath());
}

std::optional<QUuid> PropertiesProjectFront::preferredFileID() const
{
    // The ID isn't checked against the project here; pageText() returns none if the file has gone.
    if (m_shownPageFileID)
        return m_shownPageFileID;
    if (m_workspace && m_workspace->selectedFile())
        return m_workspace->selectedFile()->id;
    return std::nullopt;
}

std::optional<PropertiesProjectFront::PageText> PropertiesProjectFront::pageText(const QUuid &fileID) const
{
    for (const TarnProjectFile &file : projectFiles())
        if (file.id == fileID)
            return PageText{file, currentTextOf(file, fileContents())};
    return std::nullopt;
}

// The parameters are taken by value so that they live in the coroutine while it is suspended.
QCoro::Task<QStringList> PropertiesProjectFront::commit(AIFileOperations operations, QString summary) const
{
    // An empty list means success, so missing change sets must return a message.
    if (!m_changeSets)
        co_return QStringList{QStringLiteral("Tamvel couldn't write that change to your files.")};
    const ChangeSetErrors errors = co_await m_changeSets->applyEdit(operations, ChangeSetOrigin::panel, summary);
    co_return messagesOf(errors);
}

void PropertiesProjectFront::reloadFromDisk() const
{
    if (m_workspace)
        m_workspace->reloadProjectFromDisk();
}
