// One end of the sign-in hand-off, run by the single-instance tests as
// whichever user they start it as. "listen" prints "listening", "idle" or
// "error <kind>"; while listening it prints "received <address>" for each
// address that arrives, until it is ended. "handoff <address>" prints
// "delivered", "no-instance" or "refused <kind>".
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
    return 2;
}
