/*
 * Turns tool button presses into calls on the workspace and the host, and keeps the state the
 * toolbar shows. Exports are asynchronous: a start method hands the host callbacks, and the
 * matching handler turns the result into a revealed file, an error message or a notice. A preview
 * render passes through an optional wait for the project's files, the host's render with its
 * progress reports, and a result that ends it. One flag covers that whole path, so it is set
 * before the wait and cleared when the result arrives or the wait is dropped. State is changed
 * before its signal goes out, so listeners read the new values.
 */
#include "workspace/ToolbarActions.h"

#include "platform/AppNotifications.h"
#include "platform/DesktopServices.h"
#include "platform/NotificationCenter.h"
#include "platform/TextUtil.h"
#include "workspace/ProjectWorkspace.h"

#include <QFileInfo>
#include <QLocale>

ToolbarActions::ToolbarActions(ProjectWorkspace *workspace, ToolbarActionsHost &host, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_host(host)
    , m_clock(clock)
{
}

bool ToolbarActions::projectHasContent() const
{
    // Blank files don't count: the search ends at the first file whose text has something other
    // than whitespace. A project without files gives false.
    const QList<TarnProjectFile> &files = m_workspace->projectFiles();
    return std::any_of(files.begin(), files.end(), [&](const TarnProjectFile &file) {
        return !TextUtil::trimmedWhitespaceAndNewlines(m_workspace->textForFile(file)).isEmpty();
    });
}

void ToolbarActions::toggleInspectMode()
{
    // The condition applies to entering only, so the mode can still be left after the project has
    // become empty.
    if (!m_isInspecting && !projectHasContent())
        return;
    toggleExclusiveMode(m_isInspecting, &ToolbarActionsHost::clearActiveInspection, m_isVisualEditing,
                        &ToolbarActionsHost::clearVisualEditAnnotations);
}

void ToolbarActions::toggleVisualEditMode()
{
    // Needs a shown page to enter, but not to leave: the page may have gone while the mode was on.
    if (!m_isVisualEditing && !m_host.isPreviewPageShown())
        return;
    toggleExclusiveMode(m_isVisualEditing, &ToolbarActionsHost::clearVisualEditAnnotations, m_isInspecting,
                        &ToolbarActionsHost::clearActiveInspection);
}

void ToolbarActions::toggleExclusiveMode(bool &mode, void (ToolbarActionsHost::*clearMode)(), bool &other,
                                         void (ToolbarActionsHost::*clearOther)())
{
    // mode and other refer to the two member flags, so both callers share these steps. Pressing
    // Inspect while Visual Edit is on sets the first flag, drops the second and clears the visual
    // annotations; pressing it again clears the inspection.
    mode = !mode;
    if (mode)
        other = false;
    // Leaving a mode clears what it showed; entering one clears the other's.
    (m_host.*(mode ? clearOther : clearMode))();
    // Sent once, after both flags are settled, so no listener sees the two modes on together.
    emit modesChanged();
}

void ToolbarActions::setCleanupFlash(bool shown)
{
    if (m_cleanupFlash == shown)
        return;
    m_cleanupFlash = shown;
    emit cleanupFlashChanged();
}

void ToolbarActions::cleanUpSelectedFile()
{
    const std::optional<TarnProjectFile> &file = m_workspace->selectedFile();
    if (!file)
        return;
    const QString text = m_workspace->textForFile(*file);
    const std::optional<QString> formatted = m_host.formatForCleanup(text, file->language);
    // No formatter, or a text that is already formatted, ends here: the file isn't marked dirty
    // and no flash claims a change.
    if (!formatted || *formatted == text)
        return;
    // The selected file's editor text: stored, marked dirty, saved with the next save.
    m_workspace->setEditorText(*formatted);
    setCleanupFlash(true);
    m_clock.after(std::chrono::milliseconds(cleanupFlashMilliseconds), this, [this] { setCleanupFlash(false); });
}

void ToolbarActions::runZipExport()
{
    const QString folder = m_workspace->projectRootPath();
    if (folder.isEmpty())
        return;
    // The completion may come after this object is destroyed; the guarded pointer is then null and
    // the result is dropped.
    QPointer<ToolbarActions> self(this);
    m_host.exportProjectZip(folder, [self](const ZipExportResult &result) {
        if (self)
            self->handleZipExportResult(result);
    });
}

void ToolbarActions::startRenderPreviewExport()
{
    const QString folder = m_workspace->projectRootPath();
    // The flag is already set while a render waits for files, so a second press during the wait is
    // refused too.
    if (folder.isEmpty() || m_isExportingRenderPreview)
        return;
    setExportingRenderPreview(true);
    if (!m_workspace->isLoadingProject()) {
        beginRenderPreviewExport();
        return;
    }
    // A folder still being read would count as fewer pages, or none.
    m_renderWaitsForFiles = true;
    // The signal from setExportingRenderPreview went out before the wait flag was set, when the
    // status still read as rendering. This one lets listeners pick up the reading text.
    emit exportStateChanged();
    m_waitForFiles = connect(m_workspace, &ProjectWorkspace::projectLoadingChanged, this, [this] {
        if (m_workspace->isLoadingProject())
            return;
        // The wait is for one load only. Left connected, the next reload of the project would call
        // this again.
        disconnect(m_waitForFiles);
        if (!m_renderWaitsForFiles)
            return;
        m_renderWaitsForFiles = false;
        // The project may have been closed during the wait. No render was handed to the host then,
        // so no result will come to clear the flag, and it is cleared here.
        if (m_workspace->projectRootPath().isEmpty())
            setExportingRenderPreview(false);
        else
            beginRenderPreviewExport();
    });
}

void ToolbarActions::beginRenderPreviewExport()
{
    // Read again rather than passed in: after a wait, the folder, files and texts must all belong
    // to the project open now.
    const QString folder = m_workspace->projectRootPath();
    // Captured by the completion but not by the progress callback, so the access object lives as
    // long as the host keeps a copy of the completion.
    auto access = std::make_shared<ScopedFolderAccess>(folder);
    QPointer<ToolbarActions> self(this);
    m_host.exportRenderPreviewPDF(
        m_workspace->projectFiles(), folder, m_workspace->fileContents(), m_workspace->unreadableTextPaths(),
        [self](const RenderPreviewProgress &progress) {
            if (self)
                self->handleRenderPreviewProgress(progress);
        },
        [self, access](const RenderPreviewExportResult &result) {
            if (self)
                self->handleRenderPreviewResult(result);
        });
}

void ToolbarActions::setErrorMessage(const QString &message)
{
    if (m_renderPreviewErrorMessage == message)
        return;
    m_renderPreviewErrorMessage = message;
    emit exportStateChanged();
}

void ToolbarActions::handleZipExportResult(const ZipExportResult &result)
{
    switch (result.error) {
    case ZipExportResult::Error::none:
        // The finished notification goes out for every outcome, but carries the result only on
        // success; after a failure its payload is empty.
        NotificationCenter::defaultCenter().post(AppNotifications::tamvelZipExportFinished, QVariant::fromValue(result));
        m_host.revealInFileManager(result.zipPath);
        break;
    case ZipExportResult::Error::zipToolFailed:
        NotificationCenter::defaultCenter().post(AppNotifications::tamvelZipExportFinished);
        setErrorMessage(QStringLiteral("Tamvel couldn't export a .zip file: ") + result.message);
        break;
    case ZipExportResult::Error::noProject:
        NotificationCenter::defaultCenter().post(AppNotifications::tamvelZipExportFinished);
        break;
    }
}

void ToolbarActions::setExportingRenderPreview(bool exporting)
{
    if (m_isExportingRenderPreview == exporting)
        return;
    m_isExportingRenderPreview = exporting;
    if (!exporting) {
        // Ending an export drops the wait, its connection and the last progress together, so the
        // next one doesn't open with an old page count. This changes only the state here; a render
        // already running in the host is ended through stopRenderPreviewExport.
        m_renderWaitsForFiles = false;
        disconnect(m_waitForFiles);
        m_renderProgress.reset();
    }
    emit exportStateChanged();
}

void ToolbarActions::stopRenderPreviewExport()
{
    if (!m_isExportingRenderPreview)
        return;
    // A waiting render hasn't reached the host, so there is nothing to stop there and no
    // completion to expect.
    if (m_renderWaitsForFiles) {
        setExportingRenderPreview(false);
        return;
    }
    // The exporting flag stays set until the host's completion reaches handleRenderPreviewResult,
    // so no new render can start in between.
    m_host.stopRenderPreviewExport();
}

void ToolbarActions::handleRenderPreviewProgress(const RenderPreviewProgress &progress)
{
    // A report that comes after the export has ended is ignored, as it would bring back progress
    // for a render that is over. A repeated report sends no signal.
    if (!m_isExportingRenderPreview || m_renderProgress == progress)
        return;
    m_renderProgress = progress;
    emit exportStateChanged();
}

QString ToolbarActions::renderPreviewStatus() const
{
    if (!m_isExportingRenderPreview)
        return QString();
    if (m_renderWaitsForFiles)
        return QStringLiteral("Reading the project's files\u2026");
    if (!m_renderProgress)
        return QStringLiteral("Rendering\u2026");
    const QLocale locale;
    const RenderPreviewProgress &p = *m_renderProgress;
    // Shows the page being worked on, not the count done: 2 done of 40 reads "Page 3 of 40". The
    // minimum keeps 40 done from reading "Page 41 of 40". With a notice limit of two minutes, 120
    // seconds left is told and 119 is not.
    QString text = QStringLiteral("Page %1 of %2")
                       .arg(locale.toString(std::min(p.pagesDone + 1, p.pageCount)), locale.toString(p.pageCount));
    // A render of minutes says how long it will take, so the person can choose to stop it.
    if (p.timeLeft && *p.timeLeft >= longRenderNotice)
        text += QStringLiteral(" \u2014 about %1 left").arg(TextUtil::spokenDuration(*p.timeLeft));
    return text;
}

void ToolbarActions::handleRenderPreviewResult(const RenderPreviewExportResult &result)
{
    // Comes first for every outcome, so the toolbar is out of its running state before a message
    // or notice appears.
    setExportingRenderPreview(false);
    switch (result.error) {
    case RenderPreviewExportResult::Error::none: {
        m_host.revealInFileManager(result.pdfPath);
        // A file of the person's under the PDF's name stays; the PDF went beside it.
        const QString beside = result.keptInPlace.isEmpty()
            ? QString()
            : QStringLiteral("The preview PDF is “%1”: “%2” in the project folder isn't one Tamvel made, so it was "
                             "left as it is.")
                  .arg(QFileInfo(result.pdfPath).fileName(), result.keptInPlace);
        if (!beside.isEmpty()) {
            m_renderPreviewNotice = beside;
            emit exportStateChanged();
        }
        // The branches below assign the whole notice, so the sentence about the kept file is put
        // in front or it would be lost. Each .arg binds before the +, so a percent sign in that
        // file's name is not taken for a placeholder.
        const QString then = beside.isEmpty() ? QString() : beside + u' ';
        if (result.stopped) {
            m_renderPreviewNotice = then + QStringLiteral("The preview PDF holds the first %1 of %2 pages: the render was stopped.")
                                        .arg(QLocale().toString(result.pagesWritten), QLocale().toString(result.pageCount));
            emit exportStateChanged();
        } else if (result.pagesLeftOut.size() == 1) {
            m_renderPreviewNotice = then + QStringLiteral("The preview PDF leaves out %1: the page didn't finish loading or "
                                                   "couldn't be captured.")
                                        .arg(result.pagesLeftOut.first());
            emit exportStateChanged();
        } else if (!result.pagesLeftOut.isEmpty()) {
            // The count is filled in first and the page names last, so a "%1" inside a page name
            // stays as text.
            m_renderPreviewNotice = then + QStringLiteral("The preview PDF leaves out %1 pages that didn't finish loading or "
                                                   "couldn't be captured: %2.")
                                        .arg(result.pagesLeftOut.size())
                                        .arg(result.pagesLeftOut.join(QStringLiteral(", ")));
            emit exportStateChanged();
        }
        break;
    }
    case RenderPreviewExportResult::Error::noPages:
        setErrorMessage(QStringLiteral("This project has no HTML pages to render yet."));
        break;
    case RenderPreviewExportResult::Error::captureFailed:
        // Stopped before a page was done: nothing was written, as the person asked.
        if (result.stopped)
            break;
        [[fallthrough]];
    case RenderPreviewExportResult::Error::writeFailed:
        // A failed write is told even when the render had been stopped.
        setErrorMessage(QStringLiteral("Tamvel couldn't render a preview PDF for this project. Try again."));
        break;
    }
}

void ToolbarActions::dismissExportFailure()
{
    // An empty message means no alert; setErrorMessage signals only if one was shown.
    setErrorMessage(QString());
}

void ToolbarActions::dismissRenderPreviewNotice()
{
    if (m_renderPreviewNotice.isEmpty())
        return;
    m_renderPreviewNotice.clear();
    emit exportStateChanged();
}
