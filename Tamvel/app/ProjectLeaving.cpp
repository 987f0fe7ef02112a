#include "app/ProjectLeaving.h"

#include "workspace/ProjectPanels.h"
#include "workspace/ProjectSaving.h"
#include "workspace/ProjectWorkspace.h"

#include <QPointer>
#include <QUrl>

#include <utility>

using SaveOutcome = ProjectWorkspace::SaveOutcome;

ProjectLeaving::ProjectLeaving(ProjectWorkspace &workspace, ProjectPanels *panels, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_panels(panels)
{
}

QString ProjectLeaving::closeWarningTitle() { return QStringLiteral("Save changes before closing?"); }
QString ProjectLeaving::closeWarningMessage()
{
    return QStringLiteral("This project has unsaved changes. Save before closing Tamvel, cancel and keep working, "
                          "or close without saving.");
}
QString ProjectLeaving::newProjectWarningTitle() { return QStringLiteral("Save changes before starting a new project?"); }
QString ProjectLeaving::newProjectWarningMessage()
{
    return QStringLiteral("This project has unsaved changes. Save before creating a new project, cancel and keep "
                          "working, or discard the changes.");
}
QString ProjectLeaving::openProjectWarningTitle() { return QStringLiteral("Save changes before opening another project?"); }
QString ProjectLeaving::openProjectWarningMessage()
{
    return QStringLiteral("This project has unsaved changes. Save before opening a different folder, cancel and keep "
                          "working, or discard the changes.");
}

QString ProjectLeaving::closeWarningFailureMessage() const
{
    return QStringLiteral("Tamvel couldn't save these files:\n\n%1\n\nSave the project, with your text, in another "
                          "folder, cancel and keep working, or close without saving.")
        .arg(describeSaveFailures(m_workspace.lastSaveFailures()));
}

void ProjectLeaving::setPrompt(bool *flag, bool value)
{
    if (*flag == value)
        return;
    *flag = value;
    emit promptsChanged();
}

void ProjectLeaving::terminate()
{
    if (m_panels)
        m_panels->terminateApplication();
}

void ProjectLeaving::handleCloseRequest()
{
    if (!m_workspace.hasUnsavedChanges()) {
        terminate();
        return;
    }
    m_closeWarningOffersSaveAs = false;
    setPrompt(&m_showCloseWarning, true);
}

QCoro::Task<> ProjectLeaving::saveAndQuit()
{
    QPointer<ProjectLeaving> self(this);
    auto saving = m_workspace.saveBeforeLeaving();
    const SaveOutcome outcome = co_await saving;
    if (!self)
        co_return;
    // Quitting after a failed or cancelled save would lose the unsaved text.
    if (outcome == SaveOutcome::saved) {
        setPrompt(&m_showCloseWarning, false);
        terminate();
        co_return;
    }
    if (outcome == SaveOutcome::failed) {
        // The question stays, saying what failed and offering what still works.
        m_closeWarningOffersSaveAs = true;
        emit promptsChanged();
        co_return;
    }
    setPrompt(&m_showCloseWarning, false);
}

QCoro::Task<> ProjectLeaving::saveAsAndQuit()
{
    setPrompt(&m_showCloseWarning, false);
    QPointer<ProjectLeaving> self(this);
    auto copying = m_workspace.saveAsCopyBeforeQuitting();
    const SaveOutcome outcome = co_await copying;
    if (!self || outcome == SaveOutcome::cancelled)
        co_return;
    if (outcome == SaveOutcome::saved) {
        terminate();
        co_return;
    }
    // Quitting now would lose what reached neither folder: the question comes back with why.
    m_closeWarningOffersSaveAs = true;
    m_showCloseWarning = true;
    emit promptsChanged();
}

void ProjectLeaving::cancelCloseWarning()
{
    m_closeWarningOffersSaveAs = false;
    setPrompt(&m_showCloseWarning, false);
}

void ProjectLeaving::quitWithoutSaving()
{
    m_closeWarningOffersSaveAs = false;
    setPrompt(&m_showCloseWarning, false);
    // A save still writing stops after its file (each file is wholly old or
    // new), and no other starts; the application ends once it has.
    if (m_workspace.stopSavingToQuit())
        quitOnceSavingStopped();
    else
        terminate();
}

void ProjectLeaving::quitOnceSavingStopped()
{
    if (!m_workspace.isSaving()) {
        terminate();
        return;
    }
    connect(&m_workspace, &ProjectWorkspace::saveRunFinished, this, &ProjectLeaving::quitOnceSavingStopped,
            Qt::SingleShotConnection);
}

void ProjectLeaving::setShowWelcomeOverlay(bool shown, bool afterQuestion)
{
    m_welcomeAfterQuestion = shown && afterQuestion;
    if (m_showWelcomeOverlay == shown)
        return;
    m_showWelcomeOverlay = shown;
    emit welcomeOverlayChanged();
}

bool ProjectLeaving::needsQuestion() const
{
    return m_workspace.hasUnsavedChanges() && !(m_showWelcomeOverlay && m_welcomeAfterQuestion);
}

void ProjectLeaving::dismissWelcomeOverlay()
{
    setShowWelcomeOverlay(false);
}

void ProjectLeaving::startNewProject()
{
    setShowWelcomeOverlay(false);
    m_workspace.startNewProject();
}

void ProjectLeaving::requestNewProject()
{
    if (!m_workspace.hasUnsavedChanges())
        setShowWelcomeOverlay(true);
    else
        setPrompt(&m_showNewProjectWarning, true);
}

QCoro::Task<> ProjectLeaving::saveThenShowWelcome()
{
    QPointer<ProjectLeaving> self(this);
    auto saving = m_workspace.saveProject();
    const SaveOutcome outcome = co_await saving;
    if (!self)
        co_return;
    setPrompt(&m_showNewProjectWarning, false);
    if (outcome == SaveOutcome::saved)
        setShowWelcomeOverlay(true, true);
}

void ProjectLeaving::cancelNewProjectWarning()
{
    setPrompt(&m_showNewProjectWarning, false);
}

void ProjectLeaving::discardThenShowWelcome()
{
    setPrompt(&m_showNewProjectWarning, false);
    setShowWelcomeOverlay(true, true);
}

void ProjectLeaving::requestOpenProject()
{
    m_pendingFolder.reset();
    if (needsQuestion())
        setPrompt(&m_showOpenProjectWarning, true);
    else
        openAfterOpenProjectWarning();
}

void ProjectLeaving::openFolder(const PendingFolder &pending)
{
    setShowWelcomeOverlay(false);
    if (pending.handedOver)
        m_workspace.openHandedOverFolder(pending.folder);
    else
        m_workspace.loadProjectDirectoryAsync(pending.folder);
}

QCoro::Task<> ProjectLeaving::openAfterOpenProjectWarning()
{
    if (const std::optional<PendingFolder> pending = std::exchange(m_pendingFolder, std::nullopt)) {
        openFolder(*pending);
        co_return;
    }
    QPointer<ProjectLeaving> self(this);
    auto choosing = m_workspace.chooseProjectFolder();
    const bool chosen = co_await std::move(choosing);
    // A folder chosen (or one open already) is what the card made way for.
    if (self && (chosen || !m_workspace.projectRootPath().isEmpty()))
        setShowWelcomeOverlay(false);
}

void ProjectLeaving::openAfterQuestion(const PendingFolder &pending)
{
    // Opening a folder lets go of the text typed here: unsaved changes are
    // asked about first, as Open does, and the answer opens this folder.
    if (needsQuestion()) {
        m_pendingFolder = pending;
        setPrompt(&m_showOpenProjectWarning, true);
        return;
    }
    openFolder(pending);
}

void ProjectLeaving::openProjectFromWelcome(const QString &folder)
{
    openAfterQuestion({folder, false});
}

QCoro::Task<> ProjectLeaving::saveThenChooseFolder()
{
    QPointer<ProjectLeaving> self(this);
    auto saving = m_workspace.saveProject();
    const SaveOutcome outcome = co_await saving;
    if (!self)
        co_return;
    setPrompt(&m_showOpenProjectWarning, false);
    if (outcome == SaveOutcome::saved)
        openAfterOpenProjectWarning();
    else
        m_pendingFolder.reset();
}

void ProjectLeaving::cancelOpenProjectWarning()
{
    m_pendingFolder.reset();
    setPrompt(&m_showOpenProjectWarning, false);
}

void ProjectLeaving::discardThenChooseFolder()
{
    setPrompt(&m_showOpenProjectWarning, false);
    openAfterOpenProjectWarning();
}

void ProjectLeaving::handleFolderImport(const QStringList &folderPaths)
{
    if (folderPaths.isEmpty() || folderPaths.front().isEmpty())
        return;
    openAfterQuestion({folderPaths.front(), false});
}

void ProjectLeaving::openProjectAtURL(const QVariant &object)
{
    QString folder;
    if (object.metaType() == QMetaType::fromType<QUrl>()) {
        const QUrl url = object.toUrl();
        if (url.isLocalFile())
            folder = url.toLocalFile();
    }
    if (!folder.isEmpty())
        openAfterQuestion({folder, true});
}
