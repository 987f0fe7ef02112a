#include "platform/MainThreadHangWatchdog.h"

#include "platform/AppLog.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <thread>

MainThreadHangWatchdog &MainThreadHangWatchdog::shared()
{
    static MainThreadHangWatchdog instance;
    return instance;
}

MainThreadHangWatchdog::MainThreadHangWatchdog(std::function<TimePoint()> clock)
    : m_clock(std::move(clock))
    , m_lastHeartbeat(m_clock())
{
}

void MainThreadHangWatchdog::startHangWatchdog()
{
    {
        std::lock_guard lock(m_stateLock);
        if (m_isRunning)
            return;
        m_isRunning = true;
        // Time before the start is not a stall.
        m_lastHeartbeat = m_clock();
    }
    // The timer lives on the main thread whatever thread starts the watchdog.
    auto *app = QCoreApplication::instance();
    QMetaObject::invokeMethod(app, [this, app] {
        auto *timer = new QTimer(app);
        timer->setInterval(500);
        QObject::connect(timer, &QTimer::timeout, app, [this] { recordHeartbeat(); });
        timer->start();
    });
    // The checker occupies one thread for the life of the process.
    std::thread([this] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            checkForHang();
        }
    }).detach();
    qCInfo(logHangWatchdog, "Hang watchdog started");
}

void MainThreadHangWatchdog::recordHeartbeat()
{
    std::lock_guard lock(m_stateLock);
    m_lastHeartbeat = m_clock();
    m_hasReportedCurrentHang = false;
}

bool MainThreadHangWatchdog::checkForHang()
{
    double stall = 0;
    QStringList stack;
    {
        std::lock_guard lock(m_stateLock);
        stall = std::chrono::duration<double>(m_clock() - m_lastHeartbeat).count();
        if (stall <= 3.0)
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
    const double elapsed = std::chrono::duration<double>(m_clock() - start).count();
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
