#include "platform/Clock.h"

#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroSignal>

QCoro::Task<void> SystemClock::pause(std::chrono::milliseconds duration, CancelToken cancel)
{
    if (cancel.isCancelled())
        co_return;
    QTimer timer;
    timer.setSingleShot(true);
    const CancelToken::Subscription stop = cancel.onCancel([&timer] { timer.start(0); });
    timer.start(duration);
    auto fired = qCoro(&timer, &QTimer::timeout);
    co_await fired;
}

std::function<void()> SystemClock::after(std::chrono::milliseconds delay, QObject *context, std::function<void()> work)
{
    // Owned by the context, so it goes with it.
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, context, [timer, work = std::move(work)] {
        timer->deleteLater();
        work();
    });
    timer->start(delay);
    return [guard = QPointer<QTimer>(timer)] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
}
