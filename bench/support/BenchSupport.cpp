/*
 * Runs and sums up benchmarks in two ways. Google Benchmark cases go through runBenchmarks, whose
 * reporter gathers one time per name into Medians and hands them to the caller's summary.
 * Hand-timed work goes through runPairs, which runs two sides in turn and keeps their seconds in
 * Pairs for describe to put into words. Both ways judge by medians, so one disturbed run has
 * little effect. The process's peak memory and the machine's load are read from Linux's /proc.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace BenchSupport {

namespace {

class MedianReporter : public benchmark::ConsoleReporter
{
public:
    // Keeps a reference, so the Medians must outlive the reporter.
    explicit MedianReporter(Medians &medians) : m_medians(medians) {}

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const std::string name = run.run_name.str();
            // An aggregate replaces whatever is stored, while a plain run only fills an empty
            // place. The order they arrive in therefore doesn't matter, and the median wins. Times
            // are in each benchmark's own unit, so two names compared by ratio need the same one.
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median")
                    m_medians.times[name] = run.GetAdjustedRealTime();
            } else if (!m_medians.times.count(name)) {
                // A single repetition has no aggregate; its own time stands in.
                m_medians.times[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    Medians &m_medians;
};

} // namespace

// An unknown name gives 0 and adds no entry.
double Medians::operator[](const std::string &name) const
{
    const auto it = times.find(name);
    return it == times.end() ? 0.0 : it->second;
}

// Returns 0 for "no ratio" when either time is absent or zero.
double Medians::ratio(const std::string &a, const std::string &b) const
{
    const double x = (*this)[a], y = (*this)[b];
    return x > 0 && y > 0 ? x / y : 0.0;
}

void Pairs::add(double measured, double floor)
{
    m_measured.push_back(measured);
    m_floor.push_back(floor);
}

double Pairs::measuredMedian() const
{
    return median(m_measured);
}

double Pairs::floorMedian() const
{
    return median(m_floor);
}

// Takes the median of the pairs' ratios, not the ratio of the medians, so a slow spell that hits
// both halves of a pair cancels out. Pairs (2,1), (3,3) and (8,2) give 2, 1 and 4, so 2; the
// medians alone would give 3/2.
double Pairs::ratio() const
{
    std::vector<double> ratios;
    for (size_t i = 0; i < m_measured.size(); ++i)
        if (m_floor[i] > 0)
            ratios.push_back(m_measured[i] / m_floor[i]);
    return median(ratios);
}

Pairs runPairs(int pairs, const std::function<double()> &measured, const std::function<double()> &floor)
{
    Pairs result;
    for (int i = 0; i < pairs; ++i) {
        // Odd pairs run the floor first, so neither side keeps the gain or cost of going second.
        if (i % 2) {
            const double f = floor();
            result.add(measured(), f);
        } else {
            const double m = measured();
            result.add(m, floor());
        }
    }
    return result;
}

double meanSeconds(int runs, const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        work();
    // With no runs the divisor is 1, which avoids a division by zero.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / std::max(runs, 1);
}

std::string describe(const Pairs &pairs)
{
    // Three figures at most, never an exponent.
    const auto decimals = [](double ms) { return ms >= 100 ? 0 : ms >= 10 ? 1 : ms >= 1 ? 2 : 3; };
    const double measured = pairs.measuredMedian() * 1000, floor = pairs.floorMedian() * 1000;
    char text[160];
    std::snprintf(text, sizeof text, "%.*f ms against %.*f ms: %.2fx, median of %d interleaved pairs",
                  decimals(measured), measured, decimals(floor), floor, pairs.ratio(), pairs.count());
    return text;
}

// Takes a copy because sorting reorders it. An even count averages the middle two: 1, 2, 3, 10
// gives 2.5.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string machineLoad()
{
    double load[3] = {0, 0, 0};
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3)
            load[0] = load[1] = load[2] = 0;
        std::fclose(f);
    }
    char text[128];
    std::snprintf(text, sizeof text, "load average: %.2f %.2f %.2f (%u cores)", load[0], load[1], load[2],
                  std::thread::hardware_concurrency());
    return text;
}

int runBenchmarks(int argc, char **argv, const std::function<void(const Medians &)> &summary)
{
    std::vector<char *> args(argv, argv + argc);
    bool repetitionsGiven = false;
    // Compares only the 23 characters of the option's name, so any value after it matches.
    for (int i = 1; i < argc; ++i)
        repetitionsGiven |= std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    // Writable and static because the library takes char pointers, not constant text.
    static char repetitions[] = "--benchmark_repetitions=5";
    static char aggregatesOnly[] = "--benchmark_report_aggregates_only=true";
    if (!repetitionsGiven) {
        args.push_back(repetitions);
        args.push_back(aggregatesOnly);
    }
    // Counted before the closing null is added, as argc leaves out argv's.
    int count = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    std::printf("%s\n", machineLoad().c_str());
    Medians medians;
    MedianReporter reporter(medians);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("medians of each side; %s\n", machineLoad().c_str());
    if (summary)
        summary(medians);
    benchmark::Shutdown();
    return 0;
}

long peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

void resetPeakResident()
{
    // Writing 5 makes Linux reset the peak to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace BenchSupport
