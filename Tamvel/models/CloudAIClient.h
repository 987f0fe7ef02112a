#pragma once

#include "models/CloudAPIProvider.h"
#include "models/StreamedReply.h"
#include "models/StreamingChunkSink.h"
#include "platform/HttpCancelToken.h"
#include "platform/HttpError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

// One message of a cloud conversation, oldest first.
struct CloudChatMessage
{
    QString role; // "user" or "assistant"
    QString content;

    bool operator==(const CloudChatMessage &) const = default;
};

// An image attached to the newest message.
struct CloudChatImage
{
    QString base64Data;
    QString mimeType;

    bool operator==(const CloudChatImage &) const = default;
};

// Why a cloud stream failed, beyond transport errors (HttpError), which pass
// through unchanged. The message of requestFailed is a short detail; the
// caller words the sentence around it.
class CloudAIClientError : public std::exception
{
public:
    enum Kind {
        requestFailed, // the provider answered with anything but HTTP 200
        missingAPIKey, // raised by the send pipeline, never by the clients
        emptyResponse, // the stream held no text at all
        streamFailed,  // the provider sent an error event mid-stream; message is its text
    };
    explicit CloudAIClientError(Kind kind, QString message = {});

    const char *what() const noexcept override { return m_what.constData(); }
    bool operator==(const CloudAIClientError &other) const
    {
        return kind == other.kind && message == other.message;
    }

    Kind kind;
    QString message;

private:
    QByteArray m_what;
};

// The streaming clients of the cloud providers. Each sends one POST to the
// address it is given, reads the reply as server-sent events as it arrives,
// hands every text fragment to sink on the main thread and returns the whole
// reply with how it ended. They never finish the caller's parse. apiBase is
// the provider's API host (CloudAIClient::apiBaseURL outside tests).
QCoro::Task<StreamedReply> streamAnthropicChat(QString apiKey, QString modelID, QString systemPrompt,
                                              QList<CloudChatMessage> messages, QList<CloudChatImage> images,
                                              QUrl apiBase, StreamingChunkSink sink, CancelToken cancel = {});
// For openAI, deepSeek and perplexity; endpoint from chatCompletionsEndpoint.
QCoro::Task<StreamedReply> streamOpenAICompatibleChat(QString apiKey, QString modelID, QString systemPrompt,
                                                     QList<CloudChatMessage> messages, QList<CloudChatImage> images,
                                                     QUrl endpoint, StreamingChunkSink sink, CancelToken cancel = {});
QCoro::Task<StreamedReply> streamGeminiChat(QString apiKey, QString modelID, QString systemPrompt,
                                           QList<CloudChatMessage> messages, QList<CloudChatImage> images,
                                           QUrl apiBase, StreamingChunkSink sink, CancelToken cancel = {});

namespace CloudAIClient {

// The output limit an Anthropic request states; the other providers state none.
inline constexpr qint64 anthropicMaxTokens = 8192;

// The provider's API host (scheme and host, no path), fixed in the build:
// the only address the program sends a provider's key to, which only a
// loopback stand-in may replace (the setting apiBaseSettingKey names).
QUrl apiBaseURL(CloudAPIProvider provider);
// "TamvelCloudAPIURL_openAI", …
QString apiBaseSettingKey(CloudAPIProvider provider);

// The chat-completions address on the API host base: "/v1/chat/completions"
// for OpenAI, "/chat/completions" for DeepSeek and Perplexity.
QUrl chatCompletionsEndpoint(CloudAPIProvider provider, const QUrl &base);
QUrl anthropicMessagesURL(const QUrl &base);
// The model id travels as one percent-encoded path segment; the key never
// goes into the address (it is sent in a header).
QUrl geminiStreamURL(const QUrl &base, const QString &modelID);

// Request bodies, exposed for tests.
QByteArray anthropicRequestBody(const QString &modelID, const QString &systemPrompt,
                                const QList<CloudChatMessage> &messages, const QList<CloudChatImage> &images);
QByteArray openAICompatibleRequestBody(const QString &modelID, const QString &systemPrompt,
                                       const QList<CloudChatMessage> &messages, const QList<CloudChatImage> &images);
QByteArray geminiRequestBody(const QString &systemPrompt, const QList<CloudChatMessage> &messages,
                             const QList<CloudChatImage> &images);

// Event decoding, exposed for tests and benchmarks; the payloads come from
// serverSentEventData (platform/HttpLineReader.h).
// The text fragment of one event payload, or none when it carries none.
std::optional<QString> anthropicTextFragment(QByteArrayView payload);
std::optional<QString> openAICompatibleTextFragment(QByteArrayView payload);
std::optional<QString> geminiTextFragment(QByteArrayView payload);

// Everything one event payload tells about the reply.
struct StreamEvent
{
    std::optional<QString> text;       // a text fragment
    std::optional<QString> stopReason; // why the model stopped, as the provider words it
    std::optional<QString> error;      // the provider's error message
    bool isFinal = false;              // the provider's last event of a finished reply
};
StreamEvent anthropicEvent(QByteArrayView payload);
StreamEvent openAICompatibleEvent(QByteArrayView payload); // "[DONE]" is final
StreamEvent geminiEvent(QByteArrayView payload);           // final once it gives a finish reason

} // namespace CloudAIClient
