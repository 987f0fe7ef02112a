#pragma once

#include "preview/PreviewTypes.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <optional>

class CanvasLivePreview;
class Clock;
class ProjectWorkspace;
class PropertiesController;

// The preview pane's wiring: the live preview of the workspace with the
// properties overlay over its page, the banner of a slow first load, and
// which page it shows and where its history can go.
class PreviewPaneBinder : public QObject
{
    Q_OBJECT
public:
    PreviewPaneBinder(ProjectWorkspace &workspace, PropertiesController &properties, Clock &clock,
                      QObject *parent = nullptr);

    CanvasLivePreview *view() const { return m_preview; }
    // The project file of the page shown; none before a page is.
    const std::optional<QUuid> &shownPageFileID() const { return m_shownPageFileID; }
    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }

    void navigate(PreviewNavigationCommand::Kind kind);
    void setModes(bool inspecting, bool visualEditing, PreviewDeviceMode mode);
    void setVisualEditOrder(const QList<QUuid> &order);
    // The page must not call the properties controller once it is going.
    void releaseProperties();

signals:
    // The page shown, or where its history can go, changed.
    void stateChanged();
    // A missing file's badge was clicked: the source that names it is wanted.
    void referenceIssueTapped(const QString &original);

private:
    void makeLoadingBanner();

    CanvasLivePreview *m_preview = nullptr;
    std::optional<QUuid> m_shownPageFileID;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    QWidget *m_loadingBanner = nullptr;
    QTimer m_loadingBannerTimer;
    bool m_isLoading = false;
};
