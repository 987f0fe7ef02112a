// Memory and idle processor time of the application and the web engine
// processes it starts: on the welcome screen, and with a generated
// 10,000-file project open. Each figure is the median of several launches.
#include "AppLaunch.h"
#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int idleSeconds = 20;
// Idle is measured from a minute after the application is ready. In that
// minute the web engine finishes loading the pages, then parks and compresses
// their scripts and runs memory-reducing collections, with gaps of quiet
// between; the minute's processor time is reported on its own.
constexpr int settleSeconds = 60;

// Eleven linked pages, a style sheet, a script and folders of small assets:
// 10,000 files in all.
void writeProject(const QString &root)
{
    QDir dir(root);
    const auto write = [&](const QString &path, const QByteArray &text) {
        dir.mkpath(QFileInfo(dir.filePath(path)).path());
        QFile file(dir.filePath(path));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    };
    QByteArray nav = "<nav>";
    for (int page = 0; page < 11; ++page)
        nav += "<a href=\"" + (page ? QByteArray("page-") + QByteArray::number(page) + ".html" : "index.html")
            + "\">Page " + QByteArray::number(page) + "</a> ";
    nav += "</nav>";
    for (int page = 0; page < 11; ++page) {
        const QByteArray body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Page "
            + QByteArray::number(page) + "</title><link rel=\"stylesheet\" href=\"styles.css\"></head><body>" + nav
            + "<main><h1>Page " + QByteArray::number(page) + "</h1>"
            + QByteArray("<p>Some text of the page, long enough to wrap a line or two in the preview.</p>").repeated(20)
            + "</main><script src=\"app.js\"></script></body></html>\n";
        write(page ? QStringLiteral("page-%1.html").arg(page) : QStringLiteral("index.html"), body);
    }
    write(QStringLiteral("styles.css"), "body { font-family: sans-serif; margin: 2rem; }\nnav a { margin-right: 1rem; }\n");
    write(QStringLiteral("app.js"), "document.documentElement.dataset.ready = 'yes';\n");
    const int assets = 10000 - 13;
    for (int i = 0; i < assets; ++i) {
        const QString folder = QStringLiteral("assets/group-%1/set-%2").arg(i / 1000).arg(i / 100 % 10);
        switch (i % 3) {
        case 0:
            write(folder + QStringLiteral("/item-%1.css").arg(i), ".item-" + QByteArray::number(i) + " { color: #333; }\n");
            break;
        case 1:
            write(folder + QStringLiteral("/item-%1.js").arg(i), "export const item" + QByteArray::number(i) + " = 1;\n");
            break;
        default:
            write(folder + QStringLiteral("/item-%1.svg").arg(i),
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"><rect width=\"8\" height=\"8\"/></svg>\n");
        }
    }
}

struct Figures
{
    double pssMB = 0, rssMB = 0, processes = 0, idleCorePercent = 0, settleCpuSeconds = 0;
};

// Launches, waits for `ready`, lets start-up settle, then measures.
std::optional<Figures> measure(const QString &program, const QStringList &arguments, const QString &ready)
{
    // A returning user: the first-start question about local models is answered.
    AppLaunch::LaunchedApp app(program, arguments,
                               {QStringLiteral("TamvelModelDiscoveryPermissionAsked=true"),
                                QStringLiteral("TamvelModelDiscoveryPermissionGranted=false")});
    // An older build without the first-frame line is given the whole timeout.
    const bool painted = app.waitForFirstFrame(20000).has_value();
    if ((!painted && !app.isRunning()) || (!ready.isEmpty() && !app.waitForLine(ready, 120000))) {
        std::fprintf(stderr, "the application did not get ready:\n%s\n", qPrintable(app.standardError()));
        return std::nullopt;
    }
    Figures figures;
    const double settleStart = app.cpuSeconds();
    AppLaunch::LaunchedApp::idle(settleSeconds * 1000);
    figures.settleCpuSeconds = app.cpuSeconds() - settleStart;
    const AppLaunch::LaunchedApp::Memory memory = app.memory();
    figures.pssMB = memory.pssBytes / 1e6;
    figures.rssMB = memory.rssBytes / 1e6;
    figures.processes = memory.processes;
    const double before = app.cpuSeconds();
    AppLaunch::LaunchedApp::idle(idleSeconds * 1000);
    figures.idleCorePercent = (app.cpuSeconds() - before) / idleSeconds * 100;
    return figures;
}

void report(const char *name, const QList<Figures> &runs)
{
    if (runs.isEmpty()) {
        std::printf("%s: no figures\n", name);
        return;
    }
    const auto pick = [&](double Figures::*field) {
        std::vector<double> values;
        for (const Figures &f : runs)
            values.push_back(f.*field);
        return BenchSupport::median(values);
    };
    std::printf("%s: %.0f processes, PSS %.0f MB (RSS %.0f MB), idle %d s: %.2f %% of a core; the first %d s "
                "after ready used %.2f processor seconds (medians of %lld)\n",
                name, pick(&Figures::processes), pick(&Figures::pssMB), pick(&Figures::rssMB), idleSeconds,
                pick(&Figures::idleCorePercent), settleSeconds, pick(&Figures::settleCpuSeconds),
                (long long)runs.size());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int launches = AppLaunch::countOption(argc, argv, "launches", 3);
    std::printf("%s\n", BenchSupport::machineLoad().c_str());

    // Another build's executables may be measured for a comparison.
    const QString tamvel = qEnvironmentVariable("TAMVEL_BENCH_APP", QStringLiteral(TAMVEL_EXECUTABLE));
    const QString withProject =
        qEnvironmentVariable("TAMVEL_BENCH_APP_WITH_PROJECT", AppLaunch::helperPath(QStringLiteral("app_with_project")));
    QList<Figures> welcome;
    for (int i = 0; i < launches; ++i)
        if (const auto figures = measure(tamvel, {}, {}))
            welcome << *figures;
    report("welcome screen", welcome);

    QTemporaryDir project;
    writeProject(project.path());
    QList<Figures> open;
    for (int i = 0; i < launches; ++i)
        if (const auto figures = measure(withProject, {project.path()}, QStringLiteral("Project open with")))
            open << *figures;
    report("10,000-file project open", open);
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    return welcome.size() == launches && open.size() == launches ? 0 : 1;
}
