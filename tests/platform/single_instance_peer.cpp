// One end of the sign-in hand-off, run by the single-instance tests as
// whichever user they start it as. "listen" prints "listening", "idle" or
// "error <kind>"; while listening it prints "received <address>" for each
// address that arrives, until it is ended. "handoff <address>" prints
// "delivered", "no-instance" or "refused <kind>". "instance <request>"
// prints "listening" (or "unreachable"), then "asked <request>" for each
// request that arrives, and takes only its own. "ask <request>" prints
// "taken" or "not taken".
#include "platform/SingleInstance.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fputs(qUtf8Printable(line + u'\n'), stdout);
    std::fflush(stdout);
}

QString kindName(const std::optional<SingleInstance::Error> &error)
{
    using Kind = SingleInstance::Error::Kind;
    if (!error)
        return QStringLiteral("none");
    switch (error->kind()) {
    case Kind::heldByAnotherUser: return QStringLiteral("heldByAnotherUser");
    case Kind::notPrivate: return QStringLiteral("notPrivate");
    case Kind::unavailable: return QStringLiteral("unavailable");
    }
    return QString();
}

// Takes only the one request it was started with.
class Instance : public SingleInstance::InstanceRequestHandler
{
public:
    explicit Instance(QByteArray mine) : m_mine(std::move(mine)) {}
    bool handleInstanceRequest(const QByteArray &request) override
    {
        say(QStringLiteral("asked ") + QString::fromUtf8(request));
        return request == m_mine;
    }

private:
    QByteArray m_mine;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == u"listen") {
        SingleInstance::Listener listener(
            [](const QUrl &url) { say(QStringLiteral("received ") + url.toString(QUrl::FullyEncoded)); });
        if (listener.error()) {
            say(QStringLiteral("error ") + kindName(listener.error()));
            return 1;
        }
        if (!listener.isListening()) {
            say(QStringLiteral("idle"));
            return 0;
        }
        say(QStringLiteral("listening"));
        return app.exec();
    }
    if (args.value(1) == u"handoff" && args.size() == 3) {
        using Outcome = SingleInstance::HandOffResult::Outcome;
        const SingleInstance::HandOffResult result = SingleInstance::handOff({QUrl(args.at(2))});
        switch (result.outcome) {
        case Outcome::delivered: say(QStringLiteral("delivered")); break;
        case Outcome::noInstance: say(QStringLiteral("no-instance")); break;
        case Outcome::refused: say(QStringLiteral("refused ") + kindName(result.error)); break;
        }
        return 0;
    }
    if (args.value(1) == u"instance" && args.size() == 3) {
        Instance instance(args.at(2).toUtf8());
        SingleInstance::InstanceChannel channel(instance);
        say(channel.isListening() ? QStringLiteral("listening") : QStringLiteral("unreachable"));
        return channel.isListening() ? app.exec() : 1;
    }
    if (args.value(1) == u"ask" && args.size() == 3) {
        say(SingleInstance::askOtherInstances(args.at(2).toUtf8()) ? QStringLiteral("taken") : QStringLiteral("not taken"));
        return 0;
    }
    return 2;
}
