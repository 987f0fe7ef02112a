#pragma once

#include "preview/LivePreviewController.h"
#include "preview/PreviewTypes.h"
#include "preview/PropertiesSelection.h"

#include <QWidget>

class CanvasPreviewWebView;
class PreviewBanner;
class QLabel;

// The live preview pane: the web view in a frame whose width follows the
// device mode, with the waiting placeholder and the paused, warning and
// missing-page banners laid over it. Inputs arrive as plain values from the
// main window; results leave through the onXxx callbacks.
class CanvasLivePreview : public QWidget
{
    Q_OBJECT
public:
    explicit CanvasLivePreview(QWidget *parent = nullptr);

    void setProjectRoot(const QString &projectRoot);
    void setFiles(const QList<TarnProjectFile> &files);
    void setSelectedFile(const std::optional<TarnProjectFile> &file);
    void setFileContents(const QHash<QUuid, QString> &fileContents);
    void setInspecting(bool inspecting);
    void setVisualEditing(bool visualEditing);
    void setVisualEditNextNumber(qint64 number);
    void setDeviceMode(PreviewDeviceMode mode);
    void setNavigationCommand(const std::optional<PreviewNavigationCommand> &command);
    // An optional overlay laid over the canvas (the properties panel); the
    // pane places it with the frame's left edge as origin.
    void setPropertiesOverlay(QWidget *overlay);
    // Told the page's left edge each time the overlay is laid out over the canvas.
    std::function<void(int contentLeft)> onPropertiesOverlayLaidOut;
    // The properties inspector's controller and page script, handed to the
    // web view now or when it is made; none detaches the controller.
    void setPropertiesController(PreviewPropertiesController *controller, const QString &setupScript);

    std::function<void(const PreviewReferenceIssue &)> onReferenceIssueTapped;
    std::function<void(const LiveInspectionSelection &)> onInspectSelection;
    std::function<void(qint64, const QString &, const LiveInspectionSelection &)> onVisualEditSaved;
    std::function<void(qint64)> onVisualEditDeleted;
    std::function<void(const std::optional<QUuid> &)> onRenderedEntryChanged;
    std::function<void(bool)> onLoadingStateChanged;
    std::function<void(bool, bool)> onNavigationStateChanged;

    LivePreviewController &controller() { return *m_controller; }
    // Made on first use or when the pane is first shown.
    CanvasPreviewWebView &webView();
    PreviewDeviceMode displayedDeviceMode() const { return m_displayedDeviceMode; }
    int frameWidth() const;
    // Left edge of the frame inside the canvas: the properties overlay's origin.
    int frameLeft() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyState();
    void layoutChildren();
    void transitionDeviceMode(PreviewDeviceMode mode);

    LivePreviewController *m_controller = nullptr;
    CanvasPreviewWebView *m_webView = nullptr;
    QWidget *m_cover = nullptr;
    QWidget *m_placeholder = nullptr;
    PreviewBanner *m_pausedBanner = nullptr;
    PreviewBanner *m_warningBanner = nullptr;
    PreviewBanner *m_missingBanner = nullptr;
    QWidget *m_overlay = nullptr;
    PreviewDeviceMode m_deviceMode = PreviewDeviceMode::desktop;
    PreviewDeviceMode m_displayedDeviceMode = PreviewDeviceMode::desktop;
    std::optional<PreviewNavigationCommand> m_navigationCommand;
    // Kept for a web view made later.
    QString m_projectRoot;
    QList<TarnProjectFile> m_files;
    bool m_inspecting = false;
    bool m_visualEditing = false;
    qint64 m_visualEditNextNumber = 1;
    PreviewPropertiesController *m_propertiesController = nullptr;
    QString m_propertiesSetupScript;
};
