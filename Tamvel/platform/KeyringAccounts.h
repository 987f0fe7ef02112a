#pragma once

#include <QString>
#include <QUuid>

// The keyring accounts of the publishing and import sign-ins, said once:
// each is written by one store and may be read by another (GitHub Pages
// publishes with the GitHub window's sign-in).
namespace KeyringAccounts {

// The GitHub window's device sign-in.
inline const QString gitHubDeviceToken = QStringLiteral("github-device-token");
// The Figma sign-in's token set.
inline const QString figmaOAuthTokens = QStringLiteral("figma-oauth-tokens");

// A hosting provider's browser sign-in and pasted token, by its raw value.
inline QString hostingOAuth(const QString &providerRawValue)
{
    return QStringLiteral("hosting-") + providerRawValue + QStringLiteral("-oauth");
}
inline QString hostingToken(const QString &providerRawValue)
{
    return QStringLiteral("hosting-") + providerRawValue + QStringLiteral("-token");
}

// A saved server's password and a saved repository's token: the prefix and
// the identifier in upper case.
inline QString savedServerPassword(const QUuid &id)
{
    return QStringLiteral("ftp:") + id.toString(QUuid::WithoutBraces).toUpper();
}
inline QString savedRepositoryToken(const QUuid &id)
{
    return QStringLiteral("github:") + id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace KeyringAccounts
