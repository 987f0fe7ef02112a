#pragma once

#include "platform/OAuthTokenSet.h"
#include "account/ProductSession.h"
#include "publish/hosting/HostingModel.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

// The product account's session, as the hosting sign-in and token refresh need it.
using HostingProductSession = ProductSession;

// The product backend's token reply.
struct HostingOAuthTokenResponse
{
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<qint64> expiresIn;
    std::optional<QString> accountLabel;

    // None when "access_token" is missing or a member has the wrong type.
    static std::optional<HostingOAuthTokenResponse> decode(const QByteArray &json);
    // The tokens to keep, expiring that many seconds from now (never with
    // less than one).
    OAuthTokenSet tokenSet() const;
};

namespace HostingBackend {

// The product service's address, the one the account uses.
QUrl hostingBackendBaseURL();

// One authorised request to the backend, a GET or with a body a JSON POST,
// and the body of its success. Throws HostingDeployError: notSignedInToTamvel
// before sending anything, unreachable when the service can't be reached, and
// for any other reply the refusal given, else api with the reply's error
// ("No response from Tamvel." without a status).
QCoro::Task<QByteArray> requestHostingBackend(HostingProductSession &session, QString path, std::optional<QJsonObject> body,
                                              std::optional<HostingDeployError> refusal = std::nullopt);

// One authorised JSON POST to the backend that answers with tokens; throws
// as requestHostingBackend, and unexpectedResponse for a reply that does not decode.
QCoro::Task<HostingOAuthTokenResponse> postHostingOAuthRequest(HostingProductSession &session, QString path,
                                                               QJsonObject body);

// The "error" string of an error reply, else its first 300 bytes, else "Sign-in failed.".
QString readHostingOAuthError(const QByteArray &body);

} // namespace HostingBackend
