#pragma once

#include "account/TamvelAccount.h"
#include "account/AccountServiceClient.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

class AccountServiceClient;
class QDialog;
class QVBoxLayout;
class TamvelAccountStore;

// The account window's content: the sign-in card while the account service
// client has no user; otherwise the account's header, included credits,
// wallet, plan and billing, and Sign Out. Everything shown comes from the
// store and the client; the window refreshes the account when it is shown,
// when the user changes, when any application window becomes active, and on
// Retry.
class AccountWindowView : public QWidget
{
    Q_OBJECT
public:
    // accountPage: the product website's account page (https).
    AccountWindowView(TamvelAccountStore &store, AccountServiceClient &client, QUrl accountPage,
                      QWidget *parent = nullptr);

    bool isSignInPresented() const { return m_authIsPresented; }
    // The used fraction of the included credits that the bar shows.
    double usageFraction() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void addSignInCard();
    void addHeader();
    void addLoadErrorCard();
    void addCreditsCard();
    void addWalletCard();
    void addPlanCard();
    void addSignOutRow();
    void refresh();
    void presentSignIn();
    void dismissSignIn();

    TamvelAccountStore &m_store;
    AccountServiceClient &m_client;
    QUrl m_accountPage;
    QVBoxLayout *m_column = nullptr;
    QPointer<QDialog> m_signInSheet;
    bool m_authIsPresented = false;
    QString m_lastUserId;
    // What the cards show: a refresh that brings the same replaces no widget,
    // so focus, scrolling and the pointer's place survive it.
    struct Shown
    {
        std::optional<AccountServiceClient::User> user;
        std::optional<TamvelAccount> account;
        std::optional<QString> error;
        bool loading = false;
        bool operator==(const Shown &) const = default;
    };
    std::optional<Shown> m_shown;
};
