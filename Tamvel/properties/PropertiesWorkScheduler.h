#pragma once

#include <QObject>

#include <chrono>
#include <functional>

// Runs work once after a delay on the main thread. Tests pass a manual clock.
class PropertiesWorkScheduler
{
public:
    virtual ~PropertiesWorkScheduler() = default;
    // Returns the call that cancels the work.
    virtual std::function<void()> schedule(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

// Through the scheduler when there is one, else a single-shot timer owned by
// context (gone with it). Returns the call that cancels the work.
std::function<void()> scheduleWork(PropertiesWorkScheduler *scheduler, QObject *context,
                                   std::chrono::milliseconds delay, std::function<void()> work);
