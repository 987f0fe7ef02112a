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
    TamvelAccount pro;
    pro.name = u"Ada"_qs;
    pro.plan = u"pro"_qs;
    pro.creditsUsed = 1234;
    pro.creditsIncluded = 5000;
    pro.purchasedCreditsRemaining = 12;
    store.setAccountAndSaveCache(pro);
    EXPECT_TRUE(store.isSignedIn());
    EXPECT_EQ(store.creditsSummaryText(), u"1,234 of 5,000 credits used (25%)"_qs);
    store.setLimits({2, std::chrono::milliseconds(5), std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)});
    QCoro::waitFor(store.refreshTamvelAccount());
    EXPECT_TRUE(store.account()) << "a cached record whose session never comes back stays";
    EXPECT_EQ(*store.errorMessage(), u"Couldn't reach Tamvel AI. Check your connection and try again."_qs);

    TamvelAccount testing = pro;
    testing.plan = u"free"_qs;
    testing.creditsUsed = 3;
    testing.creditsIncluded = 0;
    testing.purchasedCreditsRemaining = 0;
    testing.testMode = true;
    store.setAccountAndSaveCache(testing);
    EXPECT_EQ(store.creditsSummaryText(), u"Unlimited during testing"_qs);
    EXPECT_EQ(walletBalanceText(*store.account()), u"$0.00 USD"_qs);
    EXPECT_EQ(parseAccountPlan(u"studio"_qs), AccountPlanTier::studio);
    EXPECT_EQ(parseAccountPlan(u"enterprise"_qs), std::nullopt);
}
