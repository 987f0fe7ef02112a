/*
 * Runs the chat exchanges with the Ollama server, streamed or whole. Each send settles the options
 * first, widening the context window to the model's session window, then builds the JSON body and
 * a bounded POST. A streamed reply passes line by line through ChatStreamCollector, which feeds
 * the sink and gathers the text; a whole reply is decoded once as if it were a single line. Both
 * ways share one decoder: a quick field scanner, with QJsonDocument taking whatever the scanner
 * declines. The collector's flags are turned into exceptions or a ReplyEnding only after the
 * stream has been read.
 */
#include "models/OllamaClient.h"

#include "models/JsonFieldScanner.h"
#include "models/ModelAnswerBounds.h"
#include "models/OrderedJson.h"
#include "platform/AppLog.h"
#include "platform/HttpClient.h"
#include "platform/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>

#include <stdexcept>

namespace OllamaClient {

namespace {

// Ten minutes without data. With "stream" false the server sends nothing until the reply is
// finished, so there this limit covers the whole generation too.
constexpr double chatTimeoutSeconds = 600;

// The options of one request, its window widened to the model's session window.
ChatOptions sessionChatOptions(const QString &model, const QList<ChatMessagePayload> &messages, qint64 numPredict)
{
    // The call also records the window for later requests, so it is more than a lookup. If an
    // earlier request for the model needed 65536 and this one needs 16384, this one still asks for
    // 65536.
    ChatOptions options = makeOllamaChatOptions(messages, numPredict);
    options.numCtx = sessionContextWindow(model, options.numCtx);
    return options;
}

// The answer is bounded by the tokens asked for, in size and in time; a
// caller's own limit (timeLimit, when not zero) may shorten the time.
HttpRequest makeChatRequest(QByteArray body, const CancelToken &cancel, qint64 numPredict, bool streamed,
                            std::chrono::milliseconds timeLimit = {})
{
    // The second argument caps the response body. A streamed reply gets its own cap because each
    // small piece of text arrives inside its own JSON object.
    HttpRequest request(ollamaEndpoint(QStringLiteral("api/chat")), streamed ? ModelAnswerBounds::streamBodyBytes(numPredict)
                                                                               : ModelAnswerBounds::wholeBodyBytes(numPredict));
    request.method = "POST";
    request.purpose = QStringLiteral("ollama");
    request.setInactivityTimeout(chatTimeoutSeconds);
    request.totalTimeout = ModelAnswerBounds::totalTime(numPredict);
    // Taking the smaller value means a caller can shorten the token-based time but never extend
    // it; zero leaves that time as it is.
    if (timeLimit.count() > 0)
        request.totalTimeout = std::min(request.totalTimeout, timeLimit);
    request.body = std::move(body);
    request.setHeader("Content-Type", "application/json");
    request.cancel = cancel;
    return request;
}

// A reply that isn't readable JSON of the expected shape becomes a plain std::runtime_error, not
// one of the OllamaClientError kinds.
std::runtime_error decodingError()
{
    return std::runtime_error("The data couldn't be read because it isn't in the correct format.");
}

// Server messages are shown to the person; a runaway one is cut short.
constexpr qsizetype errorMessageLimit = 2000;

// A whole non-streamed reply: its content, or why there is none.
QString contentOfCompleteReply(const QByteArray &body, qint64 numPredict)
{
    // The whole body is one JSON object of the same shape as a stream line, so the line decoder
    // serves here as well.
    const ChatStreamLine reply = decodeChatStreamLine(body);
    // The size is tested before `decoded` because a rejected reply can already carry content, for
    // instance when its "done" field has the wrong type. Text of exactly the limit passes.
    if (reply.content.size() > ModelAnswerBounds::textCharacters(numPredict))
        throw HttpError::tooLarge(ModelAnswerBounds::textCharacters(numPredict));
    if (!reply.decoded)
        throw decodingError();
    if (reply.error)
        throw OllamaClientError(OllamaClientError::streamFailed, reply.error->left(errorMessageLimit));
    // This comes before the empty test, so a reply that used up its tokens without any text is
    // reported as cutOff, not as emptyResponse.
    if (reply.doneReason == QLatin1String("length"))
        throw OllamaClientError(OllamaClientError::cutOff);
    if (reply.content.isEmpty())
        throw OllamaClientError(OllamaClientError::emptyResponse);
    return reply.content;
}

// Despite the name, text comes back even for invalid bytes; `valid` alone tells whether it may be
// used, and the caller must replace the text when it is false.
QString utf8OrNothing(const QByteArray &bytes, bool &valid)
{
    // Stateless makes an incomplete sequence at the end of the bytes count as an error, instead of
    // being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder's call operator converts lazily. Storing the result as a QString runs the
    // conversion, which has to happen before hasError is asked.
    QString text = decoder(bytes);
    valid = !decoder.hasError();
    return text;
}

} // namespace

// Picks the smallest of four window sizes that holds the estimated prompt plus the tokens to
// predict. Fixed steps keep small changes in prompt length from changing the window.
ChatOptions makeOllamaChatOptions(const QList<ChatMessagePayload> &messages, qint64 numPredict)
{
    qint64 total = 0;
    for (const ChatMessagePayload &message : messages)
        total += TextUtil::graphemeCount(message.content);
    // Three graphemes are counted as one token, and the estimate is at least 1. With 9000
    // graphemes and numPredict 32768 the need is 3000 + 32768 = 35768, which gives a window of
    // 65536.
    const qint64 estimate = total >= 3 ? total / 3 : 1;
    const qint64 need = estimate + numPredict;
    // Stays in force when no smaller step fits, so any need above 65536 gets 131072, however large
    // it is.
    qint64 window = 131072;
    for (qint64 size : {16384, 32768, 65536}) {
        if (need <= size) {
            window = size;
            break;
        }
    }
    return ChatOptions{window, numPredict};
}

// Builds the body from ready-made JSON texts so that the fields go out in the order written here;
// a QJsonObject would sort them by key. Values that are already JSON, such as "true" or a number,
// are passed as bytes without quoting.
QByteArray chatRequestBody(const QString &model, const QList<ChatMessagePayload> &messages, bool stream,
                           ChatOptions options)
{
    QList<QByteArray> messageTexts;
    for (const ChatMessagePayload &message : messages) {
        QList<OrderedJson::Field> fields{
            {QStringLiteral("role"), OrderedJson::value(message.role)},
            {QStringLiteral("content"), OrderedJson::value(message.content)},
        };
        // The field is written whenever the optional is set, even for an empty list;
        // structuredChatRequestBody leaves an empty list out.
        if (message.images)
            fields.append({QStringLiteral("images"), OrderedJson::value(QJsonArray::fromStringList(*message.images))});
        messageTexts.append(OrderedJson::object(fields));
    }
    return OrderedJson::object({
        {QStringLiteral("model"), OrderedJson::value(model)},
        {QStringLiteral("messages"), OrderedJson::array(messageTexts)},
        {QStringLiteral("stream"), stream ? "true" : "false"},
        {QStringLiteral("think"), "false"},
        {QStringLiteral("options"),
         OrderedJson::object({
             {QStringLiteral("num_ctx"), QByteArray::number(options.numCtx)},
             {QStringLiteral("num_predict"), QByteArray::number(options.numPredict)},
         })},
    });
}

// The body for a reply bound to a schema. It is built with QJsonObject, so its keys come out
// sorted, unlike those of chatRequestBody. The schema goes in as an object under "format", and the
// request is not streamed.
QByteArray structuredChatRequestBody(const QString &model, const QList<ChatMessagePayload> &messages,
                                     const QJsonObject &format, ChatOptions options)
{
    QJsonArray messageArray;
    for (const ChatMessagePayload &message : messages) {
        QJsonObject object{{QStringLiteral("role"), message.role}, {QStringLiteral("content"), message.content}};
        if (message.images && !message.images->isEmpty())
            object.insert(QStringLiteral("images"), QJsonArray::fromStringList(*message.images));
        messageArray.append(object);
    }
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), messageArray},
        {QStringLiteral("stream"), false},
        {QStringLiteral("think"), false},
        {QStringLiteral("format"), format},
        {QStringLiteral("options"),
         QJsonObject{{QStringLiteral("num_ctx"), options.numCtx},
                     {QStringLiteral("num_predict"), options.numPredict},
                     {QStringLiteral("temperature"), 0}}},
    };
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

namespace {

// The quick reading into `result`, whose content string keeps its room from
// line to line; false where it leaves the line to QJsonDocument.
bool scanChatStreamLineInto(QByteArrayView line, ChatStreamLine &result)
{
    // The result may be reused from an earlier line, so every field is reset before reading. On a
    // false return it can be partly filled, and the caller must overwrite or drop it.
    result.decoded = false;
    // Resizing to zero keeps the allocated buffer, where clear() would give it up.
    result.content.resize(0);
    result.done = false;
    result.doneReason.clear();
    result.error.reset();
    JsonFieldScanner scanner(line);
    if (!scanner.take('{'))
        return false;
    // These flags catch repeated fields. A repeat is left to QJsonDocument, so that one place
    // decides which of the values counts.
    bool seenMessage = false, seenDone = false, seenReason = false;
    // The names a server sends, in its order, are matched by their bytes.
    const auto key = [&](JsonFieldScanner &s, JsonFieldScanner::RawString &name,
                         std::initializer_list<QByteArrayView> expected) {
        s.skipWhitespace();
        // An escaped name may spell a field, so only QJsonDocument reads it.
        return s.name(name, expected) && !name.escaped && s.take(':');
    };
    // Called once the opening brace has been taken, and takes the closing one itself. It succeeds
    // only when both role and content were read, the same demand the QJsonDocument reading makes;
    // an empty object therefore fails at once.
    const auto readMessage = [&]() -> bool {
        bool seenRole = false, seenContent = false;
        if (scanner.take('}'))
            return false;
        do {
            JsonFieldScanner::RawString name;
            if (!key(scanner, name, {"role", "content"}))
                return false;
            if (name.is("role") || name.is("content")) {
                const bool isContent = name.is("content");
                bool &seen = isContent ? seenContent : seenRole;
                JsonFieldScanner::RawString value;
                scanner.skipWhitespace();
                // The `seen` test matters doubly for content, since the decoded text is appended:
                // a second "content" would otherwise be joined to the first.
                if (seen || !(isContent ? scanner.string(value) : scanner.name(value, {"assistant"})))
                    return false;
                seen = true;
                if (isContent)
                    value.appendDecodedTo(result.content);
            } else if (!scanner.skipValue(1)) {
                return false;
            }
        } while (scanner.take(','));
        return scanner.take('}') && seenRole && seenContent;
    };

    // An empty object skips the loop and counts as decoded, with no content and not done, just as
    // QJsonDocument reads it.
    if (!scanner.take('}')) {
        do {
            JsonFieldScanner::RawString name;
            if (!key(scanner, name, {"model", "created_at", "message", "done", "done_reason"}))
                return false;
            scanner.skipWhitespace();
            if (name.is("message")) {
                if (seenMessage)
                    return false;
                seenMessage = true;
                // A null message is accepted and leaves the content empty; any other value that
                // isn't an object is declined.
                if (scanner.take('{')) {
                    if (!readMessage())
                        return false;
                } else if (!scanner.literal("null")) {
                    return false;
                }
            } else if (name.is("done")) {
                if (seenDone)
                    return false;
                seenDone = true;
                // False and null both leave `done` at the false set above.
                if (scanner.literal("true"))
                    result.done = true;
                else if (!scanner.literal("false") && !scanner.literal("null"))
                    return false;
            } else if (name.is("done_reason")) {
                JsonFieldScanner::RawString value;
                // Only a string is taken here. A null reason goes to QJsonDocument, whose toString
                // turns it into an empty one.
                if (seenReason || !scanner.string(value))
                    return false;
                seenReason = true;
                result.doneReason = value.decoded();
            } else if (name.is("error")) {
                return false; // rare, and its wording rules live in one place
            } else if (!scanner.skipValue(1)) {
                return false;
            }
        } while (scanner.take(','));
        if (!scanner.take('}'))
            return false;
    }
    // Anything but whitespace after the closing brace makes the line invalid JSON, so it must not
    // pass as decoded.
    scanner.skipWhitespace();
    if (!scanner.atEnd())
        return false;
    result.decoded = true;
    return true;
}

} // namespace

// Wraps the quick reading with a fresh result, so a half-filled one never reaches the caller.
std::optional<ChatStreamLine> scanChatStreamLine(QByteArrayView line)
{
    ChatStreamLine result;
    if (!scanChatStreamLineInto(line, result))
        return std::nullopt;
    return result;
}

// The reading of record, for the lines the scanner leaves.
ChatStreamLine decodeChatStreamLineWithDocument(QByteArrayView line)
{
    ChatStreamLine result;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    // An early return leaves `decoded` false, which is how this function reports a line it can't
    // accept; it doesn't throw for bad JSON.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return result;
    const QJsonObject object = document.object();
    const QJsonValue message = object.value(QStringLiteral("message"));
    if (!message.isUndefined() && !message.isNull()) {
        const QJsonValue role = message.toObject().value(QStringLiteral("role"));
        const QJsonValue content = message.toObject().value(QStringLiteral("content"));
        // toObject on a non-object gives an empty object, so the two lookups above are harmless
        // before this test. A message that is present must have both role and content as strings.
        if (!message.isObject() || !role.isString() || !content.isString())
            return result;
        result.content = content.toString();
    }
    const QJsonValue done = object.value(QStringLiteral("done"));
    if (!done.isUndefined() && !done.isNull()) {
        if (!done.isBool())
            return result;
        result.done = done.toBool();
    }
    result.doneReason = object.value(QStringLiteral("done_reason")).toString();
    const QJsonValue serverError = object.value(QStringLiteral("error"));
    // Any error value other than null marks the line as failed. An empty string or an object
    // becomes "Unknown error", so a failure is never lost for want of wording.
    if (!serverError.isUndefined() && !serverError.isNull())
        result.error = serverError.isString() && !serverError.toString().isEmpty() ? serverError.toString()
                                                                                   : QStringLiteral("Unknown error");
    result.decoded = true;
    return result;
}

ChatStreamLine decodeChatStreamLine(QByteArrayView line)
{
    // The scanner answers the usual lines without building a document; only a declined line is
    // parsed a second time, from its start.
    if (std::optional<ChatStreamLine> scanned = scanChatStreamLine(line))
        return std::move(*scanned);
    return decodeChatStreamLineWithDocument(line);
}

// Handles one line in a fixed order: error, size, text, then end. The text of the done line is
// therefore kept, while text on an error line is not.
bool ChatStreamCollector::takeLine(QByteArrayView line)
{
    ChatStreamLine &piece = m_piece;
    // A declined scan may have left a partial result in the piece; the assignment replaces all of
    // it.
    if (!scanChatStreamLineInto(line, piece))
        piece = decodeChatStreamLineWithDocument(line);
    // A line that can't be read is skipped and the stream goes on.
    if (!piece.decoded)
        return true;
    if (piece.error) {
        error = std::move(piece.error);
        return false;
    }
    // Tested before appending, so neither the reply nor the sink receives the piece that crosses
    // the limit. With a limit of 100 and 95 held, a piece of 5 is taken and one of 6 ends the
    // reading.
    if (maxCharacters > 0 && reply.size() + piece.content.size() > maxCharacters) {
        tooLong = true;
        return false;
    }
    if (!piece.content.isEmpty()) {
        reply += piece.content;
        if (sink)
            sink(piece.content);
    }
    // Set even when the reason is empty: an engaged optional means the done line came, which
    // streamOllamaChat relies on to tell a finished reply from a broken one.
    if (piece.done)
        doneReason = piece.doneReason;
    return !piece.done;
}

// The parameters are taken by value because the coroutine suspends, and references to a caller's
// temporaries could be gone when it resumes.
QCoro::Task<StreamedReply> streamOllamaChat(QString model, QList<ChatMessagePayload> messages, qint64 numPredict,
                                            StreamingChunkSink sink, CancelToken cancel)
{
    const ChatOptions options = sessionChatOptions(model, messages, numPredict);
    HttpStream stream = co_await Http::openStream(
        makeChatRequest(chatRequestBody(model, messages, true, options), cancel, numPredict, true));
    if (stream.status() != 200)
        throw OllamaClientError(OllamaClientError::requestFailed);
    ChatStreamCollector collector;
    collector.sink = std::move(sink);
    collector.maxCharacters = ModelAnswerBounds::textCharacters(numPredict);
    // The lambda may hold the collector by reference, since the collector lives in this
    // coroutine's frame while the read is awaited. A false from takeLine stops the reading.
    co_await stream.readLines([&](QByteArrayView line) { return collector.takeLine(line); });
    // Size and server errors are raised before the empty test, so a stream that failed ahead of
    // its first text keeps its real cause.
    if (collector.tooLong)
        throw HttpError::tooLarge(collector.maxCharacters);
    QString &reply = collector.reply;
    const std::optional<QString> &doneReason = collector.doneReason;
    const std::optional<QString> &error = collector.error;
    if (error)
        throw OllamaClientError(OllamaClientError::streamFailed, error->left(errorMessageLimit));
    if (reply.isEmpty())
        throw OllamaClientError(OllamaClientError::emptyResponse);
    // Without its done line the reply may stop inside a file.
    ReplyEnding ending = ReplyEnding::cutOff;
    // "length" gives lengthLimit, "stop" or no reason gives complete, and any other reason counts
    // as cutOff. Unlike in a whole reply, reaching the length limit is returned with the text, not
    // thrown.
    if (doneReason)
        ending = *doneReason == QLatin1String("length") ? ReplyEnding::lengthLimit
                 : doneReason->isEmpty() || *doneReason == QLatin1String("stop") ? ReplyEnding::complete
                                                                                 : ReplyEnding::cutOff;
    co_return StreamedReply{reply, ending};
}

QCoro::Task<StreamedReply> streamOllamaChatForRepair(QString model, QList<ChatMessagePayload> messages,
                                                     qint64 numPredict, StreamingChunkSink sink, CancelToken cancel)
{
    co_return co_await streamOllamaChat(std::move(model), std::move(messages), numPredict, std::move(sink),
                                        std::move(cancel));
}

QCoro::Task<QString> sendOllamaChat(QString model, QList<ChatMessagePayload> messages, CancelToken cancel)
{
    // With this many tokens the need is at least 32769, so makeOllamaChatOptions never gives this
    // chat a window below 65536.
    constexpr qint64 numPredict = 32768;
    const ChatOptions options = sessionChatOptions(model, messages, numPredict);
    const HttpResponse response = co_await Http::send(
        makeChatRequest(chatRequestBody(model, messages, false, options), cancel, numPredict, false));
    if (response.status != 200)
        throw OllamaClientError(OllamaClientError::requestFailed);
    co_return contentOfCompleteReply(response.body, numPredict);
}

QCoro::Task<QString> sendOllamaStructuredChat(QString model, QList<ChatMessagePayload> messages, QJsonObject format,
                                              qint64 numPredict, CancelToken cancel,
                                              std::chrono::milliseconds timeLimit)
{
    const ChatOptions options = sessionChatOptions(model, messages, numPredict);
    const HttpResponse response = co_await Http::send(makeChatRequest(
        structuredChatRequestBody(model, messages, format, options), cancel, numPredict, false, timeLimit));
    if (response.status == 200)
        co_return contentOfCompleteReply(response.body, numPredict);
    // The server's wording goes only to the log; the exception carries just its kind. A body that
    // isn't valid UTF-8 is replaced by a fixed sentence.
    bool valid = false;
    QString text = utf8OrNothing(response.body, valid);
    if (!valid)
        text = QStringLiteral("Structured request failed");
    // Error level: the log writes qCWarning as "error" (see AppLog.h).
    qCWarning(logNetwork).noquote() << QStringLiteral("Ollama structured request failed: %1").arg(text);
    throw OllamaClientError(OllamaClientError::requestFailed);
}

} // namespace OllamaClient
