#pragma once

#include "account/TamvelAccount.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AccountServiceClient;

// The shared account store: the loaded account record, whether a refresh is
// running and the last refresh's failure. Main thread only.
class TamvelAccountStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isLoadingAccount READ isLoadingAccount NOTIFY changed)
public:
    // Loads the signed-in user's record; an error sentence on failure.
    struct LoadResult
    {
        std::optional<TamvelAccount> account;
        QString errorMessage;
        bool sessionExpired = false;
    };
    using Loader = std::function<QCoro::Task<LoadResult>()>;

    explicit TamvelAccountStore(AccountServiceClient &client, QObject *parent = nullptr);
    static TamvelAccountStore &shared();

    const std::optional<TamvelAccount> &account() const { return m_account; }
    bool isLoadingAccount() const { return m_isLoadingAccount; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    bool isSignedIn() const;
    QCoro::Task<> refreshTamvelAccount();
    QString creditsSummaryText() const;

    // The product service's account call; set when the account service lands.
    void setLoader(Loader loader) { m_loader = std::move(loader); }
    // Tests and the cache put a record in place.
    void setAccount(std::optional<TamvelAccount> account);

signals:
    void changed();

private:
    AccountServiceClient &m_client;
    Loader m_loader;
    std::optional<TamvelAccount> m_account;
    bool m_isLoadingAccount = false;
    std::optional<QString> m_errorMessage;
};
