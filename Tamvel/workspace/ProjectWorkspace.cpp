/*
 * Keeps the state of the open project in memory: the file list, the texts by file id, the
 * selection, the unsaved ids and what is known to be on disk, and announces changes by signals.
 * Typing changes a text and marks its file unsaved; texts already written to disk come in through
 * the replace and install methods, which renew the disk records and take the ids off the unsaved
 * set. Those methods hold the gate of a save running in the same folder and claim their paths, so
 * the save leaves them alone. Disk comparison and the save run live in two helper objects.
 */
#include "workspace/ProjectWorkspace.h"

#include "platform/ProjectPathSafety.h"
#include "platform/SecretFiles.h"
#include "platform/TextUtil.h"

#include "workspace/AutosaveSetting.h"

#include "platform/Settings.h"
#include "workspace/ProjectContext.h"
#include "workspace/ProjectDiskSync.h"
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectPaths.h"
#include "workspace/ProjectSaveFlow.h"
#include "workspace/WrittenFilesMerge.h"

#include <QFile>
#include <QMutexLocker>
#include <QPointer>
#include <QThreadPool>

ProjectWorkspace::ProjectWorkspace(ProjectPanels *panels, QObject *parent,
                                   const ProjectPathSafety::WriteFaults *writeFaults, ProjectContext *context,
                                   Clock *clock)
    : QObject(parent)
    , m_panels(panels)
    , m_writeFaults(writeFaults)
    , m_context(context)
    , m_clock(clock)
    , m_autosaveEnabled(AutosaveSetting::isEnabled())
{
    // Both fields go to the mirror together whenever either changes.
    connect(this, &ProjectWorkspace::projectRootURLChanged, this, &ProjectWorkspace::syncProjectContext);
    connect(this, &ProjectWorkspace::hasUnsavedChangesChanged, this, &ProjectWorkspace::syncProjectContext);
    // Both helpers must exist before a folder is set or files are installed: setRootPath() and the
    // install methods use them without a null check.
    m_diskSync = std::make_unique<ProjectDiskSync>(*this);
    m_saves = std::make_unique<ProjectSaveFlow>(*this);
    connect(&m_lockWatch, &FolderLockWatch::freed, this, &ProjectWorkspace::offerEditing);
}

// Defaulted here, where the included headers make both helper types complete, as unique_ptr needs
// to delete them.
ProjectWorkspace::~ProjectWorkspace() = default;

QCoro::Task<> ProjectWorkspace::syncWithDisk()
{
    return m_diskSync->syncWithDisk();
}

QUrl ProjectWorkspace::projectRootURL() const
{
    // An empty path means a project that has no folder yet; it gives an empty URL, not a file URL
    // of nothing.
    return m_rootPath.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_rootPath);
}

// Scans the list and returns a copy, so the result stays usable after m_files is replaced.
std::optional<TarnProjectFile> ProjectWorkspace::fileWithID(const QUuid &id) const
{
    for (const TarnProjectFile &file : m_files) {
        if (file.id == id)
            return file;
    }
    return std::nullopt;
}

QString ProjectWorkspace::textForFile(const TarnProjectFile &file) const
{
    return fileText(file, m_fileContents);
}

// No value means that no file has this id; an empty string is a file with an empty text.
std::optional<QString> ProjectWorkspace::textForFileID(const QUuid &id) const
{
    if (const auto file = fileWithID(id))
        return textForFile(*file);
    return std::nullopt;
}

// Stores a text without marking the file unsaved, and signals even when the text is the same. A
// person's edit goes through setEditorText() or applyEditorEdits() instead.
void ProjectWorkspace::setFileText(const QUuid &id, const QString &text)
{
    m_fileContents.insert(id, text);
    emit fileContentsChanged();
}

// Takes over a whole new list with its texts; writtenIDs names the files that were written or
// removed. The disk records are brought up to date while m_files is still the old list, because
// removed files are found by comparing the two.
void ProjectWorkspace::replaceProjectFiles(QList<TarnProjectFile> files, QHash<QUuid, QString> contents,
                                           const QSet<QUuid> &writtenIDs, const KnownDiskFiles *stamps)
{
    touchDiskState();
    // A save running now leaves what was written here: it knows older texts of them.
    SaveRun *const saving = m_saves->runningSaveIn(m_rootPath);
    // Taken only when a save runs in this folder, and held to the end of the method, signals
    // included. The gate is recursive, so a slot on this thread that needs it again does not
    // block.
    std::optional<SaveRun::WindowTurn> gate;
    if (saving)
        gate.emplace(*saving);
    const auto claim = [this, saving](const QString &path) {
        if (saving)
            saving->claimed.insert(path);
        if (m_changeSetPathsForCopy)
            m_changeSetPathsForCopy->insert(path);
    };
    // What a commit wrote is UTF-8 on disk now, whatever was there before.
    QSet<QString> present;
    for (const TarnProjectFile &file : files) {
        present.insert(file.path);
        if (!writtenIDs.contains(file.id))
            continue;
        m_unreadableTextPaths.remove(file.path);
        m_textsFromOtherPrograms.remove(file.path);
        claim(file.path);
        if (m_rootPath.isEmpty())
            continue;
        // A stamp handed over by the caller wins; a path without one gets its record from
        // knownAfterWrite(). The default iterator is not looked at when stamps is null, since that
        // test comes first.
        const auto stamped = stamps ? stamps->constFind(file.path) : KnownDiskFiles::const_iterator();
        m_knownDiskFiles.insert(file.path, stamps && stamped != stamps->constEnd()
                                               ? *stamped
                                               : knownAfterWrite(m_rootPath + u'/' + file.path, fileText(file, contents)));
    }
    // Files a step removed (the undo of a set that created them) are gone from disk too.
    for (const TarnProjectFile &file : std::as_const(m_files)) {
        // Compares paths, not ids: a written file that kept its id but went from a.html to b.html
        // loses its record for a.html here, just as a removed file does.
        if (writtenIDs.contains(file.id) && !present.contains(file.path)) {
            m_knownDiskFiles.remove(file.path);
            claim(file.path);
        }
    }
    m_files = std::move(files);
    m_fileContents = std::move(contents);
    keepSelectionInProject();
    emit projectFilesChanged();
    emit fileContentsChanged();
    // Runs after the new list is in place, since fileWithID() must look there: without a folder a
    // written file that is still listed becomes unsaved, while a removed one is dropped from the
    // set.
    QSet<QUuid> dirty = m_dirtyFileIDs;
    for (const QUuid &id : writtenIDs) {
        // Without a folder nothing reached a disk: the texts wait for the first save.
        if (m_rootPath.isEmpty() && fileWithID(id))
            dirty.insert(id);
        else
            dirty.remove(id);
    }
    setDirtyFileIDs(std::move(dirty));
}

void ProjectWorkspace::installWrittenFiles(const QList<TarnProjectFile> &files, const QHash<QUuid, QString> &contents,
                                           const QSet<QUuid> &writtenIDs, const KnownDiskFiles *stamps)
{
    // Merges on the spot against the current state. The copies passed on share their storage with
    // the members, so the check in installMergedFiles() lets them through.
    WrittenFilesMerge merged = mergeWrittenFiles(m_files, m_fileContents, files, contents, writtenIDs);
    installMergedFiles(std::move(merged), m_files, m_fileContents, stamps);
}

// Installs a merge that may have been prepared earlier from copies of the list and texts, which
// the caller passes along. Returns false with nothing changed when either has moved on since; the
// merge then has to be made again.
bool ProjectWorkspace::installMergedFiles(WrittenFilesMerge merged, QList<TarnProjectFile> files,
                                          QHash<QUuid, QString> contents, const KnownDiskFiles *stamps)
{
    // Compares storage, not contents, so it costs the same for any project size. While the caller
    // holds its copies, a change to a member detaches it from them and shows up here.
    if (!m_files.isSharedWith(files) || !m_fileContents.isSharedWith(contents))
        return false;
    touchDiskState();
    // A save running now leaves what was written here: it knows older texts of them.
    SaveRun *const saving = m_saves->runningSaveIn(m_rootPath);
    std::optional<SaveRun::WindowTurn> gate;
    if (saving)
        gate.emplace(*saving);
    const auto claim = [this, saving](const QString &path) {
        if (saving)
            saving->claimed.insert(path);
        if (m_changeSetPathsForCopy)
            m_changeSetPathsForCopy->insert(path);
    };
    // What a commit wrote is UTF-8 on disk now, whatever was there before.
    for (const TarnProjectFile &file : std::as_const(merged.installedFiles)) {
        m_unreadableTextPaths.remove(file.path);
        m_textsFromOtherPrograms.remove(file.path);
        claim(file.path);
        if (m_rootPath.isEmpty())
            continue;
        const auto stamped = stamps ? stamps->constFind(file.path) : KnownDiskFiles::const_iterator();
        m_knownDiskFiles.insert(file.path, stamps && stamped != stamps->constEnd()
                                               ? *stamped
                                               : knownAfterWrite(m_rootPath + u'/' + file.path,
                                                                 fileText(file, merged.contents)));
    }
    // Files a step removed (the undo of a set that created them) are gone from disk too.
    for (const TarnProjectFile &file : std::as_const(merged.removed)) {
        m_knownDiskFiles.remove(file.path);
        claim(file.path);
    }
    // The list and texts replaced are let go on a worker, with the caller's
    // copies of them: in a large project freeing them is a pass of its own.
    // Others still holding them (the preview) only count down.
    struct Replaced
    {
        QList<TarnProjectFile> files, basedOn;
        QHash<QUuid, QString> contents, contentsBasedOn;
    };
    // The exchange puts the merged list and texts in place and hands the old ones to the bundle in
    // one step. The values follow the field order: old list, caller's list, old texts, caller's
    // texts.
    auto replaced = std::make_shared<Replaced>(Replaced{std::exchange(m_files, std::move(merged.files)), std::move(files),
                                                        std::exchange(m_fileContents, std::move(merged.contents)),
                                                        std::move(contents)});
    // The pointer is moved into the task, so this thread keeps no reference and the bundle is
    // released on the pool thread.
    QThreadPool::globalInstance()->start([replaced = std::move(replaced)]() mutable { replaced.reset(); });
    keepSelectionInProject();
    emit projectFilesChanged();
    emit fileContentsChanged();
    QSet<QUuid> dirty = m_dirtyFileIDs;
    // The ids of files that still exist after the merge. An installed id missing here is taken off
    // the unsaved set even without a folder, and the set spares a scan of the file list for each
    // id.
    QSet<QUuid> listed;
    for (const TarnProjectFile &file : std::as_const(merged.installedFiles))
        listed.insert(file.id);
    for (const QUuid &id : std::as_const(merged.installed)) {
        // Without a folder nothing reached a disk: the texts wait for the first save.
        if (m_rootPath.isEmpty() && listed.contains(id))
            dirty.insert(id);
        else
            dirty.remove(id);
    }
    setDirtyFileIDs(std::move(dirty));
    return true;
}

// Holds are counted, so several holders may overlap: going 0, 1, 2, 1, 0 signals only at the first
// step and the last. Each hold needs its own releaseEditing().
void ProjectWorkspace::holdEditing()
{
    if (m_editingHolds++ == 0)
        emit readOnlyChanged();
}

void ProjectWorkspace::releaseEditing()
{
    // A release without a hold is ignored, so the count does not go below zero.
    if (m_editingHolds > 0 && --m_editingHolds == 0)
        emit readOnlyChanged();
}

// Replaces the list alone: texts, unsaved ids and selection stay as they are, and the caller has
// to bring them in line.
void ProjectWorkspace::setProjectFiles(QList<TarnProjectFile> files)
{
    if (m_files == files)
        return;
    touchDiskState();
    m_files = std::move(files);
    emit projectFilesChanged();
}

// Finds the selected file again by id, so a changed path or name reaches the selection. Must run
// after m_files is replaced; with an empty list the selection becomes none.
void ProjectWorkspace::keepSelectionInProject()
{
    if (!m_selectedFile)
        return;
    std::optional<TarnProjectFile> updated = fileWithID(m_selectedFile->id);
    // A removed file cannot stay open in the editor: the first file takes its place.
    if (!updated && !m_files.isEmpty())
        updated = m_files.front();
    if (updated == m_selectedFile)
        return;
    m_selectedFile = updated;
    emit selectedFileChanged();
}

void ProjectWorkspace::setSelectedFile(const std::optional<TarnProjectFile> &file)
{
    if (m_selectedFile == file)
        return;
    m_selectedFile = file;
    emit selectedFileChanged();
}

void ProjectWorkspace::setHiddenFiles(QSet<QUuid> ids)
{
    if (m_hiddenFiles == ids)
        return;
    m_hiddenFiles = std::move(ids);
    emit hiddenFilesChanged();
}

void ProjectWorkspace::setHiddenFolders(QSet<QString> paths)
{
    if (m_hiddenFolders == paths)
        return;
    m_hiddenFolders = std::move(paths);
    emit hiddenFoldersChanged();
}

void ProjectWorkspace::removeDirtyFileIDs(const QSet<QUuid> &ids)
{
    // Works on a copy, so that setDirtyFileIDs() can still compare with the old set and signal the
    // change.
    QSet<QUuid> remaining = m_dirtyFileIDs;
    remaining.subtract(ids);
    setDirtyFileIDs(std::move(remaining));
}

// Switches the project to another folder, or to none with an empty path. The old folder's hidden
// marks are put away before m_rootPath changes, as they are stored under it.
void ProjectWorkspace::setRootPath(const QString &path)
{
    if (m_rootPath == path)
        return;
    // Folders are hidden per project: the top level's mark ("") would hide
    // every project's own files. A copy made by Save As keeps the marks.
    if (!m_rootPath.isEmpty())
        m_hiddenFoldersByProject.insert(m_rootPath, m_hiddenFolders);
    // Going from /a to /b looks up the marks last kept for /b, or none if there are none. The test
    // for an empty path keeps an empty m_carriedFolder from matching a project without a folder.
    QSet<QString> hidden = !path.isEmpty() && m_carriedFolder == path ? m_hiddenFolders
                                                                      : m_hiddenFoldersByProject.value(path);
    m_rootPath = path;
    setHiddenFolders(std::move(hidden));
    touchDiskState();
    // The records are keyed by path within the project, so an index.html of the old folder would
    // otherwise pass for the new folder's.
    m_knownDiskFiles.clear();
    m_diskSync->watch(path);
    updateAutosaveTicker();
    emit projectRootURLChanged();
    takeFolderLock();
}

void ProjectWorkspace::setSecondsUntilNextAutosave(int seconds)
{
    if (m_secondsUntilNextAutosave == seconds)
        return;
    m_secondsUntilNextAutosave = seconds;
    emit secondsUntilNextAutosaveChanged();
}

void ProjectWorkspace::setDirtyFileIDs(QSet<QUuid> ids)
{
    if (m_dirtyFileIDs == ids)
        return;
    // Asked before and after the swap, so the second signal goes out only when the answer flips,
    // not for each further file that becomes unsaved.
    const bool hadUnsavedChanges = hasUnsavedChanges();
    m_dirtyFileIDs = std::move(ids);
    emit dirtyFileIDsChanged();
    if (hasUnsavedChanges() != hadUnsavedChanges)
        emit hasUnsavedChangesChanged();
}

void ProjectWorkspace::syncProjectContext()
{
    if (!m_context)
        return;
    m_context->setProjectRootURL(projectRootURL());
    m_context->setHasUnsavedChanges(hasUnsavedChanges());
}

// ---- Code editor binding and file-tree callbacks ----

QString ProjectWorkspace::noSelectionEditorText()
{
    return QStringLiteral("Select a file from the directory panel.");
}

// Gives the stored text for text files and for any file of a project without a folder. Other files
// are read from disk and the result is kept.
QString ProjectWorkspace::editorText() const
{
    if (!m_selectedFile)
        return noSelectionEditorText();
    if (isTextFileName(m_selectedFile->name) || m_rootPath.isEmpty())
        return textForFile(*m_selectedFile);
    // Shown read-only: what it holds, when that is text and no private file's.
    const DiskStamp known = m_knownDiskFiles.value(m_selectedFile->path).stamp;
    // Read again only when another file is selected or the known stamp changes. An empty result is
    // kept too, so a file that can't be shown is not opened at each call.
    if (!m_shownReadOnlyText || m_shownReadOnlyText->id != m_selectedFile->id || !(m_shownReadOnlyText->stamp == known)) {
        // 1 << 20 is 1,048,576 bytes. A larger file is shown as empty, not cut off.
        constexpr qint64 largestShown = 1 << 20;
        QString text;
        const std::optional<QString> path = ProjectPathSafety::confinedExistingFile(m_rootPath, m_selectedFile->path);
        QFile file(path.value_or(QString()));
        // The order matters: the path is checked before the file is opened, and its size and
        // content before its text is read. Any failed test leaves the text empty.
        if (path && !SecretFiles::isPrivatePath(m_selectedFile->path) && file.open(QIODevice::ReadOnly)
            && file.size() <= largestShown && !SecretFiles::isPrivateContent(int(file.handle())))
            text = decodeProjectText(file.read(largestShown)).value_or(QString());
        m_shownReadOnlyText = ShownReadOnlyText{m_selectedFile->id, known, text};
    }
    return m_shownReadOnlyText->text;
}

void ProjectWorkspace::setEditorText(const QString &text)
{
    // With no selection the editor shows the placeholder sentence, which must not be stored as a
    // file's text.
    if (!m_selectedFile || selectedFileReadOnlyReason())
        return;
    m_fileContents.insert(m_selectedFile->id, text);
    noteSelectedTextEdited();
}

// The shared end of both edit paths. Needs a selected file, which it uses unchecked, and the new
// text already stored.
void ProjectWorkspace::noteSelectedTextEdited()
{
    m_textsFromOtherPrograms.remove(m_selectedFile->path);
    ProjectFilesChange change;
    change.known = true;
    change.changedTexts.insert(m_selectedFile->id);
    emit fileContentsChanged(change);
    // Only the first edit after a save builds a new set; further typing in the same file skips
    // that.
    if (!m_dirtyFileIDs.contains(m_selectedFile->id))
        setDirtyFileIDs(m_dirtyFileIDs + QSet<QUuid>{m_selectedFile->id});
}

bool ProjectWorkspace::applyEditorEdits(const QList<TextReplacement> &edits)
{
    if (!m_selectedFile || selectedFileReadOnlyReason())
        return false;
    // Edits the stored string in place instead of passing the whole text through. A file without a
    // stored text starts from its sampleCode, so the edits have something to apply to.
    auto text = m_fileContents.find(m_selectedFile->id);
    if (text == m_fileContents.end())
        text = m_fileContents.insert(m_selectedFile->id, m_selectedFile->sampleCode);
    if (!applyTextReplacements(*text, edits))
        return false;
    noteSelectedTextEdited();
    return true;
}

void ProjectWorkspace::handleFileSelected(const TarnProjectFile &file)
{
    setSelectedFile(file);
    // Fills in a missing text without marking the file unsaved: selecting is not an edit.
    if (!m_fileContents.contains(file.id))
        setFileText(file.id, file.sampleCode);
    emit previewNavigationResetRequested();
}

void ProjectWorkspace::handleFileRenamed(const TarnProjectFile &before, const TarnProjectFile &after)
{
    // The tree moved it: a running save leaves both names, and asks nothing about them.
    m_saves->claimFromRunningSave(before.path);
    m_saves->claimFromRunningSave(after.path);
    // Read before anything is moved, since the lines below take away the old id's text and unsaved
    // mark.
    const bool wasDirty = m_dirtyFileIDs.contains(before.id);
    const bool wasSelected = m_selectedFile && m_selectedFile->id == before.id;
    const QString text = wasSelected ? editorText() : textForFile(before);
    // Removing before inserting keeps the text when both ids are the same; the unsaved mark below
    // follows the same order.
    m_fileContents.remove(before.id);
    m_fileContents.insert(after.id, text);
    emit fileContentsChanged();
    QSet<QUuid> dirty = m_dirtyFileIDs;
    dirty.remove(before.id);
    if (wasDirty)
        dirty.insert(after.id);
    touchDiskState();
    if (const auto known = m_knownDiskFiles.constFind(before.path); known != m_knownDiskFiles.constEnd()) {
        // The same bytes under the new name.
        const KnownDiskFile moved = *known;
        m_knownDiskFiles.remove(before.path);
        // The stamp is taken from the file at its new path, so the move must already have happened
        // on disk; if it can't be read, the old stamp stays.
        m_knownDiskFiles.insert(after.path, {diskStampOf(m_rootPath + u'/' + after.path).value_or(moved.stamp), moved.text});
    }
    setDirtyFileIDs(std::move(dirty));
    if (m_unreadableTextPaths.remove(before.path))
        m_unreadableTextPaths.insert(after.path);
    // Comes after the text is stored under the new id, so listeners that ask for the editor's text
    // find it.
    if (wasSelected)
        setSelectedFile(after);
    emit fileMoved(before, after);
    rereadFolder(after.path, false);
}

// Clears the text, disk record and unsaved mark of a deleted file, so that it no longer counts as
// unsaved work. The file list and the selection are not touched here.
void ProjectWorkspace::handleFileDeleted(const TarnProjectFile &file)
{
    // Deleted in the tree: a running save neither writes it back nor asks about it.
    m_saves->claimFromRunningSave(file.path);
    if (m_fileContents.remove(file.id))
        emit fileContentsChanged();
    touchDiskState();
    m_knownDiskFiles.remove(file.path);
    QSet<QUuid> dirty = m_dirtyFileIDs;
    dirty.remove(file.id);
    setDirtyFileIDs(std::move(dirty));
}

void ProjectWorkspace::syncSelectedFileText()
{
    // A text already there is that text: storing it again would have every
    // listener compare the project's texts at each save for nothing.
    if (m_selectedFile && !m_fileContents.contains(m_selectedFile->id))
        setFileText(m_selectedFile->id, textForFile(*m_selectedFile));
}

// Selects a file without asking for a preview navigation reset, unlike handleFileSelected(). A
// file already selected is left as it is.
void ProjectWorkspace::selectInspectedFile(const TarnProjectFile &file)
{
    if (m_selectedFile && m_selectedFile->id == file.id)
        return;
    setSelectedFile(file);
    setFileText(file.id, textForFile(file));
}

bool ProjectWorkspace::revealReferenceIssueSource(const QString &original)
{
    // The current selection is passed along for the choice. When no file is found, the selection
    // stays and the caller gets false.
    const std::optional<TarnProjectFile> chosen = fileHoldingText(original, m_files, m_fileContents, m_selectedFile);
    if (!chosen)
        return false;
    setSelectedFile(chosen);
    setFileText(chosen->id, textForFile(*chosen));
    return true;
}
