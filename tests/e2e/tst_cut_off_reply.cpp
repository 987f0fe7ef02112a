// A local model's reply that stops at its length limit in the middle of a
// page, through the real window: nothing of it reaches the project, and the
// chat says the reply was cut off.
#include "AppDriver.h"

#include "chat/ui/MarkdownText.h"

#include <QPointer>

using namespace e2e;

namespace {

const QString kHome = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                                     "<title>Hazel's Bakery</title>\n</head>\n<body>\n<h1>Fresh bread daily</h1>\n"
                                     "</body>\n</html>\n");

// The reply as Ollama streams it when it runs out of tokens inside the page:
// content lines, then a done line whose reason is the length limit. The bytes
// reach the client in 7-byte pieces, cutting lines and the "é" across reads.
TestHttpReply cutOffStream()
{
    const QString reply = QStringLiteral("Here is the about page.\n```file:about.html\n<!DOCTYPE html>\n<html lang=\"en\">\n"
                                         "<head>\n<title>About</title>\n</head>\n<body>\n<h1>About the café</h1>\n<p>We bake");
    QByteArray body;
    for (qsizetype i = 0; i < reply.size(); i += 20) {
        const QJsonObject line{{QStringLiteral("model"), QStringLiteral("qwen2.5-coder:7b")},
                               {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                       {QStringLiteral("content"), reply.mid(i, 20)}}},
                               {QStringLiteral("done"), false}};
        body += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }
    body += R"({"model":"qwen2.5-coder:7b","message":{"role":"assistant","content":""},"done":true,"done_reason":"length"})"
            "\n";
    QList<QByteArray> pieces;
    for (qsizetype at = 0; at < body.size(); at += 7)
        pieces << body.mid(at, 7);
    return TestHttpReply::streamed(pieces, 2);
}

class CutOffReply : public AppFixture
{
};

} // namespace

TEST_F(CutOffReply, LeavesTheProjectUnchangedAndSaysSo)
{
    window()->resize(1280, 800);
    {
        QFile home(projectPath(QStringLiteral("index.html")));
        ASSERT_TRUE(home.open(QIODevice::WriteOnly));
        home.write(kHome.toUtf8());
    }
    expectModelDiscoveryAnswered();
    openFolderFromWelcome(project.path());
    chooseModel(kModel);
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Fresh bread daily")));

    // Every request, the correction passes included, is cut off the same way.
    ollama.setHandler("POST", "/api/chat", [this](const TestHttpRequest &) {
        ++chatRequests;
        return cutOffStream();
    });
    // Worded without a change verb, so the free-form generation answers it.
    sendPrompt(QStringLiteral("An about page for the bakery, please"));
    ASSERT_TRUE(waitForReplyToEnd());
    screenshots(QStringLiteral("cut-off-reply"));

    EXPECT_EQ(chatRequests, 3) << "the first request and two correction passes";
    EXPECT_EQ(fileOnDisk(QStringLiteral("index.html")), kHome);
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("about.html"))));
    EXPECT_EQ(QDir(project.path()).entryList(QDir::Files), QStringList{QStringLiteral("index.html")});
    EXPECT_TRUE(waitFor([&] { return treeFileNames() == QStringList{QStringLiteral("index.html")}; }))
        << treeFileNames().join(u", ").toStdString();

    // The reply's bubble says why nothing changed, and offers nothing to revert.
    ASSERT_TRUE(waitFor([&] { return chatPanel()->bubbles().size() == 2; }));
    QPointer<ChatBubble> answer = chatPanel()->bubbles().last();
    // Shown once the panel has laid it out, which a slow machine may not have done yet.
    ASSERT_TRUE(waitFor([&] { return answer && answer->isVisible(); }));
    auto *text = answer->findChild<MarkdownText *>();
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->text().startsWith(
        QStringLiteral("Tamvel couldn't produce a complete safe edit, so the project was not changed.\n\n"
                       "⚠️ The model's reply was cut off at its length limit before it finished.\n"
                       "⚠️ about.html ended before its closing code fence")))
        << text->text().toStdString();
    EXPECT_FALSE(answer->revertButton() && answer->revertButton()->isVisible());
    EXPECT_TRUE(previewDocument().contains(QStringLiteral("Fresh bread daily")));
}
