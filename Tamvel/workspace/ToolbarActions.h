#pragma once

#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class ProjectWorkspace;

// The Clean Up Code formatters, each from text to text (the editor's).
struct CodeFormatters
{
    std::function<QString(const QString &)> html; // tokenise, then print the tokens
    std::function<QString(const QString &)> css;
    std::function<QString(const QString &)> bracketedCode; // JavaScript, TypeScript, React
    std::function<QString(const QString &)> json;
};

// The formatted text, or none when the language has no formatter.
std::optional<QString> formatForCleanup(const QString &text, TarnProjectLanguage language, const CodeFormatters &formatters);

struct ZipExportResult
{
    enum class Error { none, zipToolFailed, noProject };
    QString zipPath; // set on success
    Error error = Error::none;
    QString message; // the zip tool's message
};

struct RenderPreviewExportResult
{
    enum class Error { none, noPages, captureFailed, writeFailed };
    QString pdfPath; // set on success
    Error error = Error::none;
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

    // What the actions reach outside the project state; unset hooks do nothing.
    struct Hooks
    {
        std::function<void()> clearActiveInspection;
        std::function<void()> clearVisualEditAnnotations;
        std::function<bool()> isPreviewPageShown;
        std::function<void(const QString &path)> revealInFileManager;
        // Zips the folder; calls back on the main thread.
        std::function<void(const QString &folder, std::function<void(const ZipExportResult &)> completion)> exportProjectZip;
        // Renders the pages into a PDF in the folder; calls back on the main thread.
        std::function<void(const QList<TarnProjectFile> &files, const QString &folder,
                           const QHash<QUuid, QString> &fileContents,
                           std::function<void(const RenderPreviewExportResult &)> completion)>
            exportRenderPreviewPDF;
    };

    ToolbarActions(ProjectWorkspace *workspace, CodeFormatters formatters, Hooks hooks, QObject *parent = nullptr);

    bool isInspecting() const { return m_isInspecting; }
    bool isVisualEditing() const { return m_isVisualEditing; }
    bool cleanupFlash() const { return m_cleanupFlash; }
    bool isExportingRenderPreview() const { return m_isExportingRenderPreview; }
    void setExportingRenderPreview(bool exporting);
    // "" while no export failure is shown.
    QString renderPreviewErrorMessage() const { return m_renderPreviewErrorMessage; }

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

signals:
    void modesChanged();
    void cleanupFlashChanged();
    void exportStateChanged();

private:
    // Inspect and Visual Edit exclude each other.
    void toggleExclusiveMode(bool &mode, const std::function<void()> &clearMode, bool &other,
                             const std::function<void()> &clearOther);
    bool projectHasContent() const;
    void setCleanupFlash(bool shown);
    void setErrorMessage(const QString &message);

    QPointer<ProjectWorkspace> m_workspace;
    CodeFormatters m_formatters;
    Hooks m_hooks;
    bool m_isInspecting = false;
    bool m_isVisualEditing = false;
    bool m_cleanupFlash = false;
    bool m_isExportingRenderPreview = false;
    QString m_renderPreviewErrorMessage;
};
