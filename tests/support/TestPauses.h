#pragma once

// Stand-ins for the clock and waits of whatever polls or tries again.
#include "account/Pauses.h"

#include <QDateTime>
#include <QList>

// Every pause ends at once; count says how many there were.
class InstantPauses final : public Pauses
{
public:
    int count = 0;
    QCoro::Task<void> pause(std::chrono::milliseconds, CancelToken) override
    {
        ++count;
        co_return;
    }
};

// Time moves only when a poll pauses, by exactly the pause; pauses lists
// each one in whole seconds.
class SteppedClock final : public Pauses
{
public:
    QDateTime now() const override { return m_now; }
    QCoro::Task<void> pause(std::chrono::milliseconds duration, CancelToken) override
    {
        pauses << int(duration.count() / 1000);
        m_now = m_now.addMSecs(duration.count());
        co_return;
    }
    QList<int> pauses;

private:
    QDateTime m_now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
};
