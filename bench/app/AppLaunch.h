#pragma once
// Starts an application as a fresh process the way a person starts it for the
// first time (an empty home folder, the backend's address on a closed
// loopback port), reads its first-frame line on standard error and measures
// the memory and processor time of it and every process it started.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <optional>
#include <set>

namespace AppLaunch {

// Where the helper executables of these benchmarks are built.
QString helperPath(const QString &name);

// The n of --<option>=<n> on the command line (at least 1), else `fallback`.
int countOption(int argc, char **argv, const char *option, int fallback);

// Whether this runs on an X display of its own (scripts/bench starts Xvfb);
// when not, says so on standard output.
bool onBenchDisplay();

// User and system time of one process so far, in seconds (to the
// nanosecond, where its clock can be read): every thread it ever had and
// every child it has waited for; 0 when there is none.
double processCpuSeconds(int pid);

class LaunchedApp
{
public:
    // Starts program with arguments in a fresh home folder; `settings` lines go
    // into the application's settings file under [General].
    LaunchedApp(const QString &program, const QStringList &arguments, const QStringList &settings = {});
    ~LaunchedApp();

    // Seconds from just before the start to the first frame the program reports,
    // or none when it ended or did not report within the timeout.
    std::optional<double> waitForFirstFrame(int timeoutMs = 60000);
    // Waits for a line containing `marker` on standard error.
    bool waitForLine(const QString &marker, int timeoutMs);
    // Keeps reading standard error for a while.
    void collectOutput(int milliseconds);
    // Lets the program's event loop run (this process sleeps meanwhile).
    static void idle(int milliseconds);
    // Writes to the program's standard input.
    void send(const QByteArray &bytes);

    // The program and all its descendants now.
    std::set<int> processTree() const;
    // Proportional set size of the process tree, in bytes (resident size when
    // smaps_rollup cannot be read), and the number of processes.
    struct Memory
    {
        double pssBytes = 0;
        double rssBytes = 0;
        int processes = 0;
        double programPssBytes = 0; // the program's own process alone
    };
    Memory memory() const;
    // User and system time of the whole tree so far, in seconds: of each
    // process, every thread it ever had (ended ones included) and every
    // child it has waited for (processCpuSeconds).
    double cpuSeconds() const;

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QString standardError() const { return m_stderr; }
    QString homeFolder() const;

private:
    void readOutput();

    QTemporaryDir m_home;
    QProcess m_process;
    std::chrono::steady_clock::time_point m_started;
    QString m_stderr;
    std::set<int> m_seen;
};

} // namespace AppLaunch
