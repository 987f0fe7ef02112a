#pragma once

#include "account/ErrorDescription.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>

// GitHub's reply to a device-code request; every key is required.
struct GitHubDeviceCodeResponse
{
    QString deviceCode;
    QString userCode;
    QString verificationURI;
    int expiresIn = 0; // seconds until the code expires
    int interval = 0;  // the least number of seconds between two polls

    bool operator==(const GitHubDeviceCodeResponse &) const = default;
};

// A sign-in that ended without a token; the description is shown as it is.
class GitHubDeviceAuthError : public std::exception, public DescribedError
{
public:
    enum class Kind { requestFailed, notConfigured, authorizationDenied, expired, timedOut, unreadableReply };

    explicit GitHubDeviceAuthError(Kind kind, QString detail = {});

    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    QString description() const override;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_detail;
    QByteArray m_what;
};

// GitHub's device authorization grant (RFC 8628) for the application's
// OAuth App, scope "repo": a code to approve in the browser, a poll until it
// is approved, and the login of the token's account. Main thread; transport
// failures come through as HttpError.
namespace GitHubDeviceSignIn {

// clientID: the OAuth App the sign-in is for (GitHubOAuthConfig::clientID()
// in the program); the build's placeholder sends nothing.
QCoro::Task<GitHubDeviceCodeResponse> requestGitHubDeviceCode(QString clientID);
// clock: the time and the waits between polls; cancel ends the polling
// (the waiting sign-in is gone) with the request's cancellation.
QCoro::Task<QString> pollGitHubDeviceToken(QString clientID, QString deviceCode, int interval, int expiresIn,
                                           Clock &clock, CancelToken cancel = {});
QCoro::Task<QString> fetchGitHubLogin(QString token);

// The longest single pause; a larger interval from the server is cut to it.
inline constexpr std::chrono::seconds longestPause{900};

} // namespace GitHubDeviceSignIn
