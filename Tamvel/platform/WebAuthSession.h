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
    enum class Kind { cancelled, browserUnavailable };
    explicit WebAuthError(Kind kind);
    Kind kind() const { return m_kind; }
    QString description() const;
    const char *what() const noexcept override { return "web sign-in ended"; }

private:
    Kind m_kind;
};

namespace WebAuthSession {

// Opens the address and completes with the first callback address whose
// scheme is callbackScheme (compared without case). A session that starts
// while another waits cancels the earlier one. Throws WebAuthError.
QCoro::Task<QUrl> start(QUrl url, QString callbackScheme);

// Hands a callback address to the waiting session; false (and nothing
// happens) when no session waits for that scheme.
bool deliverCallback(const QUrl &callback);

// Ends the waiting session with WebAuthError::cancelled.
void cancel();
bool isWaiting();

} // namespace WebAuthSession
