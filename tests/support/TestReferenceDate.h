#pragma once

// The reference date a test's change sets and sends read: none from the
// backend, so the computer's own date stands in, as before the backend answers.
#include "platform/Clock.h"
#include "platform/ReferenceDate.h"

inline const ReferenceDate &unansweredReferenceDate()
{
    static const SystemClock clock;
    static const ReferenceDate date(clock);
    return date;
}
