// Idle processor time with a small site open, on a real X server (scripts/bench
// starts Xvfb and a window manager): every process of the application counted,
// from the moment the project is ready, each thread's time as the scheduler
// counts it. The first 20 s are reported apart from
// the 20 s after them and from 20 s after the first minute, with the code
// editor focused and not, beside a bare Qt window's idle on the same display.
// Each figure is the median of launches.
#include "AppLaunch.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>

namespace {

constexpr int windowSeconds = 20;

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
    double firstPercent = 0, afterPercent = 0, laterPercent = 0;
};

// Percent of one core over each of two windows that follow `ready`.
std::optional<Figures> measure(const QString &program, const QStringList &arguments, const QString &ready)
{
    AppLaunch::LaunchedApp app(program, arguments,
                               {QStringLiteral("TamvelModelDiscoveryPermissionAsked=true"),
                                QStringLiteral("TamvelModelDiscoveryPermissionGranted=false")});
    if (!app.waitForLine(ready, 120000)) {
        std::fprintf(stderr, "not ready:\n%s\n", qPrintable(app.standardError()));
        return std::nullopt;
    }
    Figures figures;
    const auto start = app.threadCpuTimes();
    AppLaunch::LaunchedApp::idle(windowSeconds * 1000);
    const auto middle = app.threadCpuTimes();
    AppLaunch::LaunchedApp::idle(windowSeconds * 1000);
    const auto end = app.threadCpuTimes();
    AppLaunch::LaunchedApp::idle(windowSeconds * 1000);
    const auto later = app.threadCpuTimes();
    AppLaunch::LaunchedApp::idle(windowSeconds * 1000);
    const auto last = app.threadCpuTimes();
    figures.firstPercent = AppLaunch::LaunchedApp::cpuSecondsBetween(start, middle) / windowSeconds * 100;
    figures.afterPercent = AppLaunch::LaunchedApp::cpuSecondsBetween(middle, end) / windowSeconds * 100;
    figures.laterPercent = AppLaunch::LaunchedApp::cpuSecondsBetween(later, last) / windowSeconds * 100;
    return figures;
}

std::optional<Figures> medianOf(const QList<Figures> &runs)
{
    if (runs.isEmpty())
        return std::nullopt;
    std::vector<double> first, after, later;
    for (const Figures &f : runs) {
        first.push_back(f.firstPercent);
        after.push_back(f.afterPercent);
        later.push_back(f.laterPercent);
    }
    return Figures{AppLaunch::median(first), AppLaunch::median(after), AppLaunch::median(later)};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    int launches = 3;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--launches=", 11) == 0)
            launches = std::max(1, std::atoi(argv[i] + 11));
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::printf("needs an X display: scripts/bench runs it on Xvfb\n");
        return 1;
    }
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    QTemporaryDir site;
    writeSite(site.path());
    const QString withProject = AppLaunch::helperPath(QStringLiteral("app_with_project"));
    const QString bare = AppLaunch::helperPath(QStringLiteral("bare_window_first_frame"));
    QList<Figures> unfocused, focused, bareWindow;
    for (int i = 0; i < launches; ++i) {
        // Interleaved, so a change in the machine's load falls on every side.
        if (const auto f = measure(withProject, {site.path()}, QStringLiteral("Project open with")))
            unfocused << *f;
        if (const auto f = measure(withProject, {site.path(), QStringLiteral("--focus-editor")}, QStringLiteral("Project open with")))
            focused << *f;
        if (const auto f = measure(bare, {}, QStringLiteral("painted its first frame")))
            bareWindow << *f;
    }
    const auto base = medianOf(bareWindow);
    const auto print = [&](const char *name, const QList<Figures> &runs) {
        const auto m = medianOf(runs);
        if (!m || !base) {
            std::printf("%s: no figures\n", name);
            return;
        }
        std::printf("%s: %% of a core 0-20 s after ready %.2f, 20-40 s %.2f (aim < 1), 60-80 s %.2f; "
                    "bare Qt window on the same display: %.2f / %.2f / %.2f (medians of %lld)\n",
                    name, m->firstPercent, m->afterPercent, m->laterPercent, base->firstPercent, base->afterPercent,
                    base->laterPercent, (long long)runs.size());
    };
    print("site open, editor not focused", unfocused);
    print("site open, code editor focused", focused);
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    return unfocused.size() == launches && focused.size() == launches ? 0 : 1;
}
