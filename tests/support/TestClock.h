#pragma once

// Stand-ins for the program's clock.
#include "platform/Clock.h"

#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QPointer>

#include <atomic>
#include <memory>
#include <vector>

// Time moves only when the test moves it (advance) or a pause does, by
// exactly the pause; pauses lists each pause in whole seconds. Work set for
// later runs, in the order it falls due, once the time reaches it.
class TestClock : public Clock
{
public:
    explicit TestClock(QDateTime start = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC)) : m_now(std::move(start)) {}

    QDateTime now() const override
    {
        QMutexLocker lock(&m_mutex);
        return m_now;
    }
    QCoro::Task<void> pause(std::chrono::milliseconds duration, CancelToken) override
    {
        pauses << int(duration.count() / 1000);
        advance(duration.count());
        co_return;
    }
    std::function<void()> after(std::chrono::milliseconds delay, QObject *context, std::function<void()> work) override
    {
        auto cancelled = std::make_shared<bool>(false);
        m_items.push_back({now().addMSecs(delay.count()), QPointer<QObject>(context), std::move(work), cancelled});
        return [cancelled] { *cancelled = true; };
    }

    void advance(qint64 milliseconds)
    {
        const QDateTime target = now().addMSecs(milliseconds);
        for (;;) {
            auto next = m_items.end();
            for (auto it = m_items.begin(); it != m_items.end(); ++it)
                if (!*it->cancelled && it->due <= target && (next == m_items.end() || it->due < next->due))
                    next = it;
            if (next == m_items.end())
                break;
            set(next->due);
            *next->cancelled = true;
            const bool contextGone = !next->context;
            auto work = next->work;
            if (!contextGone)
                work();
        }
        set(target);
    }
    void set(const QDateTime &time)
    {
        QMutexLocker lock(&m_mutex);
        m_now = time;
    }

    QList<int> pauses;

private:
    struct Item
    {
        QDateTime due;
        QPointer<QObject> context;
        std::function<void()> work;
        std::shared_ptr<bool> cancelled;
    };
    mutable QMutex m_mutex;
    QDateTime m_now;
    std::vector<Item> m_items;
};

// The system's time and timers; every pause ends at once, and count says how
// many there were.
class InstantPauses final : public SystemClock
{
public:
    QCoro::Task<void> pause(std::chrono::milliseconds duration, CancelToken) override
    {
        ++count;
        durations.append(duration);
        co_return;
    }

    int count = 0;
    QList<std::chrono::milliseconds> durations; // each pause asked for, in order
};

// The system's clock and waits, its time moved ahead by as much as a test says.
class AheadClock final : public SystemClock
{
public:
    QDateTime now() const override { return SystemClock::now().addSecs(aheadSeconds); }

    std::atomic<qint64> aheadSeconds = 0;
};

// The system's time and pauses; work set for later is held (delays lists each
// delay asked for, in order) until the test runs it, as its time would come.
class HeldWorkClock : public SystemClock
{
public:
    std::function<void()> after(std::chrono::milliseconds delay, QObject *context, std::function<void()> work) override
    {
        auto cancelled = std::make_shared<bool>(false);
        delays.append(delay);
        m_held.push_back({QPointer<QObject>(context), std::move(work), cancelled});
        return [cancelled] { *cancelled = true; };
    }
    // Runs the work set at that place in delays, unless it was cancelled or its context is gone.
    void runHeld(qsizetype index)
    {
        Held &held = m_held.at(size_t(index));
        if (*held.cancelled || !held.context)
            return;
        *held.cancelled = true;
        held.work();
    }

    QList<std::chrono::milliseconds> delays;

private:
    struct Held
    {
        QPointer<QObject> context;
        std::function<void()> work;
        std::shared_ptr<bool> cancelled;
    };
    std::vector<Held> m_held;
};
