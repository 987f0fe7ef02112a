#pragma once

#include "platform/Clock.h"

#include "account/TamvelAccount.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class AccountServiceClient;

// The one failure of the store's own: an outside service did not answer in time.
class TamvelAccountLoadError : public std::exception
{
public:
    enum class Kind { timedOut };
    Kind kind() const { return Kind::timedOut; }
    static QString description() { return QStringLiteral("Couldn't reach Tamvel AI. Check your connection and try again."); }
    const char *what() const noexcept override { return "timed out"; }
};

// The signed-in user's product account for the whole application: the
// loaded record (cached in the settings so it shows at once after a
// restart), whether a refresh runs, the last refresh's failure, the session
// token for product-backend calls, the credits of each reply, and sign-out.
// Main thread only.
//
// For the product backend's callers:
// - awaitTamvelSessionToken(): the bearer token, or none when no one is
//   signed in (waits briefly for a session being restored at launch);
// - signOutTamvelAccount(): the entry point when the backend answers 401;
// - applyReplyCreditUsage() after each reply, which also starts a refresh;
// - refreshTamvelAccount(): reload the record from api/account.
class TamvelAccountStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoadingAccount READ isLoadingAccount NOTIFY changed)
public:
    // The product backend's account request with a bearer token; throws
    // TamvelAIClientError (unauthorized for a 401) or a transfer failure.
    using AccountFetch = std::function<QCoro::Task<TamvelAccount>(QString token)>;

    // The waits on outside services; tests shorten them.
    struct Limits
    {
        int restoreChecks = 40;
        std::chrono::milliseconds restoreInterval{250};
        std::chrono::milliseconds tokenLimit{15'000};
        std::chrono::milliseconds refreshLimit{20'000};
    };

    static inline const QString cachedAccountKey = QStringLiteral("TamvelCachedAccount");

    // Reads the cached record (and writes it back, dropping one that no
    // longer decodes). Its time limits and pauses run on clock, which
    // outlives the store.
    TamvelAccountStore(AccountServiceClient &client, Clock &clock, QObject *parent = nullptr);

    const std::optional<TamvelAccount> &account() const { return m_account; }
    bool isLoadingAccount() const { return m_isLoadingAccount; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    AccountServiceClient &client() const { return m_client; }

    // Publishes the record, then writes (or removes) the cached copy.
    void setAccountAndSaveCache(std::optional<TamvelAccount> account);

    QCoro::Task<std::optional<QString>> awaitTamvelSessionToken();
    QCoro::Task<void> refreshTamvelAccount();
    QCoro::Task<TamvelAccount> fetchTamvelAccount();
    QCoro::Task<void> signOutTamvelAccount();
    void applyReplyCreditUsage(std::optional<qint64> creditsUsed, std::optional<qint64> creditsRemaining);

    double tamvelCreditsUsedFraction() const;
    bool isCreditUsageHigh() const;
    QString creditsSummaryText() const;
    // A current user in the client, or a loaded account.
    bool hasTamvelSignIn() const;
    bool isSignedIn() const { return hasTamvelSignIn(); }

    // Counts sign-outs and changes of user: a refresh that started under an
    // earlier value drops its result.
    quint64 signInGeneration() const { return m_generation; }

    // Tests replace the request to api/account.
    void setAccountRequest(AccountFetch request);
    void setLimits(const Limits &limits) { m_limits = limits; }

    static std::optional<TamvelAccount> loadCachedAccount();
    static void saveCachedAccount(const std::optional<TamvelAccount> &account);

signals:
    void changed();

private:
    AccountServiceClient &m_client;
    Clock &m_clock;
    AccountFetch m_accountRequest;
    Limits m_limits;
    std::optional<TamvelAccount> m_account;
    bool m_isLoadingAccount = false;
    std::optional<QString> m_errorMessage;
    quint64 m_generation = 0;
    QString m_lastUserId;
};
