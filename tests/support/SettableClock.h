#pragma once

#include "chat/ui/TypingIndicator.h"

#include <QDateTime>

// The system's time, or a time a test set, or the system's moved ahead.
class SettableClock : public TypingIndicatorClock
{
public:
    QDateTime now() const override
    {
        return at.isValid() ? at : QDateTime::currentDateTimeUtc().addSecs(aheadSeconds);
    }

    QDateTime at;
    qint64 aheadSeconds = 0;
};
