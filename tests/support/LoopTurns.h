#pragma once

// Counts the turns of the window thread's event loop: a timer on it that asks
// to run at every turn notes each one, and which of them came while work was
// under way (a condition the test gives). Work that held the loop up while it
// ran shows as no turn at all during it, however fast or busy the machine is;
// how long the turns took is for the benchmarks to measure.
#include <QObject>
#include <QTimer>

#include <functional>

class LoopTurns
{
public:
    explicit LoopTurns(std::function<bool()> underWay = {})
        : m_underWay(std::move(underWay))
    {
        m_ticker.setInterval(1);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            ++m_turns;
            if (m_underWay && m_underWay())
                ++m_turnsUnderWay;
        });
    }

    void start()
    {
        m_turns = 0;
        m_turnsUnderWay = 0;
        m_ticker.start();
    }
    void stop() { m_ticker.stop(); }

    int turns() const { return m_turns; }
    // The turns that came while the work was under way.
    int turnsUnderWay() const { return m_turnsUnderWay; }

private:
    std::function<bool()> m_underWay;
    QTimer m_ticker;
    int m_turns = 0;
    int m_turnsUnderWay = 0;
};
