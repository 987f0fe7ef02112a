#pragma once

#include "ChatTestSupport.h"
#include "support/AwaitTask.h"
#include "support/ChatHostStubs.h"
#include "support/DiskStandIn.h"
#include "support/FixedMachine.h"
#include "support/OllamaStream.h"
#include "support/TestHttpServer.h"
#include "support/TestReferenceDate.h"

#include "chat/ChatAttachmentFiles.h"
#include "chat/ChatPanelController.h"
#include "chat/ChatSendService.h"
#include "chat/ChatStreamingUpdates.h"
#include "models/ModelDiscoveryController.h"
#include "models/OllamaClient.h"
#include "platform/Settings.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

// A project folder, a local Ollama-protocol server with one model, the
// workspace with its change sets and a chat panel controller over them.
class ChatPanelFixture : public ::testing::Test
{
protected:
    static inline const QString kModel = QStringLiteral("qwen-coder:7b");

    void SetUp() override
    {
        Settings::setValue(ModelDiscoveryController::permissionGrantedKey, true);
        Settings::setValue(ModelDiscoveryController::permissionAskedKey, true);
        Settings::setValue(OllamaClient::baseURLKey, ollama.url().toString());
        sendHost.attachmentContext = ChatAttachmentFiles::buildAttachmentContext;
        ollama.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{{QStringLiteral("version"), QStringLiteral("0.5.0")}}));
        ollama.setReply("GET", "/api/tags", TestHttpReply::json(200, QJsonObject{{QStringLiteral("models"), QJsonArray{QJsonObject{
            {QStringLiteral("name"), kModel}, {QStringLiteral("details"), QJsonObject{{QStringLiteral("parameter_size"), QStringLiteral("7.6B")}}}}}}}));
        ollama.setReply("GET", "/api/ps", TestHttpReply::json(200, QJsonObject{{QStringLiteral("models"), QJsonArray{}}}));
        ollama.setReply("POST", "/api/generate", TestHttpReply::json(200, QJsonObject{{QStringLiteral("done"), true}}));
        models = std::make_unique<ModelDiscoveryController>();
        models->setMachine(&machine);
        models->setHomeFolder(home.path());
        // The look for models gives a local server a second or two: a process
        // starved that long misses the model, and the panel would then ask
        // where models are kept. It looks again instead.
        const QString modelID = QStringLiteral("ollama:") + kModel;
        const auto found = [&] {
            const QList<LocalAIModel> &list = models->discoveredModels();
            return std::any_of(list.begin(), list.end(), [&](const LocalAIModel &m) { return m.id == modelID; });
        };
        for (int attempt = 0; attempt < 5 && !found(); ++attempt)
            awaitTask(models->performLocalModelScan());
        ASSERT_TRUE(found()) << "the look for models never found " << kModel.toStdString();
        models->setSelectedModelID(modelID);

        writeFile(QStringLiteral("index.html"), QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>Bakery</title>\n"
                                                            "</head>\n<body>\n<h1>Fresh bread daily</h1>\n</body>\n</html>\n"));
        workspace = std::make_unique<ProjectWorkspace>(nullptr, nullptr, &disk);
        awaitTask(workspace->loadProjectDirectoryAsync(project.path()));
        changeSets = std::make_unique<WorkspaceChangeSets>(workspace.get(), unansweredReferenceDate());
        // Completed tasks leave the plan's list 20 ms after they are done.
        controller = std::make_unique<ChatPanelController>(changeSets.get(), models.get(), nullptr, panelHost,
                                                           sendHost.parts, std::chrono::milliseconds(20));
    }

    void TearDown() override { Settings::remove(OllamaClient::baseURLKey); }

    void writeFile(const QString &relative, const QString &text)
    {
        const QString path = QDir(project.path()).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    QString projectPath(const QString &relative) const { return QDir(project.path()).filePath(relative); }

    // The reply as an Ollama chat stream in pieces, delayMs apart; stall: never ends.
    static TestHttpReply ollamaStream(const QString &reply, int pieceSize = 16, int delayMs = 1, bool stall = false)
    {
        return ::ollamaStream(replyPieces(reply, pieceSize), delayMs, stall);
    }

    static QString aboutPageReply()
    {
        return QStringLiteral("```plan\n- About page (about.html)\n- Link it from the home page\n```\n"
                              "I added an about page.\n```file:about.html\n<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n"
                              "<title>About</title>\n</head>\n<body>\n<h1>About the bakery</h1>\n<p>We bake at dawn.</p>\n"
                              "</body>\n</html>\n```\nIt tells the bakery's story.\n");
    }

public:
    // Spins the event loop until the condition holds; false after a generous bound.
    static bool spinUntil(const std::function<bool()> &condition, int boundMs = kLastResortWaitMs)
    {
        QDeadlineTimer deadline(boundMs);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

protected:
    void waitForSaves()
    {
        if (!QThreadPool::globalInstance()->waitForDone(kLastResortWaitMs))
            ADD_FAILURE() << "the chat's saves never ended";
    }

    // False when the running send still hasn't ended after a generous bound.
    [[nodiscard]] bool waitForSendToEnd() const
    {
        return spinUntil([this] { return !controller->isSending(); });
    }

    // Sends the prompt and waits for the reply and the chat's saves.
    void sendAndSave(const QString &prompt)
    {
        controller->setPromptText(prompt);
        controller->sendChatPrompt();
        ASSERT_TRUE(waitForSendToEnd()) << "the reply never ended";
        waitForSaves();
    }

    QTemporaryDir home;
    QTemporaryDir project;
    // Ample memory, so no send waits on a question about a model's size.
    FixedMachine machine{32.0, 24.0};
    TestHttpServer ollama;
    std::unique_ptr<ModelDiscoveryController> models;
    // The disk the workspace's writes meet: every step runs, and is counted.
    DiskStandIn disk;
    std::unique_ptr<ProjectWorkspace> workspace;
    std::unique_ptr<WorkspaceChangeSets> changeSets;
    // Declared before the controller, which keeps them.
    ChatPanelHostStub panelHost;
    ChatSendHostStub sendHost;
    std::unique_ptr<ChatPanelController> controller;
};
