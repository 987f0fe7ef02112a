// A prompt on the product service from the real chat panel, offscreen.
#include "ProductAccountFake.h"
#include "ProductBackend.h"
#include "chat/ChatPanelFixture.h"
#include "support/StuckDialogs.h"

#include "account/ProductChatClient.h"
#include "chat/ui/ChatBubble.h"
#include "chat/ui/PromptField.h"
#include "chat/ui/TamvelChatPanel.h"
#include "chat/ui/TypingIndicator.h"
#include "platform/Clock.h"
#include "platform/Settings.h"

#include <QPushButton>
#include <QTest>

namespace {

class ProductPanelTest : public ChatPanelFixture
{
protected:
    void SetUp() override
    {
        ChatPanelFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the lines below would go on to use models and a controller that may not exist.
        if (HasFatalFailure())
            return;
        Settings::setValue(TamvelAIClient::serviceBaseURLKey, backend.url().toString());
        account.installInto(sendHost);
        // The engine is chosen before the panel is built and a prompt is sent; with this model the
        // prompt goes to the backend address stored above.
        models->setSelectedModelID(QStringLiteral("tamvel-ai"));
        // None of these tests answers a sheet: one that opens fails the test at once.
        failOnStuckDialogs(&dialogWatch, 0, 100);
        panel = std::make_unique<TamvelChatPanel>(*controller, clock);
        panel->resize(380, 720);
        panel->show();
    }

    void TearDown() override
    {
        // The panel is built on the fixture's controller, so it goes before the base TearDown.
        // Left to its unique_ptr it would live until the test object is destroyed, which is later.
        // After an early return from SetUp it is null and reset does nothing.
        panel.reset();
        Settings::remove(TamvelAIClient::serviceBaseURLKey);
        ChatPanelFixture::TearDown();
    }

    void sendPrompt(const QString &prompt)
    {
        QTest::keyClicks(panel->promptField(), prompt);
        QTest::mouseClick(panel->sendButton(), Qt::LeftButton);
    }

    TestHttpServer backend;
    ProductAccountFake account;
    QObject dialogWatch;
    SystemClock clock;
    std::unique_ptr<TamvelChatPanel> panel;
};

} // namespace

TEST_F(ProductPanelTest, ProductReplyStreamsIntoTheTranscript)
{
    TestHttpReply reply = ProductBackend::streamedReply(aboutPageReply(), 2, 98, 8);
    for (TestHttpReply::Piece &piece : reply.pieces)
        piece.delayMs = 25;
    // The longer wait before the first piece gives the test time to see the general status line;
    // the 25 ms before each later piece keep the stream running while it polls for the file's
    // line.
    reply.pieces.first().delayMs = 300;
    backend.setReply("POST", "/api/chat", reply);

    sendPrompt(QStringLiteral("add an about page"));

    ASSERT_TRUE(controller->isSending());
    ASSERT_TRUE(spinUntil([&] {
        return panel->typingIndicator()->statusLine().startsWith(QStringLiteral("Generating your reply with Tamvel AI…"));
    })) << panel->typingIndicator()->statusLine().toStdString();
    ASSERT_TRUE(spinUntil([&] {
        return panel->typingIndicator()->statusLine().startsWith(QStringLiteral("Writing about.html…"));
    })) << panel->typingIndicator()->statusLine().toStdString();
    EXPECT_TRUE(panel->typingIndicator()->streamedText().contains(QStringLiteral("I added an about page.")));

    ASSERT_TRUE(waitForSendToEnd()) << "the reply never ended";
    // Queued interface updates run first, so the checks below see the finished panel.
    QCoreApplication::processEvents();
    EXPECT_FALSE(panel->typingIndicator()->isVisible());
    ASSERT_EQ(panel->bubbles().size(), 2);
    EXPECT_EQ(panel->bubbles()[1]->message().engineLabel, std::optional(QStringLiteral("Tamvel AI")));
    EXPECT_TRUE(QFileInfo::exists(projectPath(QStringLiteral("about.html"))));
    EXPECT_EQ(account.credits.size(), 1);
}

// The 401 must end in one answer bubble with the session sentence, one sign-out and no written
// file.
TEST_F(ProductPanelTest, RefusedSessionShowsTheSentenceAndSignsOut)
{
    backend.setReply("POST", "/api/chat", ProductBackend::errorReply(401, "{}"));
    sendPrompt(QStringLiteral("add an about page"));
    ASSERT_TRUE(waitForSendToEnd()) << "the reply never ended";
    QCoreApplication::processEvents();
    ASSERT_EQ(panel->bubbles().size(), 2);
    EXPECT_EQ(panel->bubbles()[1]->message().text, ProductCloudEngine::sessionExpiredText);
    EXPECT_EQ(account.signOuts, 1);
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("about.html"))));
}
