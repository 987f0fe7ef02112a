#pragma once
// Runs the application's event loop until a condition holds, for the
// benchmarks that drive the application in their own process.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

// False when the bound passed first.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
