/*
 * Loads the preview document into a web engine page and carries messages both ways between that
 * page and the pane. A changed document goes from setDocument through a deferred scheduleLoad to
 * performPendingLoad, which gives the load an address of its own, hands the content to the scheme
 * handler and then navigates. handleLoadingChanged compares that address with each loading event
 * to tell the current load from a superseded one, and puts the tool modes back once the page is
 * ready. Page messages arrive over the bridge, pass through m_channels and come back as the handle
 * methods, while navigations and new windows end in decideNavigation.
 */
#include "preview/ui/CanvasPreviewWebView.h"

#include "platform/Resources.h"
#include "preview/PreviewLoadMarks.h"
#include "preview/PreviewScheme.h"
#include "preview/ui/PreviewPageProfile.h"
#include "preview/ui/PreviewUrlSchemeHandler.h"

#include "platform/AppLog.h"
#include "platform/DesktopServices.h"
#include "platform/MainThreadHangWatchdog.h"
#include "platform/ui/PageBridge.h"
#include "workspace/ProjectWorkspace.h"
#include "platform/ui/Theme.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace {

// Ending and beginning a tracked activity are matched by this text, so every call has to use the
// same constant.
const QString loadActivity = QStringLiteral("Preview web view load");
// The query item that tells one load's address from another's; performPendingLoad writes it and
// handleScriptNotLoaded reads it back.
const QString loadTokenKey = QStringLiteral("tamvel-load");

QString pageScript(const QString &name)
{
    return Resources::readText(QStringLiteral(":/preview/scripts/") + name);
}

// A script that picks elements, with the element helpers it shares in front,
// wrapped so that none of them becomes a global of the page.
QString elementScript(const QString &name)
{
    return QStringLiteral("(function () {\n") + pageScript(QStringLiteral("PageElements.js")) + u'\n'
           + pageScript(name) + QStringLiteral("\n})();\n");
}

QString visualEditingScript(bool enabled)
{
    // The && guard turns the call into a no-op on a page where the tool's script has not defined
    // the function, instead of raising a script error there.
    return QStringLiteral("window.__tamvelSetVisualEditing && window.__tamvelSetVisualEditing(%1);")
        .arg(enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

// The world defaults to the page's own, where the page's scripts can see what the script defines;
// a tool that must stay apart from them has to pass propertiesWorldId.
QWebEngineScript userScript(const QString &name, const QString &source, QWebEngineScript::InjectionPoint point,
                            quint32 world = QWebEngineScript::MainWorld)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(point);
    script.setWorldId(world);
    // Frames embedded in the page get none of these scripts, so the tools work on the top document
    // alone.
    script.setRunsOnSubFrames(false);
    return script;
}

} // namespace

class PreviewWebPage : public QWebEnginePage
{
public:
    PreviewWebPage(QWebEngineProfile *profile, CanvasPreviewWebView *view) : QWebEnginePage(profile, view), m_view(view) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // Just a click on a link counts as activated by the person; typed, redirected, form and
        // reload navigations all pass false.
        return m_view->decideNavigation(url, type == NavigationTypeLinkClicked, isMainFrame);
    }

    // A link that asks for a new window is decided like any other link; no window opens.
    QWebEnginePage *createWindow(WebWindowType) override;

private:
    CanvasPreviewWebView *m_view;
};

// Catches the first navigation of a requested new window and hands it to the view's policy.
class PreviewPopupCatcher : public QWebEnginePage
{
public:
    PreviewPopupCatcher(QWebEngineProfile *profile, CanvasPreviewWebView *view) : QWebEnginePage(profile, view), m_view(view)
    {
        // A window request may never be followed by a navigation. The catcher then removes itself
        // after ten seconds; if it went earlier, the timer goes with it because the catcher is its
        // context object.
        QTimer::singleShot(10000, this, &QObject::deleteLater);
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool) override
    {
        if (!m_handled && m_view && !url.isEmpty()) {
            // deleteLater takes effect only once control is back in the event loop, so the flag
            // keeps a second navigation arriving before that from being decided twice.
            m_handled = true;
            m_view->decideNavigation(url, type == NavigationTypeLinkClicked, true);
            deleteLater();
        }
        // Refused in every case, so nothing loads in the catcher; decideNavigation has already
        // done its work through signals or the desktop's browser.
        return false;
    }

private:
    QPointer<CanvasPreviewWebView> m_view;
    bool m_handled = false;
};

QWebEnginePage *PreviewWebPage::createWindow(WebWindowType)
{
    // The view becomes the catcher's parent, so one still waiting when the view closes is found
    // and deleted by the view's destructor, ahead of the shared profile.
    return new PreviewPopupCatcher(profile(), m_view);
}

CanvasPreviewWebView::CanvasPreviewWebView(const ProjectWorkspace &workspace, QWidget *parent)
    : QWebEngineView(parent), m_workspace(workspace)
{
    // The view takes over the profile made here and deletes it in its destructor.
    const PreviewPageProfile::Made made = PreviewPageProfile::make();
    m_profile = made.profile;
    m_schemeHandler = made.schemeHandler;
    connect(m_schemeHandler, &PreviewUrlSchemeHandler::refused, this,
            [this](const QString &path, PreviewScheme::Refusal refusal) {
                emit fileNotLoaded(PreviewScheme::refusalSentence(path, refusal));
            });
    QWebEngineSettings *settings = m_profile->settings();
    // The pane shows no page icon: a site without one would be told its
    // favicon.ico is missing on every load.
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);

    auto *page = new PreviewWebPage(m_profile, this);
    page->setBackgroundColor(Qt::white);
    setPage(page);
    m_bridge = new PageBridge(page, PreviewChannels::all, PreviewChannels::propertiesWorldId,
                              PreviewChannels::toolWorldOnly, this);

    // The tools live beside the channel, out of the page's own scripts' reach.
    QWebEngineScriptCollection &scripts = page->scripts();
    // First of all: the marks, noted before any of the page's scripts runs.
    scripts.insert(userScript(QStringLiteral("tamvel-source-marks"), pageScript(QStringLiteral("SourceMarks.js")),
                              QWebEngineScript::DocumentCreation, PreviewChannels::propertiesWorldId));
    scripts.insert(userScript(QStringLiteral("tamvel-accent"), Theme::accentPageScript(),
                              QWebEngineScript::DocumentCreation, PreviewChannels::propertiesWorldId));
    // Injected when the document is ready, so the elements exist; that also comes before the load
    // is reported finished, when handleLoadingChanged calls the functions the tools define.
    scripts.insert(userScript(QStringLiteral("tamvel-inspect"), elementScript(QStringLiteral("Inspect.js")),
                              QWebEngineScript::DocumentReady, PreviewChannels::propertiesWorldId));
    scripts.insert(userScript(QStringLiteral("tamvel-visual-edit"), elementScript(QStringLiteral("VisualEdit.js")),
                              QWebEngineScript::DocumentReady, PreviewChannels::propertiesWorldId));
    scripts.insert(userScript(QStringLiteral("tamvel-link-clicks"), pageScript(QStringLiteral("LinkClicks.js")),
                              QWebEngineScript::DocumentCreation, PreviewChannels::propertiesWorldId));
    scripts.insert(userScript(QStringLiteral("tamvel-script-loads"), pageScript(QStringLiteral("ScriptLoads.js")),
                              QWebEngineScript::DocumentCreation, PreviewChannels::propertiesWorldId));
    // Before the diagnostics, which then report what this fetch fails.
    PreviewPageProfile::installPageWorldScripts(scripts);
    // Runs in the page's own world, unlike the tools above, because no world is passed; from the
    // tools' world it would not share the globals that the page's scripts use.
    scripts.insert(userScript(QStringLiteral("tamvel-diagnostics"), pageScript(QStringLiteral("Diagnostics.js")),
                              QWebEngineScript::DocumentCreation));

    connect(m_bridge, &PageBridge::messageReceived, this,
            [this](const QString &name, const QVariant &body) { m_channels.handlePreviewScriptMessage(name, body); });
    connect(&m_visualEdits, &VisualEditMarkers::markersChanged, this, &CanvasPreviewWebView::showVisualEditMarkers);
    connect(&m_visualEdits, &VisualEditMarkers::saved, this, &CanvasPreviewWebView::visualEditSaved);
    connect(&m_visualEdits, &VisualEditMarkers::deleted, this, &CanvasPreviewWebView::visualEditDeleted);
    connect(page, &QWebEnginePage::loadingChanged, this, &CanvasPreviewWebView::handleLoadingChanged);
}

CanvasPreviewWebView::~CanvasPreviewWebView()
{
    // The controller holds this view as its page, so it has to let go before the view is gone. The
    // pointer here is a plain one: a controller destroyed earlier must first be detached with
    // setPropertiesController(nullptr).
    if (m_propertiesController)
        m_propertiesController->setPropertiesPage(nullptr);
    // Pages must go before their profile.
    const auto pages = findChildren<QWebEnginePage *>(Qt::FindDirectChildrenOnly);
    // The bridge was built on the page, so it goes first, then the pages, including popup catchers
    // still waiting, and the profile they use last.
    delete m_bridge;
    qDeleteAll(pages);
    delete m_profile;
}

void CanvasPreviewWebView::setDocument(const PreviewDocument &html, const std::optional<QUrl> &baseURL,
                                       const std::optional<QString> &marksStamp)
{
    // Stored before the comparison, so a later load uses the newest values even when the bytes are
    // equal; a change in these two alone schedules no load.
    m_baseURL = baseURL;
    m_marksStamp = marksStamp;
    if (html == m_lastHTML) {
        // The same bytes built again (the project opened anew): one copy of
        // them is kept, the builder's, and the page shown stays.
        m_lastHTML = html;
        m_schemeHandler->adoptEqualDocument(html);
        return;
    }
    m_lastHTML = html;
    scheduleLoad();
}

void CanvasPreviewWebView::documentRebuilt()
{
    // The patched flag is set by propertiesPagePatched and cleared when a load is performed, so
    // one live patch leads to one reload at the next build.
    if (m_isPagePatched || m_schemeHandler->pageFilesChanged())
        scheduleLoad();
}

void CanvasPreviewWebView::scheduleLoad()
{
    // Several requests in one turn become one load. It reads the members when it runs, so a
    // setDocument followed by documentRebuilt loads once, with the latest document.
    if (m_loadScheduled)
        return;
    m_loadScheduled = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the load, so that a change made by a slot during it can schedule another
        // one.
        m_loadScheduled = false;
        performPendingLoad();
    });
}

void CanvasPreviewWebView::handleReferenceIssue(const PreviewReferenceIssue &issue)
{
    emit referenceIssueTapped(issue);
}

void CanvasPreviewWebView::handleInspectSelection(const ReportedElement &selection) { emit inspectSelected(selection); }

void CanvasPreviewWebView::handleVisualEditReport(const VisualEditReport &report)
{
    m_visualEdits.handleReport(report);
}

void CanvasPreviewWebView::showVisualEditMarkers()
{
    // Builds a script array of key and number pairs. Markers with keys 4 and 7, numbered 1 and 2,
    // with the second open, give __tamvelVEShow([[4,1],[7,2]], 7); a last argument of 0 means that
    // no marker is open.
    QStringList markers;
    for (const VisualEditMarker &marker : m_visualEdits.markers())
        markers << QStringLiteral("[%1,%2]").arg(marker.key).arg(marker.number);
    const VisualEditMarker *open = m_visualEdits.openMarker();
    runToolScript(QStringLiteral("window.__tamvelVEShow && window.__tamvelVEShow([%1], %2);")
                      .arg(markers.join(u','))
                      .arg(open ? open->key : 0));
}

void CanvasPreviewWebView::handleLinkClick(const QUrl &url)
{
    // A click reported by the page and the navigation it causes reach the view separately, here
    // and in decideNavigation. Both go through m_linkActivation, and the desktop is asked to open
    // a link only when the call returns an address.
    if (const auto open = m_linkActivation.linkClicked(url); open && !DesktopServices::openUrl(*open))
        emit externalLinkUnopened(*open);
}

void CanvasPreviewWebView::handleUnresolvedModule(const QString &specifier)
{
    emit fileNotLoaded(PreviewScheme::unresolvedModuleSentence(specifier));
}

void CanvasPreviewWebView::handleScriptNotLoaded(const QUrl &url, const QUrl &page)
{
    // Only the page shown now speaks for itself: one replaced meanwhile
    // (another project's, or an earlier build's) says nothing of it.
    const QString token = QUrlQuery(page).queryItemValue(loadTokenKey);
    // A report from a page whose token begins with 3- is dropped once load 4 has set the current
    // address. A script already listed is dropped too, so the warning names it once.
    if (token.isEmpty() || token != QUrlQuery(m_currentNavigation).queryItemValue(loadTokenKey) || m_unloadedScripts.contains(url))
        return;
    m_unloadedScripts.append(url);
    emit pageWarningChanged(PreviewScheme::unloadedScriptsSentence(m_unloadedScripts));
}

void CanvasPreviewWebView::setInspecting(bool inspecting)
{
    if (inspecting == m_isInspecting)
        return;
    m_isInspecting = inspecting;
    // The channel follows the mode at once, while the page hears of it on the next turn; a page
    // that finishes loading later gets the mode from handleLoadingChanged.
    m_channels.inspectEnabled = inspecting;
    const QString script = QStringLiteral("window.__tamvelSetInspecting && window.__tamvelSetInspecting(%1);")
                               .arg(inspecting ? QStringLiteral("true") : QStringLiteral("false"));
    QTimer::singleShot(0, this, [this, script] { runToolScript(script); });
}

void CanvasPreviewWebView::setVisualEditing(bool visualEditing)
{
    if (visualEditing == m_isVisualEditing)
        return;
    m_isVisualEditing = visualEditing;
    m_channels.visualEditEnabled = visualEditing;
    m_visualEdits.setActive(visualEditing);
    const QString script = visualEditingScript(visualEditing);
    QTimer::singleShot(0, this, [this, script] { runToolScript(script); });
}

void CanvasPreviewWebView::setPropertiesController(PreviewPropertiesController *controller)
{
    // A controller being replaced is detached first, so that two of them do not drive the same
    // page. Passing the same one again just attaches it anew.
    if (m_propertiesController && m_propertiesController != controller)
        m_propertiesController->setPropertiesPage(nullptr);
    m_propertiesController = controller;
    if (m_propertiesController)
        m_propertiesController->setPropertiesPage(this);
}

void CanvasPreviewWebView::setPropertiesSetupScript(const QString &script)
{
    QWebEngineScriptCollection &scripts = page()->scripts();
    // Replaces the earlier script, as inserting alone would leave both to run. A page already
    // loaded keeps what it was given; the new script reaches the next document.
    for (const QWebEngineScript &old : scripts.find(QStringLiteral("tamvel-properties")))
        scripts.remove(old);
    scripts.insert(userScript(QStringLiteral("tamvel-properties"), script, QWebEngineScript::DocumentReady,
                              PreviewChannels::propertiesWorldId));
}

void CanvasPreviewWebView::runPropertiesScript(const QString &script)
{
    page()->runJavaScript(script, PreviewChannels::propertiesWorldId);
}

bool CanvasPreviewWebView::evaluatePropertiesScript(const QString &script, std::function<void(const QVariant &)> done)
{
    // The result arrives later through done, not before this returns; true tells the caller that
    // the script was handed to the page.
    page()->runJavaScript(script, PreviewChannels::propertiesWorldId, std::move(done));
    return true;
}

void CanvasPreviewWebView::runToolScript(const QString &script)
{
    page()->runJavaScript(script, PreviewChannels::propertiesWorldId);
}

void CanvasPreviewWebView::performPendingLoad()
{
    emit loadingStateChanged(true);
    const PreviewDocument &html = m_lastHTML;
    qCInfo(logPreview, "Preview load called, %ld bytes, baseURL: %s", long(html.size()),
           m_baseURL ? qUtf8Printable(m_baseURL->toLocalFile()) : "nil");
    // A load that supersedes another finds its activity still open, because handleLoadingChanged
    // ignores the older one's finish, so it is closed here before the new one begins.
    endTrackedActivity(loadActivity);
    beginTrackedActivity(loadActivity);
    m_isPagePatched = false;
    // What the engine keeps of a file that changed would stand in for it, on
    // this page or the next: the private profile's cache is emptied first.
    if (m_schemeHandler->servedFilesChanged()) {
        m_profile->clearHttpCache();
        m_schemeHandler->forgetServedFiles();
    }
    m_allowedProgrammaticURLPath = m_baseURL ? std::optional<QString>(standardizedFilePath(*m_baseURL)) : std::nullopt;

    // The document is served at the base address itself, so relative
    // references resolve against the page's own folder.
    const QString projectRoot = m_workspace.projectRootPath();
    QString relative;
    if (m_baseURL && !projectRoot.isEmpty()) {
        const QString root = QDir::cleanPath(projectRoot);
        const QString base = m_baseURL->toLocalFile();
        // The slash keeps a sibling folder out: with root /work/site, /work/site/docs/a.html gives
        // docs/a.html, while /work/site2/a.html does not match and leaves the path empty.
        if (base.startsWith(root + u'/'))
            relative = base.mid(root.size() + 1);
    }
    QUrl url = PreviewScheme::urlForRelativePath(relative);
    QUrlQuery query;
    // The load's own address: no other page can ask for it before the load does.
    query.addQueryItem(loadTokenKey, QString::number(++m_loadSerial) + u'-'
                                         + QString::number(QRandomGenerator::system()->generate64(), 36));
    url.setQuery(query);
    // Moving to another project withdraws the old warning at once; within the same project it
    // stays until the new load starts.
    if (projectRoot != m_loadedProjectRoot && !m_unloadedScripts.isEmpty()) {
        m_unloadedScripts.clear();
        emit pageWarningChanged(QString());
    }
    m_loadedProjectRoot = projectRoot;
    m_schemeHandler->setProjectRoot(projectRoot);
    // Each load's marks are its own; the page asking for its own address
    // again gets them filled with a key nobody holds.
    if (m_marksStamp) {
        const SourceElements::LoadMarks marks = PreviewLoadMarks::newLoad(*m_marksStamp);
        m_channels.setLoadMarks(marks);
        m_schemeHandler->setDocument(url, PreviewLoadMarks::filled(html, marks),
                                     PreviewLoadMarks::filled(html, PreviewLoadMarks::newLoad(*m_marksStamp)));
    } else {
        // Clears the previous load's marks, which would otherwise stay in force for a document
        // that carries none.
        m_channels.setLoadMarks({});
        m_schemeHandler->setDocument(url, html);
    }
    // Set before the load is requested, since the loading events and script reports that follow
    // are matched against it.
    m_currentNavigation = url;
    page()->load(url);
}

void CanvasPreviewWebView::handleLoadingChanged(const QWebEngineLoadingInfo &info)
{
    // The fragment is dropped for the comparison, but the query with the load's token stays, so
    // two loads of the same file still differ.
    const bool current = info.url().adjusted(QUrl::RemoveFragment) == m_currentNavigation;
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
        if (current) {
            m_channels.resetPreviewMessageCounts();
            m_linkActivation.reset();
            m_visualEdits.pageReplaced();
            m_unloadedScripts.clear();
            emit pageWarningChanged(QString());
        }
        return;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        if (!current) {
            qCDebug(logPreview, "Ignoring didFinish for a superseded navigation");
            return;
        }
        qCInfo(logPreview, "Preview web view finished navigation");
        endTrackedActivity(loadActivity);
        emit loadingStateChanged(false);
        // A new document starts with its tools off, so the modes the view remembers are switched
        // on again, and the properties selection is restored after them.
        if (m_isInspecting)
            runToolScript(QStringLiteral("window.__tamvelSetInspecting && window.__tamvelSetInspecting(true);"));
        if (m_isVisualEditing)
            runToolScript(visualEditingScript(true));
        if (m_propertiesController)
            m_propertiesController->reselectPropertiesAfterReload();
        return;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
    case QWebEngineLoadingInfo::LoadFailedStatus:
        // A superseded load that stops or fails must not end the loading state, which by now
        // belongs to the newer load.
        if (!current)
            return;
        qCWarning(logPreview, "Preview web view navigation failed: %s", qUtf8Printable(info.errorString()));
        endTrackedActivity(loadActivity);
        emit loadingStateChanged(false);
        return;
    }
}

QUrl CanvasPreviewWebView::fileURLForPageURL(const QUrl &url) const
{
    const auto relative = PreviewScheme::relativePathForUrl(url);
    const QString projectRoot = m_workspace.projectRootPath();
    if (!relative || projectRoot.isEmpty())
        return url;
    QUrl file = QUrl::fromLocalFile(QDir::cleanPath(projectRoot) + u'/' + *relative);
    // Decoded on reading and set as decoded text, so a percent sign in the fragment is not taken
    // for an escape a second time.
    if (url.hasFragment())
        file.setFragment(url.fragment(QUrl::FullyDecoded), QUrl::DecodedMode);
    return file;
}

bool CanvasPreviewWebView::decideNavigation(const QUrl &url, bool isLinkActivated, bool isMainFrame)
{
    // Filled by position: target, whether it is a subframe, whether a link was clicked, and the
    // page shown now. Both addresses are mapped to files, so the policy compares like with like.
    PreviewNavigationAction action{fileURLForPageURL(url), !isMainFrame, isLinkActivated,
                                   fileURLForPageURL(page()->url())};
    const auto decision = decidePreviewNavigationPolicy(action, m_workspace.projectRootPath(),
                                                        m_allowedProgrammaticURLPath, m_workspace.projectFiles());
    if (decision.openExternally) {
        if (const auto open = m_linkActivation.navigationRequested(*decision.openExternally);
            open && !DesktopServices::openUrl(*open))
            emit externalLinkUnopened(*open);
    }
    if (decision.navigateToPath)
        emit projectPageRequested(*decision.navigateToPath);
    if (decision.missingLink)
        emit missingLinkFollowed(*decision.missingLink);
    // The actions above are carried out whatever the policy says; this result decides only whether
    // the page itself may navigate.
    return decision.policy == PreviewNavigationDecision::Policy::allow;
}
