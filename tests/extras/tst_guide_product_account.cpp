// The guide's cloud engine with the real account store, signed in through
// the account service on loopback, the product backend on the same server.
#include "../account/AccountServiceFake.h"
#include "platform/Clock.h"
#include "support/AwaitTask.h"
#include "support/QStringPrinting.h"

#include "account/TamvelAccountStore.h"
#include "extras/GuideAnswerEngines.h"
#include "models/OllamaClient.h"
#include "account/AccountServiceClient.h"
#include "platform/KeychainStore.h"
#include "platform/Settings.h"
#include "platform/WebAuthSession.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

const QString kQuestion = QStringLiteral("How do I undo an AI edit?");
const QString kAnswer = QStringLiteral("Choose **Edit > Undo** (Ctrl+Z), or the revert button under the reply.");

class GuideProductAccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The keychain and the settings outlast a test. A token or cached account left by an
        // earlier run could make a signed-out test start signed in, so both are cleared before the
        // store is built and again in TearDown.
        deleteKeychainSecret(AccountServiceClient::clientTokenAccount);
        Settings::remove(TamvelAccountStore::cachedAccountKey);
        // A local server with no model installed, so the question goes on to the cloud.
        Settings::setValue(OllamaClient::baseURLKey, ollama.url().toString());
        ollama.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{}));
        ollama.setReply("GET", "/api/tags", TestHttpReply::json(200, QJsonObject{{QStringLiteral("models"), QJsonArray{}}}));
        fake.server.setReply("POST", "/api/chat", TestHttpReply::json(200, QJsonObject{{QStringLiteral("text"), kAnswer},
                                                                                       {QStringLiteral("credits_used"), 1}}));
        client.configure(AccountServiceClient::Configuration::forBundle(AccountServiceClient::bundleIdentifier));
        store = std::make_unique<TamvelAccountStore>(client, clock);
        // The access object does not own the store. The fixture does, so a test can destroy the
        // store while the engines still hold the access.
        engines.account = GuideAccountAccess::forStore(*store);
        engines.limits = {0.5, 0.5, 1, 2};
    }

    void TearDown() override
    {
        // The store goes first, so it is no longer there when the stored token and the cached
        // account are deleted.
        store.reset();
        Settings::remove(OllamaClient::baseURLKey);
        deleteKeychainSecret(AccountServiceClient::clientTokenAccount);
        Settings::remove(TamvelAccountStore::cachedAccountKey);
    }

    void signIn()
    {
        // Starts the sign-in without waiting for it, since it cannot finish before the browser's
        // callback arrives. The callback is delivered next and only then is the task awaited;
        // awaiting it first would wait for a callback that nobody sends.
        auto signingIn = client.signInWithBrowser();
        ASSERT_TRUE(WebAuthSession::deliverCallback(fake.callbackForLastPage()));
        awaitTask(std::move(signingIn));
    }

    // The account service and the product backend share one server, so its list also holds the
    // sign-in requests. Only the chats are kept.
    QList<TestHttpRequest> chatRequests() const
    {
        QList<TestHttpRequest> chats;
        for (const TestHttpRequest &request : fake.server.requests())
            if (request.path == "/api/chat")
                chats << request;
        return chats;
    }

    TestHttpServer ollama;
    AccountServiceFake fake;
    AccountServiceClient client;
    SystemClock clock;
    std::unique_ptr<TamvelAccountStore> store;
    GuideAnswerEngines::Engines engines;
};

} // namespace

TEST_F(GuideProductAccountTest, SignedInTheProductServiceAnswersWithTheSessionToken)
{
    signIn();
    const GuideAnswer answer = awaitTask(GuideAnswerEngines::answerGuideQuestion(kQuestion, engines));
    EXPECT_EQ(answer, (GuideAnswer{kAnswer, QStringLiteral("Tamvel AI")}));
    const QList<TestHttpRequest> chats = chatRequests();
    ASSERT_EQ(chats.size(), 1);
    // The expected token comes from the account service, so this shows that it passed from the
    // sign-in through the store into the chat request.
    EXPECT_EQ(chats[0].header("Authorization"), "Bearer " + fake.sessionToken.toUtf8());
    EXPECT_EQ(chats[0].json()[QStringLiteral("system")].toString(), GuideAnswerEngines::guideSystemPrompt(kQuestion));
}

TEST_F(GuideProductAccountTest, SignedOutOrWithoutTheStoreTheFallbackAnswers)
{
    // Nobody has signed in yet, so the store has no token to give and the fallback answers.
    EXPECT_EQ(awaitTask(GuideAnswerEngines::answerGuideQuestion(kQuestion, engines)).engineLabel, u"Tamvel Guide");
    signIn();
    // Signing in first matters: the fallback below is then due to the missing store and not to a
    // missing sign-in.
    store.reset(); // the window's task outlives the store: it asks nothing of it
    EXPECT_EQ(awaitTask(GuideAnswerEngines::answerGuideQuestion(kQuestion, engines)).text, GuideAnswerEngines::fallbackText);
    // Covers both questions: neither the signed-out one nor the one after the store was destroyed
    // reached the product backend.
    EXPECT_TRUE(chatRequests().isEmpty());
}
