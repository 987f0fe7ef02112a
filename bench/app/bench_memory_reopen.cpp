// Memory of the application after it opened a 20,000-file project, then the
// same project again, and a third time; and after it opened two such sites in
// turn, four times (each open of the other site reloads the preview), every
// process of it counted (the web engine's too), each open followed until the
// preview was built from it and a few seconds after. The first open is the
// floor: a project opened again must cost what it cost the first time.
// scripts/bench runs it on Xvfb; the figures are medians of several launches.
#include "AppLaunch.h"
#include "BenchSupport.h"
#include "GeneratedSite.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <vector>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int fileCount = 20000;

// Megabytes after each open: of every process, of the application's own.
struct Opens
{
    std::vector<double> pss, rss, programPss;
    int processes = 0;
};

std::optional<Opens> launch(const QStringList &projects, int opens)
{
    AppLaunch::LaunchedApp app(AppLaunch::helperPath(QStringLiteral("app_reopening_project")), projects,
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
        figures.pss.push_back(memory.pssBytes / 1e6);
        figures.rss.push_back(memory.rssBytes / 1e6);
        figures.programPss.push_back(memory.programPssBytes / 1e6);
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
    QTemporaryDir sites;
    const QString first = sites.filePath(QStringLiteral("first")), second = sites.filePath(QStringLiteral("second"));
    GeneratedSite::make(first, QStringLiteral("Opened again"), fileCount);
    GeneratedSite::make(second, QStringLiteral("The other site"), fileCount);
    ::sync();
    bool complete = true;
    const auto report = [&](const QStringList &projects, int opens, const char *what) {
        std::vector<Opens> runs;
        for (int i = 0; i < launches; ++i)
            if (const std::optional<Opens> figures = launch(projects, opens))
                runs.push_back(*figures);
        complete = complete && int(runs.size()) == launches;
        if (runs.empty())
            return;
        const auto median = [&](std::vector<double> Opens::*field, int open) {
            std::vector<double> values;
            for (const Opens &run : runs)
                values.push_back((run.*field)[size_t(open)]);
            return BenchSupport::median(values);
        };
        for (int open = 0; open < opens; ++open) {
            // Each open against the first open of the same site.
            const double floor = median(&Opens::pss, open % int(projects.size()));
            std::printf("after open %d %s: PSS %.0f MB (RSS %.0f MB) in %d processes, the application's own %.0f MB; "
                        "%.2fx the first open of that site (aim: 1), %.2fx the first open\n",
                        open + 1, what, median(&Opens::pss, open), median(&Opens::rss, open), runs.back().processes,
                        median(&Opens::programPss, open), median(&Opens::pss, open) / floor,
                        median(&Opens::pss, open) / median(&Opens::pss, 0));
        }
        std::printf("medians of %lld launches; %s\n", static_cast<long long>(runs.size()), BenchSupport::machineLoad().c_str());
    };
    report({first}, 3, "of the same 20,000-file project");
    report({first, second}, 4, "of two 20,000-file sites in turn");
    return complete ? 0 : 1;
}
