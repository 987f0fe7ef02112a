#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

// The product account's session, as the hosting sign-in and token refresh
// need it: the app hands in the account store.
class HostingProductSession
{
public:
    virtual ~HostingProductSession() = default;
    // None when nobody is signed in to the product.
    virtual QCoro::Task<std::optional<QString>> sessionToken() = 0;
};

// The product backend's token reply.
struct HostingOAuthTokenResponse
{
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<qint64> expiresIn;
    std::optional<QString> accountLabel;

    // None when "access_token" is missing or a member has the wrong type.
    static std::optional<HostingOAuthTokenResponse> decode(const QByteArray &json);
};

namespace HostingBackend {

// The product service's address, the one the account uses.
QUrl hostingBackendBaseURL();

// One authorised JSON POST to the backend; throws HostingDeployError
// (notSignedInToTamvel before sending anything, api for every failure,
// unexpectedResponse for a reply that does not decode).
QCoro::Task<HostingOAuthTokenResponse> postHostingOAuthRequest(HostingProductSession &session, QString path,
                                                               QJsonObject body);

// The "error" string of an error reply, else its first 300 bytes, else "Sign-in failed.".
QString readHostingOAuthError(const QByteArray &body);

} // namespace HostingBackend
