#pragma once

#include "preview/PreviewAssetCache.h"
#include "workspace/ToolbarActions.h"
#include "workspace/TarnProjectFile.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>

class PreviewUrlSchemeHandler;
class QPainter;
class QPdfWriter;
class QFile;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

struct RenderPreviewTiming
{
    int settleMs = 2200;       // after a page has loaded, for late layout and fonts
    int snapshotDelayMs = 400; // after the view is sized to the page
    int pageTimeoutMs = 45000; // a page not captured by then is skipped
    int captureSettleMs = 120; // after each scroll, for the new frame
};

// Renders every HTML page of the project offscreen, the way the live preview
// does, and writes them in page order as one PDF page each into
// "Tamvel Render Preview.pdf" at the top of the project folder. Pages are
// served through the preview's scheme, which reaches only the project
// folder; long pages are captured a viewport at a time, their fixed and
// sticky elements pinned where they stand, so each part of the page shows
// once. The page is drawn in a window the window manager never places (off
// every screen), so nothing of it shows over the person's windows. Each page
// done is reported with what the rest will likely take, and a Stop writes
// the pages done so far. Main thread only.
class RenderPreviewExporter : public QObject
{
    Q_OBJECT
public:
    using Completion = std::function<void(const RenderPreviewExportResult &)>;
    using Progress = std::function<void(const RenderPreviewProgress &)>;

    using Timing = RenderPreviewTiming;

    // With no page the completion runs before this returns, and none is
    // returned; otherwise the running export, whose completion comes later.
    // The clock stamps the files the pages share and times the pages; it
    // outlives the export. A page among nonUtf8Paths (no text in the
    // project) is read from the disk as a browser reads it, as the preview does.
    static RenderPreviewExporter *exportRenderPreviewPDF(const QList<TarnProjectFile> &files, const QString &projectRoot,
                                                         const QHash<QUuid, QString> &fileContents,
                                                         const QSet<QString> &nonUtf8Paths, const Clock &clock,
                                                         Completion completion, Progress progress = {}, Timing timing = {});
    // Ends the export after the pages done: they are written (none: no file)
    // and the completion says it was stopped.
    void stop();

    // The running exports; each stays alive only through this list.
    static const QList<RenderPreviewExporter *> &activeRenderExports();

    ~RenderPreviewExporter() override;

private:
    RenderPreviewExporter(QList<TarnProjectFile> pages, QList<TarnProjectFile> allFiles, QString projectRoot,
                          QHash<QUuid, QString> fileContents, QSet<QString> nonUtf8Paths, const Clock &clock,
                          Completion completion,
                          Progress progress, Timing timing);

    void loadNextPage();
    void makeRenderWebView();
    void handleLoadingChanged(const QWebEngineLoadingInfo &info);
    void measureRenderedPageHeight();
    void captureMeasuredPage(int height);
    void captureNextTile();
    void pinAndGrabTile(int top);
    void grabTile(int top, int attempt);
    void finishPage(bool captured);
    bool writePage();
    void writeRenderPreviewPDF();
    void tearDownRenderView();
    void replacePage();
    void reportProgress();

    QList<TarnProjectFile> m_remainingPages;
    QList<TarnProjectFile> m_allFiles;
    QString m_projectRoot;
    QHash<QUuid, QString> m_fileContents;
    QSet<QString> m_nonUtf8Paths;
    PreviewAssetCache m_assetCache; // pages share pictures, fonts and stylesheets
    Completion m_completion;
    Progress m_progress;
    Timing m_timing;
    const Clock &m_clock;
    QDateTime m_startedAt;
    int m_pageCount = 0;
    int m_pagesDone = 0;
    bool m_stopped = false;
    bool m_finished = false;

    QWebEngineProfile *m_profile = nullptr;
    PreviewUrlSchemeHandler *m_schemeHandler = nullptr;
    QWebEngineView *m_webView = nullptr;
    QPointer<QWebEnginePage> m_page;

    // Every load carries its own token; callbacks of an older one are ignored.
    int m_loadToken = 0;
    QUrl m_currentURL;
    QString m_currentPagePath;
    QStringList m_pagesLeftOut;
    bool m_captureStarted = false;
    QTimer m_pageDeadline;

    int m_pageHeight = 0;
    QList<int> m_pendingOffsets;
    // The current page's captures: where each begins on the page, and its rows.
    QList<std::pair<int, QImage>> m_captures;
    int m_pagesWritten = 0;

    std::unique_ptr<QFile> m_output; // the PDF as it is written, under a temporary name
    std::unique_ptr<QPdfWriter> m_writer;
    std::unique_ptr<QPainter> m_painter;
    bool m_writeFailed = false;
};
