#pragma once

#include "platform/Clock.h"
#include "platform/WaysOut.h"

#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class ProjectWorkspace;

struct ZipExportResult
{
    enum class Error { none, zipToolFailed, noProject };
    QString zipPath; // set on success
    Error error = Error::none;
    QString message; // the zip tool's message
    QStringList leftOut; // on success: a "Skipped …" line for each link the archive leaves out
    QString keptInPlace; // on success: the archive's own name, held by a file of the person's, left as it is
    WaysOut::KeptOutList keptOut; // on success: what no site publishes, which the archive is without
};
Q_DECLARE_METATYPE(ZipExportResult)

struct RenderPreviewExportResult
{
    enum class Error { none, noPages, captureFailed, writeFailed };
    QString pdfPath; // set on success
    Error error = Error::none;
    // Pages that didn't load or couldn't be captured, which the PDF is without.
    QStringList pagesLeftOut;
    // The person stopped the render: the PDF (when one was written) holds
    // the pages done by then, pagesWritten of pageCount.
    bool stopped = false;
    int pagesWritten = 0;
    int pageCount = 0;
    QString keptInPlace; // on success: the PDF's own name, held by a file of the person's, left as it is
};

// How far a running render of the pages is.
struct RenderPreviewProgress
{
    int pagesDone = 0; // rendered, or left out
    int pageCount = 0;
    // What the pages still to come are likely to take; none until it can be told.
    std::optional<std::chrono::seconds> timeLeft;
    bool operator==(const RenderPreviewProgress &) const = default;
};

// What the toolbar actions reach above the workspace: the editor's
// formatters, the inspection and markers they clear, the preview, the file
// manager and the exporters. The main screen implements it.
class ToolbarActionsHost
{
public:
    virtual ~ToolbarActionsHost() = default;
    // The Clean Up Code text, or none when the language has no formatter.
    virtual std::optional<QString> formatForCleanup(const QString &text, TarnProjectLanguage language) = 0;
    virtual void clearActiveInspection() = 0;
    virtual void clearVisualEditAnnotations() = 0;
    virtual bool isPreviewPageShown() const = 0;
    virtual void revealInFileManager(const QString &path) = 0;
    // Zips the folder; calls back on the main thread.
    virtual void exportProjectZip(const QString &folder, std::function<void(const ZipExportResult &)> completion) = 0;
    // Renders the pages into a PDF in the folder (the pages among nonUtf8Paths
    // read from the disk, as the preview reads them); reports each page done and
    // calls back at the end, on the main thread.
    virtual void exportRenderPreviewPDF(const QList<TarnProjectFile> &files, const QString &folder,
                                        const QHash<QUuid, QString> &fileContents,
                                        const QSet<QString> &nonUtf8Paths,
                                        std::function<void(const RenderPreviewProgress &)> progress,
                                        std::function<void(const RenderPreviewExportResult &)> completion) = 0;
    // Stops the running render; its completion still comes, with the pages done.
    virtual void stopRenderPreviewExport() = 0;
};

// The actions behind the main window's tool buttons: the Inspect and Visual
// Edit switches (which exclude each other), Clean Up Code on the selected
// file, and the two exports with their results. Main thread only.
class ToolbarActions : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isInspecting READ isInspecting NOTIFY modesChanged)
    Q_PROPERTY(bool isVisualEditing READ isVisualEditing NOTIFY modesChanged)
    Q_PROPERTY(bool cleanupFlash READ cleanupFlash NOTIFY cleanupFlashChanged)
    Q_PROPERTY(bool isExportingRenderPreview READ isExportingRenderPreview WRITE setExportingRenderPreview NOTIFY exportStateChanged)
    Q_PROPERTY(QString renderPreviewErrorMessage READ renderPreviewErrorMessage NOTIFY exportStateChanged)

public:
    static constexpr int cleanupFlashMilliseconds = 550;
    // A render expected to take at least this long says so while it runs.
    static constexpr std::chrono::minutes longRenderNotice{2};

    // host and clock (the Clean Up flash's time) outlive the actions.
    ToolbarActions(ProjectWorkspace *workspace, ToolbarActionsHost &host, Clock &clock, QObject *parent = nullptr);

    bool isInspecting() const { return m_isInspecting; }
    bool isVisualEditing() const { return m_isVisualEditing; }
    bool cleanupFlash() const { return m_cleanupFlash; }
    bool isExportingRenderPreview() const { return m_isExportingRenderPreview; }
    void setExportingRenderPreview(bool exporting);
    // "" while no export failure is shown.
    QString renderPreviewErrorMessage() const { return m_renderPreviewErrorMessage; }
    // Which pages a written PDF is without, or that it was stopped; "" while
    // none is to be told.
    QString renderPreviewNotice() const { return m_renderPreviewNotice; }
    // While a render runs: how far it is; none while it waits for the
    // project's files or before its first report.
    std::optional<RenderPreviewProgress> renderPreviewProgress() const { return m_renderProgress; }
    // What the toolbar says of a running render: "Reading the project's
    // files…", "Page 3 of 40", and for one that takes long "Page 3 of
    // 10,001 — about 8 hours left"; "" when none runs.
    QString renderPreviewStatus() const;

    void toggleInspectMode();
    void toggleVisualEditMode();
    void cleanUpSelectedFile();
    void runZipExport();
    // Does nothing without a project folder or while an export runs. While
    // the folder's files are still being read it waits for them, so the
    // pages it renders are all of them.
    void startRenderPreviewExport();
    // The person's Stop: a render that waits is dropped, a running one ends
    // with the pages done so far.
    void stopRenderPreviewExport();
    void handleRenderPreviewProgress(const RenderPreviewProgress &progress);
    void handleZipExportResult(const ZipExportResult &result);
    void handleRenderPreviewResult(const RenderPreviewExportResult &result);
    // The export-failure alert's OK button.
    void dismissExportFailure();
    void dismissRenderPreviewNotice();

signals:
    void modesChanged();
    void cleanupFlashChanged();
    void exportStateChanged();

private:
    // Inspect and Visual Edit exclude each other.
    void toggleExclusiveMode(bool &mode, void (ToolbarActionsHost::*clearMode)(), bool &other,
                             void (ToolbarActionsHost::*clearOther)());
    bool projectHasContent() const;
    void setCleanupFlash(bool shown);
    void setErrorMessage(const QString &message);
    void beginRenderPreviewExport();

    QPointer<ProjectWorkspace> m_workspace;
    ToolbarActionsHost &m_host;
    Clock &m_clock;
    bool m_isInspecting = false;
    bool m_isVisualEditing = false;
    bool m_cleanupFlash = false;
    bool m_isExportingRenderPreview = false;
    bool m_renderWaitsForFiles = false;
    QMetaObject::Connection m_waitForFiles;
    std::optional<RenderPreviewProgress> m_renderProgress;
    QString m_renderPreviewErrorMessage;
    QString m_renderPreviewNotice;
};
