// A prompt on the product's own cloud service, chosen in the model picker of
// the real window: the reply streams from the product backend on loopback
// into the chat and the project, and the reply's credits reach the account.
#include "AppDriver.h"

#include "../account/ProductAccountFake.h"
#include "../account/ProductBackend.h"

#include "chat/ChatSendService.h"

#include <QLabel>

using namespace e2e;

namespace {

const QString kHome = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                                     "<title>Hazel's Bakery</title>\n</head>\n<body>\n<h1>Fresh bread daily</h1>\n"
                                     "</body>\n</html>\n");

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
        for (QAbstractButton *button : picker->optionsMenu()->findChildren<QAbstractButton *>()) {
            for (QLabel *label : button->findChildren<QLabel *>())
                if (label->text() == QStringLiteral("Tamvel AI"))
                    row = button;
        }
        ASSERT_TRUE(row);
        click(row);
        ASSERT_TRUE(waitFor([&] { return !picker->showMenu(); }));
        EXPECT_EQ(picker->labelText(), QStringLiteral("Tamvel AI"));
    }

    ProductAccountFake account;
};

} // namespace

TEST_F(ProductServiceFlow, PromptOnTheProductServiceStreamsIntoTheProject)
{
    window()->resize(1280, 800);
    {
        QFile home(projectPath(QStringLiteral("index.html")));
        ASSERT_TRUE(home.open(QIODevice::WriteOnly));
        home.write(kHome.toUtf8());
    }
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Fresh bread daily")));
    // The signed-in account, as the product path asks for it.
    ChatSendService::setExtensions(account.installedInto(ChatSendService::extensions()));
    chooseProductService();

    TestHttpReply reply = ProductBackend::streamedReply(kReply, 5, 95, 24);
    for (TestHttpReply::Piece &piece : reply.pieces)
        piece.delayMs = 15;
    service.setReply("POST", "/api/chat", reply);
    sendPrompt(QStringLiteral("add an about page"));
    ASSERT_TRUE(waitForReplyToEnd());
    screenshots(QStringLiteral("product-service-reply"));

    EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(projectPath(QStringLiteral("about.html"))); }));
    EXPECT_TRUE(fileOnDisk(QStringLiteral("about.html")).contains(QStringLiteral("<h1>About the bakery</h1>")));
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), kHome);
    ASSERT_EQ(chatPanel()->bubbles().size(), 2);
    EXPECT_EQ(chatPanel()->bubbles().last()->message().engineLabel, std::optional(QStringLiteral("Tamvel AI")));
    EXPECT_EQ(account.credits, (QList<std::pair<std::optional<qint64>, std::optional<qint64>>>{{5, 95}}));

    const TestHttpRequest request = service.lastRequest();
    EXPECT_EQ(request.path, QByteArray("/api/chat"));
    EXPECT_EQ(request.header("Authorization"), "Bearer " + account.token->toUtf8());
    EXPECT_EQ(chatRequests, 0) << "nothing went to the local model";
    for (const QString &line : appLog.lines())
        EXPECT_FALSE(line.contains(*account.token)) << line.toStdString();
}
