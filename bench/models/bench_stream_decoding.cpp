// Each benchmark reports ratio_to_memchr: its time per pass over the bytes,
// delivered in 16-byte pieces, divided by the time of splitting the same
// bytes on "\n" with memchr, measured in the same run.
#include "models/CloudAIClient.h"
#include "models/OllamaClient.h"
#include "platform/HttpLineReader.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

namespace {

// Measures what streaming decoders cost on top of finding line ends. Three generators each build
// their input once and keep it; runReader times readInPieces over that input, which feeds it piece
// by piece to an HttpLineReader and passes each line the reader reports to the benchmark's
// callback. After the timed loop it times memchrSplit on the same bytes and stores the quotient as
// a counter. The callbacks range from counting lines to decoding JSON, so benchmarks that share an
// input can be compared.
constexpr qsizetype pieceSize = 16;
constexpr qsizetype fiveMB = 5 * 1024 * 1024;
constexpr qsizetype oneMB = 1024 * 1024;

// Appends whole units until size is reached, so no line is cut and the result may run over by less
// than one unit: a 3-byte unit and size 10 give 12 bytes. The reservation covers that overrun. The
// unit must not be empty, or the loop would not end.
QByteArray repeatToSize(const QByteArray &unit, qsizetype size)
{
    QByteArray bytes;
    bytes.reserve(size + unit.size());
    while (bytes.size() < size)
        bytes += unit;
    return bytes;
}

const QByteArray &ndjsonReply()
{
    // Escapes aren't processed in a raw string, so the line end comes from the ordinary literal
    // joined to it.
    static const QByteArray bytes = repeatToSize(
        R"({"model":"sample:7b","created_at":"2026-12-16T21:00:00Z","message":{"role":"assistant","content":"word "},"done":false})"
        "\n",
        fiveMB);
    return bytes;
}

const QByteArray &sseReply()
{
    static const QByteArray bytes = repeatToSize(
        "event: content_block_delta\n"
        R"(data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"word "}})"
        "\n\n",
        fiveMB);
    return bytes;
}

const QByteArray &oneLongLine()
{
    // Compact output has no line breaks; indented JSON would turn this into many short lines
    // around the long text.
    static const QByteArray bytes = "data: " + QJsonDocument(QJsonObject{
        {"type", "content_block_delta"},
        {"delta", QJsonObject{{"type", "text_delta"}, {"text", QString(oneMB, QLatin1Char('x'))}}}}).toJson(QJsonDocument::Compact) + "\n";
    return bytes;
}

// Counts line ends only, so a tail without one is left out: two line ends followed by more text
// give 2.
qsizetype memchrSplit(const QByteArray &bytes)
{
    qsizetype lines = 0;
    const char *at = bytes.constData();
    const char *end = at + bytes.size();
    while (const void *found = std::memchr(at, '\n', size_t(end - at))) {
        at = static_cast<const char *>(found) + 1;
        ++lines;
    }
    return lines;
}

// Best of several timed passes, in seconds.
template<typename Pass>
double bestOf(int runs, Pass pass)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        pass();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

template<typename OnLine>
void readInPieces(const QByteArray &bytes, OnLine onLine)
{
    // A new reader for each pass, so no partial line carries over from the last one.
    HttpLineReader reader;
    const HttpLineReader::LineHandler handler = [&](QByteArrayView line) {
        onLine(line);
        return true;
    };
    // The last piece may be short: 40 bytes go in as 16, 16 and 8.
    for (qsizetype at = 0; at < bytes.size(); at += pieceSize)
        reader.feed(QByteArrayView(bytes).sliced(at, std::min(pieceSize, bytes.size() - at)), handler);
    reader.finish(handler);
}

template<typename OnLine>
void runReader(benchmark::State &state, const QByteArray &bytes, OnLine onLine)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        readInPieces(bytes, onLine);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double baseline = bestOf(20, [&] { benchmark::DoNotOptimize(memchrSplit(bytes)); });
    // Mean pass over best baseline pass: 2 iterations taking 0.040 s in total against 0.001 s give
    // 20.
    state.counters["ratio_to_memchr"] = total / double(state.iterations()) / baseline;
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

void BM_LineReader_5MB(benchmark::State &state)
{
    qsizetype lines = 0;
    runReader(state, ndjsonReply(), [&](QByteArrayView) { ++lines; });
    benchmark::DoNotOptimize(lines);
}

void BM_OllamaNdjson_5MB(benchmark::State &state)
{
    qsizetype characters = 0;
    runReader(state, ndjsonReply(), [&](QByteArrayView line) {
        characters += OllamaClient::decodeChatStreamLine(line).content.size();
    });
    benchmark::DoNotOptimize(characters);
}

void BM_AnthropicSse_5MB(benchmark::State &state)
{
    qsizetype characters = 0;
    runReader(state, sseReply(), [&](QByteArrayView line) {
        // Lines that yield no payload are skipped, and a payload without a text fragment adds 0.
        if (const auto payload = serverSentEventData(line))
            characters += CloudAIClient::anthropicTextFragment(*payload).value_or(QString()).size();
    });
    benchmark::DoNotOptimize(characters);
}

void BM_LineReader_OneMBLine(benchmark::State &state)
{
    qsizetype size = 0;
    runReader(state, oneLongLine(), [&](QByteArrayView line) { size += line.size(); });
    benchmark::DoNotOptimize(size);
}

// Takes the same input as BM_LineReader_OneMBLine, so the gap between the two ratios is the cost
// of extracting and decoding one large payload.
void BM_AnthropicSse_OneMBLine(benchmark::State &state)
{
    qsizetype characters = 0;
    runReader(state, oneLongLine(), [&](QByteArrayView line) {
        if (const auto payload = serverSentEventData(line))
            characters += CloudAIClient::anthropicTextFragment(*payload).value_or(QString()).size();
    });
    benchmark::DoNotOptimize(characters);
}

} // namespace

BENCHMARK(BM_LineReader_5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OllamaNdjson_5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnthropicSse_5MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineReader_OneMBLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnthropicSse_OneMBLine)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return BenchSupport::runBenchmarks(argc, argv);
}
