// BM_StreamingParser_5MB reports MB/s and ratio_5MB_to_1MB, the time for a
// 5 MB reply divided by the time for a 1 MB reply of the same make-up, both
// fed in pieces of 1 to 64 characters (5 means linear).
// BM_ApplyEditHunks_1MB reports ratio_to_plain_replace: 50 hunks applied to a
// 1 MB file, divided by 50 plain find-and-replace calls on the same text.
#include "chat/EditHunks.h"
#include "chat/StreamingResponseParser.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

QString replyOfSize(qsizetype size)
{
    QString reply = QStringLiteral("```plan\n- Homepage (index.html)\n- Pages\n```\nBuilding the site now.\n");
    int file = 0;
    while (reply.size() < size) {
        reply += QStringLiteral("```file:page-%1.html\n").arg(file++);
        for (int line = 0; line < 200; ++line)
            reply += QStringLiteral("  <p id=\"p-%1\">A line of generated markup, café ✓</p>\n").arg(line);
        reply += QStringLiteral("```\nThat page is done.\n\n");
    }
    return reply;
}

double parseSeconds(const QString &reply)
{
    const auto start = Clock::now();
    StreamingResponseParser parser(nullptr, [](const AIFileOperation &) { return true; });
    int lines = 0;
    parser.onDisplayTextAppended = [&](const QString &) { ++lines; };
    qsizetype at = 0;
    qsizetype piece = 1;
    while (at < reply.size()) {
        parser.feedStreamingChunk(reply.mid(at, piece));
        at += piece;
        piece = piece % 64 + 1;
    }
    parser.finishStreamingParse();
    benchmark::DoNotOptimize(parser.fileOperations().size() + lines);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_StreamingParser_5MB(benchmark::State &state)
{
    static const QString oneMB = replyOfSize(1024 * 1024);
    static const QString fiveMB = replyOfSize(5 * 1024 * 1024);
    double best1 = 1e9;
    for (int i = 0; i < 3; ++i)
        best1 = std::min(best1, parseSeconds(oneMB));
    double best5 = 1e9;
    for (auto _ : state) {
        const double seconds = parseSeconds(fiveMB);
        best5 = std::min(best5, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["ratio_5MB_to_1MB"] = best5 / best1;
    state.counters["MB_per_s"] = double(fiveMB.toUtf8().size()) / (1024.0 * 1024.0) / best5;
}

void BM_ApplyEditHunks_1MB(benchmark::State &state)
{
    QStringList lines;
    qsizetype size = 0;
    for (int i = 0; size < 1024 * 1024; ++i) {
        lines << QStringLiteral("    <li class=\"item\" id=\"item-%1\">Item number %1</li>").arg(i);
        size += lines.last().size() + 1;
    }
    const QString text = lines.join(u'\n');
    QList<AIEditHunk> hunks;
    const qsizetype step = lines.size() / 50;
    for (int h = 0; h < 50; ++h) {
        const QString &line = lines.at(h * step);
        // Every fifth hunk is indented differently, so the second tier does the work.
        hunks.append({h % 5 == 0 ? QStringLiteral("\t") + line.trimmed() : line, line + QStringLiteral(" <!-- edited -->")});
    }

    double baseline = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        QString plain = text;
        for (const AIEditHunk &hunk : hunks) {
            const QString needle = hunk.find.trimmed();
            const qsizetype at = plain.indexOf(needle);
            if (at >= 0)
                plain.replace(at, needle.size(), hunk.replace);
        }
        benchmark::DoNotOptimize(plain.size());
        baseline = std::min(baseline, std::chrono::duration<double>(Clock::now() - start).count());
    }
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        const EditHunkOutcome outcome = EditHunks::applyEditHunks(hunks, text);
        if (!outcome.applied())
            state.SkipWithError(outcome.reason.toUtf8().constData());
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::min(best, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["ratio_to_plain_replace"] = best / baseline;
}

} // namespace

BENCHMARK(BM_StreamingParser_5MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ApplyEditHunks_1MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
