// Runs on a real display (scripts/bench starts Xvfb and a window manager), so
// that drawing and flushing count as on a person's desktop.
// BM_OpenChat/N: the shown panel shows an N-message chat (loading a saved
// chat) up to its drawn frame.
// BM_AppendMessage/N: one message added to a shown N-message transcript, laid
// out and painted. A streamed reply takes the live path: an engine's chunks
// into the wired parser, whose text lines reach the typing indicator through
// the streaming state. BM_StreamPieceIntoIndicator/N: one line of it under N
// messages. BM_FirstPieceIntoIndicator/N: a reply's first line, which makes
// the indicator grow; BM_FirstLinePainted/N: the same until the indicator is
// painted and flushed to the display. The summary prints 300 / 3 for each (1 means the cost
// does not grow with the chat); the wall time of each step (its median and
// spread) beside the main thread's own CPU time: on a loaded machine the wall
// time also counts waiting for a core. Then a line into a reply whose last
// paragraph is one line, 1.8, 7 and 28 KB long (of lines, or on one long
// line), in interleaved pairs with a bare word-wrapped label given the same
// text: the live line should cost what it adds, the label lays it all out.
// BM_StreamReplyIntoPanel_200KB reports ratio_200KB_to_50KB: a reply streamed in
// 1 KB lines into the typing indicator, 200 KB against 50 KB (4 means linear).
// BM_SaveChat_500: writes a 500-message chat file.
#include "chat/ChatSession.h"
#include "chat/ChatStreamingUpdates.h"
#include "chat/ui/TamvelChatPanel.h"
#include "chat/ui/TypingIndicator.h"
#include "models/ModelDiscoveryController.h"
#include "platform/Settings.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "../../tests/support/TestReferenceDate.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QTemporaryDir>

#include "BenchSupport.h"
#include "../../tests/support/ChatHostStubs.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <numeric>
#include <vector>

namespace {

using Stopwatch = std::chrono::steady_clock;

double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The wall and main-thread CPU seconds of each timed step, by step and chat length.
struct Samples
{
    std::vector<double> wall, cpu;
};

std::map<std::string, Samples> &steps()
{
    static std::map<std::string, Samples> samples;
    return samples;
}

// Times one step by the wall clock, for the benchmark and the summary, and by
// the main thread's CPU.
struct Step
{
    benchmark::State &state;
    std::string key;
    Stopwatch::time_point wallStart = Stopwatch::now();
    double cpuStart = threadCpuSeconds();
    ~Step()
    {
        const double wall = std::chrono::duration<double>(Stopwatch::now() - wallStart).count();
        state.SetIterationTime(wall);
        steps()[key].wall.push_back(wall);
        steps()[key].cpu.push_back(threadCpuSeconds() - cpuStart);
    }
};

// The coefficient of variation: the standard deviation over the mean.
double variation(const std::vector<double> &values)
{
    if (values.size() < 2)
        return 0;
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    double squares = 0;
    for (const double v : values)
        squares += (v - mean) * (v - mean);
    return mean > 0 ? std::sqrt(squares / double(values.size() - 1)) / mean : 0;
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

double secondsSince(Stopwatch::time_point start)
{
    return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

// A shown panel over a chat of a given length.
struct ShownPanel
{
    ProjectWorkspace workspace{nullptr};
    ModelDiscoveryController models;
    WorkspaceChangeSets changeSets{&workspace, unansweredReferenceDate()};
    ChatPanelHostStub host;
    ChatSendHostStub sendParts;
    ChatPanelController controller{&changeSets, &models, nullptr, host, sendParts.parts};
    SystemClock clock;
    TamvelChatPanel panel{controller, clock};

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
        const auto until = Stopwatch::now() + std::chrono::milliseconds(400);
        while (Stopwatch::now() < until)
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
        const auto start = Stopwatch::now();
        shown.controller.setChatMessages(base + QList<TarnChatMessage>{message(next++)});
        ShownPanel::settle();
        state.SetIterationTime(secondsSince(start));
        shown.controller.setChatMessages(base);
        ShownPanel::settle();
    }
}
BENCHMARK(BM_AppendMessage)->Arg(3)->Arg(30)->Arg(300)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40);

// A reply as an engine hands it on: chunks into the wired parser, whose
// text lines reach the typing indicator through the streaming state.
struct LiveReply
{
    explicit LiveReply(TamvelChatPanel &panel, ChatStreamingState *streaming)
        : panel(panel)
        , streaming(streaming)
    {
    }
    // What the panel does as a send starts: the indicator starts and shows.
    void begin()
    {
        ChatStreamingUpdates::resetStreamingOutput(streaming);
        parser = ChatStreamingUpdates::makeWiredParser(streaming, {}, {}, QString());
        panel.typingIndicator()->start(QDateTime::currentDateTimeUtc(), QStringLiteral("Tamvel"));
        panel.typingIndicator()->show();
    }
    void feed(const QString &chunk) { parser->feedStreamingChunk(chunk); }
    void end()
    {
        ChatStreamingUpdates::resetStreamingOutput(streaming);
        panel.typingIndicator()->hide();
    }
    TamvelChatPanel &panel;
    ChatStreamingState *streaming;
    std::unique_ptr<StreamingResponseParser> parser;
};

// One line of a reply's prose; a model's line is one piece of the reply.
const QString &proseLine()
{
    static const QString line =
        QStringLiteral("A streamed sentence with a few words in it, and a few more words after them to fill a line.");
    return line;
}

// How a paragraph of the reply came: as lines, or as one long line.
enum class Shape { lines, oneLine };

// A paragraph of prose at least `bytes` long; one line for 0.
QString paragraph(qsizetype bytes, Shape shape)
{
    QString text = proseLine();
    while (text.toUtf8().size() < bytes)
        text += (shape == Shape::lines ? u'\n' : u' ') + proseLine();
    return text;
}

void processEventsFor(std::chrono::milliseconds time)
{
    const auto until = Stopwatch::now() + time;
    while (Stopwatch::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_StreamPieceIntoIndicator(benchmark::State &state)
{
    ShownPanel shown(int(state.range(0)));
    LiveReply reply(shown.panel, shown.controller.streaming());
    reply.begin();
    // The reply's first piece makes the indicator grow; timed apart in
    // BM_FirstPieceIntoIndicator.
    reply.feed(proseLine() + u'\n');
    ShownPanel::drain();
    for (auto _ : state) {
        Step step{state, "piece/" + std::to_string(state.range(0))};
        reply.feed(proseLine() + u'\n');
        ShownPanel::settle();
    }
    reply.end();
}
BENCHMARK(BM_StreamPieceIntoIndicator)->Arg(3)->Arg(30)->Arg(300)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(40);

void BM_FirstPieceIntoIndicator(benchmark::State &state)
{
    ShownPanel shown(int(state.range(0)));
    LiveReply reply(shown.panel, shown.controller.streaming());
    for (auto _ : state) {
        reply.begin();
        processEventsFor(std::chrono::milliseconds(60));
        {
            Step step{state, "first/" + std::to_string(state.range(0))};
            reply.feed(proseLine() + u'\n');
            ShownPanel::settle();
        }
        reply.end();
        processEventsFor(std::chrono::milliseconds(60));
    }
}
BENCHMARK(BM_FirstPieceIntoIndicator)->Arg(3)->Arg(300)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

// Sees the widget's next paint; the event-loop pass that paints it also
// flushes the window to the display before it returns.
class PaintSeen : public QObject
{
public:
    explicit PaintSeen(QWidget *widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    // Runs the event loop, sleeping between events, until the widget has
    // been painted and flushed (or a second has passed).
    void wait()
    {
        m_painted = false;
        QTimer bound;
        bound.setSingleShot(true);
        bound.start(1000);
        while (!m_painted && bound.isActive())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Paint)
            m_painted = true;
        return false;
    }

private:
    QWidget *m_widget;
    bool m_painted = false;
};

// The first line again, timed until the indicator showing it is painted on
// the display: what the person waits for.
void BM_FirstLinePainted(benchmark::State &state)
{
    ShownPanel shown(int(state.range(0)));
    LiveReply reply(shown.panel, shown.controller.streaming());
    PaintSeen painted(shown.panel.typingIndicator());
    for (auto _ : state) {
        reply.begin();
        processEventsFor(std::chrono::milliseconds(60));
        {
            Step step{state, "painted/" + std::to_string(state.range(0))};
            reply.feed(proseLine() + u'\n');
            painted.wait();
        }
        reply.end();
        processEventsFor(std::chrono::milliseconds(60));
    }
}
BENCHMARK(BM_FirstLinePainted)->Arg(3)->Arg(300)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

// One more line into a reply already showing a paragraph of `bytes`, in the
// shown panel as the live reply takes it, against a bare word-wrapped label
// where the indicator's text is, given the same text the same way.
struct PieceAtLength
{
    ShownPanel shown{3};
    LiveReply reply{shown.panel, shown.controller.streaming()};
    QWidget floorWindow;
    QLabel *floorLabel = new QLabel(&floorWindow);

    PieceAtLength()
    {
        floorLabel->setWordWrap(true);
        floorLabel->setTextFormat(Qt::PlainText);
        // The end in view, as the indicator keeps it.
        floorLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        reply.begin();
        reply.feed(proseLine() + u'\n');
        ShownPanel::drain();
        const auto *text = shown.panel.typingIndicator()->findChild<QPlainTextEdit *>();
        floorLabel->setFont(text->font());
        floorLabel->setGeometry(0, 0, text->width(), text->maximumHeight());
        floorWindow.resize(floorLabel->size());
        floorWindow.show();
        reply.end();
        ShownPanel::drain();
    }

    double live(qsizetype bytes, Shape shape)
    {
        reply.begin();
        shown.controller.streaming()->setStreamingDisplayText(paragraph(bytes, shape));
        processEventsFor(std::chrono::milliseconds(80));
        const auto start = Stopwatch::now();
        reply.feed(proseLine() + u'\n');
        ShownPanel::settle();
        const double seconds = secondsSince(start);
        reply.end();
        return seconds;
    }

    double floor(qsizetype bytes, Shape shape)
    {
        const QString text = paragraph(bytes, shape);
        floorLabel->setText(text);
        processEventsFor(std::chrono::milliseconds(80));
        const auto start = Stopwatch::now();
        floorLabel->setText(text + u'\n' + proseLine());
        ShownPanel::settle();
        const double seconds = secondsSince(start);
        floorLabel->clear();
        return seconds;
    }
};

double streamSeconds(qsizetype bytes)
{
    ChatStreamingState streaming;
    SystemClock clock;
    TypingIndicator indicator(&streaming, clock);
    indicator.resize(360, 400);
    indicator.show();
    indicator.start(QDateTime::currentDateTimeUtc(), QStringLiteral("Tamvel"));
    const auto parser = ChatStreamingUpdates::makeWiredParser(&streaming, {}, {}, QString());
    const QString piece = QString(1023, u'x') + u'\n';
    const auto start = Stopwatch::now();
    for (qsizetype sent = 0; sent < bytes; sent += piece.size()) {
        parser->feedStreamingChunk(piece);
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
        (void)ChatSessionFiles::saveChatSession(session, QUrl::fromLocalFile(project.path()));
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
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    Settings::setValue(ModelDiscoveryController::permissionAskedKey, true);
    Settings::setValue(ModelDiscoveryController::permissionGrantedKey, false);
    return BenchSupport::runBenchmarks(argc, argv, [](const BenchSupport::Medians &m) {
        for (const char *name : {"BM_AppendMessage", "BM_StreamPieceIntoIndicator"}) {
            const std::string base = name;
            const double three = median(m, base + "/3/"), thirty = median(m, base + "/30/"),
                         hundreds = median(m, base + "/300/");
            std::printf("%s: %.0f / %.0f / %.0f us at 3 / 30 / 300 messages; 300 / 3: %.2f (1 is flat)\n", name, three,
                        thirty, hundreds, three > 0 ? hundreds / three : 0.0);
        }
        std::printf("\nthe chat panel on a real display, ms: wall median (main thread's CPU), spread of the wall time\n");
        const auto line = [&](const char *what, const std::string &key, const char *aim) {
            const Samples &samples = steps()[key];
            std::printf("  %-36s %8.2f (%6.2f)   cv %3.0f %% of %zu   aim: %s\n", what,
                        BenchSupport::median(samples.wall) * 1000, BenchSupport::median(samples.cpu) * 1000,
                        variation(samples.wall) * 100, samples.wall.size(), aim);
        };
        line("open a 3-message chat", "open/3", "< 100");
        line("open a 300-message chat", "open/300", "< 100");
        line("a reply's first piece, 3 messages", "first/3", "< 2");
        line("a reply's first piece, 300 messages", "first/300", "< 2, as at 3");
        line("its first line painted, 3 messages", "painted/3", "< 2");
        line("its first line painted, 300 messages", "painted/300", "< 2, as at 3");
        line("a piece into the indicator, 3", "piece/3", "< 2");
        line("a piece into the indicator, 300", "piece/300", "< 2, as at 3");

        // A line more into a reply whose paragraph is already this long.
        std::printf("\na streamed line into the typing indicator by the paragraph shown above it, against a bare "
                    "word-wrapped label given the same text (ms, wall, medians of interleaved pairs; aim: live < 2)\n");
        PieceAtLength bench;
        for (const Shape shape : {Shape::lines, Shape::oneLine}) {
            std::printf("  a paragraph %s\n", shape == Shape::lines ? "of lines" : "on one line");
            for (const qsizetype bytes : {qsizetype(0), qsizetype(1800), qsizetype(7000), qsizetype(28000)}) {
                if (shape == Shape::oneLine && bytes == 0)
                    continue;
                const BenchSupport::Pairs pairs = BenchSupport::runPairs(
                    21, [&] { return bench.live(bytes, shape); }, [&] { return bench.floor(bytes, shape); });
                const QString length = bytes ? QStringLiteral("%1 KB").arg(double(bytes) / 1000, 0, 'f', 1)
                                             : QStringLiteral("one line");
                std::printf("    %-9s  live %6.2f   label %6.2f   live / label %5.2f   (%d pairs)\n",
                            qPrintable(length), pairs.measuredMedian() * 1000, pairs.floorMedian() * 1000,
                            pairs.ratio(), pairs.count());
            }
        }
        std::printf("  (after one line, the new line makes the indicator taller: the transcript moves up and"
                    " the indicator is drawn whole, as for a reply's first line)\n  (%s)\n",
                    BenchSupport::machineLoad().c_str());
    });
}
