#include "account/ProductChatClient.h"
#include "platform/Clock.h"
#include "account/TamvelAccountStore.h"
#include "account/ui/AccountWindowView.h"
#include "account/ui/CreditsUsageBar.h"
#include "account/AccountServiceClient.h"
#include "platform/Settings.h"
#include "platform/WebAuthSession.h"
#include "support/AwaitTask.h"
#include "support/DesktopStandIn.h"
#include "support/TestHttpServer.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A client whose user the test decides; its session token is fixed.
class FakeClient : public AccountServiceClient
{
public:
    using AccountServiceClient::setCurrentUser;
    // The token depends on the user alone, so a test moves between the signed-in and signed-out
    // paths just by setting or clearing the user.
    QCoro::Task<std::optional<QString>> sessionToken() override
    {
        if (!currentUser())
            co_return std::nullopt;
        co_return QStringLiteral("session-token");
    }
    // Runs to its end without suspending, so the user is already gone when awaiting it returns.
    QCoro::Task<void> signOut() override
    {
        setCurrentUser(std::nullopt);
        co_return;
    }
    void signIn() { setCurrentUser(User{u"user_1"_qs, u"ada@example.com"_qs, u"Ada Lovelace"_qs}); }
};

// The figures agree with each other: 250 used of 1000 leaves 750 included credits. The 12
// purchased ones are kept apart and do not count in creditsRemaining, which is also 750. The
// expected 25% and $12.00 in the tests rest on these values.
TamvelAccount sampleAccount()
{
    TamvelAccount a;
    a.email = QStringLiteral("ada@example.com");
    a.name = QStringLiteral("Ada Lovelace");
    a.plan = QStringLiteral("PRO");
    a.creditsUsed = 250;
    a.creditsIncluded = 1000;
    a.includedCreditsRemaining = 750;
    a.purchasedCreditsRemaining = 12;
    a.creditsRemaining = 750;
    a.subscriptionStatus = QStringLiteral("active");
    a.subscriptionRenewsAt = QStringLiteral("2027-01-05T12:00:00Z");
    a.creditBonusPercent = 0;
    return a;
}

class AccountWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests compare formatted text such as "1,000" and "Jan 5, 2027", which would differ
        // under another system locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Settings::remove(TamvelAccountStore::cachedAccountKey);
        Settings::setValue(TamvelAIClient::serviceBaseURLKey, backend.url().toString());
        // The handler reads the reply member when a request arrives and returns a copy, so a test
        // changes the next answer by assigning to reply, without registering a handler again.
        backend.setHandler("GET", "/api/account", [this](const TestHttpRequest &) { return reply; });
        store = std::make_unique<TamvelAccountStore>(client, clock);
        store->setLimits({4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000), std::chrono::milliseconds(3000)});
    }
    void TearDown() override
    {
        // A sign-in still open ends before the client that started it goes.
        WebAuthSession::cancel();
        // The view and the store stay alive until the client reports the sign-in over.
        EXPECT_TRUE(waitUntil([&] { return !client.isSigningIn(); }));
        // The view was built on the store, so it goes first.
        view.reset();
        store.reset();
        Settings::remove(TamvelAIClient::serviceBaseURLKey);
        Settings::remove(TamvelAccountStore::cachedAccountKey);
    }

    // Call this before labelText, has or screenshot, which use view without checking it.
    AccountWindowView &show()
    {
        view = std::make_unique<AccountWindowView>(*store, client, QUrl(u"https://tamvel.app/account"_qs));
        view->resize(500, 640);
        view->show();
        return *view;
    }
    // Widgets of a rebuilt window are shown, and the old ones gone, once
    // posted events ran.
    static void settle()
    {
        // A rebuild that the first round brings shows its widgets in the second.
        for (int round = 0; round < 2; ++round) {
            QCoreApplication::processEvents();
            // Qt ties a deferred deletion to the event loop level it was requested at, so
            // processEvents alone can leave replaced widgets alive; sending this event type
            // explicitly removes them.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    QString labelText(const char *name) const
    {
        settle();
        auto *label = view->findChild<QLabel *>(QString::fromLatin1(name));
        return label && label->isVisibleTo(view.get()) ? label->text() : QStringLiteral("<none>");
    }
    bool has(const char *name) const
    {
        settle();
        QWidget *widget = view->findChild<QWidget *>(QString::fromLatin1(name));
        return widget && widget->isVisibleTo(view.get());
    }
    // The screenshots of the window, when a folder for them is named.
    void screenshot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        QTest::qWait(100);
        view->grab().save(folder + u'/' + name + QStringLiteral(".png"));
    }

    TestHttpServer backend;
    // Tests that set nothing else get the sample account with status 200.
    TestHttpReply reply = TestHttpReply::json(200, sampleAccount().toJson());
    FakeClient client;
    SystemClock clock;
    // Declared after the client and the clock it is built with, so it is destroyed before them.
    std::unique_ptr<TamvelAccountStore> store;
    std::unique_ptr<AccountWindowView> view;
    DesktopStandIn desktop;
    // A reference into desktop, which must therefore be declared first.
    QList<QUrl> &opened = desktop.opened;
};
} // namespace

TEST_F(AccountWindow, SignedOutShowsOnlyTheSignInCard)
{
    store->setAccountAndSaveCache(sampleAccount()); // cached, but the client has no user
    show();
    EXPECT_TRUE(has("signInCard"));
    EXPECT_FALSE(has("accountHeader"));
    EXPECT_FALSE(has("walletCard")) << "cached figures are not shown while signed out";
    // The shown window's refresh waits for a session restore that never comes.
    EXPECT_TRUE(waitUntil([&] { return has("signInError"); }));
    EXPECT_EQ(labelText("signInError"), u"Couldn't reach Tamvel AI. Check your connection and try again."_qs);
    // Without a user the client gives no token, and the refresh ends in the error above without
    // reaching the server.
    EXPECT_TRUE(backend.requests().isEmpty());
    screenshot(u"account-signed-out"_qs);
}

TEST_F(AccountWindow, SignedInShowsTheAccountInTheWindowsFormats)
{
    client.signIn();
    show();
    EXPECT_EQ(labelText("accountName"), u"Loading account…"_qs);
    EXPECT_EQ(labelText("walletBalance"), u"$0.00 USD"_qs);
    EXPECT_FALSE(has("creditsAvailable"));
    ASSERT_TRUE(waitUntil([&] { return labelText("accountName") == u"Ada Lovelace"_qs; }));
    EXPECT_EQ(backend.lastRequest().header("Authorization"), "Bearer session-token");
    EXPECT_EQ(labelText("accountEmail"), u"ada@example.com"_qs);
    EXPECT_EQ(labelText("planBadgeText"), u"Pro"_qs) << "the plan matches its tier once lower-cased";
    EXPECT_EQ(labelText("renewalText"), u"Renews Jan 5, 2027"_qs);
    EXPECT_EQ(labelText("creditsSummary"), u"250 of 1,000 credits used (25%)"_qs);
    EXPECT_EQ(labelText("walletBalance"), u"$12.00 USD"_qs);
    // The expected figure is neither the 750 remaining credits nor their plain sum with the 12
    // purchased ones, 762.
    EXPECT_EQ(labelText("creditsAvailable"), u"475,950 credits available"_qs);
    auto *bar = view->findChild<CreditsUsageBar *>();
    ASSERT_TRUE(bar);
    EXPECT_DOUBLE_EQ(bar->fraction(), 0.25);
    // 250 of 1000 is a fraction of 0.25, so the fill is a quarter of whatever width the layout
    // gave the bar.
    EXPECT_NEAR(bar->fillWidth(), bar->width() / 4.0, 0.01);
    screenshot(u"account-signed-in"_qs);

    // A refresh that brings the same account replaces no widget.
    const QPointer<QLabel> name = view->findChild<QLabel *>(u"accountName"_qs);
    const qsizetype asked = backend.requests().size();
    awaitTask(store->refreshTamvelAccount());
    settle();
    // Proves that the refresh really asked the server; otherwise the surviving label below would
    // show nothing.
    EXPECT_GT(backend.requests().size(), asked);
    // The QPointer turns null when its label is destroyed, so it tells a kept label from a new one
    // with the same name and text.
    EXPECT_TRUE(name) << "the account's cards were built again";

    view->findChild<QPushButton *>(u"managePlanButton"_qs)->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://tamvel.app/account"_qs)});

    view->findChild<QPushButton *>(u"signOutButton"_qs)->click();
    EXPECT_TRUE(waitUntil([&] { return has("signInCard"); }));
    EXPECT_FALSE(store->account());
}

TEST_F(AccountWindow, UsageBarFollowsTheIncludedCredits)
{
    client.signIn();
    struct Case
    {
        const char *name;
        qint64 used, included;
        double fraction;
        // A function of the width, because the track's width is known only after layout.
        std::function<double(double width)> fill;
    };
    // The fraction is used / included held between 0 and 1: 1500 of 1000 would be 1.5 but gives 1,
    // and -5 gives 0. With 0 included there is nothing to divide by and the bar stays empty. The 8
    // applies to the fill's width only; the fraction stays 0.00001.
    const Case cases[] = {
        {"a quarter", 250, 1000, 0.25, [](double w) { return w / 4; }},
        {"a sliver shows at least 8", 1, 100000, 0.00001, [](double) { return 8.0; }},
        {"more than included fills the track", 1500, 1000, 1, [](double w) { return w; }},
        {"negative use shows nothing", -5, 1000, 0, [](double) { return 0.0; }},
        {"no included credits shows nothing", 40, 0, 0, [](double) { return 0.0; }},
    };
    show();
    for (const Case &c : cases) {
        TamvelAccount a = sampleAccount();
        a.creditsUsed = c.used;
        a.creditsIncluded = c.included;
        reply = TestHttpReply::json(200, a.toJson());
        awaitTask(store->refreshTamvelAccount());
        CreditsUsageBar *bar = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            settle();
            // Cleared on each round, since a rebuild may have deleted the bar found in the round
            // before.
            bar = nullptr;
            for (CreditsUsageBar *candidate : view->findChildren<CreditsUsageBar *>()) {
                // Qt gives a new child widget a width of 100 until a layout sizes it, so a wider
                // bar is one that has been laid out.
                if (candidate->isVisibleTo(view.get()) && candidate->width() > 100)
                    bar = candidate;
            }
            return bar && store->account() == a;
        })) << c.name;
        EXPECT_NEAR(bar->fraction(), c.fraction, 1e-9) << c.name;
        EXPECT_NEAR(bar->fillWidth(), c.fill(bar->width()), 0.01) << c.name;
    }
}

TEST_F(AccountWindow, RetryLoadsTheAccountOnceTheServerIsBack)
{
    client.signIn();
    // The body is HTML rather than JSON, as a proxy in front of a failed service might send.
    reply = TestHttpReply::text(503, "<html>down</html>", "text/html");
    show();
    ASSERT_TRUE(waitUntil([&] { return has("loadErrorCard"); }));
    EXPECT_EQ(labelText("loadErrorMessage"), u"Couldn't load your account. Check your connection and try again."_qs);
    EXPECT_EQ(labelText("accountName"), u"Loading account…"_qs);
    EXPECT_FALSE(has("walletCard"));
    EXPECT_FALSE(has("planBadge")) << "no plan is shown for an account that wasn't read";
    screenshot(u"account-load-error"_qs);

    reply = TestHttpReply::json(200, sampleAccount().toJson());
    // The account arrives once the loading was seen, however slow the computer.
    const auto sawLoading = std::make_shared<bool>(false);
    // Holds the reply back until the flag is true. The flag is shared because reply belongs to the
    // fixture and outlives this test's locals. Setting it once more after the wait lets the reply
    // go even if the loading state was missed, so the test fails there instead of hanging on.
    reply.sendWhen = [sawLoading] { return *sawLoading; };
    auto *retry = view->findChild<QPushButton *>(u"retryButton"_qs);
    ASSERT_TRUE(retry && retry->isEnabled());
    retry->click();
    // The retry clears the failure, so the window shows the account loading.
    EXPECT_TRUE(waitUntil([&] { return *sawLoading = has("progressIndicator") && !has("loadErrorCard"); }));
    *sawLoading = true;
    ASSERT_TRUE(waitUntil([&] { return labelText("accountName") == u"Ada Lovelace"_qs; }));
    EXPECT_EQ(labelText("walletBalance"), u"$12.00 USD"_qs);
    EXPECT_FALSE(has("loadErrorCard"));
    EXPECT_TRUE(has("planBadge"));
}

TEST_F(AccountWindow, SigningInClosesTheSheetAndLoadsTheAccount)
{
    show();
    view->findChild<QPushButton *>(u"signInButton"_qs)->click();
    EXPECT_TRUE(view->isSignInPresented());
    ASSERT_EQ(opened.size(), 1) << "the browser opens the sign-in page";
    EXPECT_EQ(opened.first().path(), u"/sign-in"_qs);
    auto *sheet = view->findChild<QDialog *>(u"signInSheet"_qs);
    ASSERT_TRUE(sheet && sheet->isVisible());

    // The user is set directly, with no callback from the browser, so the window must close the
    // sheet on the change of user alone.
    client.signIn(); // the sign-in completed: the client has its user
    EXPECT_FALSE(view->isSignInPresented());
    // The sheet counts as dismissed at once, but its dialog is destroyed later through the event
    // loop.
    EXPECT_TRUE(waitUntil([&] { return !view->findChild<QDialog *>(u"signInSheet"_qs); }));
    EXPECT_TRUE(waitUntil([&] { return labelText("accountName") == u"Ada Lovelace"_qs; }));
    EXPECT_FALSE(WebAuthSession::isWaiting());

    // Cancel in the sheet ends the browser sign-in.
    awaitTask(client.signOut());
    ASSERT_TRUE(waitUntil([&] { return has("signInCard"); }));
    view->findChild<QPushButton *>(u"signInButton"_qs)->click();
    EXPECT_TRUE(WebAuthSession::isWaiting());
    view->findChild<QPushButton *>(u"signInCancelButton"_qs)->click();
    EXPECT_FALSE(view->isSignInPresented());
    // Waits for both, since the browser session and the client's own sign-in end separately from
    // the click.
    EXPECT_TRUE(waitUntil([&] { return !WebAuthSession::isWaiting() && !client.isSigningIn(); }));
}
