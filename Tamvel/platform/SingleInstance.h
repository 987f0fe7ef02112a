#pragma once

#include "platform/Result.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QLocalServer;

// The running application listens on a local socket in the user's own
// runtime folder; a later launch started with addresses on the application's
// scheme (a browser sign-in's callback) hands them over and exits. Both ends
// check that the process on the other side runs as the same user: a sign-in
// code never goes to, or comes from, anyone else.
namespace SingleInstance {

class Error
{
public:
    enum class Kind {
        // The folder, the socket or the process answering on it belongs to another user.
        heldByAnotherUser,
        // The folder is not a folder that only this user can open.
        notPrivate,
        // The folder could not be made or the socket could not be opened.
        unavailable,
    };
    Error(Kind kind, QString folder) : m_kind(kind), m_folder(std::move(folder)) {}
    Kind kind() const { return m_kind; }
    QString folder() const { return m_folder; }
    QString description() const;
    bool operator==(const Error &) const = default;

private:
    Kind m_kind;
    QString m_folder;
};

// The socket's path: in $XDG_RUNTIME_DIR when it is set, else in a folder of
// our own under the user's cache folder, made on first use. Either folder must
// belong to this user and be closed to everyone else.
struct Location
{
    QString socketPath;
    std::optional<Error> error;
};
Location location();

// The arguments that are addresses on the scheme (compared without case).
QList<QUrl> schemeArguments(const QStringList &arguments, const QString &scheme);

struct HandOffResult
{
    enum class Outcome {
        delivered,
        // Nobody of ours answers: the caller starts the application itself.
        noInstance,
        // The name is another user's or unsafe: nothing was sent (see error).
        refused,
    };
    Outcome outcome;
    std::optional<Error> error;
};

// Sends the addresses to this user's running instance.
HandOffResult handOff(const QList<QUrl> &urls, int timeoutMs = 3000);

// Receives addresses from this user's later launches for as long as it lives;
// connections from other users are closed unread. When another instance of
// ours already answers on the socket it stays idle; when the name is another
// user's it stays idle and keeps the error.
class Listener : public QObject
{
    Q_OBJECT
public:
    using Receiver = std::function<void(const QUrl &)>;
    Listener(Receiver receiver, QObject *parent = nullptr);
    bool isListening() const;
    // Why callbacks can't reach this instance, if they can't.
    const std::optional<Error> &error() const { return m_error; }

private:
    Result<void, Error> listen(const QString &path);
    void accept();

    Receiver m_receiver;
    QLocalServer *m_server = nullptr;
    std::optional<Error> m_error;
};

// What one running instance asks of another: a short line of text. Each
// instance also listens on a socket of its own, in the same folder as the
// hand-off socket and named after its process, and says whether it took
// the request; both ends check that the other runs as this user.
class InstanceRequestHandler
{
public:
    virtual ~InstanceRequestHandler() = default;
    // True when this instance took the request.
    virtual bool handleInstanceRequest(const QByteArray &request) = 0;
};

class InstanceChannel : public QObject
{
    Q_OBJECT
public:
    InstanceChannel(InstanceRequestHandler &handler, QObject *parent = nullptr);
    bool isListening() const;

private:
    void accept();

    InstanceRequestHandler &m_handler;
    QLocalServer *m_server = nullptr;
};

// Offers the request to this user's other running instances, one after
// another, until one takes it; false when none did (or none answered in time).
bool askOtherInstances(const QByteArray &request, int timeoutMs = 2000);

} // namespace SingleInstance
