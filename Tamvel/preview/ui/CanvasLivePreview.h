#pragma once

#include "preview/LivePreviewController.h"
#include "preview/PreviewTypes.h"
#include "preview/PropertiesSelection.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class CanvasPreviewWebView;
class PreviewBanner;
class ProjectWorkspace;
class QLabel;
class VisualEditField;

// The live preview pane: the web view in a frame whose width follows the
// device mode, with the waiting placeholder and the paused, warning and
// missing-page banners laid over it; while the keyboard is in the page the
// banners stand above it instead, so the page's focused control is never
// under one. It shows the workspace's project; the
// modes arrive as plain values from the main window; results leave as signals.
class CanvasLivePreview : public QWidget
{
    Q_OBJECT
public:
    // clock: the controller's (the pause before a rebuild, the warnings' time).
    CanvasLivePreview(const ProjectWorkspace &workspace, Clock &clock, QWidget *parent = nullptr);

    void setInspecting(bool inspecting);
    void setVisualEditing(bool visualEditing);
    // The application's saved visual edits, in order: the markers' numbers follow it.
    void setVisualEditOrder(const QList<QUuid> &edits);
    void setDeviceMode(PreviewDeviceMode mode);
    void setNavigationCommand(const std::optional<PreviewNavigationCommand> &command);
    // An optional overlay laid over the canvas (the properties panel); the
    // pane places it with the frame's left edge as origin.
    void setPropertiesOverlay(QWidget *overlay);
    // The properties inspector's controller and page script, handed to the
    // web view now or when it is made; none detaches the controller.
    void setPropertiesController(PreviewPropertiesController *controller, const QString &setupScript);

    LivePreviewController &controller() { return *m_controller; }
    // Made on first use or when the pane is first shown.
    CanvasPreviewWebView &webView();
    // Visual Edit's instruction editor over the page; none before the web view.
    VisualEditField *visualEditField() const { return m_visualEditField; }
    PreviewDeviceMode displayedDeviceMode() const { return m_displayedDeviceMode; }
    int frameWidth() const;
    // Left edge of the frame inside the canvas: the properties overlay's origin.
    int frameLeft() const;

signals:
    // The page's left edge, each time the properties overlay is laid out over the canvas.
    void propertiesOverlayLaidOut(int contentLeft);
    void referenceIssueTapped(const PreviewReferenceIssue &issue);
    void inspectSelected(const ReportedElement &selection);
    void visualEditSaved(const QUuid &id, const QString &instruction, const ReportedElement &selection);
    void visualEditDeleted(const QUuid &id);
    void renderedEntryChanged(const std::optional<QUuid> &entryFileID);
    void loadingStateChanged(bool loading);
    void navigationStateChanged(bool canGoBack, bool canGoForward);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyState();
    void layoutChildren();
    void transitionDeviceMode(PreviewDeviceMode mode);

    const ProjectWorkspace &m_workspace;
    LivePreviewController *m_controller = nullptr;
    CanvasPreviewWebView *m_webView = nullptr;
    QWidget *m_cover = nullptr;
    QWidget *m_placeholder = nullptr;
    PreviewBanner *m_pausedBanner = nullptr;
    PreviewBanner *m_warningBanner = nullptr;
    PreviewBanner *m_missingBanner = nullptr;
    bool m_keyboardInPage = false; // the page took the focus other than by a click
    // Made with the web view, whose markers it edits.
    VisualEditField *m_visualEditField = nullptr;
    QWidget *m_overlay = nullptr;
    PreviewDeviceMode m_deviceMode = PreviewDeviceMode::desktop;
    PreviewDeviceMode m_displayedDeviceMode = PreviewDeviceMode::desktop;
    std::optional<PreviewNavigationCommand> m_navigationCommand;
    // Kept for a web view made later.
    bool m_inspecting = false;
    bool m_visualEditing = false;
    QList<QUuid> m_visualEditOrder;
    PreviewPropertiesController *m_propertiesController = nullptr;
    QString m_propertiesSetupScript;
};
