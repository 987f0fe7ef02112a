// Idle processor time with a small site open, on a real X server (scripts/bench
// starts Xvfb and a window manager), against a bare web view showing the same
// page on the same display. Every process counts whole: its own time, that of
// its threads that have ended, and that of the children it has waited for
// (/proc/<pid>/stat), so no thread that starts and exits between two readings
// escapes; and so does the X server's time meanwhile, drawing for the one
// program on its display. The figure held against the aim is from 20 s to
// 60 s after ready (the project loaded; the bare view's page loaded), with the
// code editor focused and not; the first 20 s are reported apart. The application and the
// bare view are launched in turn, and each ratio is the median of the pairs'.
// A third launch has autosave off: its countdown, which redraws every second
// while autosave is on, is then not shown, so the countdown's share is seen.
#include "AppLaunch.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int settleSeconds = 20;
constexpr int idleSeconds = 40;

void writeSite(const QString &root)
{
    QDir dir(root);
    QByteArray nav = "<nav>";
    for (int page = 0; page < 11; ++page)
        nav += "<a href=\"" + (page ? "page-" + QByteArray::number(page) + ".html" : QByteArray("index.html")) + "\">Page "
            + QByteArray::number(page) + "</a> ";
    nav += "</nav>";
    for (int page = 0; page < 11; ++page) {
        QFile file(dir.filePath(page ? QStringLiteral("page-%1.html").arg(page) : QStringLiteral("index.html")));
        if (file.open(QIODevice::WriteOnly))
            file.write("<!doctype html><html><head><meta charset=\"utf-8\"><title>Page</title>"
                       "<link rel=\"stylesheet\" href=\"styles.css\"></head><body>"
                       + nav + QByteArray("<p>Some text of the page, long enough to wrap a line or two.</p>").repeated(20)
                       + "<script src=\"app.js\"></script></body></html>\n");
    }
    QFile css(dir.filePath(QStringLiteral("styles.css")));
    if (css.open(QIODevice::WriteOnly))
        css.write("body { font-family: sans-serif; margin: 2rem; }\n");
    QFile js(dir.filePath(QStringLiteral("app.js")));
    if (js.open(QIODevice::WriteOnly))
        js.write("document.documentElement.dataset.ready = 'yes';\n");
}

struct Figures
{
    // Percent of one core over the first 20 s after ready and over the 40 s
    // after them, the X server's drawing included, and the X server's part
    // of the latter.
    double settlingPercent = 0, idlePercent = 0, serverIdlePercent = 0;
};

// The X server the display benchmarks draw on (scripts/bench starts it, and
// nothing else draws there): what it draws for the measured program is that
// program's work too.
int xServerPid()
{
    return qEnvironmentVariableIntValue("BENCH_XSERVER_PID");
}

std::optional<Figures> measure(const QString &program, const QStringList &arguments, const QString &ready,
                               const QStringList &extraSettings = {})
{
    AppLaunch::LaunchedApp app(program, arguments,
                               QStringList{QStringLiteral("TamvelModelDiscoveryPermissionAsked=true"),
                                           QStringLiteral("TamvelModelDiscoveryPermissionGranted=false")}
                                   + extraSettings);
    if (!app.waitForLine(ready, 120000)) {
        std::fprintf(stderr, "not ready:\n%s\n", qPrintable(app.standardError()));
        return std::nullopt;
    }
    const auto server = [] { return AppLaunch::processCpuSeconds(xServerPid()); };
    const double start = app.cpuSeconds(), serverStart = server();
    AppLaunch::LaunchedApp::idle(settleSeconds * 1000);
    const double settled = app.cpuSeconds(), serverSettled = server();
    AppLaunch::LaunchedApp::idle(idleSeconds * 1000);
    const double end = app.cpuSeconds(), serverEnd = server();
    if (!app.isRunning())
        return std::nullopt;
    const double serverIdle = serverEnd - serverSettled;
    return Figures{(settled - start + serverSettled - serverStart) / settleSeconds * 100,
                   (end - settled + serverIdle) / idleSeconds * 100, serverIdle / idleSeconds * 100};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int launches = AppLaunch::countOption(argc, argv, "launches", 3);
    if (!AppLaunch::onBenchDisplay())
        return 1;
    if (!QFile::exists(QStringLiteral("/proc/%1/stat").arg(xServerPid()))) {
        std::printf("needs its X server's process (BENCH_XSERVER_PID), which scripts/bench gives\n");
        return 1;
    }
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    QTemporaryDir site;
    writeSite(site.path());
    const QString withProject = AppLaunch::helperPath(QStringLiteral("app_with_project"));
    const QString bareView = AppLaunch::helperPath(QStringLiteral("bare_web_view"));
    const QString appReady = QStringLiteral("Project open with"), pageLoaded = QStringLiteral("Page loaded");
    BenchSupport::Pairs unfocused, focused, quiet, unfocusedSettling, focusedSettling, quietSettling;
    BenchSupport::Pairs unfocusedServer, focusedServer, quietServer;
    int failures = 0;
    for (int i = 0; i < launches; ++i) {
        // The floor first every second round, so neither side always follows the other.
        std::optional<Figures> bare;
        if (i % 2)
            bare = measure(bareView, {QDir(site.path()).filePath(QStringLiteral("index.html"))}, pageLoaded);
        const auto plain = measure(withProject, {site.path()}, appReady);
        const auto editing = measure(withProject, {site.path(), QStringLiteral("--focus-editor")}, appReady);
        const auto noCountdown =
            measure(withProject, {site.path()}, appReady, {QStringLiteral("TamvelAutosaveEnabled=false")});
        if (!(i % 2))
            bare = measure(bareView, {QDir(site.path()).filePath(QStringLiteral("index.html"))}, pageLoaded);
        if (!bare || !plain || !editing || !noCountdown) {
            ++failures;
            continue;
        }
        unfocusedServer.add(plain->serverIdlePercent, bare->serverIdlePercent);
        focusedServer.add(editing->serverIdlePercent, bare->serverIdlePercent);
        quietServer.add(noCountdown->serverIdlePercent, bare->serverIdlePercent);
        unfocused.add(plain->idlePercent, bare->idlePercent);
        focused.add(editing->idlePercent, bare->idlePercent);
        quiet.add(noCountdown->idlePercent, bare->idlePercent);
        quietSettling.add(noCountdown->settlingPercent, bare->settlingPercent);
        unfocusedSettling.add(plain->settlingPercent, bare->settlingPercent);
        focusedSettling.add(editing->settlingPercent, bare->settlingPercent);
    }
    const auto print = [](const char *name, const BenchSupport::Pairs &idle, const BenchSupport::Pairs &settling,
                          const BenchSupport::Pairs &server) {
        std::printf("%s: %.2f %% of a core 20-60 s after ready, bare web view with the same page %.2f %%: %.2fx "
                    "(aim <= 1.5x), the X server's drawing for each included (%.2f %% and %.2f %%); the first 20 s "
                    "%.2f %% against %.2f %% (medians of %d interleaved launches)\n",
                    name, idle.measuredMedian(), idle.floorMedian(), idle.ratio(), server.measuredMedian(),
                    server.floorMedian(), settling.measuredMedian(), settling.floorMedian(), idle.count());
    };
    print("site open, editor not focused", unfocused, unfocusedSettling, unfocusedServer);
    print("site open, code editor focused", focused, focusedSettling, focusedServer);
    print("site open, autosave off (no countdown shown)", quiet, quietSettling, quietServer);
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    return failures ? 1 : 0;
}
