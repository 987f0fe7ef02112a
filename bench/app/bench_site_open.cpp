// Opening a 5,000-file site, in the application as main() builds it with its
// window up, from the open asked for to the site's page painted in the
// preview (its next animation frame after the load), against the floor: the
// same folders listed and the same text files read and decoded from UTF-8 on
// as many threads as the open reads on. Two copies of the site are opened in
// turn so each open is of another folder; opens and floors run in turn, and
// the ratio is the median of the pairs'. scripts/bench runs it on Xvfb.
#include "app/ui/MainWindow.h"
#include "app/ui/TamvelApp.h"
#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"
#include "preview/CanvasPreviewBuilder.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/TarnProjectFile.h"

#include "BenchSupport.h"
#include "InProcessApp.h"
#include "ReadFloor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <unistd.h>

using InProcessApp::nowNs;
using InProcessApp::previewView;

namespace {

constexpr int fileCount = 5000;

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

// A landing page with its stylesheet and script, and in nested folders the
// mix of a built site: pages, scripts, data, notes, drawings and pictures,
// with a few stylesheets (the preview applies every one of them); a tenth of
// the files large.
void makeSite(const QString &root, const QString &title)
{
    write(root + QStringLiteral("/index.html"),
          QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n"
                         "<link rel=\"stylesheet\" href=\"css/site.css\">\n</head>\n<body>\n<h1>%1</h1>\n"
                         "<p class=\"lead\">Fresh bread daily.</p>\n<script src=\"js/site.js\"></script>\n</body>\n</html>\n")
              .arg(title)
              .toUtf8());
    write(root + QStringLiteral("/css/site.css"), "body{font-family:sans-serif;margin:2rem}.lead{color:#555}\n");
    write(root + QStringLiteral("/js/site.js"), "document.body.dataset.ready = 'yes';\n");
    struct Kind
    {
        const char *extension;
        int share; // in hundredths
        QByteArray line;
    };
    const Kind kinds[] = {
        {"html", 30, "  <div class=\"card\"><p>Caf\xC3\xA9 \xE2\x80\x94 a line of the page</p></div>\n"},
        {"js", 25, "export function item(n) { return n * 2 + 1; } // \xE2\x80\x94\n"},
        {"json", 10, "  {\"name\": \"Caf\xC3\xA9\", \"price\": 4.5, \"tags\": [\"bread\", \"daily\"]},\n"},
        {"md", 10, "A line of notes about the site, caf\xC3\xA9 and bakery \xE2\x80\x94 more.\n"},
        {"svg", 10, "<path d=\"M10 10 L20 20 L30 10 Z\" fill=\"#333\"/>\n"},
        {"css", 2, ".card{margin:4px;padding:8px;color:#333;border-radius:6px}\n"},
        {"png", 8, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\xff\xfe\0\x01", 20)},
        {"woff2", 5, QByteArray("wOF2\0\x01\0\0\xff\0\x80\x01\xfe\0\0\x02", 16)},
    };
    QRandomGenerator random(20261218);
    for (int i = 3; i < fileCount; ++i) {
        const QString folder = QStringLiteral("section%1/group%2").arg(i % 9).arg(i % 23);
        int pick = int(random.bounded(100));
        const Kind *kind = kinds;
        while (pick >= kind->share)
            pick -= (kind++)->share;
        const int size = random.bounded(10) == 0 ? 30000 + random.bounded(90000) : 200 + random.bounded(5000);
        QByteArray bytes;
        bytes.reserve(size + kind->line.size());
        while (bytes.size() < size)
            bytes += kind->line;
        write(root + QStringLiteral("/%1/file%2.%3").arg(folder).arg(i).arg(QLatin1String(kind->extension)), bytes);
    }
}

// Milliseconds of each part of an open: the files read into the project, the
// preview built from them, handed to the web view, loaded, painted.
struct Phases
{
    double files = 0, build = 0, handOff = 0, load = 0, paint = 0;
};

struct Opener
{
    TamvelApp &app;
    QWebEngineView *view = nullptr;
    std::vector<Phases> phases;

    // Seconds from the open asked for to the page titled `title` painted in
    // the preview; -1 when it never was, -2 when it was but a part's start
    // went unseen.
    double open(const QString &root, const QString &title)
    {
        ProjectWorkspace *workspace = app.workspace();
        const QString marker = QStringLiteral("painted ") + title;
        qint64 filesAt = 0, startedAt = 0;
        std::optional<InProcessApp::PaintedLoad> painted;
        const auto onFiles = QObject::connect(workspace, &ProjectWorkspace::projectFilesChanged, [&] {
            if (!filesAt && workspace->projectFiles().size() == fileCount
                && workspace->projectRootURL().toLocalFile() == root)
                filesAt = nowNs();
        });
        QMetaObject::Connection onStart;
        const auto watch = [&](QWebEngineView *shown) {
            onStart = QObject::connect(shown, &QWebEngineView::loadStarted, [&] {
                if (filesAt)
                    startedAt = nowNs();
            });
            painted.emplace(shown->page(), marker, [shown, &title] { return shown->title() == title; });
        };
        if (view)
            watch(view);
        const qint64 askedAt = nowNs();
        NotificationCenter::defaultCenter().post(AppNotifications::tamvelOpenProjectAtURL, QUrl::fromLocalFile(root));
        const bool done = waitUntil(
            [&] {
                if (!view && (view = previewView(app.mainWindow())))
                    watch(view);
                return painted && painted->paintedAt != 0;
            },
            120000);
        QObject::disconnect(onFiles);
        QObject::disconnect(onStart);
        if (!done)
            return -1;
        if (!filesAt || !startedAt)
            return -2;
        const qint64 builtAt = std::clamp<qint64>(InProcessApp::previewBuildEndNs, filesAt, startedAt);
        const qint64 loadedAt = painted->loadedAt, paintedAt = painted->paintedAt;
        phases.push_back({(filesAt - askedAt) / 1e6, (builtAt - filesAt) / 1e6, (startedAt - builtAt) / 1e6,
                          (loadedAt - startedAt) / 1e6, (paintedAt - loadedAt) / 1e6});
        return (paintedAt - askedAt) / 1e9;
    }

    double median(double Phases::*part) const
    {
        std::vector<double> values;
        for (const Phases &run : phases)
            values.push_back(run.*part);
        return BenchSupport::median(values);
    }
};

// Milliseconds the web engine alone takes for the preview's document: a bare
// view of the preview's size, on a profile of its own with none of the
// application's scripts, loading the same bytes from a file, to its load
// finished and to its next animation frame after it.
std::pair<double, double> bareViewLoad(const QByteArray &document, const QString &folder, QSize size)
{
    const QString path = folder + QStringLiteral("/bare.html");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    QWebEngineProfile profile;
    QWebEngineView view;
    auto *page = new QWebEnginePage(&profile, &view);
    view.setPage(page);
    view.resize(size);
    view.show();
    std::vector<double> loads, paints;
    for (int run = 0; run <= 5; ++run) {
        InProcessApp::PaintedLoad painted(page, QStringLiteral("painted %1").arg(run));
        const qint64 startedAt = nowNs();
        QUrl url = QUrl::fromLocalFile(path);
        url.setQuery(QStringLiteral("run=%1").arg(run));
        page->load(url);
        waitUntil([&] { return painted.paintedAt != 0; }, 30000);
        const qint64 loadedAt = painted.loadedAt, paintedAt = painted.paintedAt;
        // The first load starts the page's process: not counted.
        if (run > 0 && paintedAt) {
            loads.push_back((loadedAt - startedAt) / 1e6);
            paints.push_back((paintedAt - loadedAt) / 1e6);
        }
        waitUntil([] { return false; }, 300);
    }
    delete page;
    return {BenchSupport::median(loads), BenchSupport::median(paints)};
}

} // namespace

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    InProcessApp::recordPreviewBuilds();
    QApplication application(argc, argv);
    InProcessApp::answerModelDiscovery();
    QTemporaryDir sites;
    const QString roots[] = {sites.path() + QStringLiteral("/a"), sites.path() + QStringLiteral("/b"),
                             sites.path() + QStringLiteral("/warm")};
    const QString titles[] = {QStringLiteral("Site A"), QStringLiteral("Site B"), QStringLiteral("Warm")};
    for (int i = 0; i < 3; ++i)
        makeSite(roots[i], titles[i]);
    ::sync();
    TamvelApp app;
    app.start();
    app.mainWindow()->resize(1440, 900);
    waitUntil([] { return false; }, 1000);
    Opener opener{app};
    // The preview's web view and its page process start on the first open: not timed.
    // The first open also brings the pane up: the site may start loading
    // while the pane's first page still loads, and the view then reports no
    // start of its own. Only the site painted counts here.
    if (opener.open(roots[2], titles[2]) == -1) {
        std::fprintf(stderr, "the preview never showed the site\n");
        return 1;
    }
    waitUntil([] { return false; }, 500);
    opener.phases.clear();
    bool missed = false;
    int next = 0;
    const BenchSupport::Pairs pairs = BenchSupport::runPairs(
        7,
        [&] {
            const int which = next++ % 2;
            const double seconds = opener.open(roots[which], titles[which]);
            missed |= seconds < 0;
            // What the open leaves running settles outside the timed runs.
            waitUntil([] { return false; }, 300);
            return seconds;
        },
        [&] { return ReadFloor::readAndDecodeSeconds(roots[next % 2]); });
    std::printf("open of a %d-file site to its page painted in the preview %.0f ms; the same folders listed and text "
                "files read and decoded on the same threads %.0f ms: %.2fx (aim <= 1.5), median of %d interleaved "
                "pairs%s; %s\n",
                fileCount, pairs.measuredMedian() * 1000, pairs.floorMedian() * 1000, pairs.ratio(), pairs.count(),
                missed ? "; AN OPEN NEVER PAINTED" : "", BenchSupport::machineLoad().c_str());
    std::printf("  its parts (medians): the files read into the project %.0f ms, the preview built %.0f ms, handed to "
                "the web view %.0f ms, loaded %.0f ms, painted %.0f ms\n",
                opener.median(&Phases::files), opener.median(&Phases::build), opener.median(&Phases::handOff),
                opener.median(&Phases::load), opener.median(&Phases::paint));
    // What stands in the way of the aim beyond our own parts: the web engine's
    // load and paint of the same document in a bare view.
    ProjectWorkspace *workspace = app.workspace();
    const CanvasPreviewBuilder::Result built = CanvasPreviewBuilder::buildPreviewDocument(
        workspace->projectRootPath(), workspace->projectFiles(), workspace->selectedFile(), workspace->fileContents(),
        std::nullopt);
    const auto [bareLoad, barePaint] = bareViewLoad(built.html.joined(), sites.path(), opener.view->size());
    std::printf("  the same %lld-byte document in a bare web view (medians of 5): loaded %.0f ms, painted %.0f ms\n",
                static_cast<long long>(built.html.size()), bareLoad, barePaint);
    return missed ? 1 : 0;
}
