#include "platform/MainThreadHangWatchdog.h"

#include "platform/AppLog.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <thread>

namespace {
// Sees every event of the main thread before it is handled.
class HeartbeatFilter : public QObject
{
public:
    HeartbeatFilter(MainThreadHangWatchdog &watchdog, QObject *parent)
        : QObject(parent)
        , m_watchdog(watchdog)
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        m_watchdog.setMainThreadWaiting(false);
        return false;
    }

private:
    MainThreadHangWatchdog &m_watchdog;
};
} // namespace

MainThreadHangWatchdog &MainThreadHangWatchdog::shared()
{
    // Never destroyed: the checker thread uses it until the process ends.
    // Its clock neither: an exit handler ending it would leave the checker
    // reading a clock that is gone.
    static const auto *clock = new SystemClock;
    static auto *instance = new MainThreadHangWatchdog(*clock);
    return *instance;
}

MainThreadHangWatchdog::MainThreadHangWatchdog(const Clock &clock)
    : m_clock(clock)
    , m_lastHeartbeat(now())
{
}

MainThreadHangWatchdog::TimePoint MainThreadHangWatchdog::now() const
{
    return TimePoint(std::chrono::milliseconds(m_clock.now().toMSecsSinceEpoch()));
}

void MainThreadHangWatchdog::startHangWatchdog()
{
    {
        std::lock_guard lock(m_stateLock);
        if (m_isRunning)
            return;
        m_isRunning = true;
        // Time before the start is not a stall.
        m_lastHeartbeat = now();
    }
    // The main thread beats with every event it handles and when its event
    // loop goes to sleep; while it sleeps it cannot hang, so nothing polls an
    // idle process.
    auto *app = QCoreApplication::instance();
    QMetaObject::invokeMethod(app, [this, app] {
        app->installEventFilter(new HeartbeatFilter(*this, app));
        QObject::connect(QAbstractEventDispatcher::instance(app->thread()), &QAbstractEventDispatcher::aboutToBlock,
                         app, [this] { setMainThreadWaiting(true); }, Qt::DirectConnection);
    });
    // The checker occupies one thread for the life of the process. It rests
    // while the main thread sleeps; while the main thread runs, it looks only
    // when the last beat would have turned three seconds old (then about once
    // a second during a stall), so a loop that wakes briefly now and then
    // wakes it once per three seconds at most, not at each wake.
    std::thread([this] {
        using namespace std::chrono_literals;
        std::unique_lock lock(m_stateLock);
        for (;;) {
            m_checkerResting = true;
            m_mainThreadWakes.wait(lock, [this] { return !m_mainThreadWaiting; });
            m_checkerResting = false;
            const TimePoint time = now();
            const TimePoint stale = m_lastHeartbeat + hangSeconds + 10ms;
            m_mainThreadWakes.wait_until(lock, stale > time ? stale : time + 1s);
            lock.unlock();
            checkForHang();
            lock.lock();
        }
    }).detach();
    qCInfo(logHangWatchdog, "Hang watchdog started");
}

void MainThreadHangWatchdog::setMainThreadWaiting(bool waiting)
{
    bool wakeChecker = false;
    {
        std::lock_guard lock(m_stateLock);
        m_lastHeartbeat = now();
        m_hasReportedCurrentHang = false;
        if (m_mainThreadWaiting == waiting)
            return;
        m_mainThreadWaiting = waiting;
        wakeChecker = !waiting && m_checkerResting;
    }
    if (wakeChecker)
        m_mainThreadWakes.notify_one();
}

void MainThreadHangWatchdog::recordHeartbeat()
{
    std::lock_guard lock(m_stateLock);
    m_lastHeartbeat = now();
    m_hasReportedCurrentHang = false;
}

bool MainThreadHangWatchdog::checkForHang()
{
    double stall = 0;
    QStringList stack;
    {
        std::lock_guard lock(m_stateLock);
        if (m_mainThreadWaiting)
            return false;
        stall = std::chrono::duration<double>(now() - m_lastHeartbeat).count();
        if (stall <= std::chrono::duration<double>(hangSeconds).count())
            return false;
        if (m_hasReportedCurrentHang)
            return false;
        m_hasReportedCurrentHang = true;
        stack = m_activityStack;
    }
    const QString operations = stack.isEmpty() ? QStringLiteral("none tracked") : stack.join(QStringLiteral(" -> "));
    qCCritical(logHangWatchdog, "TAMVEL MAIN THREAD HANG DETECTED, no heartbeat for %ss. Active operations: %s",
               qPrintable(AppLog::seconds(stall, 1)), qPrintable(operations));
    return true;
}

QStringList MainThreadHangWatchdog::activities() const
{
    std::lock_guard lock(m_stateLock);
    return m_activityStack;
}

void MainThreadHangWatchdog::beginTrackedActivity(const QString &name)
{
    {
        std::lock_guard lock(m_stateLock);
        m_activityStack.append(name);
    }
    qCDebug(logHangWatchdog, "BEGIN %s", qPrintable(name));
}

void MainThreadHangWatchdog::endTrackedActivity(const QString &name)
{
    {
        std::lock_guard lock(m_stateLock);
        const qsizetype index = m_activityStack.lastIndexOf(name);
        if (index >= 0)
            m_activityStack.removeAt(index);
    }
    qCDebug(logHangWatchdog, "END %s", qPrintable(name));
}

void MainThreadHangWatchdog::logActivityDuration(const QString &name, TimePoint start)
{
    const double elapsed = std::chrono::duration<double>(now() - start).count();
    qCInfo(logHangWatchdog, "%s finished in %ss", qPrintable(name), qPrintable(AppLog::seconds(elapsed, 2)));
    endTrackedActivity(name);
}

void beginTrackedActivity(const QString &name) { MainThreadHangWatchdog::shared().beginTrackedActivity(name); }
void endTrackedActivity(const QString &name) { MainThreadHangWatchdog::shared().endTrackedActivity(name); }
void logActivityDuration(const QString &name, MainThreadHangWatchdog::TimePoint start)
{
    MainThreadHangWatchdog::shared().logActivityDuration(name, start);
}

TrackedActivity::TrackedActivity(QString name, bool timed)
    : m_name(std::move(name))
    , m_timed(timed)
    , m_start(activityNow())
{
    beginTrackedActivity(m_name);
}

TrackedActivity::~TrackedActivity()
{
    if (m_timed)
        logActivityDuration(m_name, m_start);
    else
        endTrackedActivity(m_name);
}
