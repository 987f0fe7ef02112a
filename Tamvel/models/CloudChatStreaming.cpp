#include "models/CloudAIClient.h"

#include "models/ModelAnswerBounds.h"

#include "platform/HttpClient.h"
#include "platform/HttpLineReader.h"

#include <algorithm>

namespace {

using namespace CloudAIClient;

enum class EventFamily { anthropic, chatCompletions, gemini };

constexpr double streamTimeoutSeconds = 600;
constexpr qsizetype errorBodyLimit = 2001;

// A key that would break the header it travels in is never sent.
void checkAPIKey(const QString &apiKey)
{
    for (const QChar c : apiKey) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            throw CloudAIClientError(CloudAIClientError::requestFailed,
                                     QStringLiteral("The API key contains characters that can't be sent."));
    }
}

// The answer is bounded by the tokens the request states (or, where it
// states none, by the most any provider's model writes), in size and time.
HttpRequest makeRequest(const QUrl &url, QByteArray body, const CancelToken &cancel,
                        qint64 tokens = ModelAnswerBounds::unstatedTokens)
{
    HttpRequest request(url, ModelAnswerBounds::streamBodyBytes(tokens));
    request.method = "POST";
    request.purpose = QStringLiteral("cloud");
    request.setInactivityTimeout(streamTimeoutSeconds);
    request.totalTimeout = ModelAnswerBounds::totalTime(tokens);
    request.body = std::move(body);
    request.setHeader("Content-Type", "application/json");
    request.cancel = cancel;
    return request;
}

StreamEvent decodeEvent(EventFamily family, QByteArrayView payload)
{
    switch (family) {
    case EventFamily::anthropic:
        return anthropicEvent(payload);
    case EventFamily::chatCompletions:
        return openAICompatibleEvent(payload);
    case EventFamily::gemini:
        return geminiEvent(payload);
    }
    return {};
}

// A reply is complete only when the provider's final event came after a
// normal stop; every other ending may leave the last file unfinished.
ReplyEnding endingOf(EventFamily family, bool finalSeen, const std::optional<QString> &stopReason)
{
    const auto reasonIs = [&](std::initializer_list<const char *> reasons) {
        return stopReason && std::any_of(reasons.begin(), reasons.end(), [&](const char *reason) {
                   return *stopReason == QLatin1String(reason);
               });
    };
    switch (family) {
    case EventFamily::anthropic:
        if (!finalSeen)
            return ReplyEnding::cutOff;
        if (reasonIs({"max_tokens", "model_context_window_exceeded"}))
            return ReplyEnding::lengthLimit;
        return !stopReason || reasonIs({"end_turn", "stop_sequence"}) ? ReplyEnding::complete : ReplyEnding::cutOff;
    case EventFamily::chatCompletions:
        if (reasonIs({"length"}))
            return ReplyEnding::lengthLimit;
        if (stopReason)
            return reasonIs({"stop"}) ? ReplyEnding::complete : ReplyEnding::cutOff;
        return finalSeen ? ReplyEnding::complete : ReplyEnding::cutOff;
    case EventFamily::gemini:
        if (reasonIs({"MAX_TOKENS"}))
            return ReplyEnding::lengthLimit;
        return reasonIs({"STOP"}) ? ReplyEnding::complete : ReplyEnding::cutOff;
    }
    return ReplyEnding::cutOff;
}

// Provider texts can quote the key they were sent; it never reaches an error.
QString withoutKey(QString text, const QString &apiKey)
{
    if (!apiKey.isEmpty())
        text.replace(apiKey, QStringLiteral("[API key]"));
    return text;
}

QCoro::Task<StreamedReply> streamEvents(HttpRequest request, EventFamily family, QString apiKey,
                                        StreamingChunkSink sink, qint64 tokens = ModelAnswerBounds::unstatedTokens)
{
    HttpStream stream = co_await Http::openStream(std::move(request));
    if (stream.status() != 200) {
        if (family != EventFamily::chatCompletions)
            throw CloudAIClientError(CloudAIClientError::requestFailed, QStringLiteral("Streaming request failed"));
        QString text;
        co_await stream.readLines([&](QByteArrayView line) {
            text += QString::fromUtf8(line);
            return text.size() < errorBodyLimit;
        });
        // Some providers quote the key they were sent; it never reaches an error text.
        if (!apiKey.isEmpty())
            text.replace(apiKey, QStringLiteral("[API key]"), Qt::CaseInsensitive);
        const QString status = QString::number(stream.status());
        throw CloudAIClientError(CloudAIClientError::requestFailed,
                                 text.isEmpty() ? QStringLiteral("Streaming request failed (HTTP %1)").arg(status)
                                                : QStringLiteral("HTTP %1: %2").arg(status, text));
    }
    QString reply;
    bool finalSeen = false;
    std::optional<QString> stopReason;
    std::optional<QString> error;
    const qsizetype maxCharacters = ModelAnswerBounds::textCharacters(tokens);
    bool tooLong = false;
    co_await stream.readLines([&](QByteArrayView line) {
        const std::optional<QByteArrayView> payload = serverSentEventData(line);
        if (!payload)
            return true;
        StreamEvent event = decodeEvent(family, *payload);
        if (event.error) {
            error = std::move(event.error);
            return false;
        }
        if (event.stopReason)
            stopReason = std::move(event.stopReason);
        if (event.text && reply.size() + event.text->size() > maxCharacters) {
            tooLong = true;
            return false;
        }
        if (event.text && !event.text->isEmpty()) {
            reply += *event.text;
            if (sink)
                sink(*event.text);
        }
        finalSeen = finalSeen || event.isFinal;
        // Gemini may still send usage data after its finish reason.
        return !(event.isFinal && family != EventFamily::gemini);
    });
    if (tooLong)
        throw HttpError::tooLarge(maxCharacters);
    if (error)
        throw CloudAIClientError(CloudAIClientError::streamFailed, withoutKey(error->left(errorBodyLimit - 1), apiKey));
    if (reply.isEmpty())
        throw CloudAIClientError(CloudAIClientError::emptyResponse);
    co_return StreamedReply{reply, endingOf(family, finalSeen, stopReason)};
}

} // namespace

QCoro::Task<StreamedReply> streamAnthropicChat(QString apiKey, QString modelID, QString systemPrompt,
                                              QList<CloudChatMessage> messages, QList<CloudChatImage> images,
                                              QUrl apiBase, StreamingChunkSink sink, CancelToken cancel)
{
    checkAPIKey(apiKey);
    HttpRequest request =
        makeRequest(anthropicMessagesURL(apiBase), anthropicRequestBody(modelID, systemPrompt, messages, images),
                    cancel, anthropicMaxTokens);
    request.setHeader("x-api-key", apiKey.toUtf8());
    request.setHeader("anthropic-version", "2023-06-01");
    request.setHeader("Accept", "text/event-stream");
    co_return co_await streamEvents(std::move(request), EventFamily::anthropic, apiKey, std::move(sink),
                                    anthropicMaxTokens);
}

QCoro::Task<StreamedReply> streamOpenAICompatibleChat(QString apiKey, QString modelID, QString systemPrompt,
                                                     QList<CloudChatMessage> messages, QList<CloudChatImage> images,
                                                     QUrl endpoint, StreamingChunkSink sink, CancelToken cancel)
{
    checkAPIKey(apiKey);
    HttpRequest request
        = makeRequest(endpoint, openAICompatibleRequestBody(modelID, systemPrompt, messages, images), cancel);
    request.setHeader("Authorization", "Bearer " + apiKey.toUtf8());
    request.setHeader("Accept", "text/event-stream");
    co_return co_await streamEvents(std::move(request), EventFamily::chatCompletions, apiKey, std::move(sink));
}

QCoro::Task<StreamedReply> streamGeminiChat(QString apiKey, QString modelID, QString systemPrompt,
                                           QList<CloudChatMessage> messages, QList<CloudChatImage> images,
                                           QUrl apiBase, StreamingChunkSink sink, CancelToken cancel)
{
    checkAPIKey(apiKey);
    const QUrl url = geminiStreamURL(apiBase, modelID);
    if (!url.isValid())
        throw CloudAIClientError(CloudAIClientError::requestFailed, QStringLiteral("Invalid Gemini model address"));
    HttpRequest request = makeRequest(url, geminiRequestBody(systemPrompt, messages, images), cancel);
    // In a header, not in the address, so the key stays out of every URL.
    request.setHeader("x-goog-api-key", apiKey.toUtf8());
    co_return co_await streamEvents(std::move(request), EventFamily::gemini, apiKey, std::move(sink));
}
