// Runs on a real display (scripts/bench starts Xvfb and a window manager), so
// that drawing and flushing count as on a person's desktop.
// BM_OpenChat/N: the shown panel shows an N-message chat (loading a saved
// chat) up to its drawn frame.
// BM_AppendMessage/N: one message added to a shown N-message transcript, laid
// out and painted. BM_StreamPieceIntoIndicator/N: one streamed piece into the
// typing indicator under N messages. BM_FirstPieceIntoIndicator/N: a reply's
// first piece, which makes the indicator grow. BM_StreamPieceIntoLastBubble/N:
// the last answer's text grows by one piece in place, and the text drawn
// again for it is counted. The summary prints
// 300 / 3 for each (1 means the cost does not grow with the chat), and for
// the chat's opening and pieces the main thread's own CPU time beside the
// wall time: on a loaded machine the wall time also counts waiting for a core.
// BM_StreamReplyIntoPanel_200KB reports ratio_200KB_to_50KB: a reply streamed in
// 1 KB pieces into the typing indicator, 200 KB against 50 KB (4 means linear).
// BM_SaveChat_500: writes a 500-message chat file.
#include "chat/ChatSession.h"
#include "chat/ui/MarkdownParagraph.h"
#include "chat/ui/TamvelChatPanel.h"
#include "chat/ui/TypingIndicator.h"
#include "models/ModelDiscoveryController.h"
#include "platform/Settings.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"

#include <QApplication>
#include <QPaintEvent>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "BenchSupport.h"
#include "../../tests/support/ChatHostStubs.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The main thread's CPU time of each timed step, by benchmark and chat length.
std::map<std::string, std::vector<double>> &cpuTimes()
{
    static std::map<std::string, std::vector<double>> times;
    return times;
}

// Times one step by the wall clock for the benchmark and by CPU for the summary.
struct Step
{
    benchmark::State &state;
    std::string key;
    Clock::time_point wallStart = Clock::now();
    double cpuStart = threadCpuSeconds();
    ~Step()
    {
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - wallStart).count());
        cpuTimes()[key].push_back(threadCpuSeconds() - cpuStart);
    }
};

double cpuMedianMilliseconds(const std::string &key)
{
    std::vector<double> times = cpuTimes()[key];
    if (times.empty())
        return 0;
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2] * 1000;
}

TarnChatMessage message(int i)
{
    return TarnChatMessage::make(i % 2 ? TarnChatRole::assistant : TarnChatRole::user,
                                 QStringLiteral("## Step %1\nA message with **bold** text and a list:\n- one\n- two\n"
                                                "```\n<p>code</p>\n```\nThe end of message %1.")
                                     .arg(i));
}

QList<TarnChatMessage> chat(int count)
{
    QList<TarnChatMessage> messages;
    for (int i = 0; i < count; ++i)
        messages << message(i);
    return messages;
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A shown panel over a chat of a given length.
struct ShownPanel
{
    ProjectWorkspace workspace{nullptr};
    ModelDiscoveryController models;
    WorkspaceChangeSets changeSets{&workspace};
    ChatPanelHostStub host;
    ChatPanelController controller{&changeSets, &models, host, nullptr};
    TamvelChatPanel panel{controller};

    explicit ShownPanel(int messages)
    {
        panel.resize(380, 800);
        panel.show();
        controller.setChatMessages(chat(messages));
        drain();
    }
    // Laying out and painting a long chat goes on for several event-loop
    // passes; left to the first timed pieces it made them look like growth
    // with the chat's length.
    static void drain()
    {
        const auto until = Clock::now() + std::chrono::milliseconds(400);
        while (Clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

void BM_OpenChat(benchmark::State &state)
{
    ShownPanel shown(0);
    const QList<TarnChatMessage> messages = chat(int(state.range(0)));
    for (auto _ : state) {
        {
            Step step{state, "open/" + std::to_string(state.range(0))};
            shown.controller.setChatMessages(messages);
            ShownPanel::settle();
        }
        shown.controller.setChatMessages({});
        ShownPanel::settle();
    }
}
BENCHMARK(BM_OpenChat)->Arg(3)->Arg(300)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AppendMessage(benchmark::State &state)
{
    const int count = int(state.range(0));
    ShownPanel shown(count);
    const QList<TarnChatMessage> base = shown.controller.chatMessages();
    int next = count;
    // The first message added after a chat is shown lays the whole column
    // out once more (the scroll area settles its bar); that one-off is not
    // the cost of each message after it.
    shown.controller.setChatMessages(base + QList<TarnChatMessage>{message(next++)});
    ShownPanel::drain();
    shown.controller.setChatMessages(base);
    ShownPanel::drain();
    for (auto _ : state) {
        const auto start = Clock::now();
        shown.controller.setChatMessages(base + QList<TarnChatMessage>{message(next++)});
        ShownPanel::settle();
        state.SetIterationTime(secondsSince(start));
        shown.controller.setChatMessages(base);
        ShownPanel::settle();
    }
}
BENCHMARK(BM_AppendMessage)->Arg(3)->Arg(30)->Arg(300)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40);

void BM_StreamPieceIntoIndicator(benchmark::State &state)
{
    ShownPanel shown(int(state.range(0)));
    ChatStreamingState *streaming = shown.controller.streaming();
    shown.panel.typingIndicator()->start(QDateTime::currentDateTimeUtc(), QStringLiteral("Tamvel"));
    shown.panel.typingIndicator()->show();
    ShownPanel::drain();
    const QString piece = QStringLiteral("A streamed sentence with a few words in it.\n");
    // The reply's first piece measures the transcript once more, at the
    // width the scroll area tries when the indicator first grows; timed
    // apart in BM_FirstPieceIntoIndicator.
    QString text = piece;
    streaming->setStreamingDisplayText(text);
    ShownPanel::drain();
    for (auto _ : state) {
        text += piece;
        const auto start = Clock::now();
        streaming->setStreamingDisplayText(text);
        ShownPanel::settle();
        state.SetIterationTime(secondsSince(start));
    }
}
BENCHMARK(BM_StreamPieceIntoIndicator)->Arg(3)->Arg(30)->Arg(300)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40);

void BM_FirstPieceIntoIndicator(benchmark::State &state)
{
    ShownPanel shown(int(state.range(0)));
    ChatStreamingState *streaming = shown.controller.streaming();
    for (auto _ : state) {
        shown.panel.typingIndicator()->start(QDateTime::currentDateTimeUtc(), QStringLiteral("Tamvel"));
        shown.panel.typingIndicator()->show();
        ShownPanel::drain();
        {
            Step step{state, "first/" + std::to_string(state.range(0))};
            streaming->setStreamingDisplayText(QStringLiteral("A streamed sentence with a few words in it.\n"));
            ShownPanel::settle();
        }
        streaming->setStreamingDisplayText(QString());
        shown.panel.typingIndicator()->hide();
        ShownPanel::drain();
    }
}
BENCHMARK(BM_FirstPieceIntoIndicator)->Arg(3)->Arg(300)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3);

// Pixels of text drawn again per piece, by piece number, summed over the
// runs: what is drawn must follow the new text, not the paragraph's length.
std::map<int, std::vector<double>> &textRepaints()
{
    static std::map<int, std::vector<double>> pixels;
    return pixels;
}

struct TextRepaintCounter : QObject
{
    double pixels = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<MarkdownParagraph *>(watched))
            for (const QRect &rect : static_cast<QPaintEvent *>(event)->region())
                pixels += double(rect.width()) * rect.height();
        return false;
    }
};

void BM_StreamPieceIntoLastBubble(benchmark::State &state)
{
    ShownPanel shown(int(state.range(0)));
    TextRepaintCounter repaints;
    qApp->installEventFilter(&repaints);
    int pieceNumber = 0;
    QList<TarnChatMessage> messages = shown.controller.chatMessages();
    messages.append(TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("Working on it.")));
    shown.controller.setChatMessages(messages);
    ShownPanel::drain();
    const QString piece = QStringLiteral(" A streamed sentence with a few words in it.");
    for (auto _ : state) {
        messages.last().text += piece;
        repaints.pixels = 0;
        {
            Step step{state, "piece/" + std::to_string(state.range(0))};
            shown.controller.setChatMessages(messages);
            ShownPanel::settle();
        }
        textRepaints()[pieceNumber++].push_back(repaints.pixels);
    }
    qApp->removeEventFilter(&repaints);
}
BENCHMARK(BM_StreamPieceIntoLastBubble)->Arg(3)->Arg(30)->Arg(300)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40);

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
    return secondsSince(start);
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

// The median of the run whose name starts with `prefix`.
double median(const BenchSupport::Medians &medians, const std::string &prefix)
{
    for (const auto &[name, time] : medians.times)
        if (name.rfind(prefix, 0) == 0)
            return time;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Own settings, with model discovery already declined: the shown panel
    // would otherwise ask in a modal sheet, or ask for a models folder.
    QTemporaryDir settings;
    QStandardPaths::setTestModeEnabled(true);
    Settings::useFolderForTesting(settings.path());
    Settings::setValue(ModelDiscoveryController::permissionAskedKey, true);
    Settings::setValue(ModelDiscoveryController::permissionGrantedKey, false);
    return BenchSupport::runBenchmarks(argc, argv, [](const BenchSupport::Medians &m) {
        for (const char *name : {"BM_AppendMessage", "BM_StreamPieceIntoIndicator", "BM_StreamPieceIntoLastBubble"}) {
            const std::string base = name;
            const double three = median(m, base + "/3/"), thirty = median(m, base + "/30/"),
                         hundreds = median(m, base + "/300/");
            std::printf("%s: %.0f / %.0f / %.0f us at 3 / 30 / 300 messages; 300 / 3: %.2f (1 is flat)\n", name, three,
                        thirty, hundreds, three > 0 ? hundreds / three : 0.0);
        }
        // Before: every bubble made and laid out in one scrolled column, on
        // the same kind of display.
        std::printf("\nthe chat panel on a real display, ms: wall (main thread's CPU), median\n");
        const auto line = [&](const char *what, const std::string &bench, const std::string &key, const char *before,
                              const char *aim) {
            std::printf("  %-36s %8.2f (%6.2f)   before: %-18s aim: %s\n", what, median(m, bench) / 1000.0,
                        cpuMedianMilliseconds(key), before, aim);
        };
        std::printf("  %-36s %8.1f (%6.1f)   before: %-18s aim: %s\n", "open a 3-message chat",
                    median(m, "BM_OpenChat/3/"), cpuMedianMilliseconds("open/3"), "-", "< 100");
        std::printf("  %-36s %8.1f (%6.1f)   before: %-18s aim: %s\n", "open a 300-message chat",
                    median(m, "BM_OpenChat/300/"), cpuMedianMilliseconds("open/300"), "900-1300", "< 100");
        line("a reply's first piece, 3 messages", "BM_FirstPieceIntoIndicator/3/", "first/3", "3", "< 2");
        line("a reply's first piece, 300 messages", "BM_FirstPieceIntoIndicator/300/", "first/300", "20",
             "< 2, as at 3");
        line("a piece into the last bubble, 3", "BM_StreamPieceIntoLastBubble/3/", "piece/3", "7 (13-16 lately)", "< 2");
        line("a piece into the last bubble, 300", "BM_StreamPieceIntoLastBubble/300/", "piece/300", "7 (13-16 lately)",
             "< 2, as at 3");
        // The last answer's paragraph grows by a sentence a piece: the text
        // drawn again per piece at its start and at its end, in pixels.
        const auto repainted = [](int from, int to) {
            std::vector<double> pixels;
            for (int piece = from; piece < to; ++piece)
                for (const double p : textRepaints()[piece])
                    pixels.push_back(p);
            return BenchSupport::median(pixels);
        };
        const double early = repainted(0, 10), late = repainted(30, 40);
        std::printf("  text drawn again per piece into the last bubble: %.0f px over pieces 1-10, %.0f px over pieces "
                    "31-40 (paragraph 4x longer): %.2f (1 follows the new text only)\n",
                    early, late, early > 0 ? late / early : 0.0);
        std::printf("  (%s)\n", BenchSupport::machineLoad().c_str());
    });
}
