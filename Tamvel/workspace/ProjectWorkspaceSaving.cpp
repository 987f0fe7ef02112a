// Saving, autosave, Save As, new project and new file.
#include "workspace/ProjectWorkspace.h"

#include "platform/Clock.h"

#include "workspace/AutosaveSetting.h"

#include "platform/MainThreadHangWatchdog.h"
#include "platform/Settings.h"
#include "platform/TextUtil.h"
#include "workspace/NewFileTemplates.h"
#include "platform/ProjectPathSafety.h"
#include "workspace/ProjectPaths.h"
#include "workspace/ProjectSaving.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace {

SavePanelRequest projectFolderPanel(const QString &title, const QString &message, const QString &suggestedName)
{
    return {title, message, QStringLiteral("Save Project"), QStringLiteral("Project folder name:"),
            cleanProjectFolderName(suggestedName)};
}

// The chosen location's parent with the cleaned last component.
QString cleanedFolderLocation(const QString &chosenPath)
{
    const QFileInfo chosen(QDir::cleanPath(chosenPath));
    return QDir::cleanPath(chosen.absolutePath() + u'/' + cleanProjectFolderName(chosen.fileName()));
}

} // namespace

QCoro::Task<ProjectWorkspace::SaveOutcome> ProjectWorkspace::saveProject()
{
    auto saving = saveWithFolder(SaveMode::user);
    co_return co_await saving;
}

QCoro::Task<ProjectWorkspace::SaveOutcome> ProjectWorkspace::saveWithFolder(SaveMode mode)
{
    syncSelectedFileText();
    if (m_rootPath.isEmpty()) {
        const std::optional<QString> folder = promptCreateProjectFolder(untitledProjectFolderName());
        if (!folder)
            co_return SaveOutcome::cancelled;
        setRootPath(*folder);
    }
    QPointer<ProjectWorkspace> self(this);
    auto saving = saveToDisk(mode);
    const SaveOutcome outcome = co_await saving;
    if (!self || outcome != SaveOutcome::saved)
        co_return outcome;
    showSavedFlash();
    recordRecentProject(m_rootPath);
    co_return SaveOutcome::saved;
}

QCoro::Task<bool> ProjectWorkspace::autosaveProject()
{
    if (!m_autosaveEnabled || !hasUnsavedChanges() || m_readOnly)
        co_return false;
    syncSelectedFileText();
    auto saving = saveToDisk(SaveMode::autosave);
    co_return co_await saving == SaveOutcome::saved;
}

void ProjectWorkspace::autosaveTick()
{
    // The countdown waits while a save or a change set writes, and while Save
    // As copies (what it would write is carried into the copy as unsaved); a
    // project open read-only has none.
    if (!m_autosaveEnabled || m_rootPath.isEmpty() || m_readOnly || m_saveRun || m_changeSetWrites > 0
        || m_isSavingProjectAs)
        return;
    if (m_secondsUntilNextAutosave >= 1) {
        setSecondsUntilNextAutosave(m_secondsUntilNextAutosave - 1);
        return;
    }
    autosaveNow();
}

QCoro::Task<> ProjectWorkspace::autosaveNow()
{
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

void ProjectWorkspace::startAutosaveTicker()
{
    m_autosaveTickerStarted = true;
    updateAutosaveTicker();
}

void ProjectWorkspace::updateAutosaveTicker()
{
    const bool wanted = m_autosaveTickerStarted && m_autosaveEnabled && !m_rootPath.isEmpty() && !m_readOnly;
    if (!wanted)
        m_autosaveTicker.stop();
    else if (!m_autosaveTicker.isActive())
        m_autosaveTicker.start();
}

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
    setSecondsUntilNextAutosave(autosaveIntervalSeconds);
}

std::optional<QString> ProjectWorkspace::promptCreateProjectFolder(const QString &defaultName)
{
    const std::optional<QString> chosen = m_panels->chooseSaveLocation(projectFolderPanel(
        QStringLiteral("Save Project"), QStringLiteral("Choose where Tamvel should create your project folder."),
        defaultName));
    if (!chosen || chosen->isEmpty())
        return std::nullopt;
    const QString folder = cleanedFolderLocation(*chosen);
    if (!QDir().mkpath(folder)) {
        printConsoleLine(QStringLiteral("Tamvel couldn't create the project folder: ")
                         + QStringLiteral("The folder \"%1\" could not be created.").arg(folder));
        return std::nullopt;
    }
    return folder;
}

QCoro::Task<> ProjectWorkspace::saveProjectAs()
{
    if (m_rootPath.isEmpty()) {
        // An untitled project gets its folder from the save's own question.
        auto saving = saveProject();
        co_await saving;
        co_return;
    }
    // A save that fails here is no reason to stop: the copy is the way out.
    syncSelectedFileText();
    if (!m_readOnly) {
        QPointer<ProjectWorkspace> self(this);
        auto saving = saveToDisk(SaveMode::quiet);
        const SaveOutcome outcome = co_await saving;
        if (!self || outcome == SaveOutcome::cancelled)
            co_return;
    }
    auto copying = saveProjectAsCopy();
    const std::optional<QString> copy = co_await copying;
    if (!copy)
        co_return;
    QList<SaveFailure> failures;
    m_carriedTexts = writeUnsavedTextsInto(*copy, &failures);
    m_carriedFolder = QDir::cleanPath(*copy);
    if (!failures.isEmpty())
        emit saveFailed(failures);
    loadProjectDirectoryAsync(*copy);
}

QCoro::Task<ProjectWorkspace::SaveOutcome> ProjectWorkspace::saveAsCopyBeforeQuitting()
{
    syncSelectedFileText();
    auto copying = saveProjectAsCopy();
    const std::optional<QString> copy = co_await copying;
    if (!copy)
        co_return SaveOutcome::cancelled;
    QList<SaveFailure> failures;
    const QHash<QString, QString> unsaved = writeUnsavedTextsInto(*copy, &failures);
    if (unsaved.isEmpty())
        co_return SaveOutcome::saved;
    m_lastSaveFailures = failures;
    co_return SaveOutcome::failed;
}

QCoro::Task<std::optional<QString>> ProjectWorkspace::saveProjectAsCopy(std::optional<QString> suggestedName)
{
    if (m_rootPath.isEmpty() || m_isSavingProjectAs)
        co_return std::nullopt;
    const QString source = m_rootPath;
    const QString suggestion = suggestedName.value_or(QFileInfo(source).fileName() + QStringLiteral(" Copy"));
    const std::optional<QString> chosen = m_panels->chooseSaveLocation(projectFolderPanel(
        QStringLiteral("Save Project As"),
        QStringLiteral("Choose where Tamvel should create the duplicated project folder."), suggestion));
    if (!chosen || chosen->isEmpty())
        co_return std::nullopt;
    const QString destination = cleanedFolderLocation(*chosen);
    if (const auto problem = saveAsDestinationProblem(source, destination)) {
        printConsoleLine(QStringLiteral("Tamvel Save Project As failed: ") + *problem);
        co_return std::nullopt;
    }
    // The panel confirmed replacing the name the user picked; cleaning may have
    // pointed at another existing item, which needs its own confirmation.
    const bool nameChanged = QDir::cleanPath(*chosen) != destination;
    if (nameChanged && QFileInfo::exists(destination) && !m_panels->confirmReplace(destination))
        co_return std::nullopt;

    m_isSavingProjectAs = true;
    m_changeSetPathsForCopy.emplace();
    m_saveAsProgress = 0;
    emit saveAsProgressChanged();
    // What stands in the way of unsaved text here stays behind: in the copy the text takes its place.
    QStringList leftOut;
    for (const QUuid &id : std::as_const(m_dirtyFileIDs)) {
        if (const std::optional<TarnProjectFile> file = fileWithID(id))
            if (const std::optional<QString> blocking = itemInTheWay(source, file->path))
                leftOut << *blocking;
    }
    auto progress = std::make_shared<CopyProgress>();
    QPointer<ProjectWorkspace> self(this);
    QTimer progressTimer;
    progressTimer.setInterval(100);
    connect(&progressTimer, &QTimer::timeout, this, [this, progress] {
        const qint64 total = progress->bytesTotal.load();
        m_saveAsProgress = total > 0 ? double(progress->bytesDone.load()) / double(total) : 0;
        emit saveAsProgressChanged();
    });
    progressTimer.start();
    struct CopyResult
    {
        bool ok = false;
        QString error;
    };
    QFuture<CopyResult> copying = QtConcurrent::run([source, destination, progress, leftOut, faults = m_writeFaults] {
        CopyResult r;
        // A folder deleted under the project leaves nothing to copy: its texts go into a new one.
        if (!QFileInfo(source).isDir()) {
            r.ok = QDir().mkpath(destination);
            if (!r.ok)
                r.error = QStringLiteral("The folder \"%1\" could not be created.").arg(destination);
            return r;
        }
        r.ok = replaceWithCopyOfFolder(source, destination, progress.get(), &r.error, leftOut, faults);
        return r;
    });
    const CopyResult result = co_await copying;
    progressTimer.stop();
    if (!self)
        co_return std::nullopt;
    // A change set still writing in the open folder has copied files to come: the copy takes them once it is done.
    auto written = changeSetWritesDone();
    if (!co_await written)
        co_return std::nullopt;
    m_isSavingProjectAs = false;
    m_saveAsProgress = result.ok ? 1 : 0;
    emit saveAsProgressChanged();
    if (!result.ok) {
        m_changeSetPathsForCopy.reset();
        printConsoleLine(QStringLiteral("Tamvel Save Project As failed: ") + result.error);
        co_return std::nullopt;
    }
    co_return destination;
}

void ProjectWorkspace::startNewProject()
{
    const QString activity = QStringLiteral("Mainscreen.startNewProject");
    beginTrackedActivity(activity);
    const auto start = activityNow();
    resetToUntitledProject();
    logActivityDuration(activity, start);
}

void ProjectWorkspace::resetToUntitledProject()
{
    clearOpenProject(QString());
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

std::optional<QString> ProjectWorkspace::createNewFile(const QString &typedPath)
{
    QString typed = TextUtil::trimmedWhitespaceAndNewlines(typedPath);
    if (typed.isEmpty())
        return QString();
    if (m_readOnly)
        return readOnlyProjectReason();
    typed.replace(u'\\', u'/');
    // The typed name obeys the same rule as model output: inside the folder.
    const std::optional<QString> path = sanitizeProjectPath(typed);
    const bool allowed = path && ProjectPathSafety::isWritableProjectPath(*path)
        && (m_rootPath.isEmpty() || ProjectPathSafety::confinedPath(m_rootPath, *path));
    if (!allowed)
        return QStringLiteral("\"%1\" is not a path inside the project folder. Choose a different name.").arg(typed);
    bool collides = std::any_of(m_files.begin(), m_files.end(), [&](const TarnProjectFile &file) {
        return file.path.compare(*path, Qt::CaseInsensitive) == 0;
    });
    if (!collides && !m_rootPath.isEmpty())
        collides = QFileInfo::exists(m_rootPath + u'/' + *path) || QFileInfo(m_rootPath + u'/' + *path).isSymLink();
    if (collides)
        return QStringLiteral("A file already exists at \"%1\". Choose a different name.").arg(*path);

    const QString name = lastPathComponent(*path);
    const TarnProjectLanguage language = languageForFileExtension(fileExtension(name));
    const QString text = newFileTemplate(language, name);
    const TarnProjectFile file{QUuid::createUuid(), name, *path, language, text};
    touchDiskState();
    m_files.append(file);
    sortProjectFiles(m_files);
    emit projectFilesChanged();
    setFileText(file.id, text);
    setDirtyFileIDs(m_dirtyFileIDs + QSet<QUuid>{file.id});
    setSelectedFile(file);

    if (!m_rootPath.isEmpty()) {
        const Result<void, ProjectPathSafety::WriteError> written = ProjectPathSafety::writeConfinedFile(
            m_rootPath, *path, text.toUtf8(), ProjectPathSafety::Replace::never, m_writeFaults);
        if (written) {
            touchDiskState();
            m_knownDiskFiles.insert(*path, knownAfterWrite(m_rootPath + u'/' + *path, text));
            removeDirtyFileIDs({file.id});
            rereadFolder(*path, false);
        } else {
            printConsoleLine(QStringLiteral("Tamvel new file failed: ") + written.error().reason);
        }
    }
    return std::nullopt;
}

void ProjectWorkspace::createChatProjectFolder()
{
    const std::optional<QString> folder = promptCreateProjectFolder(QStringLiteral("Untitled Tamvel Project"));
    if (!folder)
        return;
    recordRecentProject(*folder);
    setRootPath(*folder);
}
