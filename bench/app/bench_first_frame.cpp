// Start-up: from starting a fresh `tamvel` process to the main window's first
// painted frame, against a bare window's process launched the same way.
#include "AppLaunch.h"
#include "BenchSupport.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

int hangReports = 0;

void launchUntilFirstFrame(benchmark::State &state, const QString &program)
{
    for (auto _ : state) {
        AppLaunch::LaunchedApp app(program, {});
        const std::optional<double> seconds = app.waitForFirstFrame();
        if (!seconds) {
            state.SkipWithError("no first frame reported");
            std::fprintf(stderr, "%s\n", qPrintable(app.standardError()));
            return;
        }
        state.SetIterationTime(*seconds);
        // Start-up must not stall the main thread: the watchdog would say so.
        app.collectOutput(1500);
        hangReports += int(app.standardError().count(QStringLiteral("MAIN THREAD HANG DETECTED")));
    }
}

void BM_TamvelFirstFrame(benchmark::State &state)
{
    launchUntilFirstFrame(state, QStringLiteral(TAMVEL_EXECUTABLE));
}
BENCHMARK(BM_TamvelFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_BareWindowFirstFrame(benchmark::State &state)
{
    launchUntilFirstFrame(state, AppLaunch::helperPath(QStringLiteral("bare_window_first_frame")));
}
BENCHMARK(BM_BareWindowFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_BareWebEngineWindowFirstFrame(benchmark::State &state)
{
    launchUntilFirstFrame(state, AppLaunch::helperPath(QStringLiteral("bare_web_engine_window_first_frame")));
}
BENCHMARK(BM_BareWebEngineWindowFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    return BenchSupport::runBenchmarks(argc, argv, [](const BenchSupport::Medians &medians) {
        const std::string tamvel = "BM_TamvelFirstFrame/iterations:1/manual_time";
        const std::string bare = "BM_BareWindowFirstFrame/iterations:1/manual_time";
        const std::string engine = "BM_BareWebEngineWindowFirstFrame/iterations:1/manual_time";
        std::printf("first frame: Tamvel %.0f ms, bare window %.0f ms, ratio %.2f (aim 2); bare window with the web "
                    "engine loaded %.0f ms, ratio to it %.2f; hang reports: %d\n",
                    medians[tamvel], medians[bare], medians.ratio(tamvel, bare), medians[engine],
                    medians.ratio(tamvel, engine), hangReports);
    });
}
