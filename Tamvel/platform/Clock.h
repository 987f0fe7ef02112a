#pragma once

#include "platform/HttpCancelToken.h"

#include <QDateTime>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

class QObject;

// The time and the waits of everything that waits or times: the pause between
// two polls, the quiet pause before work is done, the seconds a request has
// run, how long the main thread has been still. TamvelApp makes the system's
// and passes it down at construction; a test passes one whose time moves when
// the test says. now() may be read on any thread.
class Clock
{
public:
    virtual ~Clock() = default;

    // The time now, in UTC.
    virtual QDateTime now() const = 0;
    // Ends after the duration, or early once the token is cancelled; the
    // caller looks at the token.
    virtual QCoro::Task<void> pause(std::chrono::milliseconds duration, CancelToken cancel = {}) = 0;
    // Runs work once on context's thread after the delay, unless context is
    // gone by then. The call it returns cancels the work.
    virtual std::function<void()> after(std::chrono::milliseconds delay, QObject *context,
                                        std::function<void()> work) = 0;
};

// The computer's clock, and waits on the event loop's timers.
class SystemClock : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    QCoro::Task<void> pause(std::chrono::milliseconds duration, CancelToken cancel = {}) override;
    std::function<void()> after(std::chrono::milliseconds delay, QObject *context, std::function<void()> work) override;
};
