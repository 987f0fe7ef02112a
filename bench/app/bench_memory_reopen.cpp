// Memory of the application after it opened a 20,000-file project, then the
// same project again, and a third time, every process of it counted (the
// web engine's too), each open followed until the preview was built from it
// and a few seconds after. The first open is the floor: a project opened again
// must cost what it cost the first time. scripts/bench runs it on Xvfb; the
// figures are medians of several launches.
#include "AppLaunch.h"
#include "BenchSupport.h"
#include "GeneratedSite.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <array>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int fileCount = 20000;
constexpr int opens = 3;

// Megabytes after each open: of every process, of the application's own.
struct Opens
{
    std::array<double, opens> pss{}, rss{}, programPss{};
    int processes = 0;
};

std::optional<Opens> launch(const QString &project)
{
    AppLaunch::LaunchedApp app(AppLaunch::helperPath(QStringLiteral("app_reopening_project")), {project},
                               {QStringLiteral("TamvelModelDiscoveryPermissionAsked=true"),
                                QStringLiteral("TamvelModelDiscoveryPermissionGranted=false")});
    if (!app.waitForFirstFrame(60000)) {
        std::fprintf(stderr, "the application did not start:\n%s\n", qPrintable(app.standardError()));
        return std::nullopt;
    }
    Opens figures;
    for (int open = 0; open < opens; ++open) {
        app.send("open\n");
        if (!app.waitForLine(QStringLiteral("Open %1 settled").arg(open + 1), 300000)) {
            std::fprintf(stderr, "open %d did not settle:\n%s\n", open + 1, qPrintable(app.standardError()));
            return std::nullopt;
        }
        const AppLaunch::LaunchedApp::Memory memory = app.memory();
        figures.pss[open] = memory.pssBytes / 1e6;
        figures.rss[open] = memory.rssBytes / 1e6;
        figures.programPss[open] = memory.programPssBytes / 1e6;
        figures.processes = memory.processes;
    }
    if (app.standardError().contains(QStringLiteral("never came in")) || app.standardError().contains(QStringLiteral("not painted")))
        std::printf("(an open's files never came in, or its page was not painted)\n");
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int launches = AppLaunch::countOption(argc, argv, "launches", 3);
    if (!AppLaunch::onBenchDisplay())
        return 1;
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    QTemporaryDir project;
    GeneratedSite::make(project.path(), QStringLiteral("Opened again"), fileCount);
    ::sync();
    std::vector<Opens> runs;
    for (int i = 0; i < launches; ++i)
        if (const std::optional<Opens> figures = launch(project.path()))
            runs.push_back(*figures);
    if (runs.empty())
        return 1;
    const auto median = [&](std::array<double, opens> Opens::*field, int open) {
        std::vector<double> values;
        for (const Opens &run : runs)
            values.push_back((run.*field)[open]);
        return BenchSupport::median(values);
    };
    const double floor = median(&Opens::pss, 0);
    for (int open = 0; open < opens; ++open)
        std::printf("after open %d of the same %d-file project: PSS %.0f MB (RSS %.0f MB) in %d processes, the "
                    "application's own %.0f MB; %.2fx the first open (aim: 1)\n",
                    open + 1, fileCount, median(&Opens::pss, open), median(&Opens::rss, open), runs.back().processes,
                    median(&Opens::programPss, open), median(&Opens::pss, open) / floor);
    std::printf("medians of %lld launches; %s\n", static_cast<long long>(runs.size()), BenchSupport::machineLoad().c_str());
    return int(runs.size()) == launches ? 0 : 1;
}
