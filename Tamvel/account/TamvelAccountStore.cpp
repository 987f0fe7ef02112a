#include "account/TamvelAccountStore.h"

#include "platform/AccountServiceClient.h"

#include <QLocale>

#include <cmath>

TamvelAccountStore::TamvelAccountStore(AccountServiceClient &client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{
}

TamvelAccountStore &TamvelAccountStore::shared()
{
    static auto *store = new TamvelAccountStore(AccountServiceClient::shared());
    return *store;
}

bool TamvelAccountStore::isSignedIn() const
{
    return m_client.currentUser().has_value() || m_account.has_value();
}

void TamvelAccountStore::setAccount(std::optional<TamvelAccount> account)
{
    m_account = std::move(account);
    emit changed();
}

QCoro::Task<> TamvelAccountStore::refreshTamvelAccount()
{
    if (!isSignedIn()) {
        m_account.reset();
        m_isLoadingAccount = false;
        emit changed();
        co_return;
    }
    m_isLoadingAccount = true;
    m_errorMessage.reset();
    emit changed();
    LoadResult result;
    if (m_loader)
        result = co_await m_loader();
    else
        result.errorMessage = QStringLiteral("Couldn't load your account. Check your connection and try again.");
    if (result.account) {
        m_account = result.account;
    } else {
        m_errorMessage = result.errorMessage;
        if (result.sessionExpired)
            m_account.reset();
    }
    m_isLoadingAccount = false;
    emit changed();
}

QString TamvelAccountStore::creditsSummaryText() const
{
    if (!m_account)
        return {};
    const TamvelAccount &a = *m_account;
    if (a.creditsIncluded <= 0)
        return a.testMode ? QStringLiteral("Unlimited during testing")
                          : QStringLiteral("No Tamvel AI credits included on this plan");
    const double share = std::min(std::max(double(a.creditsUsed) / a.creditsIncluded, 0.0), 1.0);
    const QLocale locale;
    return QStringLiteral("%1 of %2 credits used (%3%)")
        .arg(locale.toString(a.creditsUsed), locale.toString(a.creditsIncluded))
        .arg(std::lround(share * 100));
}
