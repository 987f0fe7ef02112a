// The folder's editing lock and what may not be edited here (saving:
// ProjectSaveFlow; other programs' changes: ProjectDiskSync).
#include "workspace/ProjectWorkspace.h"

#include "workspace/ProjectDiskSync.h"
#include "workspace/ProjectPaths.h"

void ProjectWorkspace::takeFolderLock()
{
    // A load's claim took it already: it passes to the open project.
    if (m_pendingLock.isHeld() && m_pendingLock.folder() == m_rootPath)
        m_folderLock = std::move(m_pendingLock);
    const bool readOnly = m_folderLock.acquire(m_rootPath) == ProjectFolderLock::State::heldByOther;
    m_readOnlyHolder = readOnly ? m_folderLock.holder() : std::nullopt;
    if (m_readOnlyHolder)
        m_lockWatch.watch(m_rootPath, m_readOnlyHolder->processes);
    else
        m_lockWatch.stop();
    if (readOnly != m_readOnly) {
        m_readOnly = readOnly;
        updateAutosaveTicker();
        emit readOnlyChanged();
    }
}

QCoro::Task<> ProjectWorkspace::offerEditing()
{
    const QString root = m_rootPath;
    const quint64 generation = m_loadGeneration;
    if (!m_readOnly || root.isEmpty() || !m_panels)
        co_return;
    QPointer<ProjectWorkspace> self(this);
    auto offering = m_panels->offerEditing(root);
    const bool accepted = co_await std::move(offering);
    // The person took their time: only the same project, still read-only, is taken up.
    if (!self || !accepted || root != m_rootPath || generation != m_loadGeneration || !m_readOnly)
        co_return;
    // Read as a folder opened anew (what the other window saved included), and put right after it if it crashed.
    m_diskSync->followReplacedFolder();
}

QString ProjectWorkspace::readOnlyProjectReason() const
{
    const QString reason = QStringLiteral("Another Tamvel window is editing this project folder, so it is open here "
                                          "read-only. Save Project As… makes a copy you can edit here.");
    if (!m_readOnlyHolder || m_readOnlyHolder->kind != ProjectFolderLock::Holder::Kind::otherUser)
        return reason;
    if (m_readOnlyHolder->userName.isEmpty())
        return reason + QStringLiteral(" That window is another user's of this computer.");
    return reason + QStringLiteral(" That window is %1's, another user of this computer.").arg(m_readOnlyHolder->userName);
}

QString ProjectWorkspace::notUtf8TextReason(const QString &name)
{
    return QStringLiteral("%1 isn't UTF-8 text (it may use another encoding or be a binary file), so Tamvel "
                          "shows it read-only and leaves its bytes exactly as they are.")
        .arg(name);
}

std::optional<QString> ProjectWorkspace::selectedFileReadOnlyReason() const
{
    if (!m_selectedFile)
        return std::nullopt;
    if (m_readOnly)
        return readOnlyProjectReason();
    if (m_editingHolds > 0)
        return QStringLiteral("Tamvel is writing a reply's files into the project; %1 can be edited again as soon as "
                              "that is done.")
            .arg(m_selectedFile->name);
    if (m_unreadableTextPaths.contains(m_selectedFile->path))
        return notUtf8TextReason(m_selectedFile->name);
    if (!isTextFileName(m_selectedFile->name))
        return QStringLiteral("Tamvel edits text files only (pages, styles, scripts and the like), so %1 is shown "
                              "read-only and never written.")
            .arg(m_selectedFile->name);
    return std::nullopt;
}
