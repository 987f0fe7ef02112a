#pragma once

// Waiting in a test for something the event loop brings about.
#include "support/LastResort.h"

#include <QTest>

#include <functional>

// Runs the event loop (deferred deletions included) until the condition
// holds; false when it still does not after timeoutMs.
inline bool waitUntil(const std::function<bool()> &condition, int timeoutMs = kLastResortWaitMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}
