#pragma once

// A manual clock for the properties controller's timers, and what a commit hands on.
#include "properties/PropertiesController.h"

#include <functional>
#include <memory>
#include <vector>

namespace PropertiesTest {

// Work scheduled on the controller's timers, run only when the test advances time.
class ManualClock
{
public:
    PropertiesWorkScheduler scheduler()
    {
        return [this](std::chrono::milliseconds delay, std::function<void()> work) {
            auto cancelled = std::make_shared<bool>(false);
            m_items.push_back({m_now + delay.count(), std::move(work), cancelled});
            return std::function<void()>([cancelled] { *cancelled = true; });
        };
    }

    void advance(qint64 ms)
    {
        const qint64 target = m_now + ms;
        for (;;) {
            auto next = m_items.end();
            for (auto it = m_items.begin(); it != m_items.end(); ++it)
                if (!*it->cancelled && it->due <= target && (next == m_items.end() || it->due < next->due))
                    next = it;
            if (next == m_items.end())
                break;
            m_now = next->due;
            *next->cancelled = true;
            auto work = next->work;
            work();
        }
        m_now = target;
    }

private:
    struct Item
    {
        qint64 due;
        std::function<void()> work;
        std::shared_ptr<bool> cancelled;
    };
    qint64 m_now = 0;
    std::vector<Item> m_items;
};

struct Commit
{
    AIFileOperations operations;
    QString summary;
};

} // namespace PropertiesTest
