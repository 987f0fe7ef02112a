#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The client of the account service: configured once at start-up, it holds
// the signed-in user and session as observable state. Until sign-in lands no
// user is ever signed in, so there is no session and no token.
class AccountServiceClient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isConfigured READ isConfigured NOTIFY configuredChanged)
    Q_PROPERTY(QString currentUserId READ currentUserId NOTIFY currentUserChanged)
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY sessionChanged)
public:
    struct Configuration
    {
        QString publishableKey;
        // The keyring service under which the client keeps its session.
        QString keychainService;
        QString redirectUrl;
        QString callbackScheme;
        bool operator==(const Configuration &) const = default;

        // The configuration for an application identifier; the key comes
        // from the settings.
        static Configuration forBundle(const QString &bundleIdentifier);
    };

    struct User
    {
        QString id;
        QString email;
        QString name;
        bool operator==(const User &) const = default;
    };

    static inline const QString bundleIdentifier = QStringLiteral("com.kelvoran.Tamvel");
    static inline const QString publishableKeySetting = QStringLiteral("TamvelAccountPublishableKey");
    static inline const QString defaultPublishableKey = QStringLiteral("pk_live_Vb7QmTz2KpLw9XrNc4HdJ8e");

    explicit AccountServiceClient(QObject *parent = nullptr);

    static AccountServiceClient &shared();

    // Only the first call takes effect; it reports whether this one did.
    bool configure(const Configuration &configuration);
    bool isConfigured() const { return m_configuration.has_value(); }
    std::optional<Configuration> configuration() const { return m_configuration; }

    std::optional<User> currentUser() const { return m_user; }
    // Empty while no one is signed in.
    QString currentUserId() const { return m_user ? m_user->id : QString(); }
    bool hasSession() const { return m_user.has_value(); }

    // The current session's token, or none when no one is signed in.
    QCoro::Task<std::optional<QString>> sessionToken();
    QCoro::Task<void> signOut();

    // "pk_live_" or "pk_test_" and 23 letters and digits.
    static bool isWellFormedPublishableKey(const QString &key);

signals:
    void configuredChanged();
    void currentUserChanged();
    void sessionChanged();

protected:
    void setCurrentUser(std::optional<User> user);

private:
    std::optional<Configuration> m_configuration;
    std::optional<User> m_user;
};
