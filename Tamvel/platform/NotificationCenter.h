#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

// The process-wide notification centre: post by name with an optional
// object; observers are tied to a context object's lifetime. Posts from the
// main thread are delivered synchronously; posts from other threads are
// delivered on the main thread.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    static NotificationCenter &defaultCenter();

    void post(const QString &name, const QVariant &object = {});

    // Calls handler(object) for every post of name until context is destroyed.
    QMetaObject::Connection observe(const QString &name, const QObject *context,
                                    std::function<void(const QVariant &)> handler);

signals:
    void posted(const QString &name, const QVariant &object);
};

// Posts an application notification with no object.
inline void postAppNotification(const QString &name) { NotificationCenter::defaultCenter().post(name); }
