#include "publish/ui/RenderPreviewExporter.h"

#include "publish/ExportedFiles.h"

#include "platform/Resources.h"
#include "preview/CanvasPreviewBuilder.h"
#include "preview/PreviewScheme.h"
#include "preview/ui/PreviewPageProfile.h"
#include "preview/ui/PreviewUrlSchemeHandler.h"
#include "publish/RenderPreviewPages.h"

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QFile>
#include <QUrlQuery>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace RenderPreviewPages;

namespace {

const QString loadTokenKey = QStringLiteral("tamvel-render");

// Pins fixed and sticky elements where they stand and answers the page's
// height; run in a world of its own, so no page global is touched.
const QString &pinScript()
{
    static const QString script = Resources::readText(QStringLiteral(":/publish/resources/PinFixedElements.js"));
    return script;
}

QList<RenderPreviewExporter *> &activeExports()
{
    static QList<RenderPreviewExporter *> exports;
    return exports;
}

} // namespace

const QList<RenderPreviewExporter *> &RenderPreviewExporter::activeRenderExports()
{
    return activeExports();
}

RenderPreviewExporter *RenderPreviewExporter::exportRenderPreviewPDF(const QList<TarnProjectFile> &files,
                                                                     const QString &projectRoot,
                                                                     const QHash<QUuid, QString> &fileContents,
                                                                     const QSet<QString> &nonUtf8Paths,
                                                                     const Clock &clock, Completion completion,
                                                                     Progress progress, Timing timing)
{
    QList<TarnProjectFile> pages = renderPreviewPages(files);
    if (pages.isEmpty()) {
        if (completion)
            completion({QString(), RenderPreviewExportResult::Error::noPages});
        return nullptr;
    }
    auto *exporter = new RenderPreviewExporter(std::move(pages), files, QDir::cleanPath(projectRoot), fileContents,
                                               nonUtf8Paths, clock, std::move(completion), std::move(progress), timing);
    activeExports().append(exporter);
    exporter->reportProgress();
    exporter->loadNextPage();
    return exporter;
}

RenderPreviewExporter::RenderPreviewExporter(QList<TarnProjectFile> pages, QList<TarnProjectFile> allFiles,
                                             QString projectRoot, QHash<QUuid, QString> fileContents,
                                             QSet<QString> nonUtf8Paths, const Clock &clock, Completion completion,
                                             Progress progress,
                                             Timing timing)
    : m_remainingPages(std::move(pages))
    , m_allFiles(std::move(allFiles))
    , m_projectRoot(std::move(projectRoot))
    , m_fileContents(std::move(fileContents))
    , m_nonUtf8Paths(std::move(nonUtf8Paths))
    , m_assetCache(clock)
    , m_completion(std::move(completion))
    , m_progress(std::move(progress))
    , m_timing(timing)
    , m_clock(clock)
    , m_startedAt(clock.now())
    , m_pageCount(int(m_remainingPages.size()))
{
    m_pageDeadline.setSingleShot(true);
    connect(&m_pageDeadline, &QTimer::timeout, this, [this] {
        // A page that never finished loading, or a page script that never
        // answers: skip it, and leave its renderer behind with its page.
        replacePage();
        finishPage(false);
    });
}

RenderPreviewExporter::~RenderPreviewExporter()
{
    tearDownRenderView();
}

void RenderPreviewExporter::makeRenderWebView()
{
    if (m_webView)
        return;
    // The live preview's profile, scheme and page scripts: the PDF shows the page the preview shows.
    const PreviewPageProfile::Made made = PreviewPageProfile::make();
    m_profile = made.profile;
    m_schemeHandler = made.schemeHandler;
    m_schemeHandler->setProjectRoot(m_projectRoot);
    m_profile->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);

    m_webView = new QWebEngineView;
    m_webView->setAttribute(Qt::WA_ShowWithoutActivating);
    m_webView->setAttribute(Qt::WA_DeleteOnClose, false);
    // Off every screen, where a window manager would pull a window placed
    // there back until a corner of it shows over the menus: this one it
    // never places. (A view that isn't shown, or one inside the main window,
    // stops drawing while that window is minimized.)
    m_webView->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint
                              | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
    m_webView->move(-20000, -20000);
    m_webView->resize(pageWidth, viewportHeight);
    replacePage();
    m_webView->show();
}

void RenderPreviewExporter::replacePage()
{
    if (!m_webView)
        return;
    QPointer<QWebEnginePage> old = m_page;
    m_page = new QWebEnginePage(m_profile, m_webView);
    m_page->setBackgroundColor(Qt::white);
    PreviewPageProfile::installPageWorldScripts(m_page->scripts());
    connect(m_page, &QWebEnginePage::loadingChanged, this, &RenderPreviewExporter::handleLoadingChanged);
    m_webView->setPage(m_page);
    if (old) {
        old->disconnect(this);
        old->deleteLater();
    }
}

void RenderPreviewExporter::loadNextPage()
{
    if (m_stopped)
        return;
    if (m_remainingPages.isEmpty()) {
        writeRenderPreviewPDF();
        return;
    }
    const TarnProjectFile page = m_remainingPages.takeFirst();
    const CanvasPreviewBuilder::Result document =
        CanvasPreviewBuilder::buildPreviewDocument(m_projectRoot, m_allFiles, page, m_fileContents, page.path,
                                                   &m_assetCache, CanvasPreviewBuilder::PreviewMarks::none, m_nonUtf8Paths);

    makeRenderWebView();
    m_webView->resize(pageWidth, viewportHeight);
    // Served at the page's own address, so relative references resolve
    // against its folder as in the live preview.
    QUrl url = PreviewScheme::urlForRelativePath(page.path);
    QUrlQuery query;
    query.addQueryItem(loadTokenKey, QString::number(++m_loadToken));
    url.setQuery(query);
    m_currentURL = url;
    m_currentPagePath = page.path;
    m_captureStarted = false;
    m_captures.clear();
    m_schemeHandler->setDocument(url, document.html);
    m_pageDeadline.start(m_timing.pageTimeoutMs);
    m_page->load(url);
}

void RenderPreviewExporter::handleLoadingChanged(const QWebEngineLoadingInfo &info)
{
    const QUrl url = info.url();
    const QString token = QUrlQuery(url).queryItemValue(loadTokenKey);
    // Reports of an earlier page's load never act on the current one.
    if (!token.isEmpty() && token != QString::number(m_loadToken))
        return;
    if (m_captureStarted)
        return; // a redirect or reload of a page already being captured
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        m_captureStarted = true;
        const int loadToken = m_loadToken;
        QTimer::singleShot(m_timing.settleMs, this, [this, loadToken] {
            if (loadToken == m_loadToken)
                measureRenderedPageHeight();
        });
    } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus
               && url.adjusted(QUrl::RemoveFragment) == m_currentURL) {
        const int loadToken = m_loadToken;
        QTimer::singleShot(0, this, [this, loadToken] {
            if (loadToken == m_loadToken)
                finishPage(false);
        });
    }
}

void RenderPreviewExporter::measureRenderedPageHeight()
{
    if (!m_webView) {
        loadNextPage();
        return;
    }
    QPointer<RenderPreviewExporter> self(this);
    const int loadToken = m_loadToken;
    m_page->runJavaScript(pinScript(), QWebEngineScript::ApplicationWorld, [self, loadToken](const QVariant &result) {
        if (self && loadToken == self->m_loadToken)
            self->captureMeasuredPage(captureHeight(result));
    });
}

void RenderPreviewExporter::captureMeasuredPage(int height)
{
    m_pageHeight = height;
    const int viewport = std::min(height, viewportHeight);
    m_webView->resize(pageWidth, viewport);
    m_pendingOffsets = captureOffsets(height, viewport);
    const int loadToken = m_loadToken;
    QTimer::singleShot(m_timing.snapshotDelayMs, this, [this, loadToken] {
        if (loadToken == m_loadToken)
            captureNextTile();
    });
}

void RenderPreviewExporter::captureNextTile()
{
    if (!m_webView)
        return;
    if (m_pendingOffsets.isEmpty()) {
        finishPage(true);
        return;
    }
    const int offset = m_pendingOffsets.takeFirst();
    QPointer<RenderPreviewExporter> self(this);
    const int loadToken = m_loadToken;
    const QString scroll = QStringLiteral("window.scrollTo(0, %1); window.scrollY").arg(offset);
    m_page->runJavaScript(scroll, [self, loadToken, offset](const QVariant &scrolled) {
        if (!self || loadToken != self->m_loadToken)
            return;
        // A page that cannot scroll that far shows its rows from where it stopped.
        const int top = scrolled.canConvert<int>() ? scrolled.toInt() : offset;
        QTimer::singleShot(self->m_timing.captureSettleMs, self, [self, loadToken, top] {
            if (self && loadToken == self->m_loadToken)
                self->pinAndGrabTile(top);
        });
    });
}

void RenderPreviewExporter::pinAndGrabTile(int top)
{
    if (!m_webView)
        return;
    // What the page's own scripts made fixed while it scrolled is pinned too.
    QPointer<RenderPreviewExporter> self(this);
    const int loadToken = m_loadToken;
    m_page->runJavaScript(pinScript(), QWebEngineScript::ApplicationWorld, [self, loadToken, top](const QVariant &) {
        if (!self || loadToken != self->m_loadToken)
            return;
        QTimer::singleShot(self->m_timing.captureSettleMs, self, [self, loadToken, top] {
            if (self && loadToken == self->m_loadToken)
                self->grabTile(top, 0);
        });
    });
}

void RenderPreviewExporter::grabTile(int top, int attempt)
{
    if (!m_webView)
        return;
    const QImage image = m_webView->grab().toImage().convertToFormat(QImage::Format_RGB888);
    if (image.isNull()) {
        finishPage(false);
        return;
    }
    // The view shows a scrolled frame only once the compositor has drawn it:
    // the same picture as the capture above it means it has not yet.
    constexpr int maximumAttempts = 12;
    if (!m_captures.isEmpty() && m_captures.last().first != top && m_captures.last().second == image
        && attempt < maximumAttempts) {
        const int loadToken = m_loadToken;
        QTimer::singleShot(m_timing.captureSettleMs, this, [this, loadToken, top, attempt] {
            if (loadToken == m_loadToken)
                grabTile(top, attempt + 1);
        });
        return;
    }
    m_captures.append({top, image});
    captureNextTile();
}

void RenderPreviewExporter::reportProgress()
{
    if (!m_progress)
        return;
    RenderPreviewProgress progress;
    progress.pageCount = m_pageCount;
    progress.pagesDone = m_pagesDone;
    const int left = m_pageCount - progress.pagesDone;
    // The pace so far, once a page is done; before that, the least a page takes.
    const qint64 spentMs = m_startedAt.msecsTo(m_clock.now());
    const qint64 perPageMs = progress.pagesDone > 0
        ? spentMs / progress.pagesDone
        : m_timing.settleMs + m_timing.snapshotDelayMs + 2 * m_timing.captureSettleMs;
    progress.timeLeft = std::chrono::seconds(perPageMs * left / 1000);
    m_progress(progress);
}

void RenderPreviewExporter::stop()
{
    if (m_stopped || m_finished)
        return;
    m_stopped = true;
    m_pageDeadline.stop();
    ++m_loadToken; // the page under way is dropped, and every late report of it
    m_captures.clear();
    QTimer::singleShot(0, this, &RenderPreviewExporter::writeRenderPreviewPDF);
}

void RenderPreviewExporter::finishPage(bool captured)
{
    if (m_stopped)
        return;
    m_pageDeadline.stop();
    ++m_loadToken; // late reports of this page are ignored from now on
    if (!captured)
        m_pagesLeftOut.append(m_currentPagePath);
    const bool stop = captured && !writePage();
    m_captures.clear();
    ++m_pagesDone;
    reportProgress();
    // On the next turn: this may run inside a callback of the page the end tears down.
    QTimer::singleShot(0, this, stop ? &RenderPreviewExporter::writeRenderPreviewPDF : &RenderPreviewExporter::loadNextPage);
}

bool RenderPreviewExporter::writePage()
{
    const QPageSize size(QSizeF(pageWidth, m_pageHeight), QPageSize::Point, QString(), QPageSize::ExactMatch);
    if (!m_writer) {
        // Written under a name of its own, then placed beside any file of the person's.
        m_output = std::make_unique<QFile>(ExportedFiles::temporaryPath(m_projectRoot));
        if (!m_output->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_output.reset();
            m_writeFailed = true;
            return false;
        }
        m_writer = std::make_unique<QPdfWriter>(m_output.get());
        m_writer->setCreator(QStringLiteral("Tamvel"));
        m_writer->setResolution(72); // one unit is one point
        m_writer->setPageMargins(QMarginsF(0, 0, 0, 0));
        m_writer->setPageSize(size);
        m_painter = std::make_unique<QPainter>();
        if (!m_painter->begin(m_writer.get())) {
            m_writeFailed = true;
            return false;
        }
    } else {
        m_writer->setPageSize(size);
        m_writer->newPage();
    }
    // Each capture fills the rows below the one before it; only the part
    // that is new is drawn.
    int covered = 0;
    for (const auto &[top, image] : std::as_const(m_captures)) {
        const qreal scale = image.devicePixelRatio();
        const int from = std::max(covered, top);
        const int until = std::min(m_pageHeight, top + int(image.height() / scale));
        if (until <= from)
            continue;
        m_painter->drawImage(QRectF(0, from, pageWidth, until - from), image,
                             QRectF(0, (from - top) * scale, image.width(), (until - from) * scale));
        covered = until;
    }
    ++m_pagesWritten;
    return true;
}

void RenderPreviewExporter::writeRenderPreviewPDF()
{
    if (m_finished)
        return;
    m_finished = true;
    activeExports().removeAll(this);
    tearDownRenderView();
    RenderPreviewExportResult result;
    result.pagesLeftOut = m_pagesLeftOut;
    result.stopped = m_stopped;
    result.pagesWritten = m_pagesWritten;
    result.pageCount = m_pageCount;
    if (m_writeFailed) {
        result.error = RenderPreviewExportResult::Error::writeFailed;
    } else if (m_pagesWritten == 0) {
        result.error = RenderPreviewExportResult::Error::captureFailed;
    } else {
        const bool ended = m_painter->end();
        m_output->close();
        if (ended && m_output->error() == QFileDevice::NoError) {
            const Result<ExportedFiles::Placed, QString> placed
                = ExportedFiles::place(m_projectRoot, pdfFileName, m_output->fileName());
            if (placed) {
                result.pdfPath = placed->path;
                if (placed->besideOther)
                    result.keptInPlace = pdfFileName;
            } else {
                result.error = RenderPreviewExportResult::Error::writeFailed;
            }
        } else {
            result.error = RenderPreviewExportResult::Error::writeFailed;
        }
    }
    m_painter.reset();
    m_writer.reset();
    // What wasn't placed goes; the PDF there before stays.
    if (m_output && result.pdfPath.isEmpty())
        m_output->remove();
    m_output.reset();
    Completion completion = std::move(m_completion);
    deleteLater();
    if (completion)
        completion(result);
}

void RenderPreviewExporter::tearDownRenderView()
{
    m_pageDeadline.stop();
    if (m_webView) {
        m_webView->close();
        // Pages go before their profile.
        delete m_webView;
        m_webView = nullptr;
        m_page = nullptr;
    }
    delete m_profile;
    m_profile = nullptr;
    m_schemeHandler = nullptr;
}
