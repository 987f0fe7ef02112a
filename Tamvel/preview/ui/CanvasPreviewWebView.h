#pragma once

#include "preview/PreviewDocument.h"
#include "preview/PreviewMessageChannels.h"
#include "preview/PreviewNavigationPolicy.h"
#include "preview/PreviewTypes.h"
#include "workspace/TarnProjectFile.h"

#include <QUrl>
#include <QWebEngineView>

#include <functional>
#include <optional>

class PageBridge;
class PreviewUrlSchemeHandler;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

// The web view that shows the preview document. Each view has its own
// private profile whose scheme handler serves the document and the project
// folder; the page scripts talk back through the page bridge.
class CanvasPreviewWebView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit CanvasPreviewWebView(QWidget *parent = nullptr);
    ~CanvasPreviewWebView() override;

    // Updates from the pane; a changed document is loaded on the next turn,
    // an unchanged one never reloads.
    void setDocument(const PreviewDocument &html, const std::optional<QUrl> &baseURL); // UTF-8
    void setProjectRoot(const QString &projectRoot);
    void setFiles(const QList<TarnProjectFile> &files);
    void setInspecting(bool inspecting);
    void setVisualEditing(bool visualEditing);
    void setVisualEditNextNumber(qint64 number) { m_visualEditNextNumber = number; }
    void setPropertiesController(PreviewPropertiesController *controller);
    // The properties inspector's page script, installed at document end.
    void setPropertiesSetupScript(const QString &script);

    std::function<void(const PreviewReferenceIssue &)> onReferenceIssueTapped;
    std::function<void(const LiveInspectionSelection &)> onInspectSelection;
    std::function<void(qint64, const QString &, const LiveInspectionSelection &)> onVisualEditSaved;
    std::function<void(qint64)> onVisualEditDeleted;
    std::function<void(const QString &)> onNavigateToPath;
    std::function<void(const QString &)> onMissingLink;
    std::function<void(bool)> onLoadingStateChanged;
    // Opens a web address in the user's browser, for a link they clicked; tests replace it.
    std::function<void(const QUrl &)> openExternalURL;

    static QString visualEditingToggleScript(bool enabled, qint64 nextNumber);
    void removeVisualEditMarker(qint64 number);
    const PreviewDocument &lastHTML() const { return m_lastHTML; }
    PreviewMessageChannels &channels() { return m_channels; }
    // Loads that started, counted for tests.
    int loadCount() const { return m_loadSerial; }
    // A build produced the document again: a page patched live since it
    // loaded (an edit since undone, say) loads it anew.
    void documentRebuilt();

private:
    friend class PreviewWebPage;
    friend class PreviewPopupCatcher;
    bool decideNavigation(const QUrl &url, bool isLinkActivated, bool isMainFrame);
    void performPendingLoad();
    void scheduleLoad();
    void handleLoadingChanged(const QWebEngineLoadingInfo &info);
    // Runs in the tools' script world, where Inspect and Visual Edit live.
    void runToolScript(const QString &script);
    QUrl fileURLForPageURL(const QUrl &url) const;
    void attachPropertiesScriptRunner();

    QWebEngineProfile *m_profile = nullptr;
    PreviewUrlSchemeHandler *m_schemeHandler = nullptr;
    PageBridge *m_bridge = nullptr;
    PreviewMessageChannels m_channels;
    UserLinkActivation m_linkActivation;

    PreviewDocument m_lastHTML;
    std::optional<QUrl> m_baseURL;
    QString m_projectRoot;
    QList<TarnProjectFile> m_projectFiles;
    bool m_isInspecting = false;
    bool m_isVisualEditing = false;
    qint64 m_visualEditNextNumber = 1;
    PreviewPropertiesController *m_propertiesController = nullptr;
    bool m_isPagePatched = false;
    std::optional<QString> m_allowedProgrammaticURLPath;
    QUrl m_currentNavigation;
    int m_loadSerial = 0;
    bool m_loadScheduled = false;
};
