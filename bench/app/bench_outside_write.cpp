// Another program writing one file into the open project (a build step
// rewriting a page, an exported picture put beside the others), in the
// application as main() builds it, with a 1,000-, a 10,000- and a 50,000-file
// site open in turn: the window thread's processor time over the few seconds
// after the write (the folder's watcher, the project taking the file in, the
// tree, the editor and the preview, its rebuild after the pause included),
// less the same span with no write, the two in turn; and the longest the
// window's thread went without answering a 4 ms timer meanwhile. What one
// file costs must not grow with the project: the 50,000-file figure is held
// against the 1,000-file one. scripts/bench runs it on Xvfb.
#include "app/ui/MainWindow.h"
#include "app/ui/TamvelApp.h"
#include "platform/AppNotifications.h"
#include "platform/NotificationCenter.h"
#include "workspace/ProjectWorkspace.h"

#include "BenchSupport.h"
#include "GeneratedSite.h"
#include "InProcessApp.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <map>

namespace {

// What the preview's pause and rebuild take after a change, and a margin.
constexpr int spanMs = 4500;

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct Span
{
    double cpuMs = 0;
    double longestGapMs = 0;
};

// The window thread's time over the span that `act` starts, and its longest gap between two turns.
Span measure(const std::function<void()> &act)
{
    QElapsedTimer sinceTick;
    double longest = 0;
    QTimer ticker;
    ticker.setInterval(4);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    ticker.start();
    sinceTick.start();
    const double start = threadCpuMs();
    act();
    waitUntil([] { return false; }, spanMs);
    const double cpu = threadCpuMs() - start;
    longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
    return {cpu, longest};
}

struct Kind
{
    const char *name;
    // Writes the n-th change into root; returns the project path it wrote.
    QString (*write)(const QString &root, int n);
};

const Kind kinds[] = {
    {"a page rewritten",
     [](const QString &root, int n) {
         const QString path = QStringLiteral("section4/group8/rewritten.html");
         GeneratedSite::write(root + u'/' + path,
                              QByteArray("<!DOCTYPE html>\n<html><body><h1>Built ") + QByteArray::number(n)
                                  + "</h1></body></html>\n");
         return path;
     }},
    {"a picture added",
     [](const QString &root, int n) {
         const QString path = QStringLiteral("section2/group5/export-%1.png").arg(n);
         GeneratedSite::write(root + u'/' + path, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16).repeated(40));
         return path;
     }},
};

} // namespace

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    QApplication application(argc, argv);
    InProcessApp::answerModelDiscovery();
    const int sizes[] = {1000, 10000, 50000};
    QTemporaryDir sites;
    std::map<int, QString> roots;
    for (int size : sizes) {
        roots[size] = sites.path() + QStringLiteral("/site-%1").arg(size);
        GeneratedSite::make(roots[size], QStringLiteral("Site %1").arg(size), size);
        // The page a build step rewrites is there from the start.
        kinds[0].write(roots[size], 0);
    }
    ::sync();
    TamvelApp app;
    app.start();
    app.mainWindow()->resize(1440, 900);
    ProjectWorkspace *workspace = app.workspace();
    std::printf("%s\n", BenchSupport::machineLoad().c_str());

    // Per size and kind: the write's span against a quiet one.
    std::map<std::pair<int, int>, BenchSupport::Pairs> costs;
    std::map<std::pair<int, int>, std::vector<double>> gaps;
    bool failed = false;
    int written = 0;
    for (int round = 0; round < 3; ++round) {
        for (int size : sizes) {
            const QString &root = roots[size];
            NotificationCenter::defaultCenter().post(AppNotifications::tamvelOpenProjectAtURL, QUrl::fromLocalFile(root));
            if (!waitUntil([&] { return workspace->projectRootPath() == QDir::cleanPath(root)
                                        && workspace->projectFiles().size() >= size; },
                           180000)) {
                std::fprintf(stderr, "the %d-file site never opened\n", size);
                return 1;
            }
            // What the open set off (the preview's first build, the editor's page) settles first.
            waitUntil([] { return false; }, 5000);
            for (int i = 0; i < 3; ++i) {
                for (int k = 0; k < 2; ++k) {
                    const int n = ++written;
                    QString path;
                    const auto write = [&] { path = kinds[k].write(root, n); };
                    const auto quiet = [] {};
                    Span change, idle;
                    if ((i + k) % 2) {
                        idle = measure(quiet);
                        change = measure(write);
                    } else {
                        change = measure(write);
                        idle = measure(quiet);
                    }
                    const QString built = QStringLiteral("Built %1<").arg(n);
                    const bool taken = std::any_of(workspace->projectFiles().cbegin(), workspace->projectFiles().cend(),
                                                   [&](const TarnProjectFile &file) {
                                                       return file.path == path
                                                           && (k == 1 || workspace->textForFile(file).contains(built));
                                                   });
                    failed |= !taken;
                    costs[{size, k}].add(change.cpuMs - idle.cpuMs, 1);
                    gaps[{size, k}].push_back(change.longestGapMs);
                }
            }
        }
    }
    for (int k = 0; k < 2; ++k) {
        std::printf("another program writes one file into the open project, %s: the window thread's time over the "
                    "%.1f s after it, less a quiet span:",
                    kinds[k].name, spanMs / 1000.0);
        for (int size : sizes)
            std::printf(" %d files %.1f ms (longest stall %.0f ms);", size, costs[{size, k}].measuredMedian(),
                        BenchSupport::median(gaps[{size, k}]));
        const double small = costs[{1000, k}].measuredMedian(), large = costs[{50000, k}].measuredMedian();
        std::printf(" 50,000 files against 1,000: %.2fx (aim <= 1.5x)%s\n", small > 0 ? large / small : 0.0,
                    failed ? "; A WRITE WAS NEVER TAKEN IN" : "");
    }
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    return failed ? 1 : 0;
}
