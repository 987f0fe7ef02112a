// A prompt on the product's own cloud service, chosen in the model picker of
// the real window, by a person signed in through the account service on
// loopback: the reply streams from the product backend into the chat and the
// project, its credits change the account's figures, and sign-out ends it.
#include "AppDriver.h"

#include "../account/AccountServiceFake.h"
#include "../account/ProductBackend.h"
#include "support/AwaitTask.h"

#include "account/TamvelAccountStore.h"
#include "chat/ProductCloudEngine.h"
#include "account/AccountServiceClient.h"
#include "platform/KeychainStore.h"
#include "platform/Settings.h"
#include "platform/WebAuthSession.h"

#include <QLabel>

using namespace e2e;

namespace {

// Compared in full after the reply, to show that adding a page leaves this one untouched.
const QString kHome = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                                     "<title>Hazel's Bakery</title>\n</head>\n<body>\n<h1>Fresh bread daily</h1>\n"
                                     "</body>\n</html>\n");

// One reply with four parts: a plan block, a sentence, a file block whose info string names
// about.html, and a closing sentence. Only about.html is offered as a file, so it is the one page
// the project should gain.
const QString kReply = QStringLiteral("```plan\n- About page (about.html)\n```\nI added an about page.\n"
                                      "```file:about.html\n<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
                                      "<meta charset=\"utf-8\">\n<title>About</title>\n</head>\n<body>\n"
                                      "<h1>About the bakery</h1>\n<p>We bake at dawn.</p>\n</body>\n</html>\n```\n"
                                      "It tells the bakery's story.\n");

class ProductServiceFlow : public AppFixture
{
protected:
    // Picks the product's own service, the first row of the model picker.
    void chooseProductService()
    {
        auto *picker = chatPanel()->findChild<ModelPickerMenu *>();
        ASSERT_TRUE(picker);
        click(picker);
        ASSERT_TRUE(waitFor([&] { return picker->optionsMenu() && picker->optionsMenu()->isVisible(); }));
        QAbstractButton *row = nullptr;
        // The row's name sits in a label inside the button, so the search goes through the labels
        // and keeps the button around the match.
        for (QAbstractButton *button : picker->optionsMenu()->findChildren<QAbstractButton *>()) {
            for (QLabel *label : button->findChildren<QLabel *>())
                if (label->text() == QStringLiteral("Tamvel AI"))
                    row = button;
        }
        ASSERT_TRUE(row);
        click(row);
        // The picker's text is read only after its menu has closed.
        ASSERT_TRUE(waitFor([&] { return !picker->showMenu(); }));
        EXPECT_EQ(picker->labelText(), QStringLiteral("Tamvel AI"));
    }

    void TearDown() override
    {
        // The client token and the cached account are stored outside the fixture and would carry a
        // sign-in over to the next test. Removing them after the base teardown also catches
        // anything written while that runs.
        AppFixture::TearDown();
        deleteKeychainSecret(AccountServiceClient::clientTokenAccount);
        Settings::remove(TamvelAccountStore::cachedAccountKey);
    }

    // Counts the loads of the account record so far. It is a running total, so the test takes a
    // baseline and looks for a rise.
    int accountRequests() const
    {
        int count = 0;
        for (const TestHttpRequest &request : fake.server.requests())
            count += request.path == "/api/account";
        return count;
    }

    // The account service and the product backend on one loopback server.
    AccountServiceFake fake;
};

} // namespace

TEST_F(ProductServiceFlow, PromptOnTheProductServiceStreamsIntoTheProject)
{
    window()->resize(1280, 800);
    {
        // The inner scope closes the file, so its text is on disk before the folder is opened.
        QFile home(projectPath(QStringLiteral("index.html")));
        ASSERT_TRUE(home.open(QIODevice::WriteOnly));
        home.write(kHome.toUtf8());
    }
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Fresh bread daily")));
    // Points the product client at the loopback server before any prompt is sent.
    Settings::setValue(TamvelAIClient::serviceBaseURLKey, fake.server.url().toString());

    // Signs in through the browser callback; the account loads.
    TamvelAccountStore &store = services().account;
    // The sign-in is started but not yet awaited: it needs a callback that the test itself
    // delivers once the page has been opened. Awaiting it first would leave nobody to send that
    // callback.
    auto signingIn = services().accountClient.signInWithBrowser();
    ASSERT_TRUE(waitFor([&] { return !fake.openedPages.isEmpty(); }));
    ASSERT_TRUE(WebAuthSession::deliverCallback(fake.callbackForLastPage()));
    awaitTask(std::move(signingIn));
    awaitTask(store.refreshTamvelAccount());
    ASSERT_TRUE(store.account());
    EXPECT_EQ(store.account()->creditsUsed, 250);

    chooseProductService();
    QByteArray authorization;
    QByteArray currentSession;
    // The header and the session token are recorded in the same call, so they can be compared even
    // if the token changes later. The handler holds references to locals of this test and must not
    // run after it ends.
    fake.server.setHandler("POST", "/api/chat", [&](const TestHttpRequest &request) {
        authorization = request.header("Authorization");
        currentSession = "Bearer " + fake.sessionToken.toUtf8();
        // The service's own record moves first, so used credits go from 250 to 255 and the reply
        // reports the balance after the charge.
        fake.account.creditsUsed += 5;
        fake.account.includedCreditsRemaining -= 5;
        fake.account.creditsRemaining -= 5;
        TestHttpReply reply = ProductBackend::streamedReply(kReply, 5, fake.account.creditsRemaining, 24);
        // Spaces the pieces out in time, so the reply arrives in steps and not all at once.
        for (TestHttpReply::Piece &piece : reply.pieces)
            piece.delayMs = 15;
        return reply;
    });
    // Taken before the prompt, because signing in and refreshing have already loaded the account.
    const int accountLoads = accountRequests();
    sendPrompt(QStringLiteral("add an about page"));
    ASSERT_TRUE(waitForReplyToEnd());
    screenshots(QStringLiteral("product-service-reply"));

    // Polled, since the file may reach the disk a little after the reply ends.
    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(projectPath(QStringLiteral("about.html"))); }));
    EXPECT_TRUE(fileOnDisk(QStringLiteral("about.html")).contains(QStringLiteral("<h1>About the bakery</h1>")));
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), kHome);
    ASSERT_EQ(chatPanel()->bubbles().size(), 2);
    EXPECT_EQ(chatPanel()->bubbles().last()->message().engineLabel, std::optional(QStringLiteral("Tamvel AI")));
    EXPECT_EQ(authorization, currentSession) << "the session token of that moment, not the client's";
    EXPECT_EQ(chatRequests, 0) << "nothing went to the local model";

    // The figures follow the reply, then the service's own record.
    ASSERT_TRUE(store.account());
    // Read without waiting for another load: the 5 credits reported with the reply must already be
    // added to the 250.
    EXPECT_EQ(store.account()->creditsUsed, 255);
    // Both conditions matter: the server counts a request on arrival, before the store has taken
    // in the answer.
    ASSERT_TRUE(waitFor([&] { return accountRequests() > accountLoads && !store.isLoadingAccount(); }));
    // Compares the whole record, so the remaining credits are checked along with the used ones.
    EXPECT_EQ(store.account(), std::optional(fake.account));

    // Signed out, the next prompt asks for a sign-in and sends nothing.
    awaitTask(store.signOutTamvelAccount());
    EXPECT_FALSE(store.account());
    EXPECT_FALSE(services().accountClient.currentUser());
    // Counted after sign-out, so requests made by signing out are not blamed on the prompt.
    const qsizetype requests = fake.server.requests().size();
    PromptField *field = chatPanel()->promptField();
    click(field);
    QTest::keyClicks(field, QStringLiteral("add a contact page"));
    QTest::keyClick(field, Qt::Key_Return);
    // Two bubbles from the first exchange, plus the new prompt and the answer to it, make four.
    ASSERT_TRUE(waitFor([&] { return chatPanel()->bubbles().size() == 4 && !chatPanel()->controller().isSending(); }));
    EXPECT_EQ(chatPanel()->bubbles().last()->message().text, ProductCloudEngine::signInFirstText);
    // The total covers every path on the server, so an account request would fail this as surely
    // as a chat request.
    EXPECT_EQ(fake.server.requests().size(), requests);

    // Checked last, so the log covers the sign-in, the streamed reply and the sign-out.
    for (const QString &line : appLog.lines()) {
        EXPECT_FALSE(line.contains(fake.sessionToken)) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("client-secret-"))) << line.toStdString();
    }
}
