#pragma once

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>

// A sign-in in the user's own browser: the sign-in page is opened with the
// desktop's browser and the session waits for the page to send the browser
// to the application's URL scheme. The desktop starts a second `tamvel` with
// that address, which hands it to the running one (SingleInstance), which
// delivers it here. One session waits at a time.
class WebAuthError : public std::exception
{
public:
    // callbacksUnreachable: the browser's callback could not reach this
    // instance, so the browser was not opened; the sentence says why.
    enum class Kind { cancelled, browserUnavailable, callbacksUnreachable };
    explicit WebAuthError(Kind kind, QString sentence = {});
    Kind kind() const { return m_kind; }
    QString description() const;
    const char *what() const noexcept override { return "web sign-in ended"; }

private:
    Kind m_kind;
    QString m_sentence;
};

namespace WebAuthSession {

// Opens the address and completes with the first callback address whose
// scheme is callbackScheme (compared without case). A session that starts
// while another waits cancels the earlier one. Throws WebAuthError.
QCoro::Task<QUrl> start(QUrl url, QString callbackScheme);

// Hands a callback address to the waiting session; false (and nothing
// happens) when no session waits for that scheme.
bool deliverCallback(const QUrl &callback);

// Callbacks can't reach this instance (the hand-off socket's error): every
// session then ends at once with callbacksUnreachable and this sentence,
// before the browser opens. An empty sentence lets sessions start again.
void setCallbacksUnreachable(const QString &sentence);

// Ends the waiting session with WebAuthError::cancelled.
void cancel();
bool isWaiting();

} // namespace WebAuthSession
