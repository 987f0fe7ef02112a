#include "models/CloudAIClient.h"

#include "platform/HttpClient.h"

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

HttpRequest makeRequest(const QUrl &url, QByteArray body, const CancelToken &cancel)
{
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.purpose = QStringLiteral("cloud");
    request.setInactivityTimeout(streamTimeoutSeconds);
    request.body = std::move(body);
    request.setHeader("Content-Type", "application/json");
    request.cancel = cancel;
    return request;
}

std::optional<QString> textFragment(EventFamily family, QByteArrayView payload)
{
    switch (family) {
    case EventFamily::anthropic:
        return anthropicTextFragment(payload);
    case EventFamily::chatCompletions:
        return openAICompatibleTextFragment(payload);
    case EventFamily::gemini:
        return geminiTextFragment(payload);
    }
    return std::nullopt;
}

QCoro::Task<QString> streamEvents(HttpRequest request, EventFamily family, QString apiKey, StreamingChunkSink sink)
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
    co_await stream.readLines([&](QByteArrayView line) {
        const std::optional<QByteArrayView> payload = serverSentEventData(line);
        if (!payload)
            return true;
        if (family == EventFamily::chatCompletions && *payload == "[DONE]")
            return false;
        const std::optional<QString> fragment = textFragment(family, *payload);
        if (!fragment || fragment->isEmpty())
            return true;
        reply += *fragment;
        if (sink)
            sink(*fragment);
        return true;
    });
    if (reply.isEmpty())
        throw CloudAIClientError(CloudAIClientError::emptyResponse);
    co_return reply;
}

} // namespace

QCoro::Task<QString> streamAnthropicChat(QString apiKey, QString modelID, QString systemPrompt,
                                         QList<CloudChatMessage> messages, QList<CloudChatImage> images,
                                         StreamingChunkSink sink, CancelToken cancel)
{
    checkAPIKey(apiKey);
    HttpRequest request
        = makeRequest(anthropicMessagesURL(), anthropicRequestBody(modelID, systemPrompt, messages, images), cancel);
    request.setHeader("x-api-key", apiKey.toUtf8());
    request.setHeader("anthropic-version", "2023-06-01");
    request.setHeader("Accept", "text/event-stream");
    co_return co_await streamEvents(std::move(request), EventFamily::anthropic, apiKey, std::move(sink));
}

QCoro::Task<QString> streamOpenAICompatibleChat(QString apiKey, QString modelID, QString systemPrompt,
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

QCoro::Task<QString> streamGeminiChat(QString apiKey, QString modelID, QString systemPrompt,
                                      QList<CloudChatMessage> messages, QList<CloudChatImage> images,
                                      StreamingChunkSink sink, CancelToken cancel)
{
    checkAPIKey(apiKey);
    const QUrl url = geminiStreamURL(modelID);
    if (!url.isValid())
        throw CloudAIClientError(CloudAIClientError::requestFailed, QStringLiteral("Invalid Gemini model address"));
    HttpRequest request = makeRequest(url, geminiRequestBody(systemPrompt, messages, images), cancel);
    // In a header, not in the address, so the key stays out of every URL.
    request.setHeader("x-goog-api-key", apiKey.toUtf8());
    co_return co_await streamEvents(std::move(request), EventFamily::gemini, apiKey, std::move(sink));
}
