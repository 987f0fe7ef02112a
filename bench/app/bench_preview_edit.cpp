// From a one-line change of the shown page to the preview repainted, in the
// application as main() builds it, with a 1,000-file site whose page shows
// 30 MB of pictures. The preview waits for typing to settle before it builds;
// that pause is reported apart, with the whole wait it adds up to, and the
// figure held against the aim is the rest: build (as the application logs it), hand-off (to the web view
// starting its load), load (to the load finished) and paint (to the page's
// next animation frame after it). Its floor: a bare web view of the same
// size, on a profile of its own, loading the same edited page from the
// site's folder (its pictures beside it) and painting it, in turn with the
// edits; and the same view loading that page with its pictures inlined as
// data: addresses, the form the preview's document carries them in, which
// shows what that form alone costs. scripts/bench runs it on Xvfb.
#include "app/ui/MainWindow.h"
#include "app/ui/TamvelApp.h"
#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"
#include "preview/LivePreviewController.h"
#include "workspace/ProjectWorkspace.h"

#include "BenchSupport.h"
#include "GeneratedSite.h"
#include "InProcessApp.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <atomic>
#include <chrono>
#include <cstdio>

using InProcessApp::previewView;

namespace {

constexpr int pictureCount = 70;
constexpr int fileCount = 1000;

// A photograph-like JPEG of about half a megabyte: smooth shapes under noise.
QByteArray picture()
{
    QImage image(1400, 900, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(48));
            line[x] = qRgb((x / 6 + grain) & 255, (y / 4 + grain) & 255, ((x + y) / 9 + grain) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return bytes;
}

using GeneratedSite::write;

QString page(int edit)
{
    QString body = QStringLiteral("<h1>Edit %1</h1>\n").arg(edit);
    for (int i = 0; i < pictureCount; ++i)
        body += QStringLiteral("<img src=\"images/photo-%1.jpg\" width=\"280\" alt=\"Photo %1\">\n").arg(i);
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Gallery</title>\n"
                          "<link rel=\"stylesheet\" href=\"css/site.css\">\n</head>\n<body>\n%1</body>\n</html>\n")
        .arg(body);
}

qint64 makeSite(const QString &root)
{
    const QByteArray photo = picture();
    for (int i = 0; i < pictureCount; ++i)
        write(root + QStringLiteral("/images/photo-%1.jpg").arg(i), photo);
    write(root + QStringLiteral("/index.html"), page(0).toUtf8());
    write(root + QStringLiteral("/css/site.css"), "body{font-family:sans-serif}img{margin:4px}\n");
    for (int i = pictureCount + 2; i < fileCount; ++i) {
        if (i % 2)
            write(root + QStringLiteral("/pages/page-%1.html").arg(i),
                  QStringLiteral("<!DOCTYPE html><html><head><title>Page %1</title></head><body><p>Page %1</p></body></html>\n")
                      .arg(i)
                      .toUtf8());
        else
            write(root + QStringLiteral("/css/part-%1.css").arg(i), QStringLiteral(".part-%1{color:#333}\n").arg(i).toUtf8());
    }
    return qint64(photo.size()) * pictureCount;
}

struct Timings
{
    double build = 0, handOff = 0, load = 0, paint = 0;
};

// A person's browser showing the page: a bare view loading it from its
// folder. Its first load starts the page's process and is not counted.
class BareView
{
public:
    BareView(QString root, QSize size)
        : m_root(std::move(root))
    {
        m_page = new QWebEnginePage(&m_profile, &m_view);
        m_view.setPage(m_page);
        m_view.resize(size);
        m_view.show();
        show(0);
    }
    ~BareView() { delete m_page; }

    // Milliseconds from the load asked for to the page painted; -1 when it
    // never was. inlined: the page's pictures written into it as data:
    // addresses, as the preview's document holds them.
    double show(int edit, bool inlined = false)
    {
        // Hidden, so the project's watcher passes it over; beside the page, so its pictures resolve alike.
        const QString path = m_root + QStringLiteral("/.bare-%1.html").arg(m_runs);
        QByteArray bytes = page(edit).toUtf8();
        if (inlined) {
            for (int i = 0; i < pictureCount; ++i) {
                const QByteArray name = "images/photo-" + QByteArray::number(i) + ".jpg";
                QFile picture(m_root + u'/' + QString::fromLatin1(name));
                picture.open(QIODevice::ReadOnly);
                bytes.replace("\"" + name + "\"", "\"data:image/jpeg;base64," + picture.readAll().toBase64() + "\"");
            }
        }
        write(path, bytes);
        InProcessApp::PaintedLoad painted(m_page, QStringLiteral("bare painted %1").arg(m_runs++));
        const qint64 startedAt = InProcessApp::nowNs();
        m_page->load(QUrl::fromLocalFile(path));
        waitUntil([&] { return painted.paintedAt != 0; }, 60000);
        QFile::remove(path);
        return painted.paintedAt ? (painted.paintedAt - startedAt) / 1e6 : -1;
    }

private:
    QString m_root;
    QWebEngineProfile m_profile;
    QWebEngineView m_view;
    QWebEnginePage *m_page = nullptr;
    int m_runs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    InProcessApp::recordPreviewBuilds();
    QApplication application(argc, argv);
    InProcessApp::answerModelDiscovery();
    QTemporaryDir site;
    const qint64 pictureBytes = makeSite(site.path());
    TamvelApp app;
    app.start();
    app.mainWindow()->resize(1440, 900);
    ProjectWorkspace *workspace = app.workspace();
    NotificationCenter::defaultCenter().post(AppNotifications::tamvelOpenProjectAtURL, QUrl::fromLocalFile(site.path()));

    QWebEngineView *view = nullptr;
    bool loaded = false;
    if (!waitUntil([&] { return workspace->projectFiles().size() == fileCount && (view = previewView(app.mainWindow())); },
                   120000)) {
        std::fprintf(stderr, "the preview never showed the site\n");
        return 1;
    }
    // The page is open in the editor, as after a click on its row.
    for (const TarnProjectFile &file : workspace->projectFiles())
        if (file.path == QLatin1String("index.html"))
            workspace->handleFileSelected(file);
    // The site's own page, not the welcome card, has finished loading.
    const auto onFirstLoad = QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) {
        loaded = view->title() == QLatin1String("Gallery");
    });
    waitUntil([&] { return loaded; }, 120000);
    QObject::disconnect(onFirstLoad);
    waitUntil([] { return false; }, 1000);

    BareView bare(site.path(), view->size());
    app.mainWindow()->raise();
    app.mainWindow()->activateWindow();
    waitUntil([] { return false; }, 500);
    std::vector<Timings> runs;
    std::vector<double> pauses, bareLoads, inlinedLoads;
    const int repetitions = 7;
    for (int edit = 1; edit <= repetitions; ++edit) {
        // The floor goes first every second edit.
        if (edit % 2) {
            bareLoads.push_back(bare.show(edit));
            inlinedLoads.push_back(bare.show(edit, true));
        }
        bool started = false;
        qint64 startedAt = 0;
        const auto onStart = QObject::connect(view, &QWebEngineView::loadStarted, [&] {
            started = true;
            startedAt = InProcessApp::nowNs();
        });
        InProcessApp::PaintedLoad painted(view->page(), QStringLiteral("painted %1").arg(edit));
        const qint64 editedAt = InProcessApp::nowNs();
        workspace->setEditorText(page(edit));
        const bool done = waitUntil([&] { return painted.paintedAt != 0; }, 60000);
        QObject::disconnect(onStart);
        const qint64 loadedAt = painted.loadedAt, paintedAt = painted.paintedAt;
        if (!done || !started) {
            std::fprintf(stderr, "edit %d never reached the screen\n", edit);
            return 1;
        }
        if (InProcessApp::previewBuildStartNs < editedAt) {
            std::fprintf(stderr, "edit %d was shown without a build of its own\n", edit);
            return 1;
        }
        pauses.push_back((InProcessApp::previewBuildStartNs - editedAt) / 1e6);
        runs.push_back({(InProcessApp::previewBuildEndNs - InProcessApp::previewBuildStartNs) / 1e6, (startedAt - InProcessApp::previewBuildEndNs) / 1e6, (loadedAt - startedAt) / 1e6,
                        (paintedAt - loadedAt) / 1e6});
        waitUntil([] { return false; }, 300);
        if (!(edit % 2)) {
            inlinedLoads.push_back(bare.show(edit, true));
            bareLoads.push_back(bare.show(edit));
        }
    }
    const auto median = [&](double Timings::*part) {
        std::vector<double> values;
        for (const Timings &run : runs)
            values.push_back(run.*part);
        return BenchSupport::median(values);
    };
    const double build = median(&Timings::build), handOff = median(&Timings::handOff), load = median(&Timings::load),
                 paint = median(&Timings::paint);
    std::vector<double> totals;
    for (size_t i = 0; i < runs.size(); ++i)
        totals.push_back(pauses[i] + runs[i].build + runs[i].handOff + runs[i].load + runs[i].paint);
    std::printf("one-line edit to the preview repainted (%d files, %.0f MB of pictures on the page), medians of %d:\n"
                "  a person waits %.0f ms from the edit to the repainted preview: the pause for typing to settle "
                "%.0f ms (%d set), then %.0f ms (aim 300): build %.0f ms, hand-off %.0f ms, load %.0f ms, "
                "paint %.0f ms; %s\n",
                fileCount, pictureBytes / 1e6, repetitions, BenchSupport::median(totals), BenchSupport::median(pauses),
                LivePreviewController::debounceMilliseconds, build + handOff + load + paint, build, handOff, load, paint, BenchSupport::machineLoad().c_str());
    const double bareLoad = BenchSupport::median(bareLoads);
    std::printf("  against a bare web view loading the same page from its folder and painting it %.0f ms: %.2fx "
                "(aim: a bare view's load)%s\n",
                bareLoad, bareLoad > 0 ? (build + handOff + load + paint) / bareLoad : 0.0,
                std::any_of(bareLoads.cbegin(), bareLoads.cend(), [](double ms) { return ms < 0; }) ? "; A BARE LOAD NEVER PAINTED" : "");
    // What the preview's own form of the page costs a bare view: its pictures inlined, as the document carries them.
    const double inlinedLoad = BenchSupport::median(inlinedLoads);
    std::printf("  against the same bare view loading the page with its pictures inlined as data: addresses, as the "
                "preview's document carries them, %.0f ms: %.2fx; that form alone costs the bare view %.2fx its "
                "folder's page%s\n",
                inlinedLoad, inlinedLoad > 0 ? (build + handOff + load + paint) / inlinedLoad : 0.0,
                bareLoad > 0 ? inlinedLoad / bareLoad : 0.0,
                std::any_of(inlinedLoads.cbegin(), inlinedLoads.cend(), [](double ms) { return ms < 0; }) ? "; A BARE LOAD NEVER PAINTED" : "");
    return 0;
}
