#pragma once

// Waits for a condition while the event loop runs. QTRY_* macros return
// silently outside a QTest run, so GoogleTest tests wait with this instead.
#include <QDeadlineTimer>
#include <QTest>

template<typename Condition>
bool waitFor(Condition condition, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}
