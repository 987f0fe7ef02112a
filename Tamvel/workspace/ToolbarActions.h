#pragma once

#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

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
};
Q_DECLARE_METATYPE(ZipExportResult)

struct RenderPreviewExportResult
{
    enum class Error { none, noPages, captureFailed, writeFailed };
    QString pdfPath; // set on success
    Error error = Error::none;
    // Pages that didn't load or couldn't be captured, which the PDF is without.
    QStringList pagesLeftOut;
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
    // Renders the pages into a PDF in the folder; calls back on the main thread.
    virtual void exportRenderPreviewPDF(const QList<TarnProjectFile> &files, const QString &folder,
                                        const QHash<QUuid, QString> &fileContents,
                                        std::function<void(const RenderPreviewExportResult &)> completion) = 0;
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

    // host outlives the actions.
    ToolbarActions(ProjectWorkspace *workspace, ToolbarActionsHost &host, QObject *parent = nullptr);

    bool isInspecting() const { return m_isInspecting; }
    bool isVisualEditing() const { return m_isVisualEditing; }
    bool cleanupFlash() const { return m_cleanupFlash; }
    bool isExportingRenderPreview() const { return m_isExportingRenderPreview; }
    void setExportingRenderPreview(bool exporting);
    // "" while no export failure is shown.
    QString renderPreviewErrorMessage() const { return m_renderPreviewErrorMessage; }
    // Which pages a written PDF is without; "" while none is to be told.
    QString renderPreviewNotice() const { return m_renderPreviewNotice; }

    void toggleInspectMode();
    void toggleVisualEditMode();
    void cleanUpSelectedFile();
    void runZipExport();
    // Does nothing without a project folder or while an export runs.
    void startRenderPreviewExport();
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

    QPointer<ProjectWorkspace> m_workspace;
    ToolbarActionsHost &m_host;
    bool m_isInspecting = false;
    bool m_isVisualEditing = false;
    bool m_cleanupFlash = false;
    bool m_isExportingRenderPreview = false;
    QString m_renderPreviewErrorMessage;
    QString m_renderPreviewNotice;
};
