#pragma once

// The test keyring (tests/support/with-keyring.sh) locked, so that the next
// write to it asks for its password: the question goes to a stand-in for
// the desktop's password prompter that leaves it open, as a person who
// doesn't answer it does. dismissPrompt() answers "no", as a person who
// cancels the prompt does, and the keyring then refuses the write. The
// keyring is unlocked again with its test password when the object goes.
#include <QDBusVirtualObject>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QPair>
#include <QTest>

#include <mutex>

namespace peers {

namespace detail {

inline const QString secrets = QStringLiteral("org.freedesktop.secrets");
inline const QString secretsPath = QStringLiteral("/org/freedesktop/secrets");
inline const QString loginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");

// A Secret Service secret: the session, parameters, value and its type.
struct Secret
{
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

inline QDBusArgument &operator<<(QDBusArgument &out, const Secret &secret)
{
    out.beginStructure();
    out << secret.session << secret.parameters << secret.value << secret.contentType;
    out.endStructure();
    return out;
}

inline const QDBusArgument &operator>>(const QDBusArgument &in, Secret &secret)
{
    in.beginStructure();
    in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    in.endStructure();
    return in;
}

// The prompter's side of the desktop's password prompt. While it holds, it
// takes each prompt and never says it is ready; once it cancels, it says so
// for the prompts it holds and each one after, and answers "no" to the
// question that follows.
class Prompter : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        connection.send(message.createReply());
        if (message.arguments().isEmpty())
            return true;
        const Callback callback{message.service(), qvariant_cast<QDBusObjectPath>(message.arguments().first()).path()};
        const std::lock_guard guard(lock);
        if (message.member() == u"BeginPrompting") {
            ++asked;
            if (cancelling)
                ready(connection, callback, QString());
            else
                held << callback;
        } else if (message.member() == u"PerformPrompt") {
            ready(connection, callback, QStringLiteral("no"));
        }
        return true;
    }
    void cancel(const QDBusConnection &connection)
    {
        const std::lock_guard guard(lock);
        cancelling = true;
        for (const Callback &callback : std::as_const(held))
            ready(connection, callback, QString());
        held.clear();
    }
    int prompts()
    {
        const std::lock_guard guard(lock);
        return asked;
    }

private:
    using Callback = QPair<QString, QString>; // the asking connection and its callback object
    // An empty reply says the prompter is ready for the question; "no" is the person's cancel.
    static void ready(const QDBusConnection &connection, const Callback &callback, const QString &reply)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(callback.first, callback.second,
                                                              QStringLiteral("org.gnome.keyring.internal.Prompter.Callback"),
                                                              QStringLiteral("PromptReady"));
        message << reply << QVariantMap() << QString();
        connection.send(message);
    }
    std::mutex lock;
    int asked = 0;
    bool cancelling = false;
    QList<Callback> held;
};

} // namespace detail

} // namespace peers

Q_DECLARE_METATYPE(peers::detail::Secret)

namespace peers {

class LockedKeyring
{
public:
    LockedKeyring()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tamvel-test-prompter")))
    {
        qDBusRegisterMetaType<detail::Secret>();
        m_bus.registerVirtualObject(QStringLiteral("/org/gnome/keyring/Prompter"), &m_prompter);
        m_serving = m_bus.registerService(QStringLiteral("org.gnome.keyring.SystemPrompter"));
        QDBusInterface service(detail::secrets, detail::secretsPath, QStringLiteral("org.freedesktop.Secret.Service"),
                               QDBusConnection::sessionBus());
        m_locked = service.call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{
                                                              QDBusObjectPath(detail::loginCollection)}))
                       .type()
                   == QDBusMessage::ReplyMessage;
    }
    ~LockedKeyring()
    {
        dismissPrompt();
        QTest::qWait(200); // the refusals delivered before the prompter goes
        // The keyring daemon's own way to unlock with a known password, no prompt.
        QDBusInterface service(detail::secrets, detail::secretsPath, QStringLiteral("org.freedesktop.Secret.Service"),
                               QDBusConnection::sessionBus());
        const QDBusMessage opened = service.call(QStringLiteral("OpenSession"), QStringLiteral("plain"),
                                                 QVariant::fromValue(QDBusVariant(QString())));
        if (opened.arguments().size() < 2)
            return;
        const auto session = qvariant_cast<QDBusObjectPath>(opened.arguments().at(1));
        QDBusInterface unlocker(detail::secrets, detail::secretsPath,
                                QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                QDBusConnection::sessionBus());
        unlocker.call(QStringLiteral("UnlockWithMasterPassword"), QVariant::fromValue(QDBusObjectPath(detail::loginCollection)),
                      QVariant::fromValue(detail::Secret{session, {}, "tamvel-test", QStringLiteral("text/plain")}));
        m_bus.unregisterService(QStringLiteral("org.gnome.keyring.SystemPrompter"));
        m_bus.unregisterObject(QStringLiteral("/org/gnome/keyring/Prompter"));
        QDBusConnection::disconnectFromBus(QStringLiteral("tamvel-test-prompter"));
    }

    // Whether the keyring is locked and its prompts come here.
    bool isReady() const { return m_locked && m_serving; }
    // How many prompts the keyring opened.
    int prompts() { return m_prompter.prompts(); }
    // The person cancels the prompt: the write waiting for it is refused, and so is every later one.
    void dismissPrompt() { m_prompter.cancel(m_bus); }

private:
    QDBusConnection m_bus;
    detail::Prompter m_prompter;
    bool m_serving = false;
    bool m_locked = false;
};

} // namespace peers
