// Renaming, moving and deleting files and folders of the tree, on disk and
// in the tree's state.
#include "filetree/DirectoryPanel.h"

#include "filetree/ProjectDisk.h"
#include "platform/AppLog.h"
#include "platform/TextUtil.h"
#include "workspace/ProjectWorkspace.h"

#include <QCoreApplication>

namespace {
// A typed name stays one component of its folder.
bool isAcceptableName(const QString &name)
{
    // A slash would put the item in another folder: "ui/main.c" typed for "main.c" would be a
    // move, not a rename. An empty name passes this test, so callers check for it themselves.
    return !name.contains(u'/') && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QChar(0));
}

QString unacceptableNameText()
{
    return QCoreApplication::translate("DirectoryPanel", "A name cannot contain \"/\" or be \".\" or \"..\".");
}

QString takenNameText(bool folder, const QString &path)
{
    return (folder ? QCoreApplication::translate("DirectoryPanel", "A folder already exists at \"%1\". Choose a different name.")
                   : QCoreApplication::translate("DirectoryPanel", "A file already exists at \"%1\". Choose a different name."))
        .arg(path);
}

QString outsideDestinationText()
{
    return QCoreApplication::translate("DirectoryPanel", "The destination folder must be inside the project.");
}

// The copy gets a fresh id and the given path and keeps the other fields, name and language
// included; a rename has to set those two itself. Since the id changes, code that looks for the
// old entry in the list, selection or hidden marks must use the id of the file passed in, not that
// of the result.
TarnProjectFile withNewPath(const TarnProjectFile &file, const QString &path)
{
    TarnProjectFile moved = file;
    moved.id = QUuid::createUuid();
    moved.path = path;
    return moved;
}
} // namespace

// Ends a file edit and a folder edit alike, whether something was renamed or not. A pending
// extension question is not touched here; confirmExtensionChange and cancelExtensionChange clear
// it.
void DirectoryPanel::endRename()
{
    m_editingFileID.reset();
    m_editingFolderPath.reset();
    m_renameDraft.clear();
    m_renameRefusal.reset();
    emit changed();
}

void DirectoryPanel::cancelRename()
{
    // With no field open there is nothing to end, and the view gets no needless changed signal.
    if (m_editingFileID || m_editingFolderPath)
        endRename();
}

// The test asks whether a refusal is stored, not whether the reason is the same. That is enough
// because setRenameDraft drops the refusal on an edit. Submitting "a/b" stores the reason and
// returns true, so the caller logs it; submitting it again untouched closes the field and returns
// false, so the log line is not repeated.
bool DirectoryPanel::refuseRename(const QString &reason)
{
    // Submitted again unchanged (Return once more, or a click elsewhere): the
    // person has read why; the edit ends as a refused rename always did.
    if (m_renameRefusal) {
        endRename();
        return false;
    }
    m_renameRefusal = reason;
    emit changed();
    return true;
}

// --- Renaming ------------------------------------------------------------------

void DirectoryPanel::startRenamingFile(const TarnProjectFile &file)
{
    // One field is open at a time: starting a file rename drops a folder edit, and
    // startRenamingFolder does the reverse. The other edit's draft is overwritten, not committed.
    m_editingFolderPath.reset();
    m_editingFileID = file.id;
    m_renameDraft = file.name;
    m_renameRefusal.reset();
    emit changed();
}

void DirectoryPanel::startRenamingFolder(const QString &folderPath)
{
    m_editingFileID.reset();
    m_renameRefusal.reset();
    m_editingFolderPath = folderPath;
    // The field holds just the last component, so "src/ui" is edited as "ui". The project root has
    // the empty path and shows its display name instead, though renameFolder never renames it.
    m_renameDraft = folderPath.isEmpty() ? QString::fromLatin1(DirectoryTree::rootDisplayName)
                                         : DirectoryTree::lastPathComponent(folderPath);
    emit changed();
}

void DirectoryPanel::setRenameDraft(const QString &text)
{
    m_renameDraft = text;
    // With the refusal gone, the next submit counts as a first one and is checked afresh. Typing
    // with no refusal showing sends no signal.
    if (m_renameRefusal) {
        m_renameRefusal.reset();
        emit changed();
    }
}

// Takes the new name from the draft, not from an argument, so the draft must still belong to this
// file. An empty or unchanged name ends the edit quietly, a bad one is refused, and a good one
// goes to renameFile at once or after the extension question.
void DirectoryPanel::commitFileRename(const TarnProjectFile &file)
{
    const QString newName = TextUtil::trimmedWhitespaceAndNewlines(m_renameDraft);
    if (newName.isEmpty() || newName == file.name) {
        endRename();
        return;
    }
    if (!isAcceptableName(newName)) {
        if (refuseRename(unacceptableNameText()))
            qCWarning(logProjectIO).noquote() << QStringLiteral("Tamvel rename failed: ") + unacceptableNameText();
        return;
    }
    // Case is ignored: "notes.TXT" to "notes.txt" is renamed directly, while "notes.txt" to
    // "notes.md" is parked until confirmExtensionChange. The field stays open with its draft in
    // the meantime.
    if (DirectoryTree::pathExtension(file.name).toLower() != DirectoryTree::pathExtension(newName).toLower()) {
        m_pendingExtensionChange = PendingFileRename{QUuid::createUuid(), file, newName};
        emit changed();
        return;
    }
    renameFile(file, newName);
}

// Withdraws the question alone. The editing id and the draft stay, so the field is still open with
// the typed name.
void DirectoryPanel::cancelExtensionChange()
{
    m_pendingExtensionChange.reset();
    emit changed();
}

void DirectoryPanel::confirmExtensionChange()
{
    if (m_pendingExtensionChange) {
        // renameFile takes its arguments by reference and emits signals; a handler that clears the
        // pending change would otherwise leave those references dangling.
        const PendingFileRename pending = *m_pendingExtensionChange;
        renameFile(pending.file, pending.newName);
    }
    // The question is closed even when the rename was refused; the reason then shows in the field,
    // which is still open.
    m_pendingExtensionChange.reset();
    emit changed();
}

// The checks and the disk move come before any change to the tree, so a refusal at any of them
// leaves the list, order and selection as they were. The field closes only once the rename has
// gone through, or on a repeated refusal.
void DirectoryPanel::renameFile(const TarnProjectFile &file, const QString &newName)
{
    if (!isAcceptableName(newName) || newName.isEmpty()) {
        if (refuseRename(unacceptableNameText()))
            qCWarning(logProjectIO).noquote() << QStringLiteral("Tamvel rename failed: ") + unacceptableNameText();
        return;
    }
    const QString folder = DirectoryTree::folderOfPath(file.path);
    const QString newPath = DirectoryTree::joinPath(folder, newName);
    // The comparison is exact, so a name differing only in case is not a clash here. Meeting the
    // file's own entry is no clash either and ends the search.
    for (const TarnProjectFile &other : projectFiles()) {
        if (other.path == newPath) {
            if (other.id != file.id) {
                refuseRename(takenNameText(false, newPath));
                return;
            }
            break;
        }
    }
    if (refusedWhileReadOnly(QStringLiteral("Tamvel rename failed: "))) {
        refuseRename(m_workspace->readOnlyProjectReason());
        return;
    }
    // A running save writes none of these files meanwhile, and leaves them after.
    const ProjectWorkspace::SavePause pause = pauseSaving();
    // An unsaved project has no root: the disk step is skipped and the list alone changes. The
    // pause lives until the method returns, so it also covers the update of the list below.
    if (const std::optional<QString> root = rootPath()) {
        if (const auto done = ProjectDisk::moveItem(*root, file.path, newPath); !done) {
            if (refuseRename(done.error().message))
                qCWarning(logProjectIO).noquote() << QStringLiteral("Tamvel rename failed: ") + done.error().message;
            return;
        }
    }
    TarnProjectFile renamed = withNewPath(file, newPath);
    // The language follows the new extension, so a confirmed change from "a.txt" to "a.md" is
    // looked up again under "md".
    renamed.name = newName;
    renamed.language = languageForFileExtension(DirectoryTree::pathExtension(newName));
    replaceMovedFile(file, renamed, folder);
    endRename();
}

void DirectoryPanel::renameFolder(const QString &folderPath)
{
    const QString newName = TextUtil::trimmedWhitespaceAndNewlines(m_renameDraft);
    // The project root, whose path is empty, cannot be renamed; its edit simply ends.
    if (newName.isEmpty() || newName == folderPath || folderPath.isEmpty()) {
        endRename();
        return;
    }
    if (!isAcceptableName(newName)) {
        if (refuseRename(unacceptableNameText()))
            qCWarning(logProjectIO).noquote() << QStringLiteral("Tamvel folder rename failed: ") + unacceptableNameText();
        return;
    }
    // The parent stays and the last component is replaced: "src/ui" with the draft "view" becomes
    // "src/view".
    const QString newFolder = DirectoryTree::joinPath(DirectoryTree::folderOfPath(folderPath), newName);
    // Folders are known here through the paths of their files, so a folder counts as taken when a
    // listed file lies directly in it or when it carries a hidden mark.
    const bool holdsFiles = std::any_of(projectFiles().cbegin(), projectFiles().cend(), [&](const TarnProjectFile &f) {
        return DirectoryTree::folderOfPath(f.path) == newFolder;
    });
    if (hiddenFolders().contains(newFolder) || holdsFiles) {
        refuseRename(takenNameText(true, newFolder));
        return;
    }
    if (refusedWhileReadOnly(QStringLiteral("Tamvel folder rename failed: "))) {
        refuseRename(m_workspace->readOnlyProjectReason());
        return;
    }
    // A running save writes none of these files meanwhile, and leaves them after.
    const ProjectWorkspace::SavePause pause = pauseSaving();
    if (const std::optional<QString> root = rootPath()) {
        if (const auto done = ProjectDisk::moveItem(*root, folderPath, newFolder); !done) {
            if (refuseRename(done.error().message))
                qCWarning(logProjectIO).noquote()
                    << QStringLiteral("Tamvel folder rename failed: ") + done.error().message;
            return;
        }
    }
    // The order gets the new paths before the file list does, so that a synchronisation set off by
    // the list change finds the folder at its saved position.
    DirectoryOrder::remapFolderPath(m_order, folderPath, newFolder);
    saveDirectoryOrder();
    rebaseFolderFiles(folderPath, newFolder);
    endRename();
}

// Builds the new list in the old sequence and writes it once after the loop. The signals inside
// the loop therefore go out while the project's list still has the old ids and paths; handlers
// must work from the files they are given. This differs from replaceMovedFile, which writes the
// list first.
void DirectoryPanel::rebaseFolderFiles(const QString &oldFolder, const QString &newFolder)
{
    // The handlers below may change the workspace; the loop walks the list as it was.
    const QList<TarnProjectFile> current = projectFiles();
    QList<TarnProjectFile> files;
    files.reserve(current.size());
    for (const TarnProjectFile &file : current) {
        if (!DirectoryTree::isInsideFolder(file.path, oldFolder)) {
            files.append(file);
            continue;
        }
        const TarnProjectFile moved = withNewPath(file, DirectoryTree::rebasePath(file.path, oldFolder, newFolder));
        // The selection still holds the old id at this point, so it is matched by that and then
        // replaced by the entry with the new one.
        if (selectedFile() && selectedFile()->id == file.id) {
            writeSelectedFile(moved);
            emit fileSelected(moved);
        }
        emit fileRenamed(file, moved);
        files.append(moved);
    }
    writeProjectFiles(files);
    // Folder marks are stored by path, so the mark has to be moved to the new path for the folder
    // to stay hidden.
    if (hiddenFolders().contains(oldFolder)) {
        QSet<QString> paths = hiddenFolders();
        paths.remove(oldFolder);
        paths.insert(newFolder);
        writeHiddenFolders(paths);
    }
}

// --- Moving ------------------------------------------------------------------------

void DirectoryPanel::requestMoveFile(const TarnProjectFile &file)
{
    // A destination typed for an earlier move must not show up in this one; cancelMove leaves the
    // draft behind.
    m_moveDestinationDraft.clear();
    m_pendingMoveTarget = DirectoryPanelMoveTarget::file(file);
    emit changed();
}

void DirectoryPanel::requestMoveFolder(const QString &folderPath)
{
    m_moveDestinationDraft.clear();
    m_pendingMoveTarget = DirectoryPanelMoveTarget::folder(folderPath);
    emit changed();
}

void DirectoryPanel::setMoveDestinationDraft(const QString &text)
{
    m_moveDestinationDraft = text;
}

void DirectoryPanel::cancelMove()
{
    m_pendingMoveTarget.reset();
    emit changed();
}

void DirectoryPanel::confirmMove()
{
    if (m_pendingMoveTarget) {
        // Target and destination are copied because the move emits signals, and a handler may
        // change or clear the members while the move is still reading them.
        const DirectoryPanelMoveTarget target = *m_pendingMoveTarget;
        const QString destination = m_moveDestinationDraft;
        if (target.isFile())
            moveFile(target.asFile(), destination);
        else
            moveFolder(target.asFolder(), destination);
    }
    // The sheet closes whether or not the move took place. Unlike a rename, a refused move keeps
    // nothing open to correct.
    m_pendingMoveTarget.reset();
    emit changed();
}

// Strips slashes and spaces from both ends and leaves the middle alone: " /src/ui/ " becomes
// "src/ui", and "/src" is read as relative to the project. Both "./" and "/" end as the empty
// path, which stands for the root. A leading ".." survives, so callers still have to check that
// the result is inside the project.
QString DirectoryPanel::normalizeMoveDestination(const QString &text)
{
    qsizetype start = 0, end = text.size();
    const auto trimmable = [](QChar c) { return c == u'/' || c == u' '; };
    while (start < end && trimmable(text.at(start)))
        ++start;
    while (end > start && trimmable(text.at(end - 1)))
        --end;
    const QString result = text.mid(start, end - start);
    return result == QLatin1String(".") ? QString() : result;
}

void DirectoryPanel::moveFile(const TarnProjectFile &file, const QString &destination)
{
    const QString folder = normalizeMoveDestination(destination);
    if (!ProjectDisk::isInsideProject(folder)) {
        qCWarning(logProjectIO).noquote() << QStringLiteral("Tamvel move failed: ") + outsideDestinationText();
        return;
    }
    if (refusedWhileReadOnly(QStringLiteral("Tamvel move failed: ")))
        return;
    const QString newPath = DirectoryTree::joinPath(folder, file.name);
    if (newPath == file.path)
        return;
    // A path already held by a listed file ends the move without a log line, before folders are
    // created or anything on disk is touched.
    if (std::any_of(projectFiles().cbegin(), projectFiles().cend(),
                    [&](const TarnProjectFile &f) { return f.path == newPath; }))
        return;
    // A running save writes none of these files meanwhile, and leaves them after.
    const ProjectWorkspace::SavePause pause = pauseSaving();
    if (const std::optional<QString> root = rootPath()) {
        ProjectDisk::createFolders(*root, folder); // a failure shows in the move below
        if (const auto done = ProjectDisk::moveItem(*root, file.path, newPath); !done) {
            qCWarning(logProjectIO).noquote() << QStringLiteral("Tamvel move failed: ") + done.error().message;
            return;
        }
        // Done only after the move succeeded, since the folder the file left may now be empty.
        ProjectDisk::removeEmptyFolders(*root, DirectoryTree::folderOfPath(file.path));
    }
    replaceMovedFile(file, withNewPath(file, newPath), folder);
}

// The old file is taken by value because the caller's reference may point into the list or the
// selection, which are rewritten here, while its id and path are needed up to the last signals.
// Those go out after the list, selection and hidden marks are written.
void DirectoryPanel::replaceMovedFile(TarnProjectFile file, const TarnProjectFile &moved, const QString &folder)
{
    // The saved position moves to the new path before the file list changes,
    // so the synchronisation that follows keeps it.
    if (DirectoryOrder::replaceFilePath(m_order, file.path, moved.path, folder))
        saveDirectoryOrder();
    QList<TarnProjectFile> files = projectFiles();
    for (TarnProjectFile &f : files) {
        if (f.id == file.id) {
            f = moved;
            break;
        }
    }
    writeProjectFiles(files);
    if (selectedFile() && selectedFile()->id == file.id)
        writeSelectedFile(moved);
    // File marks are stored by id. The old id is dropped and the new one is not added, which is
    // what makes the file visible again.
    if (hiddenFiles().contains(file.id)) {
        QSet<QUuid> ids = hiddenFiles();
        ids.remove(file.id);
        writeHiddenFiles(ids);
    }
    emit fileRenamed(file, moved);
    emit fileSelected(moved);
}

void DirectoryPanel::moveFolder(const QString &folderPath, const QString &destination)
{
    if (folderPath.isEmpty())
        return;
    const QString folder = normalizeMoveDestination(destination);
    if (!ProjectDisk::isInsideProject(folder)) {
        qCWarning(logProjectIO).noquote() << QStringLiteral("Tamvel folder move failed: ") + outsideDestinationText();
        return;
    }
    if (refusedWhileReadOnly(QStringLiteral("Tamvel folder move failed: ")))
        return;
    const QString newFolder = DirectoryTree::joinPath(folder, DirectoryTree::lastPathComponent(folderPath));
    // Stops a folder from moving into itself or to where it already is: "src" moved to "src/lib"
    // would become "src/lib/src". The added slashes compare whole components; without them "a"
    // moved to "ab" would give "ab/a", which starts with "a", and be refused wrongly.
    if ((newFolder + u'/').startsWith(folderPath + u'/'))
        return;
    if (hiddenFolders().contains(newFolder))
        return;
    // As in renameFolder, a folder with a listed file directly in it is taken. Here the move ends
    // quietly, as there is no field to show a reason in.
    if (std::any_of(projectFiles().cbegin(), projectFiles().cend(), [&](const TarnProjectFile &f) {
            return DirectoryTree::folderOfPath(f.path) == newFolder;
        }))
        return;
    // A running save writes none of these files meanwhile, and leaves them after.
    const ProjectWorkspace::SavePause pause = pauseSaving();
    if (const std::optional<QString> root = rootPath()) {
        ProjectDisk::createFolders(*root, folder);
        if (const auto done = ProjectDisk::moveItem(*root, folderPath, newFolder); !done) {
            qCWarning(logProjectIO).noquote() << QStringLiteral("Tamvel folder move failed: ") + done.error().message;
            return;
        }
        ProjectDisk::removeEmptyFolders(*root, DirectoryTree::folderOfPath(folderPath));
    }
    // From here on the steps match renameFolder: order first, then the files' paths, ids and the
    // folder's hidden mark.
    DirectoryOrder::remapFolderPath(m_order, folderPath, newFolder);
    saveDirectoryOrder();
    rebaseFolderFiles(folderPath, newFolder);
}

// --- Deleting ------------------------------------------------------------------------

void DirectoryPanel::requestDeleteFile(const TarnProjectFile &file)
{
    m_pendingDeleteTarget = DirectoryPanelDeleteTarget::file(file);
    emit changed();
}

void DirectoryPanel::requestDeleteFolder(const QString &folderPath)
{
    m_pendingDeleteTarget = DirectoryPanelDeleteTarget::folder(folderPath);
    emit changed();
}

void DirectoryPanel::cancelDelete()
{
    m_pendingDeleteTarget.reset();
    emit changed();
}

void DirectoryPanel::confirmDelete()
{
    if (m_pendingDeleteTarget) {
        // The copy has to outlive the call: deleteFile and deleteFolder read their argument after
        // writing to the workspace, and a handler may clear the pending target meanwhile.
        const DirectoryPanelDeleteTarget target = *m_pendingDeleteTarget;
        if (target.isFile())
            deleteFile(target.asFile());
        else
            deleteFolder(target.asFolder());
    }
    // The confirmation is closed even if the removal failed; trying again takes a new request.
    m_pendingDeleteTarget.reset();
    emit changed();
}

void DirectoryPanel::deleteFile(const TarnProjectFile &file)
{
    if (refusedWhileReadOnly(QStringLiteral("Tamvel delete failed: ")))
        return;
    // A removal that fails leaves the tree as it was, so it still matches the disk.
    // A running save writes none of these files meanwhile, and leaves them after.
    const ProjectWorkspace::SavePause pause = pauseSaving();
    if (const std::optional<QString> root = rootPath()) {
        if (const auto done = ProjectDisk::removeItem(*root, file.path); !done) {
            qCWarning(logProjectIO).noquote() << QStringLiteral("Tamvel delete failed: ") + done.error().message;
            return;
        }
        ProjectDisk::removeEmptyFolders(*root, DirectoryTree::folderOfPath(file.path));
    }
    const QString folder = DirectoryTree::folderOfPath(file.path);
    // A folder without a saved order yields an empty list, so this works for it too and leaves an
    // empty entry behind.
    QStringList list = m_order.filePathsByFolder.value(folder);
    list.removeAll(file.path);
    m_order.filePathsByFolder.insert(folder, list);

    QList<TarnProjectFile> files = projectFiles();
    files.removeIf([&](const TarnProjectFile &f) { return f.id == file.id; });
    writeProjectFiles(files);
    if (hiddenFiles().contains(file.id)) {
        QSet<QUuid> ids = hiddenFiles();
        ids.remove(file.id);
        writeHiddenFiles(ids);
    }
    if (selectedFile() && selectedFile()->id == file.id)
        writeSelectedFile(std::nullopt);
    saveDirectoryOrder();
    emit fileDeleted(file);
}

void DirectoryPanel::deleteFolder(const QString &folderPath)
{
    // The root is ruled out first, so a request to delete it neither logs a failure nor reaches
    // the disk, where it would mean the whole project.
    if (folderPath.isEmpty() || refusedWhileReadOnly(QStringLiteral("Tamvel folder delete failed: ")))
        return;
    // A running save writes none of these files meanwhile, and leaves them after.
    const ProjectWorkspace::SavePause pause = pauseSaving();
    if (const std::optional<QString> root = rootPath()) {
        if (const auto done = ProjectDisk::removeItem(*root, folderPath); !done) {
            qCWarning(logProjectIO).noquote() << QStringLiteral("Tamvel folder delete failed: ") + done.error().message;
            return;
        }
        ProjectDisk::removeEmptyFolders(*root, DirectoryTree::folderOfPath(folderPath));
    }
    // The files are gathered before the list is rewritten, because the signals at the end still
    // need them. The set of ids serves the list, hidden marks and selection below.
    QList<TarnProjectFile> removed;
    QSet<QUuid> removedIDs;
    for (const TarnProjectFile &file : projectFiles()) {
        if (DirectoryTree::isInsideFolder(file.path, folderPath)) {
            removed.append(file);
            removedIDs.insert(file.id);
        }
    }
    m_order.folderPaths.removeAll(folderPath);
    m_order.filePathsByFolder.remove(folderPath);

    QList<TarnProjectFile> files = projectFiles();
    files.removeIf([&](const TarnProjectFile &f) { return removedIDs.contains(f.id); });
    writeProjectFiles(files);
    if (hiddenFolders().contains(folderPath)) {
        QSet<QString> paths = hiddenFolders();
        paths.remove(folderPath);
        writeHiddenFolders(paths);
    }
    if (hiddenFiles().intersects(removedIDs)) {
        // subtract changes the set it is called on, so it works on a copy and the result goes back
        // through the workspace.
        writeHiddenFiles(QSet<QUuid>(hiddenFiles()).subtract(removedIDs));
    }
    if (selectedFile() && removedIDs.contains(selectedFile()->id))
        writeSelectedFile(std::nullopt);
    saveDirectoryOrder();
    // One signal per file, sent once the tree's state is complete and the order saved. The loop
    // walks a local list, so a handler that changes the project's files does not disturb it.
    for (const TarnProjectFile &file : std::as_const(removed))
        emit fileDeleted(file);
}
