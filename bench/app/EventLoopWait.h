#pragma once
// Runs the application's event loop until a condition holds, for the
// benchmarks that drive the application in their own process.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>

// False when the bound passed first. Sleeps between events rather than
// spinning, so the wait takes no time from the work it waits for; a tick
// looks at the condition at least every 5 ms.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QTimer tick;
    tick.start(5);
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
