#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter *center = [] {
        auto *c = new NotificationCenter;
        if (auto *app = QCoreApplication::instance())
            c->moveToThread(app->thread());
        return c;
    }();
    return *center;
}

void NotificationCenter::post(const QString &name, const QVariant &object)
{
    if (QThread::currentThread() == thread()) {
        emit posted(name, object);
        return;
    }
    QMetaObject::invokeMethod(this, [this, name, object] { emit posted(name, object); }, Qt::QueuedConnection);
}

QMetaObject::Connection NotificationCenter::observe(const QString &name, const QObject *context,
                                                    std::function<void(const QVariant &)> handler)
{
    return connect(this, &NotificationCenter::posted, context,
                   [name, handler = std::move(handler)](const QString &posted, const QVariant &object) {
                       if (posted == name)
                           handler(object);
                   });
}
