#include "platform/WebAuthSession.h"

#include "platform/AppLog.h"
#include "platform/DesktopServices.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroSignal>

#include <optional>

WebAuthError::WebAuthError(Kind kind, QString sentence) : m_kind(kind), m_sentence(std::move(sentence)) {}

QString WebAuthError::description() const
{
    switch (m_kind) {
    case Kind::browserUnavailable:
        return QStringLiteral("Tamvel couldn't open your web browser.");
    case Kind::callbacksUnreachable:
        return m_sentence;
    case Kind::cancelled:
        break;
    }
    return QStringLiteral("Sign-in was cancelled.");
}

namespace WebAuthSession {

namespace {
// One waiting session: its scheme and, once it ends, its outcome.
class Waiter : public QObject
{
    Q_OBJECT
public:
    QString scheme;
    std::optional<QUrl> callback;
    bool ended = false;

    void finish(std::optional<QUrl> url)
    {
        if (ended)
            return;
        ended = true;
        callback = std::move(url);
        emit finished();
    }

signals:
    void finished();
};

QPointer<Waiter> &current()
{
    static QPointer<Waiter> waiter;
    return waiter;
}

QString &unreachableSentence()
{
    static QString sentence;
    return sentence;
}
} // namespace

void setCallbacksUnreachable(const QString &sentence)
{
    unreachableSentence() = sentence;
}

QCoro::Task<QUrl> start(QUrl url, QString callbackScheme)
{
    cancel();
    // A sign-in whose callback goes nowhere (or to someone else) is never begun.
    if (!unreachableSentence().isEmpty())
        throw WebAuthError(WebAuthError::Kind::callbacksUnreachable, unreachableSentence());
    auto *waiter = new Waiter;
    waiter->scheme = callbackScheme.toLower();
    current() = waiter;
    // The address carries no secret, but it is not logged either.
    if (!DesktopServices::openUrl(url)) {
        current() = nullptr;
        waiter->deleteLater();
        throw WebAuthError(WebAuthError::Kind::browserUnavailable);
    }
    qCInfo(logNetwork, "Opened the browser for sign-in");
    if (!waiter->ended) {
        auto finished = qCoro(waiter, &Waiter::finished);
        co_await finished;
    }
    const std::optional<QUrl> callback = waiter->callback;
    if (current() == waiter)
        current() = nullptr;
    waiter->deleteLater();
    if (!callback)
        throw WebAuthError(WebAuthError::Kind::cancelled);
    co_return *callback;
}

bool deliverCallback(const QUrl &callback)
{
    Waiter *waiter = current();
    if (!waiter || waiter->ended || callback.scheme().toLower() != waiter->scheme) {
        qCInfo(logNetwork, "A sign-in callback arrived while no sign-in was waiting for it");
        return false;
    }
    waiter->finish(callback);
    return true;
}

void cancel()
{
    if (Waiter *waiter = current()) {
        current() = nullptr;
        waiter->finish(std::nullopt);
    }
}

bool isWaiting()
{
    return current() && !current()->ended;
}

} // namespace WebAuthSession

#include "WebAuthSession.moc"
