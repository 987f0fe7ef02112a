#pragma once

#include "models/LocalAIModel.h"
#include "models/StreamedReply.h"
#include "models/StreamingChunkSink.h"
#include "platform/HttpCancelToken.h"
#include "platform/HttpError.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

// Why an exchange with the Ollama server failed, beyond transport errors
// (HttpError) which pass through unchanged. Each caller words its own
// sentence; only streamFailed carries the server's message.
class OllamaClientError : public std::exception
{
public:
    enum Kind {
        requestFailed, // the answer was not an HTTP response with status 200
        emptyResponse, // status 200 but no assistant text
        streamFailed,  // the server sent an error line; message is its text
        cutOff,        // a reply read whole stopped at its length limit
    };
    explicit OllamaClientError(Kind kind, QString message = {})
        : kind(kind)
        , message(std::move(message))
    {
    }
    const char *what() const noexcept override;
    bool operator==(const OllamaClientError &other) const
    {
        return kind == other.kind && message == other.message;
    }

    Kind kind;
    QString message;
};

// The local Ollama server's client: stateless, one HTTP exchange per call,
// all on the main thread.
namespace OllamaClient {

// The server's address, a setting (text) read at each request: an http or
// https address with a host and no user information; anything else reads
// as the default.
inline const QString baseURLKey = QStringLiteral("TamvelOllamaBaseURL");
inline const QString defaultBaseURL = QStringLiteral("http://127.0.0.1:11434");

QUrl ollamaBaseURL();
// The base address with one path component ("api/tags") appended.
QUrl ollamaEndpoint(const QString &path);

// How often the warm-up's monitor logs while the load takes long.
inline constexpr std::chrono::milliseconds warmUpMonitorInterval{15000};

// Probes, lists and loading.
QCoro::Task<bool> fetchOllamaVersion(double timeoutSeconds);
QCoro::Task<QList<LocalAIModel>> fetchOllamaTags(double timeoutSeconds);
QCoro::Task<QStringList> fetchOllamaRunningModels(double timeoutSeconds);
// Loads the model with the context window of the chat that follows (numCtx,
// as makeOllamaChatOptions gives it, widened to the session's window), so
// that chat does not load it again.
// Throws OllamaClientError or HttpError. Logs a line every monitorInterval while waiting.
QCoro::Task<void> warmUpOllamaModel(QString modelName, qint64 numCtx, double timeoutSeconds, CancelToken cancel = {},
                                    std::chrono::milliseconds monitorInterval = warmUpMonitorInterval);
QByteArray warmUpRequestBody(const QString &modelName, qint64 numCtx);
// Never fails; logs the outcome. The model's session window is forgotten.
QCoro::Task<void> unloadOllamaModel(QString modelName);

// Ollama loads a model again whenever a request asks for another context
// window. So each model keeps one window while it stays loaded: the largest
// that any of its requests has needed, numCtx included. The warm-up and
// every chat ask for it. Main thread only.
qint64 sessionContextWindow(const QString &modelName, qint64 numCtx);

// Chats.
struct ChatMessagePayload
{
    QString role;
    QString content;
    std::optional<QStringList> images; // base64, no prefix

    bool operator==(const ChatMessagePayload &) const = default;
};

struct ChatOptions
{
    qint64 numCtx = 0;
    qint64 numPredict = 0;

    bool operator==(const ChatOptions &) const = default;
};

// The context window for the messages plus the tokens to predict.
ChatOptions makeOllamaChatOptions(const QList<ChatMessagePayload> &messages, qint64 numPredict);

// Streams the reply into sink piece by piece and returns the whole reply with
// how it ended. Throws OllamaClientError or HttpError (time-out, cancel,
// transport).
QCoro::Task<StreamedReply> streamOllamaChat(QString model, QList<ChatMessagePayload> messages, qint64 numPredict,
                                            StreamingChunkSink sink, CancelToken cancel = {});
QCoro::Task<StreamedReply> streamOllamaChatForRepair(QString model, QList<ChatMessagePayload> messages,
                                                     qint64 numPredict, StreamingChunkSink sink,
                                                     CancelToken cancel = {});
// One complete plain reply; one that stopped at its length limit throws cutOff.
QCoro::Task<QString> sendOllamaChat(QString model, QList<ChatMessagePayload> messages, CancelToken cancel = {});
// One complete reply whose text matches the JSON Schema in format; temperature 0.
// One that stopped at its length limit throws cutOff.
// Every chat's answer is bounded by its tokens (ModelAnswerBounds): one past
// its size throws HttpError::tooLarge, one past its time HttpError::timedOut;
// timeLimit, when not zero, may shorten the time.
QCoro::Task<QString> sendOllamaStructuredChat(QString model, QList<ChatMessagePayload> messages, QJsonObject format,
                                              qint64 numPredict, CancelToken cancel = {},
                                              std::chrono::milliseconds timeLimit = {});

// The request bodies, exposed for tests and benchmarks.
QByteArray chatRequestBody(const QString &model, const QList<ChatMessagePayload> &messages, bool stream,
                           ChatOptions options);
QByteArray structuredChatRequestBody(const QString &model, const QList<ChatMessagePayload> &messages,
                                     const QJsonObject &format, ChatOptions options);

// One line of a streamed chat reply, or a whole reply read at once.
struct ChatStreamLine
{
    bool decoded = false;
    QString content; // the message's content; empty when absent
    bool done = false;
    QString doneReason; // "stop", "length", …; empty when absent
    std::optional<QString> error;
};
ChatStreamLine decodeChatStreamLine(QByteArrayView line);
// The quick reading behind it, for tests: none where it leaves the line to
// QJsonDocument (invalid JSON, error lines, unusual escapes or shapes).
std::optional<ChatStreamLine> scanChatStreamLine(QByteArrayView line);
// The reading of record through QJsonDocument, which the quick reading must match.
ChatStreamLine decodeChatStreamLineWithDocument(QByteArrayView line);

// One streamed chat reply as its lines arrive.
struct ChatStreamCollector
{
    StreamingChunkSink sink;
    QString reply;
    std::optional<QString> doneReason; // set by the done line
    std::optional<QString> error;
    qsizetype maxCharacters = 0; // none when zero
    bool tooLong = false;        // the reply would have grown past maxCharacters
    // Reads one line; false once the reply has ended or failed.
    bool takeLine(QByteArrayView line);

private:
    ChatStreamLine m_piece; // reused from line to line, so its text keeps its room
};

} // namespace OllamaClient
