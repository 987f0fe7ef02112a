/*
 * Checks the account record's decoding, texts and credit sums, then the store that loads, caches
 * and clears that record. The record tests work on plain values. Most store tests use a fixture
 * that pairs a fake client, which decides user and token, with a scripted account request, so a
 * refresh runs from session to token to request without a service. The cached record lives in the
 * settings and outlives a store, so it has to be removed between tests. Delays are real time, and
 * slow coroutines have to end before the fixture they write to.
 */
#include "account/ProductChatClient.h"
#include "account/TamvelAccountStore.h"
#include "account/AccountServiceClient.h"
#include "platform/Clock.h"
#include "platform/Settings.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"
#include "support/WaitUntil.h"

#include <QJsonDocument>
#include <QLocale>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroTimer>
#include <gtest/gtest.h>

#include <limits>

using namespace std::chrono_literals;

namespace {
constexpr qint64 maxInt = std::numeric_limits<qint64>::max();

// A client whose user, token and sign-out the test decides.
class FakeClient : public AccountServiceClient
{
public:
    using AccountServiceClient::setCurrentUser;
    std::optional<QString> token = QStringLiteral("session-token");
    std::chrono::milliseconds tokenDelay{0};
    bool signOutFails = false;

    // Gives no token at once when nobody is signed in. Otherwise it waits first and reads the
    // token afterwards, so a value the test sets during the wait is the one returned.
    QCoro::Task<std::optional<QString>> sessionToken() override
    {
        if (!currentUser())
            co_return std::nullopt;
        if (tokenDelay.count()) {
            auto sleeping = QCoro::sleepFor(tokenDelay);
            co_await sleeping;
        }
        co_return token;
    }
    // The user is dropped before the throw, so a failed sign-out still leaves this client without
    // a user, like a service that can't be reached after the local state is cleared.
    QCoro::Task<void> signOut() override
    {
        setCurrentUser(std::nullopt);
        if (signOutFails)
            throw AccountServiceError(AccountServiceError::Kind::unavailable, QStringLiteral("offline"));
        // This makes the function a coroutine, so the exception above is kept in the task and
        // comes out where the task is awaited, not from the call itself.
        co_return;
    }
    void signInAs(const QString &id) { setCurrentUser(User{id, id + QStringLiteral("@example.com"), id}); }
};

// The credit figures all differ from one another, so a check that reads the wrong field fails.
TamvelAccount sampleAccount()
{
    TamvelAccount a;
    a.email = QStringLiteral("ada@example.com");
    a.name = QStringLiteral("Ada");
    a.plan = QStringLiteral("pro");
    a.creditsUsed = 100;
    a.creditsIncluded = 1000;
    a.includedCreditsRemaining = 10;
    a.purchasedCreditsRemaining = 12;
    a.creditsRemaining = 40;
    a.subscriptionStatus = QStringLiteral("active");
    a.subscriptionRenewsAt = QStringLiteral("2027-01-05T12:00:00Z");
    a.creditBonusPercent = 0;
    return a;
}

// Goes through the encoder, so the decoding cases start from the same keys that the cache is
// written with.
QJsonObject sampleJson()
{
    return sampleAccount().toJson();
}

// The store's waits, shortened: restore checks, token, refresh.
const TamvelAccountStore::Limits quick{4, 10ms, 300ms, 600ms};

// Owns what the scripted request touches: the request captures the fixture, so a request still
// sleeping when a test ends would write to a fixture that is gone. Tests that leave such requests
// behind wait for them.
class AccountStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The credit summaries group digits by the default locale, as in 1,234, so it is pinned to
        // US English.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Settings::remove(TamvelAccountStore::cachedAccountKey);
    }
    void TearDown() override { Settings::remove(TamvelAccountStore::cachedAccountKey); }

    // A store over the fake client whose account request answers with the
    // next scripted outcome after an optional delay.
    std::unique_ptr<TamvelAccountStore> makeStore()
    {
        auto store = std::make_unique<TamvelAccountStore>(client, clock);
        store->setLimits(quick);
        // Replaces the store's request to the backend. The part up to the wait runs as soon as the
        // store makes the call, so the request counter and the token can be checked while the
        // answer is still outstanding.
        store->setAccountRequest(
            [this](QString token) -> QCoro::Task<TamvelAccount> {
                ++requests;
                lastToken = token;
                // Delay and outcome are copied before the wait, so a test can script the next
                // request while this one sleeps.
                const auto delay = requestDelay;
                const auto outcome = nextOutcome;
                if (delay.count()) {
                    auto sleeping = QCoro::sleepFor(delay);
                    co_await sleeping;
                }
                // Together with the request counter this tells whether a request is still
                // sleeping. A lambda coroutine reaches its captures through the closure, which its
                // frame doesn't copy, so whoever started the request has to keep the callable
                // alive until it ends.
                ++answered; // reads the captures after the wait
                if (outcome == Outcome::unauthorized)
                    throw TamvelAIClientError(TamvelAIClientError::Kind::unauthorized);
                if (outcome == Outcome::failure)
                    throw TamvelAIClientError(TamvelAIClientError::Kind::requestFailed,
                                              u"The Tamvel AI service returned an unexpected error (503)."_qs);
                // Read after the wait, unlike the outcome, so the record returned is the one the
                // fixture holds at that time.
                co_return served;
            });
        return store;
    }

    // What the request does after its wait: return the served record, throw as for a 401, or throw
    // a failure with a text that the store is expected to log.
    enum class Outcome { account, unauthorized, failure };
    FakeClient client;
    SystemClock clock;
    Outcome nextOutcome = Outcome::account;
    std::chrono::milliseconds requestDelay{0};
    TamvelAccount served = sampleAccount();
    int requests = 0;
    int answered = 0;
    QString lastToken;
};
} // namespace

TEST(TamvelAccountRecord, DecodesTheServiceRecordStrictly)
{
    // The change edits a complete record in place, and the flag says whether the result must still
    // be accepted.
    struct Case
    {
        const char *name;
        std::function<void(QJsonObject &)> change;
        bool decodes;
    };
    // Optional texts may be missing or null, but a wrong type in one still rejects the record. A
    // missing required key rejects it too, rather than being filled with a default. The number 5.0
    // passes because it equals an integer; 5.5 and 1e300 fail because no 64-bit integer holds
    // them.
    const Case cases[] = {
        {"complete", [](QJsonObject &) {}, true},
        {"optional texts absent", [](QJsonObject &o) {
             o.remove("email"); o.remove("billing_interval"); o.remove("subscription_renews_at"); }, true},
        {"optional texts null", [](QJsonObject &o) {
             o["email"] = QJsonValue::Null; o["billing_interval"] = QJsonValue::Null; }, true},
        {"integral number written with a fraction part of zero", [](QJsonObject &o) { o["credits_used"] = 5.0; }, true},
        {"required key missing", [](QJsonObject &o) { o.remove("credits_remaining"); }, false},
        {"test_mode missing: no defaults", [](QJsonObject &o) { o.remove("test_mode"); }, false},
        {"credits_used as a string", [](QJsonObject &o) { o["credits_used"] = "5"; }, false},
        {"credits_used with a fraction", [](QJsonObject &o) { o["credits_used"] = 5.5; }, false},
        {"credits beyond 64 bits", [](QJsonObject &o) { o["credits_used"] = 1e300; }, false},
        {"optional text of the wrong type", [](QJsonObject &o) { o["email"] = 7; }, false},
        {"boolean as a number", [](QJsonObject &o) { o["has_stripe_customer"] = 1; }, false},
    };
    for (const Case &c : cases) {
        // Each case edits its own copy, so a key removed by one case is back for the next.
        QJsonObject object = sampleJson();
        c.change(object);
        EXPECT_EQ(TamvelAccount::fromJson(object).has_value(), c.decodes) << c.name;
        QString why;
        EXPECT_EQ(TamvelAccount::decode(QJsonDocument(object).toJson(), &why).has_value(), c.decodes) << c.name;
        // The reason is filled exactly when decoding fails, so its emptiness has to agree with the
        // expected result.
        EXPECT_EQ(why.isEmpty(), c.decodes) << c.name;
    }
    // Valid JSON that isn't an object is refused just like text that isn't JSON, and the reason
    // argument may be left out.
    EXPECT_FALSE(TamvelAccount::decode("[1, 2]"));
    EXPECT_FALSE(TamvelAccount::decode("not json"));
}

TEST(TamvelAccountRecord, RoundTripsAndComparesEveryField)
{
    TamvelAccount account = sampleAccount();
    account.billingInterval.reset();
    // A double has 53 significant bits and would turn 9223372036854775807 into
    // 9223372036854775808, which no longer fits the field.
    account.creditsRemaining = maxInt; // exact in JSON, not rounded through a double
    const QJsonObject encoded = account.toJson();
    // An unset optional is left out of the object, not written as null, though the decoder accepts
    // both.
    EXPECT_FALSE(encoded.contains("billing_interval"));
    const auto decoded = TamvelAccount::decode(QJsonDocument(encoded).toJson());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, account);
    TamvelAccount other = account;
    // One flipped flag is enough to make two otherwise equal records differ.
    other.testMode = !account.testMode;
    EXPECT_NE(other, account);
}

TEST(TamvelAccountRecord, WalletAndRenewalTexts)
{
    // This test has no fixture to set the locale, and both the date and the amounts are expected
    // in US form.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TamvelAccount a = sampleAccount();
    // The purchased figure counts whole dollars here: the sample's 12 reads as $12.00.
    EXPECT_EQ(walletBalanceText(a), u"$12.00 USD"_qs);
    a.purchasedCreditsRemaining = 0;
    EXPECT_EQ(walletBalanceText(a), u"$0.00 USD"_qs);

    struct Case
    {
        const char *status;
        std::optional<QString> renewsAt;
        std::optional<QString> expected;
    };
    // A renewal is shown for the statuses active, trialing and past_due, compared with case, and
    // needs a full time stamp with a zone. Fractions of a second and an offset such as +01:00 are
    // accepted. A stamp that fails this gives no text instead of a guessed date.
    const Case cases[] = {
        {"active", u"2027-01-05T12:00:00Z"_qs, u"Renews Jan 5, 2027"_qs},
        {"trialing", u"2027-01-05T12:00:00.250Z"_qs, u"Renews Jan 5, 2027"_qs},
        {"past_due", u"2027-01-05T12:00:00+01:00"_qs, u"Renews Jan 5, 2027"_qs},
        {"active", u"2027-01-05T12:00:00"_qs, std::nullopt}, // no time zone
        {"active", u"2027-01-05"_qs, std::nullopt},
        {"active", std::nullopt, std::nullopt},
        {"canceled", u"2027-01-05T12:00:00Z"_qs, std::nullopt},
        {"Active", u"2027-01-05T12:00:00Z"_qs, std::nullopt},
    };
    for (const Case &c : cases) {
        a.subscriptionStatus = QString::fromLatin1(c.status);
        a.subscriptionRenewsAt = c.renewsAt;
        EXPECT_EQ(subscriptionRenewalText(a), c.expected) << c.status << " " << c.renewsAt.value_or(u"none"_qs).toStdString();
    }
}

TEST(TamvelAccountRecord, CreditsAvailableSaturatesNearTheLimits)
{
    struct Case
    {
        const char *name;
        qint64 included, purchased, bonus, expected;
    };
    // The result is the plan part plus the wallet, each counted as zero when negative. One wallet
    // unit is worth 39,600 credits, so 10 give 396,000, and a 25 percent bonus makes that 495,000.
    // The bonus applies to the wallet alone: the first row keeps 1,200 despite its 40 percent.
    // Products and sums beyond 64 bits stop at the largest value instead of wrapping into a
    // negative balance.
    const Case cases[] = {
        {"plan only", 1200, 0, 40, 1200},
        {"negative plan part counts as zero", -5, 10, 0, 396000},
        {"bonus on the wallet", -5, 10, 25, 495000},
        {"negative wallet counts as zero", 7, -3, 0, 7},
        {"wallet past the top", 0, maxInt, 0, maxInt},
        {"bonus past the top", 0, 1, maxInt, maxInt},
        {"sum past the top", maxInt, 1, 0, maxInt},
        {"large negative wallet", 5, std::numeric_limits<qint64>::min(), 0, 5},
    };
    for (const Case &c : cases) {
        TamvelAccount a = sampleAccount();
        a.includedCreditsRemaining = c.included;
        a.purchasedCreditsRemaining = c.purchased;
        a.creditBonusPercent = c.bonus;
        EXPECT_EQ(creditsAvailable(a), c.expected) << c.name;
    }
}

TEST(TamvelAccountRecord, PlanTiers)
{
    EXPECT_EQ(parseAccountPlan(u"studio"_qs), AccountPlanTier::studio);
    EXPECT_EQ(parseAccountPlan(u"enterprise"_qs), std::nullopt);
    EXPECT_EQ(parseAccountPlan(u"PRO"_qs), std::nullopt) << "callers lower-case first";
    EXPECT_EQ(planDisplayName(parseAccountPlan(u"PRO"_qs.toLower())), u"Pro"_qs);
    // No tier reads as Free, so a plan name the parser doesn't know is displayed as Free as well.
    EXPECT_EQ(planDisplayName(std::nullopt), u"Free"_qs);
}

TEST(TamvelAccountStore, SignedOutRefreshClearsTheRecord)
{
    SystemClock clock;
    AccountServiceClient client;
    // A store loads the cached record when it is built, so this test needs the settings key to be
    // absent. Client and clock are declared first because the store uses them until it goes.
    TamvelAccountStore store(client, clock);
    EXPECT_FALSE(store.isSignedIn());
    QCoro::waitFor(store.refreshTamvelAccount());
    EXPECT_FALSE(store.account());
    EXPECT_FALSE(store.isLoadingAccount());
}

TEST(TamvelAccountStore, CachedRecordCountsAsSignedInAndFailuresKeepIt)
{
    SystemClock clock;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    AccountServiceClient client;
    TamvelAccountStore store(client, clock);
    TamvelAccount pro;
    pro.name = u"Ada"_qs;
    pro.plan = u"pro"_qs;
    pro.creditsUsed = 1234;
    pro.creditsIncluded = 5000;
    pro.purchasedCreditsRemaining = 12;
    store.setAccountAndSaveCache(pro);
    EXPECT_TRUE(store.isSignedIn());
    // 1234 of 5000 is 24.68 percent, which rounds to 25.
    EXPECT_EQ(store.creditsSummaryText(), u"1,234 of 5,000 credits used (25%)"_qs);
    // Two checks 5 ms apart let the wait for a restored session give up after about 10 ms. The
    // client never gets a user here, so the refresh can't get as far as asking for a token.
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
    // With nothing included there is no percentage to show, and test mode turns the summary into
    // the unlimited text.
    EXPECT_EQ(store.creditsSummaryText(), u"Unlimited during testing"_qs);
    EXPECT_EQ(walletBalanceText(*store.account()), u"$0.00 USD"_qs);
    // Without a fixture to clean up, the record would be loaded by the next store that is built.
    Settings::remove(TamvelAccountStore::cachedAccountKey);
}

TEST_F(AccountStoreTest, CacheFollowsEveryAssignmentAndDropsWhatNoLongerDecodes)
{
    // Valid JSON, but without the required keys, so the store's constructor can't decode it.
    Settings::setValue(TamvelAccountStore::cachedAccountKey, QByteArray("{\"name\": \"half a record\"}"));
    {
        TamvelAccountStore store(client, clock);
        EXPECT_FALSE(store.account());
        EXPECT_FALSE(Settings::contains(TamvelAccountStore::cachedAccountKey)) << "undecodable data is removed";
        store.setAccountAndSaveCache(sampleAccount());
    }
    // The first store has gone with its scope, so this one can get the record from the settings
    // alone.
    TamvelAccountStore restarted(client, clock);
    ASSERT_TRUE(restarted.account());
    EXPECT_EQ(*restarted.account(), sampleAccount());
    restarted.setAccountAndSaveCache(std::nullopt);
    EXPECT_FALSE(Settings::contains(TamvelAccountStore::cachedAccountKey));
}

TEST_F(AccountStoreTest, DerivedFiguresAndTexts)
{
    auto store = makeStore();
    // Without an account there is nothing to describe: the summary is empty and the fraction is
    // zero.
    EXPECT_EQ(store->creditsSummaryText(), QString());
    EXPECT_EQ(store->tamvelCreditsUsedFraction(), 0);
    struct Case
    {
        const char *name;
        qint64 used, included, remaining;
        bool testMode;
        QString summary;
        double fraction;
        bool high;
    };
    // Fraction and summary use different bases. The fraction is used / (used + remaining): 1234 /
    // (1234 + 3766) = 0.2468. The summary percentage is used / included, capped at 100, so 6,000
    // of 5,000 reads 100%. In the last row the three figures are equal, which gives a fraction of
    // 0.5 but a summary of 100%; adding two such figures as 64-bit integers would overflow. Usage
    // is high at 0.9, except in test mode.
    const Case cases[] = {
        {"a quarter", 1234, 5000, 3766, false, u"1,234 of 5,000 credits used (25%)"_qs, 0.2468, false},
        {"over the allowance", 6000, 5000, 0, false, u"6,000 of 5,000 credits used (100%)"_qs, 1, true},
        {"rounds half away from zero", 125, 1000, 875, false, u"125 of 1,000 credits used (13%)"_qs, 0.125, false},
        {"nine tenths is high", 90, 100, 10, false, u"90 of 100 credits used (90%)"_qs, 0.9, true},
        {"test mode is never high", 90, 100, 10, true, u"90 of 100 credits used (90%)"_qs, 0.9, false},
        {"nothing at all", 0, 0, 0, false, u"No Tamvel AI credits included on this plan"_qs, 0, false},
        {"unlimited in test mode", 0, 0, 0, true, u"Unlimited during testing"_qs, 0, false},
        {"figures at the top do not wrap", maxInt, maxInt, maxInt, false,
         QLocale().toString(maxInt) + u" of "_qs + QLocale().toString(maxInt) + u" credits used (100%)"_qs, 0.5, false},
    };
    for (const Case &c : cases) {
        TamvelAccount a = sampleAccount();
        a.creditsUsed = c.used;
        a.creditsIncluded = c.included;
        a.creditsRemaining = c.remaining;
        a.testMode = c.testMode;
        store->setAccountAndSaveCache(a);
        EXPECT_EQ(store->creditsSummaryText(), c.summary) << c.name;
        EXPECT_NEAR(store->tamvelCreditsUsedFraction(), c.fraction, 1e-9) << c.name;
        EXPECT_EQ(store->isCreditUsageHigh(), c.high) << c.name;
    }
}

TEST_F(AccountStoreTest, ReplyCreditsCountAtOnceAndSaturate)
{
    auto store = makeStore();
    client.signInAs(u"user_1"_qs);
    store->setAccountAndSaveCache(sampleAccount());
    // Differs from the 125 the store works out itself, so the checks can tell the local figure
    // from the backend's.
    served.creditsUsed = 130; // what the backend says afterwards

    // The 25 credits are booked locally at once: used 100 + 25 = 125, included 10 - 25 stops at 0,
    // and remaining 40 - 25 = 15. With no remaining figure in the reply, the store has to work
    // that out itself.
    store->applyReplyCreditUsage(25, std::nullopt);
    EXPECT_EQ(store->account()->creditsUsed, 125);
    EXPECT_EQ(store->account()->includedCreditsRemaining, 0);
    EXPECT_EQ(store->account()->creditsRemaining, 15);
    EXPECT_EQ(TamvelAccountStore::loadCachedAccount(), store->account());
    EXPECT_EQ(requests, 0) << "the refresh starts after the call returns";
    EXPECT_TRUE(waitUntil([&] { return store->account()->creditsUsed == 130; })) << "the backend's figures replace them";
    EXPECT_EQ(lastToken, u"session-token"_qs);

    // One below the top, adding 25 has to stop at the largest value. The other two figures sit at
    // the bottom of the range, where a plain subtraction of 25 would wrap to a huge positive
    // balance; both have to end at 0.
    TamvelAccount nearTop = sampleAccount();
    nearTop.creditsUsed = maxInt - 1;
    nearTop.includedCreditsRemaining = std::numeric_limits<qint64>::min();
    nearTop.creditsRemaining = std::numeric_limits<qint64>::min() + 1;
    store->setAccountAndSaveCache(nearTop);
    // No event loop runs from here to the last check, so a background refresh can't replace the
    // figures under test.
    store->applyReplyCreditUsage(25, std::nullopt);
    EXPECT_EQ(store->account()->creditsUsed, maxInt);
    EXPECT_EQ(store->account()->includedCreditsRemaining, 0);
    EXPECT_EQ(store->account()->creditsRemaining, 0);
    store->applyReplyCreditUsage(-7, 99);
    EXPECT_EQ(store->account()->creditsUsed, maxInt) << "a negative figure counts as nothing";
    EXPECT_EQ(store->account()->creditsRemaining, 99) << "the reply's remaining figure is taken as it comes";
    // Lets the background refreshes finish while the store and the fixture still exist.
    QTest::qWait(50);
}

TEST_F(AccountStoreTest, RefreshOutcomes)
{
    LogCapture log;
    struct Case
    {
        const char *name;
        bool signedIn;
        bool cached;
        Outcome outcome;
        std::chrono::milliseconds requestDelay;
        std::chrono::milliseconds tokenDelay;
        bool accountAfter;
        std::optional<QString> error;
        int requests;
        QString logged;
    };
    const QString expired = u"Your Tamvel AI session expired. Sign in again."_qs;
    const QString unreachable = u"Couldn't reach Tamvel AI. Check your connection and try again."_qs;
    const QString failed = u"Couldn't load your account. Check your connection and try again."_qs;
    // A 401, or a token that doesn't come in time, removes the record and its cached copy; a
    // session that isn't restored, a timeout or another failure keeps both. The delays are chosen
    // against the fixture's limits: 2000 ms is beyond the 300 ms for a token, and 3000 ms is
    // beyond the 600 ms for a refresh. The request count shows how far each refresh got.
    const Case cases[] = {
        {"signed in, loads", true, false, Outcome::account, 0ms, 0ms, true, std::nullopt, 1, {}},
        {"401 while signed in removes the account", true, true, Outcome::unauthorized, 0ms, 0ms, false, expired, 1, {}},
        {"no session restored keeps the cached account", false, true, Outcome::account, 0ms, 0ms, true, unreachable, 0, {}},
        {"a token that never comes counts as expired", true, true, Outcome::account, 0ms, 2000ms, false, expired, 0, {}},
        {"a backend that does not answer in time", true, true, Outcome::account, 3000ms, 0ms, true, unreachable, 1,
         u"Tamvel AI account refresh timed out after 0.600000 seconds"_qs},
        {"any other failure", true, true, Outcome::failure, 0ms, 0ms, true, failed, 1,
         u"Tamvel AI account refresh failed: The Tamvel AI service returned an unexpected error (503)."_qs},
    };
    for (const Case &c : cases) {
        // Has to come before the store is built, since its constructor would load the previous
        // case's record.
        Settings::remove(TamvelAccountStore::cachedAccountKey);
        client.setCurrentUser(std::nullopt);
        if (c.signedIn)
            client.signInAs(u"user_1"_qs);
        auto store = makeStore();
        if (c.cached)
            store->setAccountAndSaveCache(sampleAccount());
        nextOutcome = c.outcome;
        requestDelay = c.requestDelay;
        client.tokenDelay = c.tokenDelay;
        requests = 0;
        awaitTask(store->refreshTamvelAccount());
        EXPECT_EQ(store->account().has_value(), c.accountAfter) << c.name;
        EXPECT_EQ(TamvelAccountStore::loadCachedAccount().has_value(), c.accountAfter) << c.name;
        EXPECT_EQ(store->errorMessage(), c.error) << c.name;
        EXPECT_FALSE(store->isLoadingAccount()) << c.name;
        EXPECT_EQ(requests, c.requests) << c.name;
        // The capture spans the whole loop, so an expected line has to be logged once over the
        // cases run so far, not once per case.
        if (!c.logged.isEmpty()) {
            EXPECT_EQ(log.linesContaining(c.logged).size(), 1) << c.name;
        }
    }
    requestDelay = 0ms;
    client.tokenDelay = 0ms;
    // The longest script sleeps 3000 ms and then increments a counter of the fixture.
    QTest::qWait(3100); // the abandoned slow calls end before the fixture goes
}

TEST_F(AccountStoreTest, SignOutWinsOverARefreshStillRunning)
{
    client.signInAs(u"user_1"_qs);
    auto store = makeStore();
    // Below the 600 ms refresh limit, so the request is still running at the sign-out and doesn't
    // end by timing out.
    requestDelay = 150ms;
    // The task runs up to its first wait within this call, so the store is already loading before
    // anything is awaited.
    auto refreshing = store->refreshTamvelAccount();
    ASSERT_TRUE(store->isLoadingAccount());
    awaitTask(store->signOutTamvelAccount());
    awaitTask(std::move(refreshing));
    EXPECT_EQ(requests, 1);
    EXPECT_FALSE(store->account()) << "the old session's record never comes back";
    EXPECT_FALSE(TamvelAccountStore::loadCachedAccount());
    EXPECT_FALSE(store->isLoadingAccount());

    // A different user signing in makes a running refresh stale as well.
    client.signInAs(u"user_2"_qs);
    auto second = store->refreshTamvelAccount();
    // The user changes with no sign-out in between, so clearing on sign-out isn't enough: the
    // refresh has to notice that its user is no longer the current one.
    client.signInAs(u"user_3"_qs);
    awaitTask(std::move(second));
    EXPECT_FALSE(store->account());
}

TEST_F(AccountStoreTest, SignOutClearsEvenWhenTheClientFails)
{
    client.signInAs(u"user_1"_qs);
    client.signOutFails = true;
    auto store = makeStore();
    store->setAccountAndSaveCache(sampleAccount());
    // A failed refresh leaves an error message behind, which gives the sign-out something to clear
    // besides the record.
    nextOutcome = Outcome::failure;
    awaitTask(store->refreshTamvelAccount());
    ASSERT_TRUE(store->errorMessage());
    // The client throws here, and awaiting the task would pass that on, so the store has to absorb
    // the failure and clear its own state regardless.
    awaitTask(store->signOutTamvelAccount());
    EXPECT_FALSE(store->account());
    EXPECT_FALSE(store->errorMessage());
    EXPECT_FALSE(Settings::contains(TamvelAccountStore::cachedAccountKey));
    EXPECT_FALSE(store->hasTamvelSignIn());
}

TEST_F(AccountStoreTest, SessionTokenWaitsForARestoreInProgress)
{
    auto store = makeStore();
    EXPECT_EQ(awaitTask(store->awaitTamvelSessionToken()), std::nullopt) << "no user, no cache: no wait, no token";
    // The cached record is what makes the store wait for a session; without it the call above gave
    // up at once.
    store->setAccountAndSaveCache(sampleAccount());
    // Forty checks 10 ms apart give about 400 ms, enough for the sign-in that comes after 60 ms.
    // The fixture's four checks would give up after about 40 ms.
    store->setLimits({40, 10ms, 300ms, 600ms});
    // With the client as context object the timer's call is dropped if the client goes first.
    QTimer::singleShot(60, &client, [this] { client.signInAs(u"user_1"_qs); });
    EXPECT_EQ(awaitTask(store->awaitTamvelSessionToken()), u"session-token"_qs);
}

TEST_F(AccountStoreTest, RefreshEndsWithItsStoreWhileTheRequestRunsOn)
{
    // Each stage a refresh can wait in: the restore of a cached session, the
    // session token, the account request.
    struct Case
    {
        const char *name;
        bool signedIn;
        std::chrono::milliseconds tokenDelay;
        std::chrono::milliseconds requestDelay;
        int requests;
    };
    // The order matters for the end of the test: the second row leaves a token call asleep for
    // 2000 ms, and it wakes while the last row waits for its own 2000 ms request, before the
    // fixture goes.
    const Case cases[] = {
        {"waiting for a session restore", false, 0ms, 0ms, 0},
        {"waiting for the session token", true, 2000ms, 0ms, 0},
        {"waiting for the account request", true, 0ms, 2000ms, 1},
    };
    for (const Case &c : cases) {
        client.setCurrentUser(std::nullopt);
        if (c.signedIn)
            client.signInAs(u"user_1"_qs);
        client.tokenDelay = c.tokenDelay;
        requestDelay = c.requestDelay;
        requests = 0;
        answered = 0;
        auto store = makeStore();
        store->setAccountAndSaveCache(sampleAccount());
        // These limits lie far beyond the test's own waits, so a refresh that ends does so because
        // its store went, not because a limit ran out.
        store->setLimits({1000, 50ms, 5000ms, 5000ms});
        auto refreshing = store->refreshTamvelAccount();
        // Long enough for the refresh to reach the stage under test, and shorter than the 50 ms
        // between two restore checks.
        QTest::qWait(30);
        ASSERT_FALSE(refreshing.isReady()) << c.name;
        EXPECT_EQ(requests, c.requests) << c.name;
        // Destroying the store has to finish the suspended refresh right here: the next check runs
        // before any event loop does.
        store.reset();
        EXPECT_TRUE(refreshing.isReady()) << c.name << ": nothing waits on a store that is gone";
        awaitTask(std::move(refreshing));
        // What the store started ends on its own, with its callable intact.
        EXPECT_TRUE(waitUntil([&] { return answered == c.requests; })) << c.name;
        QTest::qWait(250);
        EXPECT_EQ(requests, c.requests) << c.name << ": no request starts once the store is gone";
    }
    client.tokenDelay = 0ms;
    requestDelay = 0ms;
}
