// Idle processor time with a small site open, on a real X server (scripts/bench
// starts Xvfb and a window manager), against a bare web view showing the same
// page on the same display. Every process counts whole: its own time, that of
// its threads that have ended, and that of the children it has waited for
// (/proc/<pid>/stat), so no thread that starts and exits between two readings
// escapes; and so does the X server's time meanwhile, drawing for the one
// program on its display. The figure held against the aim is from 20 s to
// 60 s after ready (the project loaded; the bare view's page loaded), with the
// code editor focused and not; the first 20 s are reported apart. Each is
// held against the bare view doing what the design has the application do as
// well: a label changing every second beside the autosave countdown, a
// blinking caret in a focused text field beside the focused code editor; a
// third launch has autosave off, against the bare view alone. The
// application and the floors are launched in turn, and each ratio is the
// median of the pairs'; a floor that measured nothing gives no ratio.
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
    // Each launch of the application is held against the bare view doing
    // what the design has it do too: the countdown changing every second
    // while autosave is on, a caret blinking while the editor has the focus.
    const QString page = QDir(site.path()).filePath(QStringLiteral("index.html"));
    struct Side
    {
        const char *name;
        QStringList appArguments, appSettings, floorArguments;
        const char *floorName;
        BenchSupport::Pairs idle, settling, server, againstBare;
    };
    Side sides[] = {
        {"site open, editor not focused", {site.path()}, {}, {page, QStringLiteral("--countdown")},
         "a bare web view with the same page and a label changing every second"},
        {"site open, code editor focused", {site.path(), QStringLiteral("--focus-editor")}, {},
         {page, QStringLiteral("--countdown"), QStringLiteral("--focus-text")},
         "a bare web view with the same page, a label changing every second and a focused text field"},
        {"site open, autosave off (no countdown shown)", {site.path()}, {QStringLiteral("TamvelAutosaveEnabled=false")}, {page},
         "a bare web view with the same page"},
    };
    int failures = 0;
    for (int i = 0; i < launches; ++i) {
        std::optional<Figures> bare;
        // The floors first every second round, so neither side always follows the other.
        const auto floors = [&](std::optional<Figures> (&figures)[3]) {
            bare = measure(bareView, {page}, pageLoaded);
            for (int s = 0; s < 2; ++s)
                figures[s] = measure(bareView, sides[s].floorArguments, pageLoaded);
            figures[2] = bare;
        };
        std::optional<Figures> floor[3], app[3];
        if (i % 2)
            floors(floor);
        for (int s = 0; s < 3; ++s)
            app[s] = measure(withProject, sides[s].appArguments, appReady, sides[s].appSettings);
        if (!(i % 2))
            floors(floor);
        bool complete = bare.has_value();
        for (int s = 0; s < 3; ++s)
            complete = complete && app[s] && floor[s];
        if (!complete) {
            ++failures;
            continue;
        }
        for (int s = 0; s < 3; ++s) {
            sides[s].idle.add(app[s]->idlePercent, floor[s]->idlePercent);
            sides[s].settling.add(app[s]->settlingPercent, floor[s]->settlingPercent);
            sides[s].server.add(app[s]->serverIdlePercent, floor[s]->serverIdlePercent);
            sides[s].againstBare.add(app[s]->idlePercent, bare->idlePercent);
        }
    }
    // A floor that measured no time at all has no ratio: its difference is said instead.
    const auto ratioText = [](const BenchSupport::Pairs &pairs) {
        char text[64];
        if (pairs.floorMedian() > 0 && pairs.ratio() > 0)
            std::snprintf(text, sizeof text, "%.2fx", pairs.ratio());
        else
            std::snprintf(text, sizeof text, "no ratio (the floor measured 0), %.3f %% more", pairs.measuredMedian() - pairs.floorMedian());
        return std::string(text);
    };
    for (const Side &side : sides) {
        std::printf("%s: %.3f %% of a core 20-60 s after ready, %s %.3f %%: %s (aim <= 1.5x), the X server's drawing "
                    "for each included (%.3f %% and %.3f %%); the first 20 s %.2f %% against %.2f %%; against the bare "
                    "view alone (%.3f %%): %s (medians of %d interleaved launches)\n",
                    side.name, side.idle.measuredMedian(), side.floorName, side.idle.floorMedian(), ratioText(side.idle).c_str(),
                    side.server.measuredMedian(), side.server.floorMedian(), side.settling.measuredMedian(),
                    side.settling.floorMedian(), side.againstBare.floorMedian(), ratioText(side.againstBare).c_str(),
                    side.idle.count());
    }
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    return failures ? 1 : 0;
}
