#include "preview/LivePreviewController.h"

#include "preview/PreviewWrapperDocuments.h"

#include "platform/AppLog.h"
#include "platform/MainThreadHangWatchdog.h"
#include "workspace/ProjectWorkspace.h"

#include <QDir>
#include <QPointer>
#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

#include <pthread.h>
#include <sched.h>

namespace {

// The builds' own threads, each of which gives way to the window's thread:
// a build woken while the window draws a save's result or a key would
// otherwise take the window's processor from it for milliseconds on a busy
// machine. Such a thread still gets its full share, only without preempting.
QThreadPool &buildThreads()
{
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        // Kept, so that a woken build is one that already gives way.
        pool->setExpiryTimeout(-1);
    }
    return *pool;
}

// Said again by every build (a call as cheap as a clock read): the next
// wake-up of the thread is what it is for.
void giveWayToInteractiveThreads()
{
#ifdef SCHED_BATCH
    sched_param parameters{};
    parameters.sched_priority = 0;
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &parameters);
#endif
}

// Builds on the builds' threads. A build reads what the controller was made
// with (the clock its cache stamps files against): the builder goes only once
// its builds have ended, those not yet begun dropped, the running one awaited.
class ThreadPoolBuilder : public QObject, public LivePreviewController::Builder
{
public:
    ~ThreadPoolBuilder() override
    {
        m_dropped->store(true);
        for (QFuture<void> &build : m_builds)
            build.waitForFinished();
    }

    void build(LivePreviewController::Snapshot snapshot, std::function<void(CanvasPreviewBuilder::Result)> done) override
    {
        m_builds.removeIf([](const QFuture<void> &build) { return build.isFinished(); });
        QPointer<ThreadPoolBuilder> self(this);
        m_builds.append(QtConcurrent::run(&buildThreads(), [self, dropped = m_dropped, snapshot = std::move(snapshot),
                                                            done = std::move(done)] {
            if (dropped->load())
                return;
            giveWayToInteractiveThreads();
            auto result = LivePreviewController::performPreviewBuild(snapshot);
            if (dropped->load())
                return;
            QMetaObject::invokeMethod(
                self, [self, done, result = std::move(result)] {
                    if (self)
                        done(result);
                },
                Qt::QueuedConnection);
        }));
    }

private:
    std::shared_ptr<std::atomic<bool>> m_dropped = std::make_shared<std::atomic<bool>>(false);
    QList<QFuture<void>> m_builds;
};

} // namespace

LivePreviewController::LivePreviewController(const ProjectWorkspace &workspace, Clock &clock, Builder *builder,
                                             QObject *parent)
    : QObject(parent),
      m_clock(clock),
      m_ownBuilder(builder ? nullptr : std::make_unique<ThreadPoolBuilder>()),
      m_builder(builder ? *builder : *m_ownBuilder),
      m_workspace(workspace),
      m_assetCache(std::make_shared<PreviewAssetCache>(clock))
{
    connect(&workspace, &ProjectWorkspace::projectRootURLChanged, this, &LivePreviewController::projectRootChanged);
    connect(&workspace, &ProjectWorkspace::projectFilesChanged, this, &LivePreviewController::projectFilesChanged);
    connect(&workspace, &ProjectWorkspace::fileContentsChanged, this, &LivePreviewController::fileContentsChanged);
    connect(&workspace, &ProjectWorkspace::selectedFileChanged, this, &LivePreviewController::selectedFileChanged);
    // A folder's files and selection are all in when it is replaced: its
    // build starts then, not behind whatever else the open queued.
    connect(&workspace, &ProjectWorkspace::projectReplaced, this, &LivePreviewController::handleProjectRootChange);
    // Saved, the edits are applied: a build still waiting out its pause runs
    // now, rather than the banner saying edits are still being applied.
    connect(&workspace, &ProjectWorkspace::saveRunFinished, this, [this] {
        if (m_cancelDebounce && schedulesOnChange())
            schedulePreviewUpdate(true);
    });
}

LivePreviewController::~LivePreviewController() = default;

void LivePreviewController::projectRootChanged()
{
    // What the pane said was about the project left: none of it carries over.
    const bool said = m_warningMessage || m_pageWarning || m_isShowingMissingPage;
    m_warningMessage.reset();
    m_pageWarning.reset();
    m_isShowingMissingPage = false;
    m_announcedAdditions = {};
    if (said)
        emit stateChanged();
    if (m_isShown) {
        // The build queued for the new folder takes whatever arrives before it.
        m_projectRootChangePending = true;
        QMetaObject::invokeMethod(this, &LivePreviewController::handleProjectRootChange, Qt::QueuedConnection);
    }
}

void LivePreviewController::projectFilesChanged(const ProjectFilesChange &change)
{
    // Files added or removed are a change of the list: nothing to compare.
    const QList<TarnProjectFile> &files = m_workspace.projectFiles();
    if (!change.known && files == m_lastScheduled.files)
        return;
    if (m_awaitingOpenedFiles && !files.isEmpty()) {
        // The files of a folder the user just opened complete that step.
        m_awaitingOpenedFiles = false;
        m_explicitStepTurn = true;
        QMetaObject::invokeMethod(this, [this] { m_explicitStepTurn = false; }, Qt::QueuedConnection);
    }
    if (schedulesOnChange())
        schedulePreviewUpdate(m_explicitStepTurn, false);
}

void LivePreviewController::selectedFileChanged()
{
    const auto &file = m_workspace.selectedFile();
    const auto &last = m_lastScheduled.selectedFile;
    // Selecting the page already shown (an Inspect click selects the
    // element's file) leaves nothing to rebuild.
    const bool isShownPage = file && m_renderedPagePath && file->path == *m_renderedPagePath;
    if ((file ? file->id : QUuid()) != (last ? last->id : QUuid()) && !isShownPage && schedulesOnChange())
        schedulePreviewUpdate(m_explicitStepTurn);
}

void LivePreviewController::fileContentsChanged(const ProjectFilesChange &change)
{
    // While a new folder's build is queued nothing is compared: that build
    // takes the texts as they are then.
    if (!schedulesOnChange())
        return;
    // A build waiting for typing to settle takes the texts when it starts:
    // a change waits again. A copy of them at each key would keep the text
    // being typed shared, and the next key would copy it whole. Texts that
    // are known to have changed need no look at the others either.
    if (change.known && change.added.isEmpty() && change.removed.isEmpty() && change.changedTexts.isEmpty())
        return;
    // Files that came or went, with no text changed, are no edit being applied.
    const bool edits = !change.known || !change.changedTexts.isEmpty();
    if (m_cancelDebounce || change.known) {
        schedulePreviewUpdate(m_explicitStepTurn, edits);
        return;
    }
    // A text loaded as it stands on disk (an Inspect click opening the
    // element's file) changes no file the build reads.
    const QHash<QUuid, QString> &contents = m_workspace.fileContents();
    const QHash<QUuid, QString> &last = m_lastScheduled.fileContents;
    if (contents == last)
        return;
    QHash<QUuid, const TarnProjectFile *> fileByID;
    const auto differs = [&](const QHash<QUuid, QString> &some, const QHash<QUuid, QString> &others) {
        const QList<TarnProjectFile> &files = m_workspace.projectFiles();
        for (auto it = some.cbegin(); it != some.cend(); ++it) {
            if (const auto other = others.constFind(it.key()); other != others.cend()) {
                if (*other != *it)
                    return true;
                continue;
            }
            // Looked up by id: a large project's texts are not each matched by a walk of its files.
            if (fileByID.isEmpty()) {
                fileByID.reserve(files.size());
                for (const TarnProjectFile &file : files) {
                    if (!fileByID.contains(file.id))
                        fileByID.insert(file.id, &file);
                }
            }
            const TarnProjectFile *file = fileByID.value(it.key());
            if (!file || file->sampleCode != *it)
                return true;
        }
        return false;
    };
    if (differs(contents, last) || differs(last, contents))
        schedulePreviewUpdate(m_explicitStepTurn);
}

LivePreviewController::Snapshot LivePreviewController::currentSnapshot() const
{
    return {m_workspace.projectRootPath(), m_workspace.projectFiles(), m_workspace.selectedFile(),
            m_workspace.fileContents(), m_currentPreviewPagePath, m_workspace.unreadableTextPaths(), m_assetCache};
}

void LivePreviewController::paneShown()
{
    m_isShown = true;
    // Shown for a folder whose files are still being read (the welcome card
    // gives way as the folder is chosen): their arrival completes this step.
    if (m_workspace.projectFiles().isEmpty() && !m_workspace.projectRootPath().isEmpty())
        m_awaitingOpenedFiles = true;
    schedulePreviewUpdate(true);
}

void LivePreviewController::paneHidden()
{
    m_isShown = false;
}

void LivePreviewController::cancelPendingBuild()
{
    if (m_cancelDebounce) {
        m_cancelDebounce();
        m_cancelDebounce = nullptr;
    }
}

void LivePreviewController::schedulePreviewUpdate(bool immediate, bool editsPending)
{
    cancelPendingBuild();
    const int generation = ++m_previewBuildGeneration;
    Snapshot snapshot = currentSnapshot();
    // The copies kept to compare with are the preview's own (see
    // keepOwnLastScheduled): freed on a worker, as a large project's tables
    // take milliseconds to free.
    auto replaced = std::make_shared<Snapshot>(std::exchange(m_lastScheduled, snapshot));
    QThreadPool::globalInstance()->start([replaced = std::move(replaced)]() mutable { replaced.reset(); });
    if (immediate) {
        runPreviewBuild(std::move(snapshot), generation, Flavour::immediate);
        keepOwnLastScheduled(generation);
        return;
    }
    if (editsPending && !m_isWaitingForStableCode) {
        m_isWaitingForStableCode = true;
        emit stateChanged();
    }
    // The texts are taken when the wait ends (a change of them meanwhile waits again).
    snapshot.fileContents.clear();
    m_lastScheduled.fileContents.clear();
    m_cancelDebounce = m_clock.after(std::chrono::milliseconds(debounceMilliseconds), this, [this, snapshot = std::move(snapshot), generation]() mutable {
        m_cancelDebounce = nullptr;
        snapshot.fileContents = m_workspace.fileContents();
        m_lastScheduled.fileContents = snapshot.fileContents;
        runPreviewBuild(std::move(snapshot), generation, Flavour::debounced);
        keepOwnLastScheduled(generation);
    });
}

void LivePreviewController::keepOwnLastScheduled(int generation)
{
    // The files and texts kept to compare with are copied on a worker: shared
    // with the project, they would have its next change copy them whole on
    // the window's thread (a large project's tables take milliseconds).
    QtConcurrent::run([files = m_lastScheduled.files, contents = m_lastScheduled.fileContents]() mutable {
        files.detach();
        contents.detach();
        return std::pair(std::move(files), std::move(contents));
    }).then(this, [this, generation](std::pair<QList<TarnProjectFile>, QHash<QUuid, QString>> own) {
        if (generation != m_previewBuildGeneration || m_cancelDebounce)
            return;
        // What they replace is shared with the project, but may be the last
        // hold on a list the project let go meanwhile.
        auto replaced = std::make_shared<std::pair<QList<TarnProjectFile>, QHash<QUuid, QString>>>(
            std::exchange(m_lastScheduled.files, std::move(own.first)),
            std::exchange(m_lastScheduled.fileContents, std::move(own.second)));
        QThreadPool::globalInstance()->start([replaced = std::move(replaced)]() mutable { replaced.reset(); });
    });
}

void LivePreviewController::runPreviewBuild(Snapshot snapshot, int generation, Flavour flavour)
{
    const QString root = snapshot.projectRoot;
    QPointer<LivePreviewController> self(this);
    m_builder.build(std::move(snapshot), [self, generation, flavour, root](CanvasPreviewBuilder::Result result) {
        if (self)
            self->applyPreviewBuildResult(generation, result, flavour, root);
    });
}

CanvasPreviewBuilder::Result LivePreviewController::performPreviewBuild(const Snapshot &snapshot)
{
    const QString activity = QStringLiteral("schedulePreviewUpdate.build");
    beginTrackedActivity(activity);
    const auto start = activityNow();
    auto result = CanvasPreviewBuilder::buildPreviewDocument(snapshot.projectRoot, snapshot.files, snapshot.selectedFile,
                                                             snapshot.fileContents, snapshot.pagePath,
                                                             snapshot.assetCache.get(),
                                                             CanvasPreviewBuilder::PreviewMarks::editor,
                                                             snapshot.nonUtf8Paths);
    logActivityDuration(activity, start);
    return result;
}

void LivePreviewController::applyPreviewBuildResult(int generation, const CanvasPreviewBuilder::Result &result,
                                                     Flavour flavour, const QString &projectRoot)
{
    if (generation != m_previewBuildGeneration) {
        if (flavour == Flavour::immediate)
            qCDebug(logPreview, "Discarding stale immediate preview build (generation %ld, current %ld)",
                    long(generation), long(m_previewBuildGeneration));
        else
            qCDebug(logPreview, "Discarding stale debounced preview build (generation %ld, current %ld)",
                    long(generation), long(m_previewBuildGeneration));
        return;
    }
    m_pendingHTML = result.html;
    m_warningMessage = result.warning;
    // Said when the page or what was added to it changes, not at every rebuild.
    if (std::pair(result.entryPagePath, result.addedFiles) != m_announcedAdditions) {
        m_announcedAdditions = {result.entryPagePath, result.addedFiles};
        if (result.entryPagePath && !result.addedFiles.isEmpty())
            showPassingWarning(CanvasPreviewBuilder::addedFilesSentence(*result.entryPagePath, result.addedFiles));
    }
    m_pendingBaseURL = resolvePreviewBaseURL(result, projectRoot);
    m_renderedHTML = m_pendingHTML;
    m_renderedBaseURL = m_pendingBaseURL;
    m_renderedPagePath = result.entryPagePath;
    m_renderedMarksStamp = result.marksStamp;
    m_isWaitingForStableCode = false;
    m_isShowingMissingPage = false;
    emit stateChanged();
    emit renderedEntryChanged(result.entryFileID);
}

std::optional<QUrl> LivePreviewController::resolvePreviewBaseURL(const CanvasPreviewBuilder::Result &result,
                                                                 const QString &projectRoot)
{
    if (projectRoot.isEmpty())
        return std::nullopt;
    if (result.entryPagePath && !result.entryPagePath->isEmpty()) {
        const QStringList pieces = result.entryPagePath->split(u'/', Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            return QUrl::fromLocalFile(QDir::cleanPath(projectRoot) + u'/' + pieces.join(u'/'));
    }
    return resolveBaseDirectoryURL(projectRoot, result.baseDirectoryPath);
}

std::optional<QUrl> LivePreviewController::resolveBaseDirectoryURL(const QString &projectRoot,
                                                                   const std::optional<QString> &path)
{
    if (projectRoot.isEmpty())
        return std::nullopt;
    QString folder = QDir::cleanPath(projectRoot) + u'/';
    if (path) {
        for (const QString &piece : path->split(u'/', Qt::SkipEmptyParts))
            folder += piece + u'/';
    }
    return QUrl::fromLocalFile(folder);
}

std::optional<QUrl> LivePreviewController::webViewBaseURL() const
{
    if (m_renderedBaseURL)
        return m_renderedBaseURL;
    const QString projectRoot = m_workspace.projectRootPath();
    if (projectRoot.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(QDir::cleanPath(projectRoot) + u'/');
}

void LivePreviewController::navigateToPreviewPage(const QString &path)
{
    // The page shown before the first link followed is where Back leads from it.
    if (m_navigationHistory.isEmpty() && m_renderedPagePath && *m_renderedPagePath != path) {
        m_navigationHistory.append(*m_renderedPagePath);
        m_navigationHistoryIndex = 0;
    }
    if (m_navigationHistoryIndex < m_navigationHistory.size() - 1)
        m_navigationHistory = m_navigationHistory.mid(0, m_navigationHistoryIndex + 1);
    if (m_navigationHistory.isEmpty() || m_navigationHistory.last() != path)
        m_navigationHistory.append(path);
    m_navigationHistoryIndex = int(m_navigationHistory.size()) - 1;
    m_currentPreviewPagePath = path;
    schedulePreviewUpdate(true);
    publishNavigationState();
}

void LivePreviewController::handleNavigationCommand(const std::optional<PreviewNavigationCommand> &command)
{
    if (!command)
        return;
    using Kind = PreviewNavigationCommand::Kind;
    switch (command->kind) {
    case Kind::home:
    case Kind::reset:
        m_currentPreviewPagePath.reset();
        m_navigationHistory.clear();
        m_navigationHistoryIndex = -1;
        publishNavigationState();
        schedulePreviewUpdate(true);
        return;
    case Kind::back:
        if (m_navigationHistoryIndex < 1)
            return;
        --m_navigationHistoryIndex;
        break;
    case Kind::forward:
        if (m_navigationHistoryIndex < 0 || m_navigationHistoryIndex >= m_navigationHistory.size() - 1)
            return;
        ++m_navigationHistoryIndex;
        break;
    }
    m_currentPreviewPagePath = m_navigationHistory.at(m_navigationHistoryIndex);
    schedulePreviewUpdate(true);
    publishNavigationState();
}

void LivePreviewController::publishNavigationState()
{
    const bool canGoBack = m_navigationHistoryIndex > 0;
    const bool canGoForward = m_navigationHistoryIndex >= 0 && m_navigationHistoryIndex < m_navigationHistory.size() - 1;
    emit navigationStateChanged(canGoBack, canGoForward);
}

void LivePreviewController::handleProjectRootChange()
{
    // Whichever comes first of the replaced project and the queued call builds.
    if (!m_projectRootChangePending)
        return;
    m_projectRootChangePending = false;
    // A folder is shown empty until its files are read in the background.
    m_awaitingOpenedFiles = m_workspace.projectFiles().isEmpty() && !m_workspace.projectRootPath().isEmpty();
    m_currentPreviewPagePath.reset();
    m_renderedPagePath.reset();
    m_navigationHistory.clear();
    m_navigationHistoryIndex = -1;
    publishNavigationState();
    schedulePreviewUpdate(true);
}

void LivePreviewController::showMissingPage(const QString &link)
{
    cancelPendingBuild();
    ++m_previewBuildGeneration;
    m_isWaitingForStableCode = false;
    m_warningMessage.reset();
    m_isShowingMissingPage = true;
    m_renderedMarksStamp.reset();
    m_renderedHTML = PreviewDocument(
        CanvasPreviewBuilder::buildMessageDocument(
            QStringLiteral("404: Page not found"),
            QStringLiteral("No project file matches \"") + link
                + QStringLiteral("\". Check the link's href in your source and make sure a file exists at that path."))
            .toUtf8());
    const QString projectRoot = m_workspace.projectRootPath();
    m_renderedBaseURL = projectRoot.isEmpty()
                            ? std::nullopt
                            : std::optional<QUrl>(QUrl::fromLocalFile(QDir::cleanPath(projectRoot) + u'/'));
    emit stateChanged();
}

void LivePreviewController::returnToPreview()
{
    m_isShowingMissingPage = false;
    emit stateChanged();
    schedulePreviewUpdate(true);
}

void LivePreviewController::handlePreviewReferenceIssue(const PreviewReferenceIssue &issue)
{
    emit referenceIssueTapped(issue);
    if (issue.kind != PreviewReferenceIssueKind::imageMissing && issue.kind != PreviewReferenceIssueKind::linkMissing)
        return;
    showPassingWarning(QStringLiteral("Tamvel can't find \"") + issue.original
                       + QStringLiteral("\" anywhere in this project. Import the missing file into the project "
                                        "directory to fix this."));
}

void LivePreviewController::showPassingWarning(const QString &text)
{
    m_warningMessage = text;
    emit stateChanged();
    QPointer<LivePreviewController> self(this);
    m_clock.after(std::chrono::milliseconds(referenceWarningMilliseconds), this, [self, text] {
        if (self)
            self->clearReferenceWarning(text);
    });
}

void LivePreviewController::setPageWarning(const QString &text)
{
    std::optional<QString> warning = text.isEmpty() ? std::nullopt : std::optional(text);
    if (warning == m_pageWarning)
        return;
    m_pageWarning = std::move(warning);
    emit stateChanged();
}

void LivePreviewController::reportUnopenedLink(const QUrl &url)
{
    showPassingWarning(QStringLiteral("Tamvel couldn't open ") + url.toDisplayString(QUrl::RemoveUserInfo)
                       + QStringLiteral(": no web browser answered. Copy the address into your browser to visit it."));
}

void LivePreviewController::clearReferenceWarning(const QString &text)
{
    if (m_warningMessage == text) {
        m_warningMessage.reset();
        emit stateChanged();
    }
}
