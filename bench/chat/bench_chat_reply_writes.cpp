// A local model's reply of many tiny files through the chat's whole route
// (the stream, the parser, the change set's checks and commit off the
// window's thread, the files taken in and named in the reply), 1,000 and
// 8,000 files in turn: the longest the window's thread worked without its
// loop turning, in its own CPU time (aim under 100 ms; a busy machine
// stretches the wall-clock gap beside it, not this), and that figure at
// 8,000 files against 1,000 (1 means it does not grow with the reply).
#include "chat/ChatAttachmentFiles.h"
#include "chat/ChatPanelController.h"
#include "models/ModelDiscoveryController.h"
#include "models/OllamaClient.h"
#include "platform/Settings.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "../../tests/support/ChatHostStubs.h"
#include "../../tests/support/FixedMachine.h"
#include "../../tests/support/OllamaStream.h"
#include "../../tests/support/TestReferenceDate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include "BenchSupport.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace {

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

QString tinyFiles(int count)
{
    QString reply = QStringLiteral("Here are the notes.\n");
    reply.reserve(count * 28);
    for (int i = 0; i < count; ++i)
        reply += QStringLiteral("```file:tiny/%1/%2.txt\n%2\n```\n").arg(i % 40).arg(i);
    return reply;
}

// One send's figures: the window thread's longest stretch of its own work
// between two turns of its loop, the longest wall-clock gap, the whole send.
struct Send
{
    double longestBusyMs = 0;
    double longestGapMs = 0;
    double seconds = 0;
    bool whole = false;
};

// An Ollama-protocol server with one model, a project and the chat over it, as the app wires them.
class ChatOverProject
{
public:
    static inline const QString model = QStringLiteral("qwen-coder:7b");

    ChatOverProject()
    {
        Settings::setValue(ModelDiscoveryController::permissionGrantedKey, true);
        Settings::setValue(ModelDiscoveryController::permissionAskedKey, true);
        Settings::setValue(OllamaClient::baseURLKey, m_ollama.url().toString());
        m_sendHost.attachmentContext = ChatAttachmentFiles::buildAttachmentContext;
        m_ollama.setReply("GET", "/api/version", TestHttpReply::json(200, QJsonObject{{"version", "0.5.0"}}));
        m_ollama.setReply("GET", "/api/tags", TestHttpReply::json(200, QJsonObject{{"models", QJsonArray{QJsonObject{
            {"name", model}, {"details", QJsonObject{{"parameter_size", "7.6B"}}}}}}}));
        m_ollama.setReply("GET", "/api/ps", TestHttpReply::json(200, QJsonObject{{"models", QJsonArray{}}}));
        m_ollama.setReply("POST", "/api/generate", TestHttpReply::json(200, QJsonObject{{"done", true}}));
        m_models.setMachine(&m_machine);
        m_models.setHomeFolder(m_home.path());
        const QString id = QStringLiteral("ollama:") + model;
        for (int attempt = 0; attempt < 5 && !found(id); ++attempt)
            wait(m_models.performLocalModelScan());
        m_models.setSelectedModelID(id);
    }
    ~ChatOverProject() { Settings::remove(OllamaClient::baseURLKey); }

    bool ready() const { return found(QStringLiteral("ollama:") + model); }

    // A reply of `files` tiny files into a new project, its send watched.
    Send send(int files)
    {
        QTemporaryDir project;
        QFile page(project.filePath(QStringLiteral("index.html")));
        page.open(QIODevice::WriteOnly);
        page.write("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>Notes</title>\n</head>\n<body></body>\n</html>\n");
        page.close();
        ProjectWorkspace workspace(nullptr);
        wait(workspace.loadProjectDirectoryAsync(project.path()));
        WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
        ChatPanelController controller(&changeSets, &m_models, nullptr, m_panelHost, m_sendHost.parts);
        m_ollama.setReply("POST", "/api/chat", ollamaStream(replyPieces(tinyFiles(files), 32 * 1024), 1));

        Send send;
        QElapsedTimer sinceTurn, took;
        double cpuAtTurn = 0;
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const double cpu = threadCpuMs();
            send.longestBusyMs = std::max(send.longestBusyMs, cpu - cpuAtTurn);
            send.longestGapMs = std::max(send.longestGapMs, sinceTurn.nsecsElapsed() / 1e6);
            cpuAtTurn = cpu;
            sinceTurn.restart();
        });
        cpuAtTurn = threadCpuMs();
        sinceTurn.start();
        took.start();
        ticker.start();
        controller.setPromptText(QStringLiteral("make the notes"));
        controller.sendChatPrompt();
        const QDeadlineTimer deadline(std::chrono::minutes(10));
        while (controller.isSending() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        ticker.stop();
        send.seconds = took.nsecsElapsed() / 1e9;
        QThreadPool::globalInstance()->waitForDone();
        send.whole = workspace.projectFiles().size() == files + 1;
        return send;
    }

private:
    template <typename Task>
    static void wait(Task &&task)
    {
        bool done = false;
        [](Task task, bool &done) -> QCoro::Task<> {
            co_await std::move(task);
            done = true;
        }(std::forward<Task>(task), done);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    bool found(const QString &id) const
    {
        const QList<LocalAIModel> &list = m_models.discoveredModels();
        return std::any_of(list.begin(), list.end(), [&](const LocalAIModel &m) { return m.id == id; });
    }

    QTemporaryDir m_home;
    FixedMachine m_machine{32.0, 24.0};
    TestHttpServer m_ollama;
    ModelDiscoveryController m_models;
    ChatPanelHostStub m_panelHost;
    ChatSendHostStub m_sendHost;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ChatOverProject chat;
    if (!chat.ready()) {
        std::printf("the model server was never found\n");
        return 1;
    }
    constexpr int small = 1000, large = 8000;
    std::vector<double> busySmall, busyLarge, gapLarge, secondsLarge;
    BenchSupport::Pairs pairs;
    bool whole = true;
    // In turn, the order changed every second round.
    for (int round = 0; round < 7; ++round) {
        Send a, b;
        if (round % 2) {
            b = chat.send(large);
            a = chat.send(small);
        } else {
            a = chat.send(small);
            b = chat.send(large);
        }
        whole = whole && a.whole && b.whole;
        busySmall.push_back(a.longestBusyMs);
        busyLarge.push_back(b.longestBusyMs);
        gapLarge.push_back(b.longestGapMs);
        secondsLarge.push_back(b.seconds);
        pairs.add(b.longestBusyMs, a.longestBusyMs);
    }
    std::printf("a reply of %d tiny files through the chat: the window's thread at most %.1f ms of its own work without "
                "its loop turning (aim < 100 ms), longest wall-clock gap %.1f ms, the send %.2f s%s\n",
                large, BenchSupport::median(busyLarge), BenchSupport::median(gapLarge),
                BenchSupport::median(secondsLarge), whole ? "" : "; A REPLY WAS NOT WRITTEN WHOLE");
    std::printf("  against %d files (%.1f ms): %.2fx, median of %d interleaved pairs (1 means it does not grow with "
                "the reply); %s\n",
                small, BenchSupport::median(busySmall), pairs.ratio(), pairs.count(), BenchSupport::machineLoad().c_str());
    return whole ? 0 : 1;
}
