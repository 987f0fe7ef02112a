/*
 * Signs in to GitHub in three coroutines that are called one after another: the first asks for a
 * device code, the second polls with it until a token comes back or the wait ends, and the third
 * looks up the login the token belongs to. They share no state, so the caller carries the code,
 * interval, lifetime and token from one to the next. Each request starts in githubRequest, which
 * bounds its size and time, and goes out through exchange. Failures reach the caller as
 * GitHubDeviceAuthError or HttpError.
 */
#include "publish/git/GitHubDeviceSignIn.h"

#include "platform/HttpClient.h"
#include "platform/ServiceAddress.h"
#include "publish/git/GitHubHosts.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <cmath>
#include <limits>

// m_what is built from description(), which reads m_kind and m_detail, so those two must stay
// declared ahead of it in the class. Keeping the bytes as a member lets what() return a pointer
// that lives as long as the error.
GitHubDeviceAuthError::GitHubDeviceAuthError(Kind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_what(description().toUtf8())
{
}

QString GitHubDeviceAuthError::description() const
{
    switch (m_kind) {
    case Kind::requestFailed:
        return QStringLiteral("GitHub sign-in failed: ") + m_detail;
    case Kind::notConfigured:
        return QStringLiteral("GitHub sign-in isn't configured yet. Add a GitHub OAuth App client ID in GitHubOAuthConfig, "
                              "or use a personal access token below instead.");
    case Kind::authorizationDenied:
        return QStringLiteral("Sign-in was declined in the browser.");
    case Kind::expired:
        return QStringLiteral("That sign-in code expired before it was approved. Try again.");
    case Kind::timedOut:
        return QStringLiteral("Tamvel stopped waiting for approval. Try signing in again.");
    case Kind::unreadableReply:
        return QStringLiteral("GitHub sign-in failed: GitHub's reply couldn't be read.");
    }
    return {};
}

namespace {

// GitHub's answers here are a few short fields.
constexpr qsizetype replyBytes = 64 * 1024;

HttpRequest githubRequest(QUrl url)
{
    HttpRequest request(std::move(url), replyBytes);
    request.totalTimeout = std::chrono::seconds(60);
    // A code or a token from anywhere else is not GitHub's.
    request.staysWithinOrigin = true;
    return request;
}

HttpRequest jsonPost(const QString &path, const QJsonObject &body)
{
    HttpRequest request = githubRequest(ServiceAddress::appendingPath(GitHubHosts::webURL(), path));
    request.method = "POST";
    // GitHub answers these sign-in requests with form-encoded text unless JSON is asked for, and
    // the callers would find no fields in that.
    request.setHeader("Accept", "application/json");
    request.setJsonBody(QJsonDocument(body));
    return request;
}

// A reply GitHub ended past its bound or its time, or sent on to another
// origin (the device code and the token never go there), ends the sign-in
// with a sentence; other transport failures come through unchanged.
QCoro::Task<HttpResponse> exchange(HttpRequest request)
{
    try {
        auto sending = Http::send(std::move(request));
        co_return co_await sending;
    } catch (const HttpError &error) {
        if (!error.isRefusedReply())
            throw;
        throw GitHubDeviceAuthError(GitHubDeviceAuthError::Kind::requestFailed, error.describedFor(QStringLiteral("GitHub")));
    }
}

// Gives nothing for another type, a fraction or a value outside int: 900 gives 900, while 900.5,
// 3e9 and the string "900" give nothing. The range is tested before the cast because converting a
// double that doesn't fit is undefined behaviour.
std::optional<int> integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != std::floor(number) || number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(number);
}

} // namespace

namespace GitHubDeviceSignIn {

QCoro::Task<GitHubDeviceCodeResponse> requestGitHubDeviceCode(QString clientID)
{
    if (clientID == GitHubOAuthConfig::placeholderClientID)
        throw GitHubDeviceAuthError(GitHubDeviceAuthError::Kind::notConfigured);
    auto asking = exchange(jsonPost(QStringLiteral("login/device/code"),
                                    {{QStringLiteral("client_id"), clientID}, {QStringLiteral("scope"), QStringLiteral("repo")}}));
    const HttpResponse response = co_await asking;
    if (response.status < 200 || response.status > 299)
        throw GitHubDeviceAuthError(GitHubDeviceAuthError::Kind::requestFailed, QStringLiteral("GitHub didn't respond as expected."));

    // A body that isn't a JSON object becomes an empty one here, so the check below ends in
    // unreadableReply. A zero or negative number passes that check and is dealt with in
    // pollGitHubDeviceToken.
    const QJsonObject reply = QJsonDocument::fromJson(response.body).object();
    const QJsonValue deviceCode = reply.value(QStringLiteral("device_code"));
    const QJsonValue userCode = reply.value(QStringLiteral("user_code"));
    const QJsonValue verificationURI = reply.value(QStringLiteral("verification_uri"));
    const std::optional<int> expiresIn = integer(reply.value(QStringLiteral("expires_in")));
    const std::optional<int> interval = integer(reply.value(QStringLiteral("interval")));
    if (!deviceCode.isString() || !userCode.isString() || !verificationURI.isString() || !expiresIn || !interval)
        throw GitHubDeviceAuthError(GitHubDeviceAuthError::Kind::unreadableReply);
    co_return GitHubDeviceCodeResponse{deviceCode.toString(), userCode.toString(), verificationURI.toString(), *expiresIn, *interval};
}

QCoro::Task<QString> pollGitHubDeviceToken(QString clientID, QString deviceCode, int interval, int expiresIn, Clock &clock,
                                           CancelToken cancel)
{
    using Kind = GitHubDeviceAuthError::Kind;
    const QDateTime deadline = clock.now().addSecs(expiresIn);
    // With expiresIn at 0 or below, the deadline has already passed and nothing is sent.
    if (clock.now() >= deadline)
        throw GitHubDeviceAuthError(Kind::timedOut);
    // An interval of 0 becomes 1, so the loop can't run without waiting; 5 stays 5 and 3600
    // becomes 900.
    std::chrono::seconds wait{std::clamp<qint64>(interval, 1, longestPause.count())};

    for (;;) {
        auto pause = clock.pause(wait, cancel);
        co_await pause;
        // Checked right after the pause, so a sign-in dropped during the wait sends no further
        // request.
        if (cancel.isCancelled())
            throw HttpError::cancelled();
        auto asking = exchange(jsonPost(QStringLiteral("login/oauth/access_token"),
                                        {{QStringLiteral("client_id"), clientID},
                                         {QStringLiteral("device_code"), deviceCode},
                                         {QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:device_code")}}));
        // The status is not looked at: GitHub answers a pending code with 200 or 400 alike.
        const HttpResponse response = co_await asking;
        const QJsonObject reply = QJsonDocument::fromJson(response.body).object();
        if (const QJsonValue token = reply.value(QStringLiteral("access_token")); token.isString())
            co_return token.toString();
        // A reply with neither a token nor an error string, such as a body that isn't JSON, counts
        // as still pending.
        if (const QJsonValue error = reply.value(QStringLiteral("error")); error.isString()) {
            const QString code = error.toString();
            // The longer pause holds for later rounds too: 5 seconds becomes 10, then 15 after a
            // second slow_down, and 898 stops at 900.
            if (code == QLatin1String("slow_down"))
                wait = std::min(wait + std::chrono::seconds(5), longestPause);
            else if (code == QLatin1String("expired_token"))
                throw GitHubDeviceAuthError(Kind::expired);
            else if (code == QLatin1String("access_denied"))
                throw GitHubDeviceAuthError(Kind::authorizationDenied);
            else if (code != QLatin1String("authorization_pending"))
                throw GitHubDeviceAuthError(Kind::requestFailed, code);
        }
        // Tested after the reply, so an approval found by the last poll still counts. With
        // interval 5, expiresIn 12 and quick replies, polls go out at about 5, 10 and 15 seconds;
        // if the third is still pending, the wait ends there.
        if (clock.now() >= deadline)
            throw GitHubDeviceAuthError(Kind::timedOut);
    }
}

QCoro::Task<QString> fetchGitHubLogin(QString token)
{
    HttpRequest request = githubRequest(ServiceAddress::appendingPath(GitHubHosts::apiURL(), QStringLiteral("user")));
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader("Accept", "application/vnd.github+json");
    auto asking = exchange(std::move(request));
    const HttpResponse response = co_await asking;
    const QJsonValue login = QJsonDocument::fromJson(response.body).object().value(QStringLiteral("login"));
    // The status isn't checked: an error reply carries no login string and so ends here too.
    if (!login.isString())
        throw GitHubDeviceAuthError(GitHubDeviceAuthError::Kind::requestFailed,
                                    QStringLiteral("Couldn't read the signed-in GitHub account."));
    co_return login.toString();
}

} // namespace GitHubDeviceSignIn
