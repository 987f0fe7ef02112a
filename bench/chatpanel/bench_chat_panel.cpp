// BM_TranscriptRender_300: builds the panel's transcript for a 300-message chat.
// BM_StreamReplyIntoPanel_200KB reports ratio_200KB_to_50KB: a reply streamed in
// 1 KB pieces into the typing indicator, 200 KB against 50 KB (4 means linear).
// BM_SaveChat_500: writes a 500-message chat file.
#include "chat/ChatSession.h"
#include "chat/ui/TamvelChatPanel.h"
#include "chat/ui/TypingIndicator.h"
#include "models/ModelDiscoveryController.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"

#include <QApplication>
#include <QTemporaryDir>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

QList<TarnChatMessage> chat(int count)
{
    QList<TarnChatMessage> messages;
    for (int i = 0; i < count; ++i)
        messages << TarnChatMessage::make(i % 2 ? TarnChatRole::assistant : TarnChatRole::user,
                                          QStringLiteral("## Step %1\nA message with **bold** text and a list:\n- one\n- two\n"
                                                         "```\n<p>code</p>\n```\nThe end of message %1.")
                                              .arg(i));
    return messages;
}

void BM_TranscriptRender_300(benchmark::State &state)
{
    ProjectWorkspace workspace(nullptr);
    ModelDiscoveryController models;
    WorkspaceChangeSets changeSets(&workspace);
    ChatPanelController controller(&changeSets, &models, {});
    TamvelChatPanel panel(controller);
    panel.resize(380, 800);
    const QList<TarnChatMessage> messages = chat(300);
    for (auto _ : state) {
        controller.setChatMessages(messages);
        QCoreApplication::processEvents();
        state.PauseTiming();
        controller.setChatMessages({});
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TranscriptRender_300)->Unit(benchmark::kMillisecond);

double streamSeconds(qsizetype bytes)
{
    ChatStreamingState streaming;
    TypingIndicator indicator(&streaming);
    indicator.resize(360, 400);
    indicator.show();
    indicator.start(QDateTime::currentDateTimeUtc(), QStringLiteral("Tamvel"));
    const QString piece = QString(1023, u'x') + u'\n';
    QString text;
    const auto start = Clock::now();
    for (qsizetype sent = 0; sent < bytes; sent += piece.size()) {
        text += piece;
        streaming.setStreamingDisplayText(text);
        QCoreApplication::processEvents();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_StreamReplyIntoPanel_200KB(benchmark::State &state)
{
    double large = 0, small = 0;
    for (auto _ : state) {
        small += streamSeconds(50 * 1024);
        large += streamSeconds(200 * 1024);
    }
    state.counters["ratio_200KB_to_50KB"] = large / small;
}
BENCHMARK(BM_StreamReplyIntoPanel_200KB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaveChat_500(benchmark::State &state)
{
    QTemporaryDir project;
    ChatSession session;
    session.id = QUuid::createUuid();
    session.createdAt = session.updatedAt = QDateTime::currentDateTimeUtc();
    session.messages = chat(500);
    session.title = ChatSessionFiles::chatSessionTitle(session.messages);
    for (auto _ : state)
        ChatSessionFiles::saveChatSession(session, QUrl::fromLocalFile(project.path()));
}
BENCHMARK(BM_SaveChat_500)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return BenchSupport::runBenchmarks(argc, argv);
}
