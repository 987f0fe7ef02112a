/*
 * Sends requests to the product service under the account's session token and turns each reply
 * into bytes, tokens or a HostingDeployError. A token request runs through
 * postHostingOAuthRequest, which awaits requestHostingBackend and passes the body to
 * HostingOAuthTokenResponse::decode; tokenSet then makes the form to keep. Error bodies go through
 * readHostingOAuthError, unless the caller gave a refusal to throw instead.
 */
#include "publish/hosting/HostingBackend.h"

#include "account/ProductChatClient.h"
#include "platform/HttpClient.h"
#include "platform/ServiceAddress.h"
#include "platform/TextUtil.h"
#include "publish/hosting/HostingModel.h"

#include <QJsonDocument>
#include <QStringDecoder>

std::optional<HostingOAuthTokenResponse> HostingOAuthTokenResponse::decode(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue access = object.value(QStringLiteral("access_token"));
    if (!access.isString())
        return std::nullopt;
    HostingOAuthTokenResponse response{access.toString(), std::nullopt, std::nullopt, std::nullopt};
    const QJsonValue refresh = object.value(QStringLiteral("refresh_token"));
    const QJsonValue expires = object.value(QStringLiteral("expires_in"));
    const QJsonValue label = object.value(QStringLiteral("account_label"));
    // An absent member and a null one both mean "not given", but a wrong type rejects the whole
    // reply instead of dropping that one member.
    if (!refresh.isUndefined() && !refresh.isNull()) {
        if (!refresh.isString())
            return std::nullopt;
        response.refreshToken = refresh.toString();
    }
    if (!expires.isUndefined() && !expires.isNull()) {
        // JSON numbers arrive as doubles, so this accepts whole seconds only: 3600 passes, while
        // 3600.5 or the string "3600" makes the reply undecodable.
        if (!expires.isDouble() || expires.toDouble() != double(qint64(expires.toDouble())))
            return std::nullopt;
        response.expiresIn = qint64(expires.toDouble());
    }
    if (!label.isUndefined() && !label.isNull()) {
        if (!label.isString())
            return std::nullopt;
        response.accountLabel = label.toString();
    }
    return response;
}

OAuthTokenSet HostingOAuthTokenResponse::tokenSet() const
{
    OAuthTokenSet tokens{accessToken, refreshToken, std::nullopt, accountLabel};
    // The time counts from this call, not from the reply's arrival, so a late call sets the expiry
    // later than the service meant. Zero or a negative number leaves expiresAt empty.
    if (expiresIn && *expiresIn >= 1)
        tokens.expiresAt = QDateTime::currentDateTimeUtc().addSecs(*expiresIn);
    return tokens;
}

namespace HostingBackend {

QUrl hostingBackendBaseURL()
{
    return TamvelAIClient::tamvelServiceBaseURL();
}

// The session is held by reference across each co_await, so it must outlive the task; path, body
// and refusal are copied into the coroutine.
QCoro::Task<QByteArray> requestHostingBackend(HostingProductSession &session, QString path, std::optional<QJsonObject> body,
                                              std::optional<HostingDeployError> refusal)
{
    auto asking = session.sessionToken();
    const std::optional<QString> token = co_await asking;
    if (!token)
        throw HostingDeployError::notSignedInToTamvel();
    // Sign-in settings and token sets: a few hundred bytes.
    HttpRequest request(ServiceAddress::appendingPath(hostingBackendBaseURL(), path), 256 * 1024);
    request.totalTimeout = std::chrono::seconds(60);
    request.purpose = QStringLiteral("product");
    request.setInactivityTimeout(60);
    if (body) {
        request.method = "POST";
        request.setJsonBody(QJsonDocument(*body));
    }
    request.setHeader("Authorization", "Bearer " + token->toUtf8());
    HttpResponse response;
    try {
        auto sending = Http::send(std::move(request));
        response = co_await sending;
    } catch (const HttpError &error) {
        // Thrown even when the caller gave a refusal, which only covers replies that Http::send
        // returns.
        if (error.isRefusedReply())
            throw HostingDeployError::refusedReply(error.describedFor(QStringLiteral("Tamvel's service")));
        throw HostingDeployError::unreachable(QStringLiteral("Tamvel's service"), error);
    }
    if (response.status >= 200 && response.status <= 299)
        co_return std::move(response.body);
    // Checked before the status and body are looked at, so a caller's refusal hides the service's
    // own error text.
    if (refusal)
        throw *refusal;
    // Must come before the body is read: an empty body would otherwise be reported as "Sign-in
    // failed.".
    if (response.status == 0)
        throw HostingDeployError::api(QStringLiteral("No response from Tamvel."));
    throw HostingDeployError::api(readHostingOAuthError(response.body));
}

QCoro::Task<HostingOAuthTokenResponse> postHostingOAuthRequest(HostingProductSession &session, QString path,
                                                               QJsonObject body)
{
    auto requesting = requestHostingBackend(session, path, body);
    const QByteArray reply = co_await requesting;
    std::optional<HostingOAuthTokenResponse> decoded = HostingOAuthTokenResponse::decode(reply);
    // A success status isn't enough: a 200 reply holding {} ends here, since it has no
    // access_token.
    if (!decoded)
        throw HostingDeployError::unexpectedResponse(QStringLiteral("Tamvel sign-in"));
    co_return std::move(*decoded);
}

QString readHostingOAuthError(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue error = document.object().value(QStringLiteral("error"));
    if (document.isObject() && error.isString() && !error.toString().isEmpty())
        return error.toString();
    // Stateless makes a sequence cut off at the end count as an error. The decoding runs when its
    // result is assigned to the QString, so hasError is meaningful only after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body.left(300));
    if (!decoder.hasError()) {
        const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(text);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return QStringLiteral("Sign-in failed.");
}

} // namespace HostingBackend
