// BM_StreamingParser_5MB reports MB/s and ratio_5MB_to_1MB, the time for a
// 5 MB reply divided by the time for a 1 MB reply of the same make-up, both
// fed in pieces of 1 to 64 characters (5 means linear).
// BM_ApplyEditHunks_1MB reports ratio_to_plain_replace: 50 hunks applied to a
// 1 MB file, divided by 50 plain find-and-replace calls on the same text.
// BM_ReplyStream_WholePath runs a local model's streamed reply the whole way:
// wire bytes in pieces of 1 to 64 bytes, the HTTP line reader, the NDJSON
// decoder and the reply parser. BM_ReplyStream_LineSplit, its baseline, only
// cuts the same pieces into lines with a carry buffer. The summary gives the
// ratio of their medians and the MB/s of wire bytes and of reply text.
#include "chat/EditHunks.h"
#include "chat/StreamingResponseParser.h"
#include "models/OllamaClient.h"
#include "platform/HttpLineReader.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using Stopwatch = std::chrono::steady_clock;

// Adds whole page blocks until the length reaches `size`, which counts UTF-16 units, not bytes.
// The length is checked only between pages, so the result overshoots by up to one page of about
// 11,000 characters, but every fence is closed. The é and ✓ put multi-byte characters into each
// markup line.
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

// The clock covers building the parser, cutting the pieces with mid() and the final flush, so both
// reply sizes carry the same kinds of cost.
double parseSeconds(const QString &reply)
{
    const auto start = Stopwatch::now();
    struct LineCount : StreamingResponseParser::Listener
    {
        int lines = 0;
        void displayTextAppended(const QString &) override { ++lines; }
    } counter;
    StreamingResponseParser parser(nullptr, [](const AIFileOperation &) { return true; }, &counter);
    const int &lines = counter.lines;
    qsizetype at = 0;
    qsizetype piece = 1;
    while (at < reply.size()) {
        // mid() stops at the end of the string, so the last piece may be shorter than `piece`;
        // `at` then passes the end and the loop stops.
        parser.feedStreamingChunk(reply.mid(at, piece));
        at += piece;
        // Runs 1, 2, ... 64 and back to 1, since 64 % 64 + 1 = 1. One round covers 2,080
        // characters, so piece borders fall at shifting places in the text.
        piece = piece % 64 + 1;
    }
    parser.finishStreamingParse();
    benchmark::DoNotOptimize(parser.fileOperations().size() + lines);
    return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

void BM_StreamingParser_5MB(benchmark::State &state)
{
    // Static, so the replies are built once and stay outside the measured time even if the
    // function is entered again.
    static const QString oneMB = replyOfSize(1024 * 1024);
    static const QString fiveMB = replyOfSize(5 * 1024 * 1024);
    // Starts above any real time, so the first run always replaces it. The minimum is kept for
    // both sizes, which leaves the ratio less open to a run slowed by other work.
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
    // Counts UTF-8 bytes rather than size(), because the accented and symbol characters take more
    // than one byte each.
    state.counters["MB_per_s"] = double(fiveMB.toUtf8().size()) / (1024.0 * 1024.0) / best5;
}

void BM_ApplyEditHunks_1MB(benchmark::State &state)
{
    QStringList lines;
    qsizetype size = 0;
    for (int i = 0; size < 1024 * 1024; ++i) {
        // Both %1 take the same number, and the closing quote after the id keeps item-1 from
        // matching inside item-10, so each line's text occurs just once.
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
        const auto start = Stopwatch::now();
        // The copy shares its data with `text` until the first replace, so one full copy of the
        // text is part of the baseline time.
        QString plain = text;
        for (const AIEditHunk &hunk : hunks) {
            // Trimming lets the tab-indented finds match as well, so the baseline searches succeed
            // for all 50 hunks.
            const QString needle = hunk.find.trimmed();
            const qsizetype at = plain.indexOf(needle);
            if (at >= 0)
                plain.replace(at, needle.size(), hunk.replace);
        }
        benchmark::DoNotOptimize(plain.size());
        baseline = std::min(baseline, std::chrono::duration<double>(Stopwatch::now() - start).count());
    }
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Stopwatch::now();
        const EditHunkOutcome outcome = EditHunks::applyEditHunks(hunks, text);
        if (!outcome.applied())
            state.SkipWithError(outcome.reason.toUtf8().constData());
        const double seconds = std::chrono::duration<double>(Stopwatch::now() - start).count();
        best = std::min(best, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["ratio_to_plain_replace"] = best / baseline;
}

// The reply as the local model server sends it: one JSON line per token of
// 1 to 8 characters, with "<", ">" and "&" escaped as that server does.
QByteArray ndjsonWire(const QString &reply)
{
    QByteArray wire;
    // Eight tokens carry 36 characters inside 976 bytes of envelope, about 27 bytes a character.
    // With the text and its escapes added, 40 leaves room, so the array need not grow on the way.
    wire.reserve(reply.size() * 40);
    qsizetype at = 0;
    qsizetype token = 1;
    while (at < reply.size()) {
        QByteArray escaped;
        for (QChar c : reply.mid(at, token)) {
            switch (c.unicode()) {
            case u'"': escaped += "\\\""; break;
            case u'\\': escaped += "\\\\"; break;
            // A raw newline would cut the JSON object in two, since a newline ends each record.
            case u'\n': escaped += "\\n"; break;
            case u'<': escaped += "\\u003c"; break;
            case u'>': escaped += "\\u003e"; break;
            case u'&': escaped += "\\u0026"; break;
            // Converts one UTF-16 unit at a time, which works because replyOfSize uses no
            // character that needs a surrogate pair.
            default: escaped += QString(c).toUtf8();
            }
        }
        wire += R"({"model":"sample:7b","created_at":"2026-12-16T21:00:00.123456Z","message":{"role":"assistant","content":")"
                + escaped + "\"},\"done\":false}\n";
        at += token;
        token = token % 8 + 1;
    }
    // The closing record has empty content, so it adds nothing to the reply, but it carries the
    // done_reason that the whole-path check looks for.
    wire += R"({"model":"sample:7b","created_at":"2026-12-16T21:00:09Z","message":{"role":"assistant","content":""},)"
            R"("done_reason":"stop","done":true,"total_duration":9123456789,"eval_count":120000})"
            "\n";
    return wire;
}

struct Stream
{
    QString reply;
    QByteArray wire;
};

// Built on the first call and then shared, so both stream benchmarks and the printed summary work
// from the same bytes. Callers fetch it before their timed loop.
const Stream &replyStream()
{
    static const Stream stream = [] {
        Stream s;
        s.reply = replyOfSize(512 * 1024);
        s.wire = ndjsonWire(s.reply);
        return s;
    }();
    return stream;
}

// Hands the bytes over in pieces of 1, 2, ... 64, 1, 2 ... bytes.
template<typename OnPiece>
void inPieces(const QByteArray &bytes, OnPiece onPiece)
{
    qsizetype at = 0;
    qsizetype piece = 1;
    while (at < bytes.size()) {
        // Trims the last piece to what is left, because a view, unlike mid(), would otherwise
        // reach past the end of the array.
        const qsizetype size = std::min(piece, bytes.size() - at);
        onPiece(QByteArrayView(bytes.constData() + at, size));
        at += size;
        piece = piece % 64 + 1;
    }
}

void BM_ReplyStream_WholePath(benchmark::State &state)
{
    const Stream &stream = replyStream();
    for (auto _ : state) {
        // Parser, collector and reader are new in each iteration, so no state carries over. The
        // parser comes first because the sink holds a reference to it.
        StreamingResponseParser parser(nullptr, [](const AIFileOperation &) { return true; });
        OllamaClient::ChatStreamCollector collector;
        collector.sink = [&parser](const QString &chunk) { parser.feedStreamingChunk(chunk); };
        HttpLineReader reader;
        const HttpLineReader::LineHandler onLine = [&](QByteArrayView line) { return collector.takeLine(line); };
        inPieces(stream.wire, [&](QByteArrayView piece) { reader.feed(piece, onLine); });
        // The reader is finished before the parser, so any line it still hands on reaches the
        // parser while that can take text.
        reader.finish(onLine);
        parser.finishStreamingParse();
        // Guards against a fast but broken run: the collected text must have the full length, and
        // the closing record must have been decoded.
        if (collector.reply.size() != stream.reply.size() || !collector.doneReason)
            state.SkipWithError("the reply did not come through whole");
        benchmark::DoNotOptimize(parser.fileOperations().size());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.wire.size());
}

void BM_ReplyStream_LineSplit(benchmark::State &state)
{
    const Stream &stream = replyStream();
    for (auto _ : state) {
        QByteArray carry;
        qsizetype lines = 0;
        qsizetype lineBytes = 0;
        inPieces(stream.wire, [&](QByteArrayView piece) {
            const char *at = piece.data();
            const char *end = at + piece.size();
            while (const void *found = std::memchr(at, '\n', size_t(end - at))) {
                const char *newline = static_cast<const char *>(found);
                if (carry.isEmpty()) {
                    lineBytes += newline - at;
                } else {
                    // Each line is at least 123 bytes and a piece at most 64, so a line here is
                    // gathered from two or more pieces.
                    carry.append(at, newline - at);
                    lineBytes += carry.size();
                    // Empties the buffer but keeps its memory for the next line, where clear()
                    // would release it.
                    carry.resize(0);
                }
                ++lines;
                at = newline + 1;
            }
            carry.append(at, end - at);
        });
        benchmark::DoNotOptimize(lines + lineBytes);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.wire.size());
}

} // namespace

// Manual time makes the library use the seconds given to SetIterationTime. Three iterations match
// the three runs behind best1.
BENCHMARK(BM_StreamingParser_5MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ApplyEditHunks_1MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReplyStream_WholePath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplyStream_LineSplit)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return BenchSupport::runBenchmarks(argc, argv, [](const BenchSupport::Medians &m) {
        const double path = m["BM_ReplyStream_WholePath"];
        const double split = m["BM_ReplyStream_LineSplit"];
        // Both medians are divisors below, so nothing is printed unless each is above zero.
        if (path <= 0 || split <= 0)
            return;
        const Stream &stream = replyStream();
        const double wireMB = double(stream.wire.size()) / (1024.0 * 1024.0);
        const double replyMB = double(stream.reply.toUtf8().size()) / (1024.0 * 1024.0);
        std::printf("reply stream, %.1f MB on the wire for %.2f MB of reply text, in pieces of 1-64 bytes:\n", wireMB,
                    replyMB);
        // The medians are in milliseconds, hence the division by 1000: 15 MB in 50 ms is 15 / 0.05
        // = 300 MB/s.
        std::printf("  whole path (line reader, NDJSON decoder, reply parser): %.0f MB/s of wire bytes, %.1f MB/s of "
                    "reply text\n",
                    wireMB / (path / 1000.0), replyMB / (path / 1000.0));
        std::printf("  carry-buffer line split alone: %.0f MB/s of wire bytes\n", wireMB / (split / 1000.0));
        std::printf("  whole path / line split: %.2f\n", path / split);
    });
}
