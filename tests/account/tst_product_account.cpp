// The product path with the real account: signed in through the account
// service on loopback, a product reply's credits reach the account store and
// the store reloads the service's figures; a refused session signs out.
#include "support/ChatHostStubs.h"
#include "platform/Clock.h"
#include "AccountServiceFake.h"
#include "ProductBackend.h"
#include "chat/ChatStreamingState.h"
#include "chat/ChatTestSupport.h"
#include "support/AwaitTask.h"
#include "support/WaitUntil.h"

#include "account/ProductChatClient.h"
#include "account/TamvelAccountStore.h"
#include "chat/ChatSendService.h"
#include "chat/ProductCloudEngine.h"
#include "models/ModelDiscoveryController.h"
#include "account/AccountServiceClient.h"
#include "platform/KeychainStore.h"
#include "platform/Settings.h"
#include "platform/WebAuthSession.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace ChatTestSupport;

namespace {

class ProductAccountTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A client token or cached account left by an earlier run would let the fixture start from
        // a session it did not make.
        deleteKeychainSecret(AccountServiceClient::clientTokenAccount);
        Settings::remove(TamvelAccountStore::cachedAccountKey);
        client.configure(AccountServiceClient::Configuration::forBundle(AccountServiceClient::bundleIdentifier));
        store = std::make_unique<TamvelAccountStore>(client, clock);
        // The engine's access to the account is made once from this store and captured, so the
        // store must be in place before this line and stay alive while requests run.
        host.tamvelAI = [access = ProductCloudEngine::accountAccess(store.get())](ChatRequest request) {
            return ProductCloudEngine::runTamvelAIRequest(std::move(request), access);
        };
        controller.setHomeFolder(home.path());
        controller.setSelectedModelID(QStringLiteral("tamvel-ai"));

        // The task starts running when it is called, so the sign-in is already waiting when the
        // callback is delivered. Awaiting it first would block, as nothing else supplies the
        // callback.
        auto signingIn = client.signInWithBrowser();
        ASSERT_TRUE(WebAuthSession::deliverCallback(fake.callbackForLastPage()));
        awaitTask(std::move(signingIn));
        awaitTask(store->refreshTamvelAccount());
        ASSERT_TRUE(store->account());
        // The starting figure that the tests count from.
        ASSERT_EQ(store->account()->creditsUsed, 250);
    }

    void TearDown() override
    {
        // The store goes before the cached account is removed, so it cannot write the entry again.
        store.reset();
        deleteKeychainSecret(AccountServiceClient::clientTokenAccount);
        Settings::remove(TamvelAccountStore::cachedAccountKey);
    }

    // Blocks until the whole send is finished, running the event loop meanwhile, so a test can
    // check the result and the store straight after it.
    ChatSendResult send(const QString &prompt)
    {
        ChatSendRequest sending;
        sending.prompt = prompt;
        sending.projectFiles = {projectFile(QStringLiteral("index.html"),
                                            QStringLiteral("<!DOCTYPE html>\n<html>\n<body>\n<h1>Hi</h1>\n</body>\n</html>"))};
        sending.modelController = &controller;
        sending.streaming = &streaming;
        sending.parts = &host.parts;
        return awaitTask(ChatSendService::sendChatRequest(sending));
    }

    // Counts over the server's whole life, including the loads made in SetUp; tests compare with
    // an earlier count instead of expecting a fixed number.
    int accountRequests() const
    {
        int count = 0;
        for (const TestHttpRequest &request : fake.server.requests())
            count += request.path == "/api/account";
        return count;
    }

    QTemporaryDir home;
    AccountServiceFake fake;
    // Declared after the fake service and before the store, so on destruction the client outlives
    // the store and the service outlives both.
    AccountServiceClient client;
    SystemClock clock;
    std::unique_ptr<TamvelAccountStore> store;
    ChatSendHostStub host;
    ModelDiscoveryController controller;
    ChatStreamingState streaming;
};

} // namespace

TEST_F(ProductAccountTest, ReplyCreditsChangeTheAccountsFigures)
{
    QByteArray authorization;
    fake.server.setHandler("POST", "/api/chat", [&](const TestHttpRequest &request) {
        authorization = request.header("Authorization");
        // The service counts the request on its side too.
        fake.account.creditsUsed += 7;
        // 750 - 7 = 743 matches the remaining credits in the reply below, so the figures from the
        // reply and those from the later reload agree.
        fake.account.includedCreditsRemaining -= 7;
        fake.account.creditsRemaining -= 7;
        return ProductBackend::streamedReply(QStringLiteral("The page has one heading.\n"), 7, 743);
    });
    // Taken before the send, because signing in has already loaded the account.
    const int before = accountRequests();

    const ChatSendResult result = send(QStringLiteral("what does the page say?"));

    EXPECT_EQ(result.displayText, QStringLiteral("The page has one heading."));
    EXPECT_EQ(authorization, "Bearer " + fake.sessionToken.toUtf8()) << "the session token, not the client's";
    ASSERT_TRUE(store->account());
    // 250 + 7 = 257, visible as soon as the send returns.
    EXPECT_EQ(store->account()->creditsUsed, 257);
    EXPECT_EQ(store->account()->creditsRemaining, 743);
    EXPECT_EQ(store->account()->includedCreditsRemaining, 743);
    // The store then reloads the record from the service.
    ASSERT_TRUE(waitUntil([&] { return accountRequests() > before && !store->isLoadingAccount(); }));
    // Compares the whole record, so fields the chat reply does not carry must match the service
    // too.
    EXPECT_EQ(store->account(), std::optional(fake.account));
}

TEST_F(ProductAccountTest, RefusedSessionSignsOut)
{
    fake.server.setReply("POST", "/api/chat", ProductBackend::errorReply(401, R"({"error":"expired"})"));

    const ChatSendResult result = send(QStringLiteral("what does the page say?"));

    EXPECT_EQ(result.displayText, ProductCloudEngine::sessionExpiredText);
    // One refused chat request clears all four places that hold the session: the account, the
    // user, the stored client token and the cached account. One left behind could bring the old
    // session back at the next start.
    EXPECT_FALSE(store->account());
    EXPECT_FALSE(client.currentUser());
    EXPECT_FALSE(readKeychainSecret(AccountServiceClient::clientTokenAccount));
    EXPECT_FALSE(Settings::contains(TamvelAccountStore::cachedAccountKey));
    // The next send asks the person to sign in and sends nothing.
    const qsizetype requests = fake.server.requests().size();
    // The sign-in sentence replaces the expired one, because there is no longer a session to be
    // refused.
    EXPECT_EQ(send(QStringLiteral("what does the page say?")).displayText, ProductCloudEngine::signInFirstText);
    EXPECT_EQ(fake.server.requests().size(), requests);
}
