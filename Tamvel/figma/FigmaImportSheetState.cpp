/*
 * Drives an import from sign-in to a link, a file's pages and their export. Each long step copies
 * what it needs into a coroutine, waits there, then checks its QPointer before it writes state and
 * signals the view. A load ends by handing its key and token to the thumbnail part, where the
 * wanted list, the asked and failed sets and the known addresses together decide what is still to
 * fetch. The thumbnail run reads the wanted list afresh for each request, so the view may replace
 * it meanwhile. That run is stopped through a shared flag, which it looks at between its waits.
 */
#include "figma/FigmaImportSheetState.h"

#include "platform/KeyringAccounts.h"

#include "figma/FigmaImageExport.h"
#include "platform/AppLog.h"
#include "platform/KeychainStore.h"

#include <QLocale>
#include <QPointer>

#include <utility>

// Members are set in the order the class declares them, so m_connected must stay declared before
// m_stage, which is chosen from it.
FigmaImportSheetState::FigmaImportSheetState(FigmaAuthSession &auth, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_clock(&clock)
    , m_connected(auth.isFigmaConnectedNow())
    , m_stage(m_connected ? Stage::enterURL : Stage::connect)
    , m_recentFiles(FigmaRecentFiles::loadRecentFigmaFiles())
{
}

FigmaImportSheetState::~FigmaImportSheetState()
{
    // The run holds its own share of the flag, so it can still read it once this object is gone,
    // and it ends without another request.
    cancelThumbnails();
}

bool FigmaImportSheetState::isThumbnailTaskRunning() const
{
    // The pointer is empty before the first run and again after loadFile. A cancelled run still
    // counts as running until its coroutine reaches its end.
    return m_thumbnailsRunning && *m_thumbnailsRunning;
}

QString FigmaImportSheetState::selectionCountText() const
{
    // The default locale groups the digits of both counts; the words around them stay English.
    const QLocale locale;
    return QStringLiteral("%1 selected of %2 pages")
        .arg(locale.toString(m_selectedFrameIDs.size()), locale.toString(m_frameOptions.size()));
}

QString FigmaImportSheetState::importButtonTitle() const
{
    const qsizetype count = m_selectedFrameIDs.size();
    if (count == 0)
        return QStringLiteral("Select at least one page");
    // Zero has returned above, so only a count of 1 goes without the plural letter.
    return QStringLiteral("Import ") + QString::number(count) + QStringLiteral(" Page") + (count == 1 ? QString() : QStringLiteral("s"));
}

void FigmaImportSheetState::setFileURLText(const QString &text)
{
    // Unchanged text sends no signal; otherwise a view that writes the text back whenever it hears
    // changed() would go round in a loop.
    if (text == m_fileURLText)
        return;
    m_fileURLText = text;
    emit changed();
}

void FigmaImportSheetState::sheetShown()
{
    // The second test keeps a sheet shown again during a sign-in from starting another. After a
    // failed sign-in the stage is still connect, so the next showing tries again.
    if (m_stage == Stage::connect && !m_isConnecting)
        startSignIn();
}

void FigmaImportSheetState::sheetHidden()
{
    cancelThumbnails();
}

void FigmaImportSheetState::fail(const QString &message, Stage stage)
{
    m_errorMessage = message;
    m_stage = stage;
    emit changed();
}

void FigmaImportSheetState::startSignIn()
{
    m_errorMessage.reset();
    m_isConnecting = true;
    emit changed();
    // The lambda captures nothing and takes all it needs as parameters. Those are copied into the
    // coroutine's frame, while captures would die with the lambda object at the end of this
    // statement. The same holds for the other coroutines here.
    [](QPointer<FigmaImportSheetState> self, FigmaAuthSession *auth) -> QCoro::Task<void> {
        std::optional<QString> failure;
        try {
            auto signingIn = auth->startFigmaOAuth();
            co_await signingIn;
        } catch (...) {
            failure = describeError(std::current_exception());
        }
        // The sheet may have been closed while the sign-in was waiting, so the pointer is tested
        // before any member is touched.
        if (!self)
            co_return;
        self->m_isConnecting = false;
        // A failure leaves the stage as it was, so the message appears where the person can try
        // again.
        if (failure)
            self->m_errorMessage = failure;
        else {
            self->m_connected = true;
            self->m_stage = Stage::enterURL;
        }
        emit self->changed();
    }(this, &m_auth);
}

void FigmaImportSheetState::loadFileFromLink()
{
    const std::optional<QString> key = figmaFileKey(m_fileURLText);
    // A link without a key only sets the message: the stage and any file loaded before stay as
    // they are.
    if (!key) {
        m_errorMessage = FigmaAPIError::invalidURL().description();
        emit changed();
        return;
    }
    loadFile(*key, std::nullopt, std::nullopt);
}

void FigmaImportSheetState::loadRecentFile(const FigmaRecentFile &file)
{
    // The stored name and thumbnail go along as stand-bys for a reply that lacks them.
    loadFile(file.fileKey, file.name, file.thumbnailURLString);
}

void FigmaImportSheetState::loadFile(const QString &key, const std::optional<QString> &fallbackName,
                                     const std::optional<QString> &fallbackThumbnail)
{
    // The old run must be cancelled before its flags are let go, since afterwards nothing here
    // could reach it. Dropping the running flag lets the new file's run start even while the old
    // one still waits for a reply.
    cancelThumbnails();
    m_thumbnailsCancelled.reset();
    m_thumbnailsRunning.reset();
    m_errorMessage.reset();
    m_fileKey = key;
    m_stage = Stage::loadingFile;
    m_frameThumbnails.clear();
    m_frameThumbnailsFailed.clear();
    // With an empty key wantThumbnails asks for nothing, so no request is made for the new file
    // until startThumbnails sets the key again.
    m_thumbnailKey.clear();
    m_wantedThumbnails.clear();
    emit changed();
    // The generation is passed by value, as it is now. If disconnect raises the member while the
    // load waits, the two differ at the end and the result is dropped.
    [](QPointer<FigmaImportSheetState> self, FigmaAuthSession *auth, Clock *clock, QString key,
       std::optional<QString> fallbackName, std::optional<QString> fallbackThumbnail, int generation) -> QCoro::Task<void> {
        QString token;
        std::optional<FigmaFileResponse> file;
        std::optional<QString> failure;
        try {
            // The token is kept beyond this call because the thumbnail requests use it too.
            auto asking = auth->validFigmaAccessToken();
            token = co_await asking;
            auto fetching = fetchFigmaFile(key, token, 2, clock);
            file = co_await fetching;
        } catch (...) {
            failure = describeError(std::current_exception());
        }
        // Gone, or disconnected meanwhile: this load's ending no longer applies.
        if (!self || self->m_connectionGeneration != generation)
            co_return;
        if (failure) {
            self->fail(*failure, Stage::enterURL);
            co_return;
        }
        const QList<FigmaFrameOption> pages = figmaFrameOptions(*file);
        if (pages.isEmpty()) {
            self->m_errorMessage = FigmaAPIError::noFramesFound().description();
            self->m_stage = Stage::enterURL;
        } else {
            self->m_overview = file;
            self->m_frameOptions = pages;
            self->m_selectedFrameIDs.clear();
            // A file of 5 pages starts with all 5 picked, one of 30 with its first 12. This number
            // must not exceed maximumSelected, as the limit is tested only in toggleFrame.
            for (qsizetype i = 0; i < pages.size() && i < initiallySelected; ++i)
                self->m_selectedFrameIDs.insert(pages.at(i).id);
            self->m_stage = Stage::pickingFrames;
            // The name falls back in steps: the reply's own, then the one from the recent list,
            // then the bare key, so that the entry has something to show.
            const QString name = !file->name.isEmpty() ? file->name : fallbackName.value_or(key);
            FigmaRecentFiles::recordRecentFigmaFile(key, name, file->thumbnailUrl ? file->thumbnailUrl : fallbackThumbnail,
                                                    clock->now());
            self->m_recentFiles = FigmaRecentFiles::loadRecentFigmaFiles();
        }
        emit self->framesReplaced();
        emit self->changed();
        self->startThumbnails(key, pages, token);
    }(this, &m_auth, m_clock, key, fallbackName, fallbackThumbnail, m_connectionGeneration);
}

// Makes the loaded file ready for thumbnails and shows the addresses already in the cache. It
// sends no request itself; those wait until the view calls wantThumbnails.
void FigmaImportSheetState::startThumbnails(const QString &key, const QList<FigmaFrameOption> &frames, const QString &token)
{
    m_thumbnailKey = key;
    m_thumbnailToken = token;
    m_wantedThumbnails.clear();
    m_askedThumbnails.clear();
    // A new load lifts the stop that a rate limit set for the file before.
    m_thumbnailsRateLimited = false;
    // Addresses fetched in the last 14 days come at once, with one reading of the cache.
    QStringList ids;
    ids.reserve(frames.size());
    for (const FigmaFrameOption &frame : frames)
        ids << frame.id;
    // The scale of 1 must match the one used when fetching and storing, as the addresses belong to
    // a picture size.
    const QHash<QString, QUrl> cached = FigmaImageURLCache::cachedFigmaImageURLs(key, ids, 1, m_clock->now());
    QStringList found;
    for (auto it = cached.begin(); it != cached.end(); ++it) {
        m_frameThumbnails.insert(it.key(), it.value().toString(QUrl::FullyEncoded));
        found << it.key();
    }
    if (!found.isEmpty())
        emit thumbnailsChanged(found);
}

void FigmaImportSheetState::wantThumbnails(const QStringList &frameIDs)
{
    // The list is replaced, not added to, so pages that were scrolled past before their turn are
    // never asked for.
    m_wantedThumbnails.clear();
    for (const QString &id : frameIDs)
        if (!m_frameThumbnails.contains(id) && !m_frameThumbnailsFailed.contains(id) && !m_askedThumbnails.contains(id))
            m_wantedThumbnails << id;
    if (m_wantedThumbnails.isEmpty() || m_thumbnailKey.isEmpty())
        return;
    // Figma asked Tamvel to slow down: no more this session.
    if (m_thumbnailsRateLimited) {
        // The list is emptied before the call because marking sends signals, and a slot that calls
        // back into wantThumbnails must not find the old entries.
        markThumbnailsFailed(std::exchange(m_wantedThumbnails, {}));
        return;
    }
    // A run in progress takes the new list by itself after its pause; starting a second would
    // break the rule of one request at a time.
    if (!isThumbnailTaskRunning())
        fetchWantedThumbnails();
}

QStringList FigmaImportSheetState::nextThumbnailBatch()
{
    QStringList batch;
    // With 120 pages wanted, three calls give 50, 50 and 20. Each page leaves the wanted list
    // here, even when the test below passes it over.
    while (!m_wantedThumbnails.isEmpty() && batch.size() < thumbnailsPerRequest) {
        const QString id = m_wantedThumbnails.takeFirst();
        if (!m_frameThumbnails.contains(id) && !m_frameThumbnailsFailed.contains(id) && !m_askedThumbnails.contains(id))
            batch << id;
    }
    return batch;
}

// Marks only pages with neither an address nor a mark, and signals just those. Callers can
// therefore pass a whole file's pages without undoing a thumbnail that has arrived.
void FigmaImportSheetState::markThumbnailsFailed(const QStringList &frameIDs)
{
    QStringList marked;
    for (const QString &id : frameIDs)
        if (!m_frameThumbnails.contains(id) && !m_frameThumbnailsFailed.contains(id)) {
            m_frameThumbnailsFailed.insert(id);
            marked << id;
        }
    if (marked.isEmpty())
        return;
    emit thumbnailsChanged(marked);
    emit changed(); // the rate-limit notice
}

void FigmaImportSheetState::fetchWantedThumbnails()
{
    // Each run gets a fresh pair of flags and holds its own shares. An old run that ends late thus
    // clears only its own running flag and not that of the run after it.
    m_thumbnailsCancelled = std::make_shared<bool>(false);
    m_thumbnailsRunning = std::make_shared<bool>(true);
    [](QPointer<FigmaImportSheetState> self, QString key, QString token, Clock *clock, std::shared_ptr<bool> cancelled,
       std::shared_ptr<bool> running) -> QCoro::Task<void> {
        // One request at a time, of the pages wanted when it is made.
        for (bool first = true;; first = false) {
            if (*cancelled || !self)
                break;
            if (!first) {
                // The pause goes first, so that what the person scrolled to meanwhile is what comes next.
                auto pausing = clock->pause(std::chrono::milliseconds(400));
                co_await pausing;
                // Both may have changed during the pause, so they are tested again before the
                // sheet is used.
                if (*cancelled || !self)
                    break;
            }
            const QStringList ids = self->nextThumbnailBatch();
            if (ids.isEmpty())
                break;
            // While a page is in this set, a wantThumbnails call from scrolling doesn't queue it a
            // second time.
            for (const QString &id : ids)
                self->m_askedThumbnails.insert(id);
            // The outcome is kept in flags because a catch block can't hold a co_await; the loop
            // acts on them after the try.
            bool rateLimited = false;
            bool failed = false;
            QHash<QString, QUrl> addresses;
            try {
                auto asking = fetchFigmaImageURLs(key, ids, token, 1, false, clock);
                addresses = co_await asking;
            } catch (const FigmaAPIError &error) {
                rateLimited = error.kind() == FigmaAPIError::Kind::rateLimited;
                failed = true;
            } catch (...) {
                failed = true;
            }
            if (!self)
                break;
            // This comes before the cancel test on purpose. Pages left in the set by a stopped run
            // would be passed over by wantThumbnails from then on.
            for (const QString &id : ids)
                self->m_askedThumbnails.remove(id);
            // A cancelled run drops its reply, since the thumbnails held by now may be those of
            // another file.
            if (*cancelled)
                break;
            if (rateLimited) {
                qCInfo(logNetwork, "Figma preview thumbnails stopped early after being rate-limited");
                self->m_thumbnailsRateLimited = true;
                // This request's pages and every one still without its address.
                QStringList rest;
                for (const FigmaFrameOption &frame : std::as_const(self->m_frameOptions))
                    rest << frame.id;
                self->m_wantedThumbnails.clear();
                self->markThumbnailsFailed(rest);
                break;
            }
            if (failed) {
                // Only this batch is given up. The continue still passes through the loop's step,
                // so the next request comes after the 400 ms pause.
                self->markThumbnailsFailed(ids);
                continue;
            }
            FigmaImageURLCache::storeFigmaImageURLs(addresses, key, 1, clock->now());
            QStringList arrived;
            for (auto it = addresses.begin(); it != addresses.end(); ++it) {
                self->m_frameThumbnails.insert(it.key(), it.value().toString(QUrl::FullyEncoded));
                arrived << it.key();
            }
            if (!arrived.isEmpty())
                emit self->thumbnailsChanged(arrived);
        }
        *running = false;
    }(this, m_thumbnailKey, m_thumbnailToken, m_clock, m_thumbnailsCancelled, m_thumbnailsRunning);
}

void FigmaImportSheetState::cancelThumbnails()
{
    if (m_thumbnailsCancelled)
        *m_thumbnailsCancelled = true;
}

void FigmaImportSheetState::toggleFrame(const QString &id)
{
    // Unpicking works at any count, but at 20 picked a further page is refused without a signal.
    if (m_selectedFrameIDs.contains(id))
        m_selectedFrameIDs.remove(id);
    else if (m_selectedFrameIDs.size() < maximumSelected)
        m_selectedFrameIDs.insert(id);
    else
        return;
    emit frameSelectionChanged(id);
    emit changed();
}

void FigmaImportSheetState::importSelectedPages()
{
    if (!m_fileKey)
        return;
    QList<FigmaFrameOption> selected;
    // Walking the file's list rather than the set gives the pages in file order: picking the fifth
    // and then the second still exports the second first.
    for (const FigmaFrameOption &frame : std::as_const(m_frameOptions))
        if (m_selectedFrameIDs.contains(frame.id))
            selected.append(frame);
    m_errorMessage.reset();
    m_exportProgressLabel = QStringLiteral("Reading page structure\u2026");
    m_stage = Stage::exporting;
    emit changed();
    [](QPointer<FigmaImportSheetState> self, FigmaAuthSession *auth, Clock *clock,
       QList<QList<FigmaFrameOption>> batches, int total, QString key, QHash<QString, QString> thumbnails) -> QCoro::Task<void> {
        // Progress goes to the sheet only while it is there.
        class Progress final : public FigmaExportProgress
        {
        public:
            // The export holds a plain pointer to this object, which lives in the coroutine's
            // frame until the export ends. Labels sent after the sheet has gone stop here.
            explicit Progress(QPointer<FigmaImportSheetState> sheet) : m_sheet(sheet) {}
            void setExportProgressLabel(const QString &label) override
            {
                if (m_sheet)
                {
                    FigmaExportProgress *sheet = m_sheet.data();
                    sheet->setExportProgressLabel(label);
                }
            }

        private:
            QPointer<FigmaImportSheetState> m_sheet;
        } progress(self);
        try {
            auto exporting = exportFigmaPages(batches, total, key, thumbnails, auth, &progress, clock);
            const QList<FigmaImportedPage> pages = co_await exporting;
            if (self)
                emit self->pagesImported(pages);
        } catch (...) {
            const QString message = describeError(std::current_exception());
            // Going back to the page list keeps the selection, so the same import can be tried
            // again.
            if (self)
                self->fail(message, Stage::pickingFrames);
        }
    }(this, &m_auth, m_clock, figmaExportBatches(selected), int(selected.size()), *m_fileKey, m_frameThumbnails);
}

void FigmaImportSheetState::setExportProgressLabel(const QString &label)
{
    m_exportProgressLabel = label;
    emit changed();
}

void FigmaImportSheetState::removeRecentFile(const QString &fileKey)
{
    FigmaRecentFiles::removeRecentFigmaFile(fileKey);
    // The list is read back from the store, so the view shows what is stored now.
    m_recentFiles = FigmaRecentFiles::loadRecentFigmaFiles();
    emit changed();
}

void FigmaImportSheetState::disconnect()
{
    deleteKeychainSecret(KeyringAccounts::figmaOAuthTokens);
    // A load still waiting carries the old number and is dropped when it ends; otherwise it would
    // bring its pages back after the sign-out.
    ++m_connectionGeneration;
    m_connected = false;
    m_stage = Stage::connect;
    m_overview.reset();
    m_frameOptions.clear();
    m_selectedFrameIDs.clear();
    // Without a key importSelectedPages returns at once.
    m_fileKey.reset();
    emit framesReplaced();
    emit changed();
}
