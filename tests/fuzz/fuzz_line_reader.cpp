// A streamed body cut into odd pieces, read line by line and decoded both
// as the local model's NDJSON and as the cloud providers' server-sent events.
#include "FuzzInput.h"

#include "models/CloudAIClient.h"
#include "models/OllamaClient.h"
#include "platform/HttpLineReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzBytes(data, size);
    QByteArray joined;
    int lines = 0;
    const HttpLineReader::LineHandler onLine = [&](QByteArrayView line) {
        ++lines;
        joined.append(line.data(), line.size());
        OllamaClient::decodeChatStreamLine(line);
        if (const auto payload = serverSentEventData(line)) {
            CloudAIClient::anthropicTextFragment(*payload);
            CloudAIClient::openAICompatibleTextFragment(*payload);
            CloudAIClient::geminiTextFragment(*payload);
        }
        return true;
    };
    HttpLineReader reader;
    for (const QByteArray &piece : fuzzChunks(bytes))
        reader.feed(piece, onLine);
    reader.finish(onLine);

    // However the body was cut, the lines are the same.
    QByteArray whole;
    HttpLineReader once;
    const HttpLineReader::LineHandler collect = [&](QByteArrayView line) {
        whole.append(line.data(), line.size());
        return true;
    };
    once.feed(bytes, collect);
    once.finish(collect);
    if (whole != joined)
        std::abort();
    return 0;
}
