#pragma once

// Watches whether the window's thread keeps answering: a short timer on it
// notes, at each turn of its event loop, how much of the thread's own CPU
// time went by since the turn before. A stretch of work that keeps the loop
// from turning shows as that much CPU time, however busy the machine is (the
// wall-clock gap, which a loaded machine stretches, is kept beside it).
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <time.h>

class LoopWatch
{
public:
    LoopWatch()
    {
        QObject::connect(&m_ticker, &QTimer::timeout, [this] { turn(); });
    }

    void start()
    {
        m_longestBusyMs = 0;
        m_longestGapMs = 0;
        m_turns = 0;
        m_lastCpu = threadCpuMs();
        m_sinceTurn.start();
        m_ticker.start(5);
    }
    void stop()
    {
        turn();
        m_ticker.stop();
    }

    // The most CPU time the thread spent between two turns of its loop, in ms.
    double longestBusyMs() const { return m_longestBusyMs; }
    // The longest wall-clock time between two turns, in ms.
    qint64 longestGapMs() const { return m_longestGapMs; }
    int turns() const { return m_turns; }

private:
    static double threadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1000 + double(now.tv_nsec) / 1e6;
    }

    void turn()
    {
        const double cpu = threadCpuMs();
        m_longestBusyMs = std::max(m_longestBusyMs, cpu - m_lastCpu);
        m_lastCpu = cpu;
        m_longestGapMs = std::max(m_longestGapMs, m_sinceTurn.restart());
        ++m_turns;
    }

    QTimer m_ticker;
    QElapsedTimer m_sinceTurn;
    double m_lastCpu = 0;
    double m_longestBusyMs = 0;
    qint64 m_longestGapMs = 0;
    int m_turns = 0;
};
