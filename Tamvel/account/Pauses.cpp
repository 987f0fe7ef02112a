/*
 * Provides the shared real clock and waits, where a pause is a single-shot timer awaited by a
 * coroutine.
 */
#include "account/Pauses.h"

#include <QTimer>

#include <QCoro/QCoroSignal>

namespace {

class RealPauses final : public Pauses
{
public:
    QCoro::Task<void> pause(std::chrono::milliseconds duration, CancelToken cancel) override
    {
        if (cancel.isCancelled())
            co_return;
        QTimer timer;
        timer.setSingleShot(true);
        // A cancel restarts the timer at 0 instead of stopping it: a stopped timer wouldn't fire,
        // and the wait would not end.
        const CancelToken::Subscription stop = cancel.onCancel([&timer] { timer.start(0); });
        timer.start(duration);
        auto fired = qCoro(&timer, &QTimer::timeout);
        co_await fired;
    }
};

} // namespace

Pauses &Pauses::real()
{
    static RealPauses pauses;
    return pauses;
}
