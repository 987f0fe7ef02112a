#pragma once

#include "account/ErrorDescription.h"
#include "platform/OAuthTokenSet.h"
#include "account/ProductSession.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

// Connects the user's Figma account: OAuth with PKCE in the user's browser,
// with the product backend (authorised by the product account) doing the
// token exchange and refresh. The token set lives only in the keyring.

class FigmaOAuthError : public std::runtime_error, public DescribedError
{
public:
    enum class Kind { exchangeFailed, notConfigured, cancelled, stateMismatch, missingCode, notSignedInToTamvel };

    static FigmaOAuthError exchangeFailed(const QString &message);
    explicit FigmaOAuthError(Kind kind);

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    QString description() const override;

private:
    Kind m_kind;
    QString m_message;
};

namespace FigmaOAuthConfig {
inline const QString placeholderClientID = QStringLiteral("REPLACE_WITH_YOUR_FIGMA_OAUTH_CLIENT_ID");
inline const QString scope = QStringLiteral("current_user:read,file_content:read");
inline const QString callbackScheme = QStringLiteral("com.kelvoran.Tamvel");
// A value of the build; a setting can name another (tests).
QString clientID();
// Figma's authorize page: a setting, https or this computer only.
std::optional<QUrl> authorizePage();
// The product backend's "/figma/callback".
QString redirectAddress();
} // namespace FigmaOAuthConfig

struct FigmaBackendTokenResponse
{
    QString accessToken;
    std::optional<QString> refreshToken;
    qint64 expiresIn = 0;
    // Throws FigmaDecodingError.
    static FigmaBackendTokenResponse decode(const QByteArray &json);
};

namespace FigmaBackendClient {
QUrl figmaBackendBaseURL();
// One authorised POST. Throws FigmaOAuthError or FigmaDecodingError.
QCoro::Task<FigmaBackendTokenResponse> postToFigmaBackend(QString path, QString bearerToken, QJsonObject body);
} // namespace FigmaBackendClient

// Where the import gets its access token.
class FigmaTokenSource
{
public:
    virtual ~FigmaTokenSource() = default;
    // Throws the sign-in's error when no valid token can be had.
    virtual QCoro::Task<QString> validFigmaAccessToken() = 0;
};

class FigmaAuthSession : public QObject, public FigmaTokenSource
{
    Q_OBJECT
public:
    explicit FigmaAuthSession(ProductSession &productSession, QObject *parent = nullptr);

    QCoro::Task<bool> isFigmaConnected();
    // The same, asking the keyring on this thread (the sheet when it draws).
    bool isFigmaConnectedNow() const;
    // The whole sign-in; stores the new token set. Throws FigmaOAuthError
    // (also when the keyring refuses it) or FigmaDecodingError.
    QCoro::Task<void> startFigmaOAuth();
    // The stored access token, refreshed when it expires within a minute.
    QCoro::Task<QString> validFigmaAccessToken() override;
    QCoro::Task<void> disconnectFigma();

    QCoro::Task<std::optional<OAuthTokenSet>> loadFigmaTokenSet();
    // False when the keyring did not take it.
    QCoro::Task<bool> saveFigmaTokenSet(OAuthTokenSet tokens);

protected:
    virtual QDateTime currentTime() const;

private:
    QCoro::Task<void> exchangeFigmaOAuthCode(QString code, QString verifier);
    QCoro::Task<QString> productToken();

    ProductSession &m_productSession;
};
