// A model reply, whole and streamed in odd pieces, against a small project.
#include "FuzzInput.h"

#include "chat/CompleteReplyParser.h"
#include "chat/StreamingResponseParser.h"

// Feeds one text to both reply parsers: whole to the complete one, then in pieces to the streaming
// one, each with its own snapshot of the same two files. The results are not compared; the run
// only has to get through.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Static, so the file ids are created once and stay the same between runs.
    static const QList<TarnProjectFile> files{
        {QUuid::createUuid(), QStringLiteral("index.html"), QStringLiteral("index.html"), TarnProjectLanguage::html,
         QStringLiteral("<!DOCTYPE html>\n<html><head><title>Home</title></head><body><h1>Hi</h1></body></html>\n")},
        {QUuid::createUuid(), QStringLiteral("style.css"), QStringLiteral("css/style.css"), TarnProjectLanguage::css,
         QStringLiteral("body { color: red; }\n")},
    };
    const QString reply = fuzzText(data, size);
    const auto snapshot = std::make_shared<ProjectFileSnapshot>(files, QHash<QUuid, QString>{});
    CompleteReplyParser::parseCompleteReply(reply, snapshot, [](const AIFileOperation &) { return Result<void, QString>(); });

    StreamingResponseParser streaming(std::make_shared<ProjectFileSnapshot>(files, QHash<QUuid, QString>{}),
                                      [](const AIFileOperation &) { return true; });
    // A reply starting with "<" (0x3c) is cut into 30, 31, 16, 8, 4, 2, 1 and 1 bytes, then round
    // again. Each piece is decoded alone, so a character split between two pieces becomes
    // replacement characters.
    for (const QByteArray &piece : fuzzChunks(fuzzBytes(data, size)))
        streaming.feedStreamingChunk(QString::fromUtf8(piece));
    streaming.finishStreamingParse();
    return 0;
}
