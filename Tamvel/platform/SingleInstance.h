#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

class QLocalServer;

// The running application listens on a local socket that only its user can
// reach; a later launch started with addresses on the application's scheme
// (a browser sign-in's callback) hands them over and exits.
namespace SingleInstance {

// The socket's name for this user (under the temporary folder).
QString serverName();

// The arguments that are addresses on the scheme (compared without case).
QList<QUrl> schemeArguments(const QStringList &arguments, const QString &scheme);

// Sends the addresses to the running instance; true when it took them all.
bool handOff(const QList<QUrl> &urls, int timeoutMs = 3000);

// Receives addresses from later launches for as long as it lives. When
// another instance already answers on the socket it stays idle.
class Listener : public QObject
{
    Q_OBJECT
public:
    using Receiver = std::function<void(const QUrl &)>;
    Listener(Receiver receiver, QObject *parent = nullptr);
    bool isListening() const;

private:
    void accept();

    Receiver m_receiver;
    QLocalServer *m_server = nullptr;
};

} // namespace SingleInstance
