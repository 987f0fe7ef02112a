#include "platform/AccountServiceClient.h"

#include "platform/AppLog.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QRegularExpression>

AccountServiceClient::Configuration AccountServiceClient::Configuration::forBundle(const QString &bundleIdentifier)
{
    QString key = Settings::value(publishableKeySetting, defaultPublishableKey).toString().trimmed();
    if (!isWellFormedPublishableKey(key)) {
        qCWarning(logNetwork) << "The account service key in the settings is malformed; using the built-in one";
        key = defaultPublishableKey;
    }
    return {key, bundleIdentifier, bundleIdentifier + QStringLiteral("://callback"), bundleIdentifier};
}

AccountServiceClient::AccountServiceClient(QObject *parent) : QObject(parent) {}

AccountServiceClient &AccountServiceClient::shared()
{
    static AccountServiceClient *client = new AccountServiceClient(QCoreApplication::instance());
    return *client;
}

bool AccountServiceClient::configure(const Configuration &configuration)
{
    if (m_configuration)
        return false;
    m_configuration = configuration;
    emit configuredChanged();
    return true;
}

QCoro::Task<std::optional<QString>> AccountServiceClient::sessionToken()
{
    co_return std::nullopt;
}

QCoro::Task<void> AccountServiceClient::signOut()
{
    setCurrentUser(std::nullopt);
    co_return;
}

bool AccountServiceClient::isWellFormedPublishableKey(const QString &key)
{
    static const QRegularExpression shape(QStringLiteral("^pk_(live|test)_[A-Za-z0-9]{23}$"));
    return shape.match(key).hasMatch();
}

void AccountServiceClient::setCurrentUser(std::optional<User> user)
{
    if (user == m_user)
        return;
    const bool hadSession = hasSession();
    m_user = std::move(user);
    emit currentUserChanged();
    if (hadSession != hasSession())
        emit sessionChanged();
}
