// Opening a 5,000- and a 50,000-file site, in the application as main()
// builds it with its window up, from the open asked for to the site's page painted in the
// preview (its next animation frame after the load), against the floor: the
// same folders listed and the same text files read and decoded from UTF-8 on
// as many threads as the open reads on; and against a second floor, that read
// followed by the web engine alone loading and painting the same document in
// a bare view. Two copies of the site are opened in turn so each open is of
// another folder; opens and floors run in turn, and each ratio is the median
// of the rounds'. scripts/bench runs it on Xvfb.
#include "app/ui/MainWindow.h"
#include "app/ui/TamvelApp.h"
#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"
#include "preview/CanvasPreviewBuilder.h"
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/TarnProjectFile.h"

#include "BenchSupport.h"
#include "GeneratedSite.h"
#include "InProcessApp.h"
#include "ReadFloor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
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

// Milliseconds of each part of an open: the files read into the project, the
// preview built from them, handed to the web view, loaded, painted.
struct Phases
{
    double files = 0, build = 0, handOff = 0, load = 0, paint = 0;
};

struct Opener
{
    TamvelApp &app;
    qsizetype fileCount = 0;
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

// The web engine alone showing a preview's document: a bare view of the
// preview's size, on a profile of its own with none of the application's
// scripts, loading the same bytes from a file. Its first load starts the
// page's process and is not counted.
class BareView
{
public:
    BareView(const QString &folder, QSize size)
        : m_folder(folder)
    {
        m_page = new QWebEnginePage(&m_profile, &m_view);
        m_view.setPage(m_page);
        m_view.resize(size);
        m_view.show();
        show(QByteArray("<!DOCTYPE html><title>warm</title>"));
    }
    ~BareView() { delete m_page; }

    // The document a folder opens to in the preview, built headless as the
    // preview builds it; its size in bytes.
    qsizetype prepare(const QString &root)
    {
        const std::optional<OpenDirectoryResult> project = openProjectDirectory(root);
        if (!project)
            qFatal("cannot read %s", qPrintable(root));
        const CanvasPreviewBuilder::Result built = CanvasPreviewBuilder::buildPreviewDocument(
            root, project->files, openingSelection(project->files), project->fileContents, std::nullopt);
        m_documents[root] = built.html.joined();
        return m_documents[root].size();
    }

    // Seconds of loading the folder's document to its next animation frame
    // after the load; -1 when it never painted.
    double show(const QString &root) { return show(m_documents.value(root)); }

    // Milliseconds of the loads and of the paints after them (medians).
    double loadMedian() const { return BenchSupport::median(m_loads); }
    void clearFigures()
    {
        m_loads.clear();
        m_paints.clear();
    }
    double paintMedian() const { return BenchSupport::median(m_paints); }

private:
    double show(const QByteArray &document)
    {
        const QString path = m_folder + QStringLiteral("/bare.html");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size())
            qFatal("cannot write %s", qPrintable(path));
        file.close();
        const int run = m_runs++;
        InProcessApp::PaintedLoad painted(m_page, QStringLiteral("painted %1").arg(run));
        const qint64 startedAt = nowNs();
        QUrl url = QUrl::fromLocalFile(path);
        url.setQuery(QStringLiteral("run=%1").arg(run));
        m_page->load(url);
        waitUntil([&] { return painted.paintedAt != 0; }, 30000);
        if (!painted.paintedAt)
            return -1;
        if (run > 0) {
            m_loads.push_back((painted.loadedAt - startedAt) / 1e6);
            m_paints.push_back((painted.paintedAt - painted.loadedAt) / 1e6);
        }
        return (painted.paintedAt - startedAt) / 1e9;
    }

    QString m_folder;
    QWebEngineProfile m_profile;
    QWebEngineView m_view;
    QWebEnginePage *m_page = nullptr;
    QHash<QString, QByteArray> m_documents;
    int m_runs = 0;
    std::vector<double> m_loads, m_paints;
};

} // namespace

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    InProcessApp::recordPreviewBuilds();
    QApplication application(argc, argv);
    InProcessApp::answerModelDiscovery();
    QTemporaryDir sites;
    const QString warm = sites.path() + QStringLiteral("/warm");
    GeneratedSite::make(warm, QStringLiteral("Warm"), 1000);
    TamvelApp app;
    app.start();
    app.mainWindow()->resize(1440, 900);
    waitUntil([] { return false; }, 1000);
    Opener opener{app};
    // The preview's web view and its page process start on the first open: not timed.
    // The first open also brings the pane up: the site may start loading
    // while the pane's first page still loads, and the view then reports no
    // start of its own. Only the site painted counts here.
    opener.fileCount = 1000;
    if (opener.open(warm, QStringLiteral("Warm")) == -1) {
        std::fprintf(stderr, "the preview never showed the site\n");
        return 1;
    }
    waitUntil([] { return false; }, 500);
    BareView bare(sites.path(), opener.view->size());
    bool missed = false;
    struct Size
    {
        int files, rounds;
    };
    for (const Size size : {Size{5000, 7}, Size{50000, 5}}) {
        // Two copies of the site, opened in turn so each open is of another folder.
        const QString roots[] = {sites.path() + QStringLiteral("/a%1").arg(size.files),
                                 sites.path() + QStringLiteral("/b%1").arg(size.files)};
        const QString titles[] = {QStringLiteral("Site A"), QStringLiteral("Site B")};
        for (int i = 0; i < 2; ++i)
            GeneratedSite::make(roots[i], titles[i], size.files);
        ::sync();
        opener.fileCount = size.files;
        opener.phases.clear();
        const qsizetype documentBytes = bare.prepare(roots[0]);
        bare.prepare(roots[1]);
        bare.clearFigures();
        app.mainWindow()->raise();
        app.mainWindow()->activateWindow();
        waitUntil([] { return false; }, 500);
        // Each round opens a site, and reads its folder alone and with the
        // engine showing its document after the read; every second round the
        // floors go first.
        BenchSupport::Pairs reading, readingAndEngine;
        for (int round = 0; round < size.rounds; ++round) {
            const QString &root = roots[round % 2];
            const auto open = [&] {
                const double seconds = opener.open(root, titles[round % 2]);
                missed |= seconds < 0;
                // What the open leaves running settles outside the timed runs.
                waitUntil([] { return false; }, 300);
                return seconds;
            };
            const auto floors = [&] {
                const double read = ReadFloor::readAndDecodeSeconds(root);
                const double shown = bare.show(root);
                missed |= shown < 0;
                waitUntil([] { return false; }, 300);
                return std::pair{read, read + shown};
            };
            double opened = 0;
            std::pair<double, double> floor;
            if (round % 2) {
                floor = floors();
                opened = open();
            } else {
                opened = open();
                floor = floors();
            }
            reading.add(opened, floor.first);
            readingAndEngine.add(opened, floor.second);
        }
        std::printf("open of a %d-file site to its page painted in the preview %.0f ms, median of %d interleaved "
                    "rounds%s; %s\n",
                    size.files, reading.measuredMedian() * 1000, reading.count(),
                    missed ? "; AN OPEN NEVER PAINTED" : "", BenchSupport::machineLoad().c_str());
        std::printf("  against the same folders listed and text files read and decoded on the same threads %.0f ms: "
                    "%.2fx\n",
                    reading.floorMedian() * 1000, reading.ratio());
        std::printf("  against that read followed by the web engine alone loading and painting the same %lld-byte "
                    "document in a bare view %.0f ms: %.2fx (aim <= 1.5x)\n",
                    static_cast<long long>(documentBytes), readingAndEngine.floorMedian() * 1000,
                    readingAndEngine.ratio());
        std::printf("  its parts (medians): the files read into the project %.0f ms, the preview built %.0f ms, "
                    "handed to the web view %.0f ms, loaded %.0f ms, painted %.0f ms; the bare view loaded %.0f ms, "
                    "painted %.0f ms\n",
                    opener.median(&Phases::files), opener.median(&Phases::build), opener.median(&Phases::handOff),
                    opener.median(&Phases::load), opener.median(&Phases::paint), bare.loadMedian(),
                    bare.paintMedian());
        // The next size's sites need the room.
        for (const QString &root : roots)
            QDir(root).removeRecursively();
    }
    return missed ? 1 : 0;
}
