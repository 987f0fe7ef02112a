#pragma once

#include "platform/Result.h"

#include "workspace/ChangeSetRecovery.h"

#include "workspace/OpenDirectory.h"
#include "workspace/FolderLockWatch.h"
#include "workspace/ProjectFolderLock.h"
#include "workspace/ProjectPanels.h"
#include "workspace/ProjectSaving.h"
#include "workspace/TarnProjectFile.h"
#include "workspace/TextReplacement.h"
#include "workspace/WrittenFilesMerge.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ProjectContext;
class Clock;
class ProjectDiskSync;
class ProjectSaveFlow;

// What one change of the open project's files touched, when that is known
// (a few files another program wrote): the files added and removed, and the
// ids of those whose text changed. Not known (the default): anything may
// have changed, and a listener compares with what it keeps.
struct ProjectFilesChange
{
    bool known = false;
    QList<TarnProjectFile> added;
    QList<TarnProjectFile> removed; // as they were listed
    QSet<QUuid> changedTexts;

    bool operator==(const ProjectFilesChange &) const = default;
};

// The open project of the main window: folder, files, live texts, dirty marks,
// selection, autosave (the questions asked before it is left: ProjectLeaving).
// Headless: the main window's views bind to it. Main thread only; loads run
// on a worker and are applied here.
//
// Text rules: a file's live text is fileContents[id], else its sampleCode.
// dirtyFileIDs marks the files whose live text is not on disk (typing, or a
// project without a folder yet); hasUnsavedChanges says whether there is any.
// knownDiskFiles is what the project last read or wrote of each file: a save
// looks at the dirty files alone and writes those whose texts differ from it,
// and anything else found on disk is another program's change. Ids change at every load and reload; state kept
// across them is carried over by path.
//
// The open folder is followed on disk (ProjectDiskSync): a file another
// program adds, removes or changes appears, goes or takes the disk's text,
// keeping ids, unless it has unsaved text here; the save then asks which text
// to keep. One Tamvel edits a folder at a time, and none a folder inside or
// around it (ProjectFolderLock); a folder another one edits opens read-only,
// if the person chooses so, and only the window that edits a folder puts
// right what a crash left there. A folder put back at the open path is taken
// up as opened anew.
class ProjectWorkspace : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl projectRootURL READ projectRootURL NOTIFY projectRootURLChanged)
    Q_PROPERTY(bool hasUnsavedChanges READ hasUnsavedChanges NOTIFY hasUnsavedChangesChanged)
    Q_PROPERTY(bool autosaveEnabled READ autosaveEnabled WRITE setAutosaveEnabled NOTIFY autosaveEnabledChanged)
    Q_PROPERTY(int secondsUntilNextAutosave READ secondsUntilNextAutosave NOTIFY secondsUntilNextAutosaveChanged)
    Q_PROPERTY(bool isShowingSavedFlash READ isShowingSavedFlash NOTIFY isShowingSavedFlashChanged)
    Q_PROPERTY(bool isSavingProjectAs READ isSavingProjectAs NOTIFY saveAsProgressChanged)
    Q_PROPERTY(bool isReadOnly READ isReadOnly NOTIFY readOnlyChanged)
    Q_PROPERTY(double saveAsProgress READ saveAsProgress NOTIFY saveAsProgressChanged)

public:
    static constexpr int autosaveIntervalSeconds = 300;
    static constexpr int progressIntervalMilliseconds = 100;
    static constexpr int savedFlashMilliseconds = 2200;

    enum class SaveOutcome { saved, cancelled, failed };
    Q_ENUM(SaveOutcome)

    // panels may be null only where no question is ever asked (benchmarks).
    // writeFaults, when given, stands in for the disk the project's files are
    // written to, and outlives the workspace. The open folder and the
    // unsaved-changes flag are mirrored into context, when given, for the
    // windows outside the main window. The "Saved" flash ends on clock, when
    // given (it outlives the workspace); without one (benchmarks, tests that
    // don't look at it) it stays on.
    explicit ProjectWorkspace(ProjectPanels *panels, QObject *parent = nullptr,
                              const ProjectPathSafety::WriteFaults *writeFaults = nullptr,
                              ProjectContext *context = nullptr, Clock *clock = nullptr);
    ~ProjectWorkspace() override;

    // ---- The open project (read) ----
    QUrl projectRootURL() const; // empty while untitled
    QString projectRootPath() const { return m_rootPath; } // "" while untitled
    const QList<TarnProjectFile> &projectFiles() const { return m_files; }
    const QHash<QUuid, QString> &fileContents() const { return m_fileContents; }
    const QSet<QUuid> &dirtyFileIDs() const { return m_dirtyFileIDs; }
    // Only text that is nowhere but here counts: edits already on disk (a
    // change set, a save) ask nothing when the project is left.
    bool hasUnsavedChanges() const { return !m_dirtyFileIDs.isEmpty(); }
    const std::optional<TarnProjectFile> &selectedFile() const { return m_selectedFile; }
    const QSet<QUuid> &hiddenFiles() const { return m_hiddenFiles; }
    const QSet<QString> &hiddenFolders() const { return m_hiddenFolders; }
    // Text files that were not UTF-8 when read; saves never write them.
    const QSet<QString> &unreadableTextPaths() const { return m_unreadableTextPaths; }
    // The build folders the folder's scan left out that hold its pages, when it
    // listed none of its own (OpenDirectoryResult::hiddenPageFolders).
    const QStringList &hiddenPageFolders() const { return m_hiddenPageFolders; }
    // What the project last read or wrote of each file, by path.
    const KnownDiskFiles &knownDiskFiles() const { return m_knownDiskFiles; }
    // The stand-in for the disk that saves and change sets write to, or none.
    const ProjectPathSafety::WriteFaults *writeFaults() const { return m_writeFaults; }
    // Files whose text here is what another program wrote, taken from the
    // disk since this project last wrote or typed there (by path).
    const QSet<QString> &textsFromOtherPrograms() const { return m_textsFromOtherPrograms; }
    // Another Tamvel edits the folder: nothing is written to it from here.
    bool isReadOnly() const { return m_readOnly; }
    // Whether this window's editing is what keeps others from that folder
    // (given with the folders around it): it edits the folder, or one inside or around it.
    bool keepsOthersFrom(const QList<ProjectFolderLock::Identity> &folderAndAround) const
    {
        return m_folderLock.keepsOthersFrom(folderAndAround);
    }
    // Why the selected file can't be edited here; none when it can.
    std::optional<QString> selectedFileReadOnlyReason() const;
    // Why a text file that isn't UTF-8 (one of unreadableTextPaths) is kept
    // read-only, by its name: what the editor says of it.
    static QString notUtf8TextReason(const QString &name);
    // Why the project is read-only here, saying whose window edits it.
    QString readOnlyProjectReason() const;

    std::optional<TarnProjectFile> fileWithID(const QUuid &id) const;
    // The live text: the fileContents entry, else the file's sampleCode.
    QString textForFile(const TarnProjectFile &file) const;
    std::optional<QString> textForFileID(const QUuid &id) const;

    // ---- Changing the project (for the panes and the change-set commit) ----
    // Stores a text without marking anything (texts already on disk).
    void setFileText(const QUuid &id, const QString &text);
    // Replaces the file list and texts after a commit wrote `writtenIDs` to
    // disk: those leave the dirty set and the project counts as changed.
    // `stamps`, when given, is what the writer saw on disk right after it
    // wrote (by path): those files are not looked at again here.
    void replaceProjectFiles(QList<TarnProjectFile> files, QHash<QUuid, QString> contents,
                             const QSet<QUuid> &writtenIDs, const KnownDiskFiles *stamps = nullptr);
    // The same for the files a write made, changed or removed (`writtenIDs`,
    // as `files` and `contents` have them), taken into the project as it is
    // now: what changed here while the write ran stays.
    void installWrittenFiles(const QList<TarnProjectFile> &files, const QHash<QUuid, QString> &contents,
                             const QSet<QUuid> &writtenIDs, const KnownDiskFiles *stamps = nullptr);
    // The same from a merge made elsewhere (a worker) against `files` and
    // `contents`; false, with nothing changed, when the project's list or
    // texts are no longer those. What it costs here grows with the files
    // written, not with the project; the list and texts it replaces are let
    // go on a worker.
    bool installMergedFiles(WrittenFilesMerge merged, QList<TarnProjectFile> files, QHash<QUuid, QString> contents,
                            const KnownDiskFiles *stamps = nullptr);
    void setProjectFiles(QList<TarnProjectFile> files); // the file tree's binding
    void setSelectedFile(const std::optional<TarnProjectFile> &file);
    void setHiddenFiles(QSet<QUuid> ids);
    void setHiddenFolders(QSet<QString> paths);
    void removeDirtyFileIDs(const QSet<QUuid> &ids);

    // ---- Code editor binding and file-tree callbacks ----
    static QString noSelectionEditorText(); // "Select a file from the directory panel."
    // The selected file's text; of a file Tamvel doesn't edit, what it holds
    // when that is text (read-only), else nothing.
    QString editorText() const;
    // Every write marks the selected file dirty, even with the same text.
    void setEditorText(const QString &text);
    // The editor's edits of the selected file's text, applied in place (a
    // key in a large file copies none of it), marked like setEditorText.
    // False, with nothing changed, when the file can't be edited here or an
    // edit reaches outside its text.
    bool applyEditorEdits(const QList<TextReplacement> &edits);
    void handleFileSelected(const TarnProjectFile &file);
    void handleFileRenamed(const TarnProjectFile &before, const TarnProjectFile &after);
    void handleFileDeleted(const TarnProjectFile &file);
    // Brings the selected file's text into fileContents.
    void syncSelectedFileText();
    // An element picked in the preview lives in file: select it unless it is
    // selected already, with its text in fileContents.
    void selectInspectedFile(const TarnProjectFile &file);
    // A broken reference was clicked: select the file whose live text holds
    // it (the selected file first, else the first in list order). False when
    // no file holds it; the selection is then left alone.
    bool revealReferenceIssueSource(const QString &original);

    // ---- Opening and reloading ----
    // The Open panel, awaited; a chosen folder is shown empty at once, then
    // loaded (true).
    QCoro::Task<bool> chooseProjectFolder(ProjectFolderPurpose purpose = ProjectFolderPurpose::openProject);
    // Loads a folder off the main thread; the result replaces the project
    // unless a newer load or a new project came first. The task ends when the
    // result was applied or dropped; callers may ignore it.
    QCoro::Task<> loadProjectDirectoryAsync(QString folderPath);
    // Installs a scan result as the open project (none: nothing changes).
    void applyLoadedProject(const std::optional<OpenDirectoryResult> &result);
    // A chosen folder's files are still being read (the project shows empty
    // meanwhile): what counts its files waits for them.
    bool isLoadingProject() const { return m_loadingGeneration != 0 && m_loadingGeneration == m_loadGeneration; }
    // Rescans the open folder and merges it, keeping unsaved texts by path;
    // the change history starts again (projectReplaced).
    QCoro::Task<> reloadProjectFromDisk(std::optional<QString> pathToSelect = std::nullopt);
    // Brings in what other programs changed in the open folder, keeping ids
    // and the change history: a pass over the whole folder (the watcher runs
    // one when a burst names a folder; files it names are read alone). Only
    // files whose stamp moved are read again.
    QCoro::Task<> syncWithDisk();
    // The person's choice for the interrupted sets that opening the folder
    // couldn't confirm: each is put back or kept with the bytes its hidden
    // files hold, the folder read again, and what was done said.
    QCoro::Task<> settleInterruptedChangeSets(UnconfirmedChoice choice);
    // A folder handed over by another window, recorded as recent and opened at once.
    void openHandedOverFolder(const QString &folder);

    // ---- Saving ----
    // Writes the texts that differ from the disk; files changed on disk
    // meanwhile are asked about; failures are reported (saveFailed). The
    // files are written on a worker thread, one after another, while the
    // window goes on (typing then stays unsaved); one save writes at a time,
    // a second waits for it. Each file is wholly old or wholly new; a save
    // cancelled midway leaves the rest unsaved (cancelled).
    QCoro::Task<SaveOutcome> saveProject();
    // The same without a question: conflicting files stay unsaved.
    QCoro::Task<bool> autosaveProject();
    // A save's files are being written.
    bool isSaving() const;
    // How far the running save is (0…1), once it has run long enough to be
    // shown; none otherwise.
    std::optional<double> saveProgress() const;
    // Stops the running save after the file it is writing (the person's
    // Stop): saveStopped then says what was and wasn't written.
    void cancelSave();
    // Held while the project writes on its own (a change set, an undo, a
    // redo, a revert) until its files are installed here. A running save
    // waits between two of its files: what it saved so far is known here
    // first, and it leaves the paths that write reports (replaceProjectFiles).
    // A save or an autosave and the end of a Save As copy wait for it, since
    // that write's wait lets the window's events run.
    class SavePause
    {
    public:
        // Without a workspace it holds nothing.
        explicit SavePause(ProjectWorkspace *workspace, std::shared_ptr<SaveRun> run = {});
        ~SavePause();
        SavePause(const SavePause &) = delete;
        SavePause &operator=(const SavePause &) = delete;

    private:
        QPointer<ProjectWorkspace> m_workspace;
        std::shared_ptr<SaveRun> m_run;
    };
    [[nodiscard]] SavePause pauseSaving();
    // While a change set's files are written off this thread (a reply of many
    // files), no file takes typing: the set's text would land over it. Each
    // hold is given back once.
    void holdEditing();
    void releaseEditing();
    bool isEditingHeld() const { return m_editingHolds > 0; }
    // Why the last user save or autosave failed; empty after one that did not.
    const QList<SaveFailure> &lastSaveFailures() const;
    // One second of the autosave countdown (the ticker calls it; tests too).
    void autosaveTick();
    // The ticker then runs while autosave is on and the project has a folder
    // this window may write: at other times the countdown stands still, so
    // nothing needs to wake.
    void startAutosaveTicker();
    bool isAutosaveTickerRunning() const { return bool(m_cancelAutosaveTick); }
    bool autosaveEnabled() const { return m_autosaveEnabled; }
    void setAutosaveEnabled(bool enabled);
    int secondsUntilNextAutosave() const { return m_secondsUntilNextAutosave; }
    bool isShowingSavedFlash() const { return m_isShowingSavedFlash; }
    // In place of "Saved" when the project still holds unsaved text after the
    // save (typed while it wrote): the flash then says so instead.
    bool isShowingUnsavedEditsFlash() const { return m_isShowingUnsavedEditsFlash; }
    void showSavedFlash();
    void hideSavedFlash();
    // Asks for a folder for an untitled project and creates it; none when cancelled or failed.
    QCoro::Task<std::optional<QString>> promptCreateProjectFolder(QString defaultName);
    // The chat's "create a folder" for an untitled project: the folder becomes
    // the project's folder; nothing is written and the open files stay.
    QCoro::Task<> createChatProjectFolder();
    // Saves, copies the folder off the main thread to a chosen place, writes
    // into the copy what could not be saved in the open folder, and opens the
    // copy with any text still unsaved. A failed save does not stop it: it
    // is the way out of a folder that can't be written.
    QCoro::Task<> saveProjectAs();
    // The copy's path, or none (no folder, cancelled, refused or failed).
    QCoro::Task<std::optional<QString>> saveProjectAsCopy(std::optional<QString> suggestedName = std::nullopt);
    bool isSavingProjectAs() const;
    double saveAsProgress() const; // 0…1 while copying

    // The save of a question asked before the project is left: a folder
    // asked for when untitled; its failures are for the question to tell.
    QCoro::Task<SaveOutcome> saveBeforeLeaving();
    // Close Without Saving: a running save stops after the file it writes and
    // no other starts. True while it still writes (saveRunFinished follows).
    bool stopSavingToQuit();
    // Save As on the way out: a copy of the folder with the unsaved texts
    // written into it. Cancelled when no copy was made; failed when some text
    // reached neither folder (lastSaveFailures says which).
    QCoro::Task<SaveOutcome> saveAsCopyBeforeQuitting();

    // ---- New project and new file ----
    void startNewProject();
    void resetToUntitledProject();
    // A file at the path typed (trimmed), written at once when the project
    // has a folder, and selected; or why it can't be made there ("" for a
    // name of blanks alone).
    Result<void, QString> createNewFile(const QString &typedPath);
    // The desktop's panels it was given (null in benchmarks).
    ProjectPanels *panels() const { return m_panels; }


signals:
    void projectRootURLChanged();
    void hasUnsavedChangesChanged();
    // With what they touched when it is known.
    void projectFilesChanged(const ProjectFilesChange &change = {});
    void fileContentsChanged(const ProjectFilesChange &change = {});
    void dirtyFileIDsChanged();
    void selectedFileChanged();
    void hiddenFilesChanged();
    void hiddenFoldersChanged();
    void autosaveEnabledChanged();
    void secondsUntilNextAutosaveChanged();
    void isShowingSavedFlashChanged();
    void saveAsProgressChanged();
    // A save started or ended, or went further (isSaving, saveProgress).
    void saveProgressChanged();
    void readOnlyChanged();
    // A pass of syncWithDisk ended.
    void diskSyncFinished();
    // A save ended, its questions answered (one waiting may start).
    void saveRunFinished();
    // The project's own writes (SavePause) ended: what waits for them may go on.
    void changeSetWritesEnded();
    // A save wrote some files but not these; the person is told which and why.
    void saveFailed(const QList<SaveFailure> &failures);
    // The person stopped a save: how many files it had saved, and the files
    // whose text is still not on disk, by path.
    void saveStopped(int savedCount, const QStringList &unsavedPaths);
    // Opening the folder put right a change set a crash had interrupted; the
    // person is told what was put back and what was left as it is, and where
    // the old texts kept for them wait (absolute folders, none when none).
    // With settle, a set of this user's whose record can't be confirmed waits
    // for the person to put it back or keep it (settleInterruptedChangeSets).
    void interruptedChangeSetPutRight(const QString &message, const QStringList &keptFolders, bool settle = false);
    // The preview's navigation goes back to the selected file's page.
    void previewNavigationResetRequested();
    // The open project was replaced or re-read: the change history empties.
    void projectReplaced();
    // The file tree gave a file a new path (a rename, a move, its folder's):
    // what refers to the file by its path follows it.
    void fileMoved(const TarnProjectFile &before, const TarnProjectFile &after);
    // The folder was read again after a change of the project's own that says
    // which path became which (the tree's rename, move and New File): ids
    // are new, paths are what they were, and the change history stays.
    void projectReread();
    // An untitled project was started: chat, prompt, visual edits and editor
    // reveal state belong to the new project and start empty.
    void untitledProjectStarted();
    // Another folder became the open project: its own chats replace the shown one.
    void projectOpened();
    // isLoadingProject changed.
    void projectLoadingChanged();
    // A folder became the newest recent project.
    void recentProjectRecorded(const QString &folderPath);

private:
    void setRootPath(const QString &path);
    // The open folder's editing lock: taken, or the project is read-only
    // until the window that holds it lets it go.
    void takeFolderLock();
    // The window that kept the folder read-only here let it go: the person
    // is asked whether to edit it here now.
    QCoro::Task<> offerEditing();
    // The selection follows its file's new record, or moves to the first file (or none) when it is gone.
    void keepSelectionInProject();
    // The selected file's text was just edited here: it is the project's now, and unsaved.
    void noteSelectedTextEdited();
    // Empties the project under a new root ("" for untitled) and drops pending loads.
    void clearOpenProject(const QString &rootPath);
    void setSecondsUntilNextAutosave(int seconds);
    void setDirtyFileIDs(QSet<QUuid> ids);
    void syncProjectContext();
    QCoro::Task<> autosaveNow();
    // replaces: the project counts as re-read from scratch (projectReplaced);
    // otherwise as following its own change (projectReread).
    QCoro::Task<> rereadFolder(std::optional<QString> pathToSelect, bool replaces);
    void applyReloadedProject(const std::optional<QString> &pathToSelect, const OpenDirectoryResult &merged);
    // Takes the folder's lock for a load (unless this project holds it) and
    // asks when another Tamvel edits it: none when the person chose not to
    // open it (or another folder was claimed while they answered), else
    // whether this window edits it.
    QCoro::Task<std::optional<bool>> claimFolder(QString folder);
    // Something other than a sync changed the files or the disk.
    void touchDiskState() { ++m_diskStateGeneration; }

    ProjectPanels *m_panels;
    const ProjectPathSafety::WriteFaults *m_writeFaults;
    QPointer<ProjectContext> m_context;
    Clock *m_clock = nullptr;
    QString m_rootPath;
    QList<TarnProjectFile> m_files;
    QHash<QUuid, QString> m_fileContents;
    QSet<QUuid> m_dirtyFileIDs;
    std::optional<TarnProjectFile> m_selectedFile;
    QSet<QUuid> m_hiddenFiles;
    QSet<QString> m_hiddenFolders;
    QHash<QString, QSet<QString>> m_hiddenFoldersByProject; // the other folders opened here, by root path
    QSet<QString> m_unreadableTextPaths;
    QStringList m_hiddenPageFolders;
    // The text of the selected file that Tamvel doesn't edit (a LICENSE), read
    // from disk when first shown: by its id, with the stamp it was read at.
    struct ShownReadOnlyText
    {
        QUuid id;
        DiskStamp stamp; // as the project knew the file then
        QString text;
    };
    mutable std::optional<ShownReadOnlyText> m_shownReadOnlyText;
    QSet<QString> m_textsFromOtherPrograms;
    KnownDiskFiles m_knownDiskFiles;
    ProjectFolderLock m_folderLock;
    ProjectFolderLock m_pendingLock; // taken for a load, until its result is the open project
    bool m_readOnly = false;
    std::optional<ProjectFolderLock::Holder> m_readOnlyHolder; // who keeps the folder read-only here
    FolderLockWatch m_lockWatch;
    quint64 m_diskStateGeneration = 0;
    friend class ProjectDiskSync;
    std::unique_ptr<ProjectDiskSync> m_diskSync;
    friend class ProjectSaveFlow;
    std::unique_ptr<ProjectSaveFlow> m_saves;
    int m_editingHolds = 0;
    // Texts that reached no disk, carried into the Save As copy once it is loaded.
    QHash<QString, QString> m_carriedTexts;
    QString m_carriedFolder;
    QStringList m_innerAppFolders; // the open folder's projects inside it, as its last load found them
    // While Save As copies the folder, and until its copy is open: the paths
    // change sets wrote or removed meanwhile, which the copy may not hold.
    std::optional<QSet<QString>> m_changeSetPathsForCopy;

    bool m_autosaveEnabled = true;
    int m_secondsUntilNextAutosave = autosaveIntervalSeconds;
    bool m_isShowingSavedFlash = false;
    bool m_isShowingUnsavedEditsFlash = false;
    std::function<void()> m_cancelAutosaveTick; // the next second's tick, while the countdown can move
    bool m_autosaveTickerStarted = false;
    void updateAutosaveTicker();
    void scheduleAutosaveTick();


    // A load or reload result is applied only when no newer one started.
    quint64 m_loadGeneration = 0;
    quint64 m_loadingGeneration = 0; // the load whose files are being read
    quint64 m_reloadGeneration = 0;
    // A reload that replaces the project was asked for since the last one
    // applied: a newer reload that supersedes it replaces the project too.
    bool m_reloadReplaces = false;
};
