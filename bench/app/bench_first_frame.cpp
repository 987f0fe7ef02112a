// Start-up: from starting a fresh `tamvel` process to the main window's first
// painted frame, against two floors launched the same way: a bare window, and
// a bare window of a process that loads the web engine as the application
// does. The three are launched in turn, each round in another order, and each
// ratio is the median of the rounds' own ratios.
#include "AppLaunch.h"
#include "BenchSupport.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

int hangReports = 0;

// Seconds to the first frame, or none.
std::optional<double> firstFrame(const QString &program, bool watchHangs)
{
    AppLaunch::LaunchedApp app(program, {});
    const std::optional<double> seconds = app.waitForFirstFrame();
    if (!seconds) {
        std::fprintf(stderr, "no first frame reported:\n%s\n", qPrintable(app.standardError()));
        return std::nullopt;
    }
    if (watchHangs) {
        // Start-up must not stall the main thread: the watchdog would say so.
        app.collectOutput(1500);
        hangReports += int(app.standardError().count(QStringLiteral("MAIN THREAD HANG DETECTED")));
    }
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const int rounds = AppLaunch::countOption(argc, argv, "rounds", 9);
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    const QString programs[] = {QStringLiteral(TAMVEL_EXECUTABLE),
                                AppLaunch::helperPath(QStringLiteral("bare_window_first_frame")),
                                AppLaunch::helperPath(QStringLiteral("bare_web_engine_window_first_frame"))};
    BenchSupport::Pairs toBare, toEngine;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        std::optional<double> seconds[3];
        for (int i = 0; i < 3; ++i) {
            const int which = (round + i) % 3;
            seconds[which] = firstFrame(programs[which], which == 0);
        }
        if (!seconds[0] || !seconds[1] || !seconds[2]) {
            ++failures;
            continue;
        }
        toBare.add(*seconds[0] * 1000, *seconds[1] * 1000);
        toEngine.add(*seconds[0] * 1000, *seconds[2] * 1000);
    }
    std::printf("first frame: Tamvel %.0f ms; bare window with the web engine loaded %.0f ms: %.2fx (aim <= 1.2x); "
                "bare Qt window %.0f ms: %.2fx (aim <= 2x); medians of %d interleaved rounds; hang reports: %d\n",
                toEngine.measuredMedian(), toEngine.floorMedian(), toEngine.ratio(), toBare.floorMedian(), toBare.ratio(),
                toEngine.count(), hangReports);
    std::printf("%s\n", BenchSupport::machineLoad().c_str());
    return failures ? 1 : 0;
}
