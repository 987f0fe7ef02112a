#pragma once

#include "publish/ExportDestination.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// A browser sign-in's tokens, kept as JSON text in the keyring.
struct HostingTokenSet
{
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QDateTime> expiresAt;
    std::optional<QString> accountLabel;

    bool operator==(const HostingTokenSet &) const = default;

    QByteArray toJson() const;
    // None when the text is not a token set.
    static std::optional<HostingTokenSet> fromJson(const QByteArray &json);
};

// The hosting providers' credentials in the keyring. Tokens are never kept in
// memory; revision grows after every change made here, so that views showing
// connection state know to read again. One shared instance; main thread.
class HostingCredentialStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    static HostingCredentialStore &shared();

    // "hosting-<raw value>-oauth" and "hosting-<raw value>-token".
    static QString oauthAccount(HostingProvider provider);
    static QString tokenAccount(HostingProvider provider);

    int revision() const { return m_revision; }

    std::optional<HostingTokenSet> loadOAuthTokenSet(HostingProvider provider) const;
    // None when missing or empty.
    std::optional<QString> pastedToken(HostingProvider provider) const;
    // Trimmed; an empty token removes the stored one.
    bool savePastedToken(const QString &token, HostingProvider provider);
    void saveOAuthTokenSet(const HostingTokenSet &tokens, HostingProvider provider);
    void disconnectHostingProvider(HostingProvider provider);

    // A stored sign-in or pasted token, read without blocking the caller.
    static QCoro::Task<bool> hasCredentialAsync(HostingProvider provider);

signals:
    void revisionChanged();

private:
    HostingCredentialStore() = default;
    void bump();

    int m_revision = 0;
};
