#include "account/TamvelAccountStore.h"
#include "platform/AccountServiceClient.h"

#include <QLocale>

#include <qcoro/qcorotask.h>
#include <gtest/gtest.h>

TEST(TamvelAccountStore, SignedOutRefreshClearsTheRecord)
{
    AccountServiceClient client;
    TamvelAccountStore store(client);
    EXPECT_FALSE(store.isSignedIn());
    QCoro::waitFor(store.refreshTamvelAccount());
    EXPECT_FALSE(store.account());
    EXPECT_FALSE(store.isLoadingAccount());
}

TEST(TamvelAccountStore, CachedRecordCountsAsSignedInAndFailuresKeepIt)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    AccountServiceClient client;
    TamvelAccountStore store(client);
    store.setAccount(TamvelAccount{{}, u"Ada"_qs, u"pro"_qs, 1234, 5000, 12, false});
    EXPECT_TRUE(store.isSignedIn());
    EXPECT_EQ(store.creditsSummaryText(), u"1,234 of 5,000 credits used (25%)"_qs);
    QCoro::waitFor(store.refreshTamvelAccount());
    EXPECT_TRUE(store.account()) << "a failed refresh keeps the record";
    EXPECT_EQ(*store.errorMessage(), u"Couldn't load your account. Check your connection and try again."_qs);

    store.setAccount(TamvelAccount{{}, u"Ada"_qs, u"free"_qs, 3, 0, 0, true});
    EXPECT_EQ(store.creditsSummaryText(), u"Unlimited during testing"_qs);
    EXPECT_EQ(walletBalanceText(*store.account()), u"$0.00 USD"_qs);
    EXPECT_EQ(parseAccountPlan(u"studio"_qs), 3);
    EXPECT_EQ(parseAccountPlan(u"enterprise"_qs), 4);
}
