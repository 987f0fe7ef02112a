#pragma once

#include "platform/HttpCancelToken.h"

#include <QDateTime>

#include <QCoro/QCoroTask>

#include <chrono>

// The clock and the waits of whatever polls or tries again (a deploy's
// status, a sign-in's approval, a rate-limited request). Tests pass one
// whose waits end at once and whose time moves on by them.
class Pauses
{
public:
    virtual ~Pauses() = default;

    virtual QDateTime now() const { return QDateTime::currentDateTimeUtc(); }
    // Ends early when the token is cancelled; the caller looks at the token.
    virtual QCoro::Task<void> pause(std::chrono::milliseconds duration, CancelToken cancel = {}) = 0;

    // The computer's clock and real waits.
    static Pauses &real();
};
