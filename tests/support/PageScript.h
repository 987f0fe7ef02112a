#pragma once

// A script run in a web page from a test, its answer waited for.
#include "support/LastResort.h"

#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

#include <memory>

// Runs script in the page's world and waits up to timeoutMs for its value;
// an invalid QVariant when none came in time. The engine may still answer
// after the wait gave up (a busy computer): the answer then lands in what the
// call shares with its callback, never in a stack frame that is gone.
inline QVariant runPageScript(QWebEnginePage *page, const QString &script, quint32 world = 0, int timeoutMs = kLastResortWaitMs)
{
    struct Answer
    {
        QVariant value;
        bool done = false;
    };
    const auto answer = std::make_shared<Answer>();
    page->runJavaScript(script, world, [answer](const QVariant &value) {
        answer->value = value;
        answer->done = true;
    });
    if (!QTest::qWaitFor([&] { return answer->done; }, timeoutMs))
        return {};
    return answer->value;
}
