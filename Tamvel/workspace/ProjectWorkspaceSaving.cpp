// Saving (the flow itself: ProjectSaveFlow), autosave, new project and new file.
#include "workspace/ProjectWorkspace.h"

#include "platform/Clock.h"

#include "workspace/AutosaveSetting.h"

#include "platform/MainThreadHangWatchdog.h"
#include "platform/Settings.h"
#include "platform/TextUtil.h"
#include "workspace/NewFileTemplates.h"
#include "platform/ProjectPathSafety.h"
#include "workspace/ProjectPaths.h"
#include "workspace/ProjectSaveFlow.h"
#include "workspace/ProjectSaving.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>


// What the save flow answers for.
using SaveMode = ProjectSaveFlow::SaveMode;
// saveProject and saveBeforeLeaving run the same saveWithFolder and differ only in the mode they
// pass. Like the other forwards down to saveAsProgress, they keep no state here: progress,
// failures and pauses are all answered by m_saves.
QCoro::Task<ProjectWorkspace::SaveOutcome> ProjectWorkspace::saveProject() { return m_saves->saveWithFolder(SaveMode::user); }
QCoro::Task<ProjectWorkspace::SaveOutcome> ProjectWorkspace::saveBeforeLeaving() { return m_saves->saveWithFolder(SaveMode::quiet); }
QCoro::Task<bool> ProjectWorkspace::autosaveProject() { return m_saves->autosaveProject(); }
QCoro::Task<> ProjectWorkspace::saveProjectAs() { return m_saves->saveProjectAs(); }
QCoro::Task<std::optional<QString>> ProjectWorkspace::saveProjectAsCopy(std::optional<QString> suggestedName)
{
    return m_saves->saveProjectAsCopy(std::move(suggestedName));
}
QCoro::Task<ProjectWorkspace::SaveOutcome> ProjectWorkspace::saveAsCopyBeforeQuitting()
{
    return m_saves->saveAsCopyBeforeQuitting();
}
QCoro::Task<std::optional<QString>> ProjectWorkspace::promptCreateProjectFolder(QString defaultName)
{
    return m_saves->promptCreateProjectFolder(std::move(defaultName));
}
bool ProjectWorkspace::isSaving() const { return m_saves->isSaving(); }
std::optional<double> ProjectWorkspace::saveProgress() const { return m_saves->saveProgress(); }
void ProjectWorkspace::cancelSave() { m_saves->cancelSave(); }
bool ProjectWorkspace::stopSavingToQuit() { return m_saves->stopSavingToQuit(); }
ProjectWorkspace::SavePause ProjectWorkspace::pauseSaving() { return m_saves->pauseSaving(); }
const QList<SaveFailure> &ProjectWorkspace::lastSaveFailures() const { return m_saves->lastSaveFailures(); }
bool ProjectWorkspace::isSavingProjectAs() const { return m_saves->isSavingProjectAs(); }
double ProjectWorkspace::saveAsProgress() const { return m_saves->saveAsProgress(); }

// Runs once a second from scheduleAutosaveTick. Returning early leaves the seconds as they are, so
// the countdown goes on from the same number once the obstacle is gone.
void ProjectWorkspace::autosaveTick()
{
    // The countdown waits while a save or a change set writes, and while Save
    // As copies (what it would write is carried into the copy as unsaved); a
    // project open read-only has none.
    if (!m_autosaveEnabled || m_rootPath.isEmpty() || m_readOnly || m_saves->isBusy())
        return;
    // A count of 1 becomes 0 and returns, so the save starts on the tick after that. From 3, three
    // ticks count 2, 1, 0 and the fourth saves.
    if (m_secondsUntilNextAutosave >= 1) {
        setSecondsUntilNextAutosave(m_secondsUntilNextAutosave - 1);
        return;
    }
    autosaveNow();
}

// Either outcome has to put the countdown back to the full interval, directly or through
// showSavedFlash. Left at 0, it would start another save on the next tick that finds nothing busy.
QCoro::Task<> ProjectWorkspace::autosaveNow()
{
    // The workspace can be destroyed while the save is awaited, so no member may be touched after
    // the await until self has been checked.
    QPointer<ProjectWorkspace> self(this);
    auto saving = autosaveProject();
    const bool saved = co_await saving;
    if (!self)
        co_return;
    if (saved)
        showSavedFlash();
    else
        setSecondsUntilNextAutosave(autosaveIntervalSeconds);
}

// Until this is called no tick is scheduled, whatever project is open, because
// updateAutosaveTicker also asks for this flag.
void ProjectWorkspace::startAutosaveTicker()
{
    m_autosaveTickerStarted = true;
    updateAutosaveTicker();
}

// Brings the ticker in line with the conditions below, and must be called again after one of them
// changes, as takeFolderLock does for read-only. A set m_cancelAutosaveTick means a tick is
// pending, so repeated calls never start a second chain.
void ProjectWorkspace::updateAutosaveTicker()
{
    // Without a clock no time passes to count down.
    const bool wanted
        = m_clock && m_autosaveTickerStarted && m_autosaveEnabled && !m_rootPath.isEmpty() && !m_readOnly;
    // The handle is emptied before it is called, so a later call finds no tick pending and can
    // start the ticker again.
    if (!wanted && m_cancelAutosaveTick)
        std::exchange(m_cancelAutosaveTick, {})();
    else if (wanted && !m_cancelAutosaveTick)
        scheduleAutosaveTick();
}

void ProjectWorkspace::scheduleAutosaveTick()
{
    m_cancelAutosaveTick = m_clock->after(std::chrono::seconds(1), this, [this] {
        // The next tick is booked before this one does its work, so that if the work stops the
        // ticker, there is a fresh handle to cancel. The other way round, the chain would go on
        // after being stopped.
        scheduleAutosaveTick();
        autosaveTick();
    });
}

// The field is set before updateAutosaveTicker, which reads it. The seconds left are not reset
// here.
void ProjectWorkspace::setAutosaveEnabled(bool enabled)
{
    if (m_autosaveEnabled == enabled)
        return;
    m_autosaveEnabled = enabled;
    AutosaveSetting::setEnabled(enabled);
    updateAutosaveTicker();
    emit autosaveEnabledChanged();
}

void ProjectWorkspace::showSavedFlash()
{
    setSecondsUntilNextAutosave(autosaveIntervalSeconds);
    // What was typed while the save wrote is not on disk: "Saved" would say it is.
    const bool unsaved = hasUnsavedChanges();
    // One signal serves both flags, and exactly one of them is true afterwards. A second save with
    // the same outcome while the flash still shows emits nothing.
    if (m_isShowingSavedFlash != !unsaved || m_isShowingUnsavedEditsFlash != unsaved) {
        m_isShowingSavedFlash = !unsaved;
        m_isShowingUnsavedEditsFlash = unsaved;
        emit isShowingSavedFlashChanged();
    }
    if (m_clock)
        m_clock->after(std::chrono::milliseconds(savedFlashMilliseconds), this, [this] { hideSavedFlash(); });
}

void ProjectWorkspace::hideSavedFlash()
{
    if (m_isShowingSavedFlash || m_isShowingUnsavedEditsFlash) {
        m_isShowingSavedFlash = m_isShowingUnsavedEditsFlash = false;
        emit isShowingSavedFlashChanged();
    }
    // The full interval starts over when the flash goes, not when the save ended.
    setSecondsUntilNextAutosave(autosaveIntervalSeconds);
}

void ProjectWorkspace::startNewProject()
{
    const QString activity = QStringLiteral("Mainscreen.startNewProject");
    beginTrackedActivity(activity);
    const auto start = activityNow();
    resetToUntitledProject();
    logActivityDuration(activity, start);
}

// An empty root path stands for the untitled project. Texts and unsaved marks are dropped without
// asking, so unsaved work must be settled before this is called.
void ProjectWorkspace::resetToUntitledProject()
{
    clearOpenProject(QString());
    // clearOpenProject leaves the hidden files and folders alone, so they are emptied here.
    setHiddenFiles({});
    setHiddenFolders({});
    emit untitledProjectStarted();
    setSecondsUntilNextAutosave(autosaveIntervalSeconds);
    if (m_isShowingSavedFlash || m_isShowingUnsavedEditsFlash) {
        m_isShowingSavedFlash = m_isShowingUnsavedEditsFlash = false;
        emit isShowingSavedFlashChanged();
    }
    emit projectReplaced();
}

// On failure the error is the message to show; for a blank name it is empty. Success means the
// file is in the project, not that it reached the disk: after a failed write it stays listed with
// its text unsaved.
Result<void, QString> ProjectWorkspace::createNewFile(const QString &typedPath)
{
    QString typed = TextUtil::trimmedWhitespaceAndNewlines(typedPath);
    if (typed.isEmpty())
        return Unexpected(QString());
    if (m_readOnly)
        return Unexpected(readOnlyProjectReason());
    typed.replace(u'\\', u'/');
    // The typed name obeys the same rule as model output: inside the folder.
    const std::optional<QString> path = sanitizeProjectPath(typed);
    // An untitled project has no folder to confine the path to, so only the path itself is checked
    // then.
    const bool allowed = path && ProjectPathSafety::isWritableProjectPath(*path)
        && (m_rootPath.isEmpty() || ProjectPathSafety::confinedPath(m_rootPath, *path));
    if (!allowed)
        return Unexpected(
            QStringLiteral("\"%1\" is not a path inside the project folder. Choose a different name.").arg(typed));
    // Case is ignored: "Index.html" collides with an existing "index.html", since the two would be
    // one file on many disks.
    bool collides = std::any_of(m_files.begin(), m_files.end(), [&](const TarnProjectFile &file) {
        return file.path.compare(*path, Qt::CaseInsensitive) == 0;
    });
    // The disk may hold files the project does not list. The link test is separate because
    // exists() follows links and returns false for one whose target is gone.
    if (!collides && !m_rootPath.isEmpty())
        collides = QFileInfo::exists(m_rootPath + u'/' + *path) || QFileInfo(m_rootPath + u'/' + *path).isSymLink();
    if (collides)
        return Unexpected(QStringLiteral("A file already exists at \"%1\". Choose a different name.").arg(*path));

    const QString name = lastPathComponent(*path);
    const TarnProjectLanguage language = languageForFileExtension(fileExtension(name));
    const QString text = newFileTemplate(language, name);
    const TarnProjectFile file{QUuid::createUuid(), name, *path, language, text};
    touchDiskState();
    m_files.append(file);
    sortProjectFiles(m_files);
    emit projectFilesChanged();
    setFileText(file.id, text);
    // Marked unsaved before any write is tried, so the text still counts as unsaved if there is no
    // folder or the write fails.
    setDirtyFileIDs(m_dirtyFileIDs + QSet<QUuid>{file.id});
    setSelectedFile(file);

    if (!m_rootPath.isEmpty()) {
        const Result<void, ProjectPathSafety::WriteError> written = ProjectPathSafety::writeConfinedFile(
            m_rootPath, *path, text.toUtf8(), ProjectPathSafety::Replace::never, m_writeFaults);
        if (written) {
            touchDiskState();
            // Recorded before the reread, so that what is known of the disk already includes this
            // window's own write.
            m_knownDiskFiles.insert(*path, knownAfterWrite(m_rootPath + u'/' + *path, text));
            removeDirtyFileIDs({file.id});
            // Ids change in a reread, so the new file is selected by its path. It is not awaited:
            // this method returns while the folder is still being scanned.
            rereadFolder(*path, false);
        } else {
            printConsoleLine(QStringLiteral("Tamvel new file failed: ") + written.error().reason);
        }
    }
    return {};
}

QCoro::Task<> ProjectWorkspace::createChatProjectFolder()
{
    QPointer<ProjectWorkspace> self(this);
    const QString before = m_rootPath;
    // The path alone would not show every change: going from one untitled project to another
    // leaves it empty both times, but clearOpenProject raises the generation.
    const quint64 generation = m_loadGeneration;
    auto prompting = promptCreateProjectFolder(QStringLiteral("Untitled Tamvel Project"));
    const std::optional<QString> folder = co_await prompting;
    // A folder opened while the panel was up keeps its place.
    if (!self || !folder || m_rootPath != before || m_loadGeneration != generation)
        co_return;
    emit recentProjectRecorded(*folder);
    // Only the root path changes and nothing is loaded, so the files and texts already in memory
    // stay as they are.
    setRootPath(*folder);
}
