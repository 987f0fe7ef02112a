#pragma once

#include "platform/Clock.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

// Notices when the main thread stops beating for more than three seconds and
// writes one fault line naming the operations in progress. The main thread
// beats with every event it handles and whenever its event loop goes to
// sleep; the checker rests while the loop sleeps. Activity marks may be set from any thread.
class MainThreadHangWatchdog
{
public:
    using TimePoint = std::chrono::system_clock::time_point;

    static MainThreadHangWatchdog &shared();

    // Starts watching the main thread's event loop and the checker thread; idempotent.
    void startHangWatchdog();

    void beginTrackedActivity(const QString &name);
    void endTrackedActivity(const QString &name);
    void logActivityDuration(const QString &name, TimePoint start);
    // The time on the watchdog's clock.
    TimePoint now() const;

    // Test seams: a standalone instance with its own clock, driven by hand.
    explicit MainThreadHangWatchdog(const Clock &clock);
    void recordHeartbeat();
    // A beat that also says whether the main thread is now waiting for events.
    void setMainThreadWaiting(bool waiting);
    // One pass of the checker: logs and returns true when it reports a hang.
    bool checkForHang();
    QStringList activities() const;

    MainThreadHangWatchdog(const MainThreadHangWatchdog &) = delete;
    MainThreadHangWatchdog &operator=(const MainThreadHangWatchdog &) = delete;

private:
    const Clock &m_clock;
    mutable std::mutex m_stateLock;
    TimePoint m_lastHeartbeat;
    QStringList m_activityStack;
    bool m_hasReportedCurrentHang = false;
    bool m_isRunning = false;
    bool m_mainThreadWaiting = false;
    bool m_checkerResting = false; // waiting for the main thread to wake
    std::condition_variable m_mainThreadWakes;
    static constexpr std::chrono::seconds hangSeconds{3};
};

// Free-function forms used across the application.
void beginTrackedActivity(const QString &name);
void endTrackedActivity(const QString &name);
void logActivityDuration(const QString &name, MainThreadHangWatchdog::TimePoint start);
inline MainThreadHangWatchdog::TimePoint activityNow() { return MainThreadHangWatchdog::shared().now(); }
// The seconds since start on that clock, for a log line.
inline double activitySecondsSince(MainThreadHangWatchdog::TimePoint start)
{
    return std::chrono::duration<double>(activityNow() - start).count();
}

// Begins an activity and ends it on every exit path.
class TrackedActivity
{
public:
    explicit TrackedActivity(QString name, bool timed = false);
    ~TrackedActivity();
    TrackedActivity(const TrackedActivity &) = delete;
    TrackedActivity &operator=(const TrackedActivity &) = delete;

private:
    QString m_name;
    bool m_timed;
    MainThreadHangWatchdog::TimePoint m_start;
};
