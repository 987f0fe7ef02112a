#include "platform/OAuthTokenSet.h"

#include "platform/StoredDate.h"

#include <QJsonDocument>
#include <QJsonObject>

bool OAuthTokenSet::needsRefresh(const QDateTime &now) const
{
    return expiresAt && *expiresAt <= now.addSecs(60);
}

QByteArray OAuthTokenSet::toJson() const
{
    QJsonObject object{{QStringLiteral("accessToken"), accessToken}};
    if (refreshToken)
        object.insert(QStringLiteral("refreshToken"), *refreshToken);
    if (expiresAt)
        object.insert(QStringLiteral("expiresAt"), StoredDate::secondsSince2001(*expiresAt));
    if (accountLabel)
        object.insert(QStringLiteral("accountLabel"), *accountLabel);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<OAuthTokenSet> OAuthTokenSet::fromJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue access = object.value(QStringLiteral("accessToken"));
    if (!access.isString())
        return std::nullopt;
    OAuthTokenSet tokens{access.toString(), std::nullopt, std::nullopt, std::nullopt};
    if (const QJsonValue v = object.value(QStringLiteral("refreshToken")); v.isString())
        tokens.refreshToken = v.toString();
    if (const QJsonValue v = object.value(QStringLiteral("expiresAt")); v.isDouble())
        tokens.expiresAt = StoredDate::fromSecondsSince2001(v.toDouble());
    if (const QJsonValue v = object.value(QStringLiteral("accountLabel")); v.isString())
        tokens.accountLabel = v.toString();
    return tokens;
}
