#include "publish/HostingCredentialStore.h"

#include "platform/JsonUtil.h"
#include "platform/KeychainStore.h"
#include "platform/TextUtil.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray HostingTokenSet::toJson() const
{
    QJsonObject object{{QStringLiteral("accessToken"), accessToken}};
    if (refreshToken)
        object.insert(QStringLiteral("refreshToken"), *refreshToken);
    if (expiresAt)
        object.insert(QStringLiteral("expiresAt"), JsonUtil::isoDate(*expiresAt));
    if (accountLabel)
        object.insert(QStringLiteral("accountLabel"), *accountLabel);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<HostingTokenSet> HostingTokenSet::fromJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonValue access = document.object().value(QStringLiteral("accessToken"));
    if (!document.isObject() || !access.isString())
        return std::nullopt;
    const QJsonObject object = document.object();
    HostingTokenSet tokens{access.toString(), std::nullopt, std::nullopt, std::nullopt};
    if (const QJsonValue v = object.value(QStringLiteral("refreshToken")); v.isString())
        tokens.refreshToken = v.toString();
    if (const QJsonValue v = object.value(QStringLiteral("expiresAt")); v.isString())
        tokens.expiresAt = JsonUtil::parseIsoDate(v.toString());
    if (const QJsonValue v = object.value(QStringLiteral("accountLabel")); v.isString())
        tokens.accountLabel = v.toString();
    return tokens;
}

HostingCredentialStore &HostingCredentialStore::shared()
{
    static HostingCredentialStore *store = new HostingCredentialStore;
    return *store;
}

QString HostingCredentialStore::oauthAccount(HostingProvider provider)
{
    return QStringLiteral("hosting-") + hostingProviderRawValue(provider) + QStringLiteral("-oauth");
}

QString HostingCredentialStore::tokenAccount(HostingProvider provider)
{
    return QStringLiteral("hosting-") + hostingProviderRawValue(provider) + QStringLiteral("-token");
}

void HostingCredentialStore::bump()
{
    ++m_revision;
    emit revisionChanged();
}

std::optional<HostingTokenSet> HostingCredentialStore::loadOAuthTokenSet(HostingProvider provider) const
{
    const std::optional<QString> text = readKeychainSecret(oauthAccount(provider));
    return text ? HostingTokenSet::fromJson(text->toUtf8()) : std::nullopt;
}

std::optional<QString> HostingCredentialStore::pastedToken(HostingProvider provider) const
{
    std::optional<QString> token = readKeychainSecret(tokenAccount(provider));
    return token && !token->isEmpty() ? token : std::nullopt;
}

bool HostingCredentialStore::savePastedToken(const QString &token, HostingProvider provider)
{
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(token);
    bool saved = true;
    if (trimmed.isEmpty())
        deleteKeychainSecret(tokenAccount(provider));
    else
        saved = saveKeychainSecret(trimmed, tokenAccount(provider));
    bump();
    return saved;
}

void HostingCredentialStore::saveOAuthTokenSet(const HostingTokenSet &tokens, HostingProvider provider)
{
    saveKeychainSecret(QString::fromUtf8(tokens.toJson()), oauthAccount(provider));
    bump();
}

void HostingCredentialStore::disconnectHostingProvider(HostingProvider provider)
{
    deleteKeychainSecret(tokenAccount(provider));
    bump();
    deleteKeychainSecret(oauthAccount(provider));
    bump();
}

QCoro::Task<bool> HostingCredentialStore::hasCredentialAsync(HostingProvider provider)
{
    QCoro::Task<std::optional<QString>> readTokens = readKeychainSecretAsync(oauthAccount(provider));
    const std::optional<QString> tokens = co_await readTokens;
    if (tokens && HostingTokenSet::fromJson(tokens->toUtf8()))
        co_return true;
    QCoro::Task<std::optional<QString>> readPasted = readKeychainSecretAsync(tokenAccount(provider));
    const std::optional<QString> pasted = co_await readPasted;
    co_return pasted && !pasted->isEmpty();
}
