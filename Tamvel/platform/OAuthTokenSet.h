#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// A browser sign-in's tokens (a hosting provider's, Figma's), kept in the
// keyring as compact JSON text with "expiresAt" in seconds since 2001-01-01 UTC.
struct OAuthTokenSet
{
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QDateTime> expiresAt;
    std::optional<QString> accountLabel;

    bool operator==(const OAuthTokenSet &) const = default;

    // Expires within the next minute (never without an expiry).
    bool needsRefresh(const QDateTime &now) const;

    QByteArray toJson() const;
    // None when the text is not a token set (it needs an access token; the
    // other members are read when they have their types).
    static std::optional<OAuthTokenSet> fromJson(const QByteArray &json);
};
