#pragma once

#include "preview/CanvasPreviewBuilder.h"
#include "preview/PreviewAssetCache.h"
#include "preview/PreviewTypes.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// The live preview pane's state, headless: when the document is rebuilt,
// which result is shown, the history of pages visited inside the preview,
// the warning, paused and missing-page states.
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
        std::shared_ptr<PreviewAssetCache> assetCache; // shared with builds still running
    };
    enum class Flavour { immediate, debounced };

    // Seams for tests: delayed main-thread work (returns a cancel function)
    // and the background build.
    using Delay = std::function<std::function<void()>(int milliseconds, std::function<void()> work)>;
    using BuildRunner = std::function<void(Snapshot snapshot, std::function<void(CanvasPreviewBuilder::Result)> done)>;

    static constexpr int debounceMilliseconds = 3000;
    static constexpr int referenceWarningMilliseconds = 4500;

    explicit LivePreviewController(QObject *parent = nullptr);
    void setDelayForTesting(Delay delay) { m_delay = std::move(delay); }
    void setBuildRunnerForTesting(BuildRunner runner) { m_runner = std::move(runner); }

    // Inputs from the main window. Changes after the pane is shown rebuild.
    void setProjectRoot(const QString &projectRoot);
    void setFiles(const QList<TarnProjectFile> &files);
    void setSelectedFile(const std::optional<TarnProjectFile> &file);
    void setFileContents(const QHash<QUuid, QString> &fileContents);
    void handleNavigationCommand(const std::optional<PreviewNavigationCommand> &command);

    // The pane appears and goes.
    void paneShown();
    void paneHidden();

    void schedulePreviewUpdate(bool immediate);
    void navigateToPreviewPage(const QString &path);
    void showMissingPage(const QString &link);
    void returnToPreview();
    void handlePreviewReferenceIssue(const PreviewReferenceIssue &issue);
    void clearReferenceWarning(const QString &text);
    void publishNavigationState();

    static std::optional<QUrl> resolvePreviewBaseURL(const CanvasPreviewBuilder::Result &result, const QString &projectRoot);
    static std::optional<QUrl> resolveBaseDirectoryURL(const QString &projectRoot, const std::optional<QString> &path);
    static CanvasPreviewBuilder::Result performPreviewBuild(const Snapshot &snapshot);

    // Outputs.
    std::function<void(const PreviewReferenceIssue &)> onReferenceIssueTapped;
    std::function<void(const std::optional<QUuid> &)> onRenderedEntryChanged;
    std::function<void(bool canGoBack, bool canGoForward)> onNavigationStateChanged;

    const PreviewDocument &renderedHTML() const { return m_renderedHTML; }
    QUrl renderedBaseURL() const { return m_renderedBaseURL.value_or(QUrl()); }
    // What the web view gets: the rendered base, else the project folder.
    std::optional<QUrl> webViewBaseURL() const;
    bool isWaitingForStableCode() const { return m_isWaitingForStableCode; }
    bool isShowingMissingPage() const { return m_isShowingMissingPage; }
    std::optional<QString> warningMessage() const { return m_warningMessage; }
    QString warningText() const { return m_warningMessage.value_or(QString()); }
    std::optional<QString> currentPreviewPagePath() const { return m_currentPreviewPagePath; }
    QStringList navigationHistory() const { return m_navigationHistory; }
    int navigationHistoryIndex() const { return m_navigationHistoryIndex; }
    int previewBuildGeneration() const { return m_previewBuildGeneration; }
    QString projectRoot() const { return m_projectRoot; }
    const QList<TarnProjectFile> &files() const { return m_files; }

signals:
    void stateChanged();

private:
    void runPreviewBuild(Snapshot snapshot, int generation, Flavour flavour);
    void applyPreviewBuildResult(int generation, const CanvasPreviewBuilder::Result &result, Flavour flavour,
                                 const QString &projectRoot);
    void handleProjectRootChange();
    void cancelPendingBuild();

    Delay m_delay;
    BuildRunner m_runner;

    QString m_projectRoot;
    QList<TarnProjectFile> m_files;
    std::optional<TarnProjectFile> m_selectedFile;
    QHash<QUuid, QString> m_fileContents;
    std::shared_ptr<PreviewAssetCache> m_assetCache = std::make_shared<PreviewAssetCache>();
    bool m_isShown = false;
    bool m_awaitingOpenedFiles = false;
    bool m_projectRootChangePending = false;
    // Inputs arriving in the same turn as an explicit step belong to it.
    bool m_explicitStepTurn = false;

    PreviewDocument m_renderedHTML; // UTF-8
    PreviewDocument m_pendingHTML;
    std::optional<QUrl> m_renderedBaseURL;
    std::optional<QUrl> m_pendingBaseURL;
    bool m_isWaitingForStableCode = false;
    std::optional<QString> m_warningMessage;
    std::function<void()> m_cancelDebounce;
    int m_previewBuildGeneration = 0;
    std::optional<QString> m_currentPreviewPagePath;
    bool m_isShowingMissingPage = false;
    QStringList m_navigationHistory;
    int m_navigationHistoryIndex = -1;
};
