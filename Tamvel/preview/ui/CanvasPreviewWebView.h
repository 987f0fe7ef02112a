#pragma once

#include "preview/PreviewDocument.h"
#include "preview/PreviewMessageChannels.h"
#include "preview/PreviewNavigationPolicy.h"
#include "preview/PreviewTypes.h"
#include "preview/VisualEditMarkers.h"

#include <QUrl>
#include <QWebEngineView>

#include <optional>

class PageBridge;
class ProjectWorkspace;
class PreviewUrlSchemeHandler;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

// The web view that shows the preview document. Each view has its own
// private profile whose scheme handler serves the document and the project
// folder; the page scripts talk back through the page bridge. The project's
// folder and files, which links are checked against, are the workspace's.
class CanvasPreviewWebView : public QWebEngineView, private PreviewMessageHost, private PropertiesPage
{
    Q_OBJECT
public:
    explicit CanvasPreviewWebView(const ProjectWorkspace &workspace, QWidget *parent = nullptr);
    ~CanvasPreviewWebView() override;

    // Updates from the pane; a changed document is loaded on the next turn,
    // an unchanged one never reloads. marksStamp: where the document carries
    // the preview's marks, the stamp of the page text they number; each load
    // fills them with a key of its own (PreviewLoadMarks).
    void setDocument(const PreviewDocument &html, const std::optional<QUrl> &baseURL,
                     const std::optional<QString> &marksStamp = std::nullopt); // UTF-8
    void setInspecting(bool inspecting);
    void setVisualEditing(bool visualEditing);
    // The application's saved visual edits, in order: the markers' numbers follow it.
    void setVisualEditOrder(const QList<QUuid> &edits) { m_visualEdits.setEditOrder(edits); }
    void setPropertiesController(PreviewPropertiesController *controller);
    // The properties inspector's page script, installed at document end.
    void setPropertiesSetupScript(const QString &script);

    // The markers of the page shown and the instruction editor over it.
    VisualEditMarkers &visualEditMarkers() { return m_visualEdits; }
    const PreviewDocument &lastHTML() const { return m_lastHTML; }
    PreviewMessageChannels &channels() { return m_channels; }
    // Loads that started, counted for tests.
    int loadCount() const { return m_loadSerial; }
    // A build produced the document again: a page patched live since it
    // loaded (an edit since undone, say), or one whose imported or fetched
    // files changed since, loads it anew.
    void documentRebuilt();

signals:
    void referenceIssueTapped(const PreviewReferenceIssue &issue);
    void inspectSelected(const ReportedElement &selection);
    void visualEditSaved(const QUuid &id, const QString &instruction, const ReportedElement &selection);
    void visualEditDeleted(const QUuid &id);
    // A link to another page of the project, to be built and shown.
    void projectPageRequested(const QString &path);
    // A link to a project page that does not exist.
    void missingLinkFollowed(const QString &link);
    // A web link the person clicked that the desktop could not open.
    void externalLinkUnopened(const QUrl &url);
    // The sentence that names a file the page couldn't load, and why.
    void fileNotLoaded(const QString &sentence);
    // What the page shown lacks from the web ("" when a new page starts).
    void pageWarningChanged(const QString &sentence);
    void loadingStateChanged(bool loading);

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
    // PropertiesPage
    void runPropertiesScript(const QString &script) override;
    bool evaluatePropertiesScript(const QString &script, std::function<void(const QVariant &)> done) override;
    void propertiesPagePatched() override { m_isPagePatched = true; }
    // Where the page's channels deliver.
    void handleReferenceIssue(const PreviewReferenceIssue &issue) override;
    void handleInspectSelection(const ReportedElement &selection) override;
    void handleVisualEditReport(const VisualEditReport &report) override;
    void showVisualEditMarkers();
    void handleLinkClick(const QUrl &url) override;
    void handleUnresolvedModule(const QString &specifier) override;
    void handleScriptNotLoaded(const QUrl &url, const QUrl &page) override;
    PreviewPropertiesController *propertiesController() override { return m_propertiesController; }

    const ProjectWorkspace &m_workspace;
    QWebEngineProfile *m_profile = nullptr;
    PreviewUrlSchemeHandler *m_schemeHandler = nullptr;
    PageBridge *m_bridge = nullptr;
    PreviewMessageChannels m_channels{*this};
    UserLinkActivation m_linkActivation;
    QList<QUrl> m_unloadedScripts; // of the page shown, from the web

    PreviewDocument m_lastHTML;
    std::optional<QUrl> m_baseURL;
    std::optional<QString> m_marksStamp;
    bool m_isInspecting = false;
    bool m_isVisualEditing = false;
    VisualEditMarkers m_visualEdits;
    PreviewPropertiesController *m_propertiesController = nullptr;
    bool m_isPagePatched = false;
    std::optional<QString> m_allowedProgrammaticURLPath;
    QUrl m_currentNavigation;
    QString m_loadedProjectRoot; // the folder of the page shown
    int m_loadSerial = 0;
    bool m_loadScheduled = false;
};
