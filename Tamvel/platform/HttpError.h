#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>

#include <chrono>
#include <exception>

// The one failure of an HTTP exchange that did not yield a response: the
// transport broke, nothing arrived within the inactivity time-out, the body
// grew past the bound the request set, or the user cancelled. An HTTP status (404, 500, …) is not an HttpError: it comes
// back as the response's status. The description never holds a URL's query,
// a header or a body, so it is safe to log and show.
class HttpError : public std::exception
{
public:
    enum class Kind { transport, timedOut, cancelled, tooLarge };

    HttpError(Kind kind, QString description, QNetworkReply::NetworkError networkError = QNetworkReply::NoError);

    static HttpError timedOut();
    // Kind timedOut too: the whole exchange ran past the request's total time.
    static HttpError totalTimeExceeded(std::chrono::milliseconds limit);
    static HttpError cancelled();
    static HttpError tooLarge(qsizetype maxBytes);
    // Kind transport: a file sent as the body is no longer the one the
    // request named (its size or its bytes changed since), so the rest of it
    // was not sent and the body never came whole.
    static HttpError bodyChanged();

    Kind kind() const { return m_kind; }
    bool isTimedOut() const { return m_kind == Kind::timedOut; }
    bool isCancelled() const { return m_kind == Kind::cancelled; }
    bool isTooLarge() const { return m_kind == Kind::tooLarge; }
    bool isBodyChanged() const { return m_bodyChanged; }
    // The total time a timed-out exchange ran past; zero when it timed out
    // for want of activity.
    std::chrono::milliseconds exceededTotalTime() const { return m_totalTime; }
    // That time as people say it: "3 hours", "12 minutes".
    QString exceededTotalTimeSpoken() const;
    QString description() const { return m_description; }
    // Whether the server brought the exchange to its end: a reply past its
    // bound or its whole time, or the request sent on to another origin.
    bool isRefusedReply() const;
    // Such a failure as what the named service did: "Figma sent a reply
    // larger than Tamvel reads (32 MB), so it stopped." Any other failure
    // keeps its description.
    QString describedFor(const QString &service) const;
    // The same, naming what the refused request carried ("your chat"): a
    // redirect to another origin becomes "… where Tamvel doesn't send your
    // chat, so it stopped.", a redirect loop "… sent the request on again
    // and again, so it stopped."
    QString describedFor(const QString &service, const QString &carried) const;
    // The request was sent on to another origin, where it doesn't go.
    bool isRedirectRefused() const { return m_networkError == QNetworkReply::InsecureRedirectError; }
    // The server sent the request on more times than any redirect takes.
    bool isRedirectLoop() const { return m_networkError == QNetworkReply::TooManyRedirectsError; }
    QNetworkReply::NetworkError networkError() const { return m_networkError; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_description;
    QNetworkReply::NetworkError m_networkError;
    QByteArray m_what;
    std::chrono::milliseconds m_totalTime{0};
    qsizetype m_maxBytes = 0; // the bound a tooLarge failure passed
    bool m_bodyChanged = false;
};
