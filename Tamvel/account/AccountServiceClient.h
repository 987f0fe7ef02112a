#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

// A failure of the account service client; the description is a sentence
// for the user and never holds a token or an address.
class AccountServiceError : public std::exception
{
public:
    enum class Kind { cancelled, browserUnavailable, rejected, unavailable };
    AccountServiceError(Kind kind, QString description);
    Kind kind() const { return m_kind; }
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_description;
    QByteArray m_what;
};

// The client of the account service: configured once at start-up, it holds
// the signed-in user and session as observable state. Sign-in and sign-up
// happen in the user's browser (WebAuthSession); the service then gives the
// client a client token, kept in the keyring only, with which the client
// restores its session at the next launch and asks for short-lived session
// tokens, the bearer tokens of the product backend.
//
// The service's protocol (under ServiceEndpoints::accountServiceBaseURL()):
// - the browser page "sign-in" with publishable_key, redirect_uri, state and
//   an S256 code_challenge; it returns to "<scheme>://callback?code=…&state=…";
// - POST "v1/oauth/token" {grant_type, code, code_verifier, redirect_uri,
//   publishable_key} → {client_token, user {id, email, name}, session {id}};
// - GET "v1/client" → {user, session} (either may be null);
// - POST "v1/client/sessions/<id>/tokens" → {token, expires_in};
// - POST "v1/client/sign-out".
// The last three carry "Authorization: Bearer <client token>"; a 401 means
// the client token is no longer valid and the client forgets it.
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

    struct Session
    {
        QString id;
        bool operator==(const Session &) const = default;
    };

    static inline const QString bundleIdentifier = QStringLiteral("com.kelvoran.Tamvel");
    static inline const QString urlScheme = QStringLiteral("com.kelvoran.tamvel");
    static inline const QString publishableKeySetting = QStringLiteral("TamvelAccountPublishableKey");
    static inline const QString defaultPublishableKey = QStringLiteral("pk_live_Vb7QmTz2KpLw9XrNc4HdJ8e");
    // The keyring account of the client token.
    static inline const QString clientTokenAccount = QStringLiteral("account-service-client-token");

    explicit AccountServiceClient(QObject *parent = nullptr);

    // Only the first call takes effect; it reports whether this one did.
    bool configure(const Configuration &configuration);
    bool isConfigured() const { return m_configuration.has_value(); }
    std::optional<Configuration> configuration() const { return m_configuration; }

    std::optional<User> currentUser() const { return m_user; }
    // Empty while no one is signed in.
    QString currentUserId() const { return m_user ? m_user->id : QString(); }
    std::optional<Session> currentSession() const { return m_session; }
    bool hasSession() const { return m_session.has_value(); }

    // At launch: reads the client token from the keyring and asks the
    // service for its user and session. Failures leave no one signed in
    // (a token the service refuses is forgotten). Never throws.
    QCoro::Task<void> restoreSession();
    bool isRestoring() const { return m_restoring; }

    // The current session's token (reused until 10 s before it expires), or
    // none when there is no session. Throws AccountServiceError.
    virtual QCoro::Task<std::optional<QString>> sessionToken();

    // Opens the sign-in page (which offers sign-in and sign-up) in the
    // browser and completes once the callback arrived and the code was
    // exchanged: the user and session are then current. Throws
    // AccountServiceError (cancelled when cancelSignIn() runs).
    QCoro::Task<void> signInWithBrowser();
    void cancelSignIn();
    bool isSigningIn() const { return m_signingIn; }

    // Forgets the session here and in the keyring at once, then tells the
    // service; throws AccountServiceError when the service could not be told.
    virtual QCoro::Task<void> signOut();

    // "pk_live_" or "pk_test_" and 23 letters and digits.
    static bool isWellFormedPublishableKey(const QString &key);

signals:
    void configuredChanged();
    void currentUserChanged();
    void sessionChanged();
    void signingInChanged();

protected:
    void setCurrentUser(std::optional<User> user);
    void setSignedIn(std::optional<User> user, std::optional<Session> session);

private:
    // Signs out here; stored: also removes the keyring's copy.
    QCoro::Task<void> forgetClientToken(bool stored);

    std::optional<Configuration> m_configuration;
    std::optional<User> m_user;
    std::optional<Session> m_session;
    // Held in memory while signed in; its only stored copy is the keyring's.
    QString m_clientToken;
    QString m_cachedToken;
    QDateTime m_cachedTokenExpiry;
    bool m_restoring = false;
    bool m_signingIn = false;
    quint64 m_generation = 0;
};
