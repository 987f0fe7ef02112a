/*
 * Builds the addresses and JSON bodies of streaming chat requests, and reads the streamed replies
 * back into one common StreamEvent. Three wire formats are covered: Anthropic's, the
 * OpenAI-compatible one that DeepSeek and Perplexity share, and Gemini's. A caller takes a
 * provider's base address, derives the endpoint from it, sends the matching body, then hands each
 * payload of the stream to the event reader of the same format. Nothing here sends a request or
 * keeps state between payloads, so text, stop reason and end of stream must be gathered by the
 * caller.
 */
#include "models/CloudAIClient.h"

#include "platform/HttpClient.h"
#include "platform/ServiceAddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// m_what is made from this->message because the parameter of the same name has already been moved
// from. That relies on message being declared before m_what in the class, since members are
// initialized in declaration order.
CloudAIClientError::CloudAIClientError(Kind kind, QString message)
    : kind(kind)
    , message(std::move(message))
    , m_what(this->message.isEmpty() ? QByteArray("Cloud request failed") : this->message.toUtf8())
{
}

namespace CloudAIClient {

namespace {

// Dropping the trailing slashes keeps a base path from doubling them: "/proxy/" with
// "/v1/messages" gives "/proxy/v1/messages", and a bare "/" gives "/v1/messages". The given path
// must therefore start with a slash.
QUrl withPath(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Broken JSON and valid JSON that isn't an object, such as an array, both give none, so the event
// readers skip such payloads instead of failing.
std::optional<QJsonObject> parseObject(QByteArrayView payload)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A missing list, an empty one and one whose first entry isn't an object all come out as none,
// which spares callers separate checks.
std::optional<QJsonObject> firstObject(const QJsonValue &list)
{
    if (!list.isArray() || list.toArray().isEmpty() || !list.toArray().first().isObject())
        return std::nullopt;
    return list.toArray().first().toObject();
}

// Puts the parts in place of the last message's text (key holds the text).
void replaceLastMessage(QJsonArray &messages, const QString &key, const QJsonArray &parts)
{
    // Works on a copy, as an object taken out of a QJsonArray isn't tied to it; the changed copy
    // has to be put back. Other keys, such as the role, survive. The array must not be empty.
    QJsonObject last = messages.last().toObject();
    messages.removeLast();
    last.insert(key, parts);
    messages.append(last);
}

} // namespace

namespace {
QString builtInAPIBase(CloudAPIProvider provider)
{
    switch (provider) {
    case CloudAPIProvider::anthropic: return QStringLiteral("https://api.anthropic.com");
    case CloudAPIProvider::openAI: return QStringLiteral("https://api.openai.com");
    case CloudAPIProvider::google: return QStringLiteral("https://generativelanguage.googleapis.com");
    case CloudAPIProvider::perplexity: return QStringLiteral("https://api.perplexity.ai");
    case CloudAPIProvider::deepSeek: return QStringLiteral("https://api.deepseek.com");
    }
    return {};
}
} // namespace

// Each provider has its own setting, named by its raw value. Changing the prefix or a raw value
// would leave addresses saved under the old name unread.
QString apiBaseSettingKey(CloudAPIProvider provider)
{
    return QStringLiteral("TamvelCloudAPIURL_") + CloudAPIProviders::rawValue(provider);
}

QUrl apiBaseURL(CloudAPIProvider provider)
{
    return ServiceAddress::resolve(builtInAPIBase(provider), apiBaseSettingKey(provider));
}

QUrl chatCompletionsEndpoint(CloudAPIProvider provider, const QUrl &base)
{
    // OpenAI's path has a "/v1" that the other two lack. Anthropic and Google get an empty URL, as
    // their formats have their own address builders.
    switch (provider) {
    case CloudAPIProvider::openAI:
        return withPath(base, QStringLiteral("/v1/chat/completions"));
    case CloudAPIProvider::deepSeek:
    case CloudAPIProvider::perplexity:
        return withPath(base, QStringLiteral("/chat/completions"));
    case CloudAPIProvider::anthropic:
    case CloudAPIProvider::google:
        break;
    }
    return {};
}

QUrl anthropicMessagesURL(const QUrl &base)
{
    return withPath(base, QStringLiteral("/v1/messages"));
}

QUrl geminiStreamURL(const QUrl &base, const QString &modelID)
{
    // Read in encoded form, unlike in withPath, because the model id is joined to it
    // percent-encoded. An id "a/b" becomes "a%2Fb" and stays one path segment. StrictMode then
    // takes the path as already encoded; the default mode would encode the percent sign again,
    // giving "a%252Fb".
    QString basePath = base.path(QUrl::FullyEncoded);
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    const QString encodedModel = QString::fromLatin1(QUrl::toPercentEncoding(modelID));
    QUrl url = base;
    url.setPath(basePath + QStringLiteral("/v1beta/models/") + encodedModel + QStringLiteral(":streamGenerateContent"),
                QUrl::StrictMode);
    // Asks for server-sent events, so that each payload is a complete JSON object geminiEvent can
    // parse. It replaces any query the base had.
    url.setQuery(QStringLiteral("alt=sse"));
    return url;
}

QByteArray anthropicRequestBody(const QString &modelID, const QString &systemPrompt,
                                const QList<CloudChatMessage> &messages, const QList<CloudChatImage> &images)
{
    QJsonArray messageArray;
    for (const CloudChatMessage &message : messages)
        messageArray.append(QJsonObject{{QStringLiteral("role"), message.role}, {QStringLiteral("content"), message.content}});
    // Images belong to the last message, whose plain text gives way to a list of parts: the images
    // first, then the same text. With no messages there is nothing to carry them, and they are
    // left out.
    if (!images.isEmpty() && !messageArray.isEmpty()) {
        QJsonArray parts;
        for (const CloudChatImage &image : images) {
            parts.append(QJsonObject{
                {QStringLiteral("type"), QStringLiteral("image")},
                {QStringLiteral("source"),
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("base64")},
                             {QStringLiteral("media_type"), image.mimeType},
                             {QStringLiteral("data"), image.base64Data}}},
            });
        }
        parts.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                 {QStringLiteral("text"), messages.last().content}});
        replaceLastMessage(messageArray, QStringLiteral("content"), parts);
    }
    // The system prompt is a field of its own here, not a message as in the OpenAI format.
    return compact({
        {QStringLiteral("model"), modelID},
        {QStringLiteral("max_tokens"), anthropicMaxTokens},
        {QStringLiteral("system"), systemPrompt},
        {QStringLiteral("messages"), messageArray},
        {QStringLiteral("stream"), true},
    });
}

QByteArray openAICompatibleRequestBody(const QString &modelID, const QString &systemPrompt,
                                       const QList<CloudChatMessage> &messages, const QList<CloudChatImage> &images)
{
    QJsonArray messageArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                        {QStringLiteral("content"), systemPrompt}}};
    for (const CloudChatMessage &message : messages)
        messageArray.append(QJsonObject{{QStringLiteral("role"), message.role}, {QStringLiteral("content"), message.content}});
    // Tests messages, not messageArray, which already holds the system prompt and is never empty.
    // Otherwise, with no messages, messages.last() would have nothing to return.
    if (!images.isEmpty() && !messages.isEmpty()) {
        // Text goes before the images here, the reverse of the Anthropic body, and each image
        // travels inline as a data URL, such as "data:image/png;base64," followed by its data.
        QJsonArray parts{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                     {QStringLiteral("text"), messages.last().content}}};
        for (const CloudChatImage &image : images) {
            parts.append(QJsonObject{
                {QStringLiteral("type"), QStringLiteral("image_url")},
                {QStringLiteral("image_url"),
                 QJsonObject{{QStringLiteral("url"),
                              QStringLiteral("data:") + image.mimeType + QStringLiteral(";base64,") + image.base64Data}}},
            });
        }
        replaceLastMessage(messageArray, QStringLiteral("content"), parts);
    }
    return compact({
        {QStringLiteral("model"), modelID},
        {QStringLiteral("messages"), messageArray},
        {QStringLiteral("stream"), true},
    });
}

QByteArray geminiRequestBody(const QString &systemPrompt, const QList<CloudChatMessage> &messages,
                             const QList<CloudChatImage> &images)
{
    QJsonArray contents;
    for (const CloudChatMessage &message : messages) {
        // Gemini calls the assistant's role "model"; every other role is sent as "user".
        const QString role = message.role == QLatin1String("assistant") ? QStringLiteral("model") : QStringLiteral("user");
        contents.append(QJsonObject{{QStringLiteral("role"), role},
                                    {QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), message.content}}}}});
    }
    if (!images.isEmpty() && !contents.isEmpty()) {
        QJsonArray parts{QJsonObject{{QStringLiteral("text"), messages.last().content}}};
        for (const CloudChatImage &image : images) {
            parts.append(QJsonObject{{QStringLiteral("inlineData"),
                                      QJsonObject{{QStringLiteral("mimeType"), image.mimeType},
                                                  {QStringLiteral("data"), image.base64Data}}}});
        }
        // The text is already under "parts" in this format, so the key differs from the other two
        // bodies. The new list repeats the text as its first part, because the old list is
        // overwritten.
        replaceLastMessage(contents, QStringLiteral("parts"), parts);
    }
    // Neither the model nor a stream flag appears, since geminiStreamURL puts both in the address.
    return compact({
        {QStringLiteral("systemInstruction"),
         QJsonObject{{QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), systemPrompt}}}}}},
        {QStringLiteral("contents"), contents},
    });
}

namespace {

// An error member as the providers send it: a text, or an object with a message.
QString errorMessage(const QJsonValue &error)
{
    if (error.isString() && !error.toString().isEmpty())
        return error.toString();
    const QJsonObject object = error.toObject();
    // Tried in order of usefulness to a reader, and the first text that isn't empty wins: an error
    // with an empty message and the status "UNAVAILABLE" reads "UNAVAILABLE". Anything that isn't
    // an object turns into an empty one and ends at the fallback.
    for (const QString &key : {QStringLiteral("message"), QStringLiteral("type"), QStringLiteral("status")}) {
        const QString text = object.value(key).toString();
        if (!text.isEmpty())
            return text;
    }
    return QStringLiteral("Unknown error");
}

bool carriesError(const QJsonObject &object)
{
    // A chunk with "error": null counts as free of errors, the same as one without the member.
    const QJsonValue error = object.value(QStringLiteral("error"));
    return !error.isUndefined() && !error.isNull();
}

// The first object of a streamed chunk's list (choices, candidates); none for
// an unreadable chunk or an error chunk, whose message lands in `event`.
std::optional<QJsonObject> firstEntryOfChunk(QByteArrayView payload, const QString &listKey, StreamEvent &event)
{
    const std::optional<QJsonObject> chunk = parseObject(payload);
    if (!chunk)
        return std::nullopt;
    // Checked before the list, so an error chunk is reported even if it has entries too. An
    // unreadable chunk leaves the event untouched, so the caller can tell the two kinds of none
    // apart by event.error.
    if (carriesError(*chunk)) {
        event.error = errorMessage(chunk->value(QStringLiteral("error")));
        return std::nullopt;
    }
    return firstObject(chunk->value(listKey));
}

} // namespace

StreamEvent anthropicEvent(QByteArrayView payload)
{
    StreamEvent result;
    const std::optional<QJsonObject> event = parseObject(payload);
    if (!event)
        return result;
    // Types not handled below, such as "ping", give an empty event, which means "nothing new" and
    // not the end.
    const QString type = event->value(QStringLiteral("type")).toString();
    const QJsonValue delta = event->value(QStringLiteral("delta"));
    if (type == QLatin1String("content_block_delta")) {
        // Deltas that carry something other than text have no such string and are passed over.
        const QJsonValue text = delta.toObject().value(QStringLiteral("text"));
        if (delta.isObject() && text.isString())
            result.text = text.toString();
    } else if (type == QLatin1String("message_delta")) {
        // The stop reason comes in an event before "message_stop" and doesn't end the stream
        // itself, so a caller that wants it at the end has to keep it.
        const QJsonValue reason = delta.toObject().value(QStringLiteral("stop_reason"));
        if (reason.isString())
            result.stopReason = reason.toString();
    } else if (type == QLatin1String("message_stop")) {
        result.isFinal = true;
    } else if (type == QLatin1String("error")) {
        result.error = errorMessage(event->value(QStringLiteral("error")));
    }
    return result;
}

StreamEvent openAICompatibleEvent(QByteArrayView payload)
{
    StreamEvent result;
    // The end marker isn't JSON and has to be caught before parsing, which would drop it as
    // unreadable. The match is exact, so the payload must come without surrounding blanks.
    if (payload == "[DONE]") {
        result.isFinal = true;
        return result;
    }
    const std::optional<QJsonObject> choice = firstEntryOfChunk(payload, QStringLiteral("choices"), result);
    if (!choice)
        return result;
    const QJsonValue content = choice->value(QStringLiteral("delta")).toObject().value(QStringLiteral("content"));
    if (choice->value(QStringLiteral("delta")).isObject() && content.isString())
        result.text = content.toString();
    // Null until the choice finishes, hence the test for a string. A finish reason leaves isFinal
    // unset, as "[DONE]" still follows.
    const QJsonValue reason = choice->value(QStringLiteral("finish_reason"));
    if (reason.isString())
        result.stopReason = reason.toString();
    return result;
}

StreamEvent geminiEvent(QByteArrayView payload)
{
    StreamEvent result;
    const std::optional<QJsonObject> candidate = firstEntryOfChunk(payload, QStringLiteral("candidates"), result);
    if (!candidate)
        return result;
    // This format has no end marker of its own, so the finish reason also makes the event final.
    // It is read before the content because a closing chunk may have none. One event can hold both
    // the last text and isFinal, so the text must be used before stopping.
    const QJsonValue reason = candidate->value(QStringLiteral("finishReason"));
    if (reason.isString()) {
        result.stopReason = reason.toString();
        result.isFinal = true;
    }
    if (!candidate->value(QStringLiteral("content")).isObject())
        return result;
    const std::optional<QJsonObject> part
        = firstObject(candidate->value(QStringLiteral("content")).toObject().value(QStringLiteral("parts")));
    if (part && part->value(QStringLiteral("text")).isString())
        result.text = part->value(QStringLiteral("text")).toString();
    return result;
}

// Gives the text alone: errors, stop reasons and the end of the stream are dropped, so none here
// doesn't mean the reply is over. The two functions below do the same for their formats.
std::optional<QString> anthropicTextFragment(QByteArrayView payload)
{
    return anthropicEvent(payload).text;
}

std::optional<QString> openAICompatibleTextFragment(QByteArrayView payload)
{
    return openAICompatibleEvent(payload).text;
}

std::optional<QString> geminiTextFragment(QByteArrayView payload)
{
    return geminiEvent(payload).text;
}

} // namespace CloudAIClient
