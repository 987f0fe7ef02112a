#pragma once
// Shared running and reporting for the benchmarks: every figure is the median
// of several repetitions on both sides of a ratio, printed with the machine's
// load so a loaded machine's figures read as such.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace BenchSupport {

// Median real time (in the benchmark's own unit) of each run, keyed by its
// name without the aggregate suffix, e.g. "BM_Guards/100000/1".
class Medians
{
public:
    double operator[](const std::string &name) const;
    // a / b, or 0 when either is missing.
    double ratio(const std::string &a, const std::string &b) const;
    std::map<std::string, double> times;
};

// Runs every registered benchmark with 5 repetitions unless the command line
// asks otherwise, then calls `summary` with the medians.
int runBenchmarks(int argc, char **argv, const std::function<void(const Medians &)> &summary = {});

// The two sides of a ratio run in turn, one of each to a pair, so that a
// change in the machine's load falls on both; the ratio is the median of the
// pairs' own ratios, not a ratio of two medians taken minutes apart.
class Pairs
{
public:
    void add(double measured, double floor);
    int count() const { return int(m_measured.size()); }
    double measuredMedian() const;
    double floorMedian() const;
    // The median of measured / floor over the pairs; 0 without pairs.
    double ratio() const;

private:
    std::vector<double> m_measured, m_floor;
};

// Runs `pairs` pairs of the two sides, each returning its own figure (seconds,
// or whatever both sides count alike). Every second pair starts with the
// floor, so neither side always runs first, on a warmer cache.
Pairs runPairs(int pairs, const std::function<double()> &measured, const std::function<double()> &floor);

// Seconds of one run of `work`: the mean of `runs` runs one after another,
// so that a side that takes a millisecond is timed over several.
double meanSeconds(int runs, const std::function<void()> &work);

// "16.0 ms against 2.06 ms: 7.78x, median of 9 interleaved pairs", for
// pairs of seconds.
std::string describe(const Pairs &pairs);

// The median of a non-empty list; 0 for an empty one.
double median(std::vector<double> values);

// "load average: 0.52 0.61 0.70 (8 cores)"
std::string machineLoad();

// The process's peak resident memory so far (VmHWM), in KiB; -1 when unknown.
long peakResidentKiB();
// Makes the peak start again from what is resident now.
void resetPeakResident();

} // namespace BenchSupport
