#pragma once
// Shared running and reporting for the benchmarks: every figure is the median
// of several repetitions on both sides of a ratio, printed with the machine's
// load so a loaded machine's figures read as such.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>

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

// "load average: 0.52 0.61 0.70 (8 cores)"
std::string machineLoad();

// The process's peak resident memory so far (VmHWM), in KiB; -1 when unknown.
long peakResidentKiB();
// Makes the peak start again from what is resident now.
void resetPeakResident();

} // namespace BenchSupport
