// A person opens a project that holds private files beside its pages (an
// editor's upload settings with the server's password, a cloud service
// account's key file, a key pasted below notes), adds a cloud provider's key
// in Model Management and asks the chat for a change: the provider (a
// stand-in on loopback) receives none of those files' contents, a file that
// merely looks private goes as any other, and the chat says under the reply
// which files it kept from the model.
#include "AppDriver.h"

#include "app/AppCommands.h"
#include "chat/ui/MarkdownText.h"
#include "models/CloudAIClient.h"
#include "models/ui/CloudProviderRow.h"
#include "platform/ui/WindowRegistry.h"

#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

using namespace e2e;

namespace {

const QStringList kSecrets{QStringLiteral("hunter2-upload-password"), QStringLiteral("MIIEvQIBADANBgkqhkiG9w0BAQEFAASC"),
                           QStringLiteral("MIIEowIBAAKCAQEAnotesKeyBody")};

class PrivateChat : public AppFixture
{
protected:
    void SetUp() override
    {
        writeProjectBytes(QStringLiteral("index.html"), "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>Hazel's Bakery</title>\n"
                                                        "</head>\n<body>\n<h1>Fresh bread daily</h1>\n</body>\n</html>\n");
        writeProjectBytes(QStringLiteral("sftp-config.json"),
                          "{\"type\": \"sftp\", \"host\": \"bakery.example\", \"password\": \"hunter2-upload-password\"}\n");
        writeProjectBytes(QStringLiteral("config/service.json"),
                          "{\"type\": \"service_account\", \"private_key\": \"-----BEGIN PRIVATE KEY-----\\n"
                          "MIIEvQIBADANBgkqhkiG9w0BAQEFAASC\\n-----END PRIVATE KEY-----\\n\"}\n");
        writeProjectBytes(QStringLiteral("notes/key.txt"), "The server's key, for the move:\n-----BEGIN RSA PRIVATE KEY-----\n"
                                                          "MIIEowIBAAKCAQEAnotesKeyBody\n-----END RSA PRIVATE KEY-----\n");
        writeProjectBytes(QStringLiteral("config.json"), "{\"apiKey\": \"public-demo-key\", \"title\": \"Hazel's Bakery\"}\n");
        Settings::setValue(CloudAIClient::apiBaseSettingKey(CloudAPIProvider::openAI), provider.url().toString());
        provider.setReply("POST", "/v1/chat/completions",
                          TestHttpReply::streamed({"data: {\"choices\":[{\"delta\":{\"content\":\"The site looks good; "
                                                   "nothing needs to change.\"}}]}\n\n",
                                                   "data: [DONE]\n\n"},
                                                  0, "text/event-stream"));
        AppFixture::SetUp();
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        Settings::remove(CloudAIClient::apiBaseSettingKey(CloudAPIProvider::openAI));
    }

    // The toolbar's Models button, then the provider's key typed into its row and saved.
    void addOpenAIKey(const QString &key)
    {
        QToolButton *models = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (QToolButton *button : screen()->toolbar()->findChildren<QToolButton *>())
                if (button->accessibleName() == u"Models" && button->isVisible())
                    models = button;
            return models != nullptr;
        }));
        click(models);
        QWidget *management = nullptr;
        ASSERT_TRUE(waitFor([&] { return (management = WindowRegistry::shared().openWindow(WindowIds::modelManagement)) != nullptr; }));
        activate(management);
        click(visibleButton(management, QStringLiteral("Cloud APIs")));
        CloudProviderRow *row = nullptr;
        ASSERT_TRUE(waitFor([&] { return (row = management->findChild<CloudProviderRow *>(QStringLiteral("openAI"))) && row->isVisible(); }));
        QLineEdit *field = nullptr;
        for (QLineEdit *edit : row->findChildren<QLineEdit *>())
            if (edit->echoMode() == QLineEdit::Password)
                field = edit;
        ASSERT_TRUE(field);
        ASSERT_NO_FATAL_FAILURE(click(field));
        QTest::keyClicks(field, key);
        click(visibleButton(row, QStringLiteral("Save")));
        ASSERT_TRUE(waitFor([&] { return services().models.configuredCloudProviders().contains(CloudAPIProvider::openAI); }));
        QTest::keyClick(management, Qt::Key_W, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return !management->isVisible(); }));
        activate(window());
    }

    TestHttpServer provider;
};

} // namespace

TEST_F(PrivateChat, TheProviderHearsNothingOfThePrivateFilesAndTheChatSaysWhichStayed)
{
    window()->resize(1280, 800);
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Fresh bread daily")));
    ASSERT_NO_FATAL_FAILURE(addOpenAIKey(QStringLiteral("sk-test-0123456789")));
    chooseModel(CloudAPIProviders::defaultModelID(CloudAPIProvider::openAI));

    sendPrompt(QStringLiteral("Does anything in the project need tidying?"));
    ASSERT_TRUE(waitForReplyToEnd());
    ASSERT_TRUE(waitFor([&] { return chatPanel()->bubbles().size() == 2; }));
    screenshots(QStringLiteral("private-chat"));

    // The provider had the request, and none of the private files' contents in it.
    ASSERT_EQ(provider.requests().size(), 1);
    const TestHttpRequest request = provider.lastRequest();
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer sk-test-0123456789"));
    const QString body = QString::fromUtf8(request.body);
    for (const QString &secret : kSecrets)
        EXPECT_FALSE(body.contains(secret)) << secret.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("public-demo-key")));
    EXPECT_TRUE(body.contains(QStringLiteral("Fresh bread daily")));
    EXPECT_TRUE(body.contains(QStringLiteral("sftp-config.json (private: its contents stay on this computer)")));

    // The reply says, once, which files stayed.
    QPointer<ChatBubble> answer = chatPanel()->bubbles().last();
    ASSERT_TRUE(waitFor([&] { return answer && answer->isVisible(); }));
    auto *text = answer->findChild<MarkdownText *>();
    ASSERT_TRUE(text);
    const QString said = QStringLiteral("Tamvel kept 3 private files out of what the model saw: config/service.json (a private "
                                        "key), notes/key.txt (a private key), sftp-config.json (a credential file).");
    EXPECT_EQ(text->text(), QStringLiteral("The site looks good; nothing needs to change.\n\n") + said);
    // The files stay as they were.
    EXPECT_EQ(fileOnDisk(QStringLiteral("sftp-config.json")).toUtf8(),
              QByteArray("{\"type\": \"sftp\", \"host\": \"bakery.example\", \"password\": \"hunter2-upload-password\"}\n"));
}
