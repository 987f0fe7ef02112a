#pragma once

#include "preview/CanvasPreviewBuilder.h"
#include "preview/PreviewAssetCache.h"
#include "preview/PreviewTypes.h"
#include "platform/Clock.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class ProjectWorkspace;
struct ProjectFilesChange;

// The live preview pane's state, headless: when the document is rebuilt,
// which result is shown, the history of pages visited inside the preview
// (from the page shown when the first link was followed),
// the warning, paused and missing-page states. The project shown is the
// workspace's: its changes rebuild while the pane is shown.
class LivePreviewController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl renderedBaseURL READ renderedBaseURL NOTIFY stateChanged)
    Q_PROPERTY(bool isWaitingForStableCode READ isWaitingForStableCode NOTIFY stateChanged)
    Q_PROPERTY(bool isShowingMissingPage READ isShowingMissingPage NOTIFY stateChanged)
    Q_PROPERTY(QString warningMessage READ warningText NOTIFY stateChanged)

public:
    struct Snapshot
    {
        QString projectRoot;
        QList<TarnProjectFile> files;
        std::optional<TarnProjectFile> selectedFile;
        QHash<QUuid, QString> fileContents;
        std::optional<QString> pagePath;
        QSet<QString> nonUtf8Paths; // read from the disk as a browser reads them
        std::shared_ptr<PreviewAssetCache> assetCache; // shared with builds still running
    };
    enum class Flavour { immediate, debounced };

    // The worker of the controller: by default the thread pool; tests pass
    // builds that finish when they say.
    class Builder
    {
    public:
        virtual ~Builder() = default;
        // Builds away from the main thread and hands the result to done on it.
        virtual void build(Snapshot snapshot, std::function<void(CanvasPreviewBuilder::Result)> done) = 0;
    };

    static constexpr int debounceMilliseconds = 3000;
    static constexpr int referenceWarningMilliseconds = 4500;

    // clock: the pause before a rebuild and the warnings' time; without a
    // builder, the thread pool.
    LivePreviewController(const ProjectWorkspace &workspace, Clock &clock, Builder *builder = nullptr,
                          QObject *parent = nullptr);
    ~LivePreviewController() override;

    void handleNavigationCommand(const std::optional<PreviewNavigationCommand> &command);

    // The pane appears and goes.
    void paneShown();
    void paneHidden();

    // Not immediate, the build waits for the edits to settle; `editsPending`
    // says so meanwhile (the paused banner): a file another program added or
    // removed (an export's archive) is no edit being applied.
    void schedulePreviewUpdate(bool immediate, bool editsPending = true);
    void navigateToPreviewPage(const QString &path);
    void showMissingPage(const QString &link);
    void returnToPreview();
    void handlePreviewReferenceIssue(const PreviewReferenceIssue &issue);
    // The warning banner shows text for a few seconds.
    void showPassingWarning(const QString &text);
    // What the page shown lacks, said while no other warning is: it stays
    // until the page is shown again, or replaced (empty: nothing to say).
    void setPageWarning(const QString &text);
    // A web link the person clicked that no browser opened.
    void reportUnopenedLink(const QUrl &url);
    void clearReferenceWarning(const QString &text);
    void publishNavigationState();

    static std::optional<QUrl> resolvePreviewBaseURL(const CanvasPreviewBuilder::Result &result, const QString &projectRoot);
    static std::optional<QUrl> resolveBaseDirectoryURL(const QString &projectRoot, const std::optional<QString> &path);
    static CanvasPreviewBuilder::Result performPreviewBuild(const Snapshot &snapshot);

    const PreviewDocument &renderedHTML() const { return m_renderedHTML; }
    QUrl renderedBaseURL() const { return m_renderedBaseURL.value_or(QUrl()); }
    // The stamp of the page text the rendered document's marks number; none without marks.
    const std::optional<QString> &renderedMarksStamp() const { return m_renderedMarksStamp; }
    // What the web view gets: the rendered base, else the project folder.
    std::optional<QUrl> webViewBaseURL() const;
    bool isWaitingForStableCode() const { return m_isWaitingForStableCode; }
    bool isShowingMissingPage() const { return m_isShowingMissingPage; }
    std::optional<QString> warningMessage() const { return m_warningMessage ? m_warningMessage : m_pageWarning; }
    QString warningText() const { return warningMessage().value_or(QString()); }
    std::optional<QString> currentPreviewPagePath() const { return m_currentPreviewPagePath; }
    // The project page the last build showed, whichever way it was chosen; none for other documents.
    std::optional<QString> renderedPagePath() const { return m_renderedPagePath; }
    QStringList navigationHistory() const { return m_navigationHistory; }
    int navigationHistoryIndex() const { return m_navigationHistoryIndex; }
    int previewBuildGeneration() const { return m_previewBuildGeneration; }

signals:
    void stateChanged();
    void referenceIssueTapped(const PreviewReferenceIssue &issue);
    void renderedEntryChanged(const std::optional<QUuid> &entryFileID);
    void navigationStateChanged(bool canGoBack, bool canGoForward);

private:
    void runPreviewBuild(Snapshot snapshot, int generation, Flavour flavour);
    void applyPreviewBuildResult(int generation, const CanvasPreviewBuilder::Result &result, Flavour flavour,
                                 const QString &projectRoot);
    // Does nothing unless a new folder's build is pending.
    void handleProjectRootChange();
    void cancelPendingBuild();
    // Gives the comparison basis copies of its own once a build is scheduled.
    void keepOwnLastScheduled(int generation);
    // The workspace's signals.
    void projectRootChanged();
    void projectFilesChanged(const ProjectFilesChange &change);
    void fileContentsChanged(const ProjectFilesChange &change);
    void selectedFileChanged();
    bool schedulesOnChange() const { return m_isShown && !m_projectRootChangePending; }
    Snapshot currentSnapshot() const;

    Clock &m_clock;
    std::unique_ptr<Builder> m_ownBuilder;
    Builder &m_builder;

    const ProjectWorkspace &m_workspace;
    // What the last scheduled build read: a signal that changes none of it
    // (a reload that found the same texts) rebuilds nothing.
    Snapshot m_lastScheduled;
    std::shared_ptr<PreviewAssetCache> m_assetCache;
    bool m_isShown = false;
    bool m_awaitingOpenedFiles = false;
    bool m_projectRootChangePending = false;
    // Inputs arriving in the same turn as an explicit step belong to it.
    bool m_explicitStepTurn = false;

    PreviewDocument m_renderedHTML; // UTF-8
    PreviewDocument m_pendingHTML;
    std::optional<QUrl> m_renderedBaseURL;
    std::optional<QString> m_renderedMarksStamp;
    std::optional<QUrl> m_pendingBaseURL;
    bool m_isWaitingForStableCode = false;
    std::optional<QString> m_warningMessage;
    std::optional<QString> m_pageWarning;
    // The page and the files the last said addition named.
    std::pair<std::optional<QString>, QStringList> m_announcedAdditions;
    std::function<void()> m_cancelDebounce;
    int m_previewBuildGeneration = 0;
    std::optional<QString> m_currentPreviewPagePath;
    bool m_isShowingMissingPage = false;
    // The page the last build showed, whichever way it was chosen.
    std::optional<QString> m_renderedPagePath;
    QStringList m_navigationHistory;
    int m_navigationHistoryIndex = -1;
};
