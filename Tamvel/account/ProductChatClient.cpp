/*
 * Sends a chat to the Tamvel service and hands the answer's text on piece by piece as it arrives.
 * streamTamvelAIChat() opens the request and then goes by the reply: an error status is mapped to
 * a TamvelAIClientError, a plain JSON reply is decoded whole, and an event stream is fed line by
 * line to an EventStream. Errors met in the events are kept in that object while lines are read
 * and thrown once reading has stopped.
 */
#include "account/ProductChatClient.h"

#include "models/ModelAnswerBounds.h"
#include "platform/HttpClient.h"
#include "platform/HttpLineReader.h"
#include "platform/ServiceAddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#ifndef TAMVEL_SERVICE_BASE_URL
#define TAMVEL_SERVICE_BASE_URL "https://api.tamvel.app/"
#endif

TamvelAIClientError::TamvelAIClientError(Kind kind, QString message)
    : m_kind(kind)
    , m_message(std::move(message))
{
    // Indexed by the enum's value, so the order must match Kind's declaration, and a new kind
    // needs its name added here.
    static const char *const names[] = {"insufficientCredits", "requestFailed", "notSignedIn",
                                        "unauthorized",        "invalidResponse", "decodingFailed"};
    m_what = QByteArray("TamvelAIClientError.") + names[int(kind)];
    if (!m_message.isEmpty())
        m_what += ": " + m_message.toUtf8();
}

std::optional<ErrorResponse> ErrorResponse::decode(QByteArrayView body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    // An object such as {"error":"x"} gives its text, and one whose error is absent or null gives
    // an empty response. An error of another type gives nothing, as does a body that isn't a JSON
    // object.
    const QJsonValue error = document.object().value(QLatin1String("error"));
    if (error.isString())
        return ErrorResponse{error.toString()};
    if (error.isUndefined() || error.isNull())
        return ErrorResponse{};
    return std::nullopt;
}

namespace TamvelAIClient {

namespace {

// The stream state of one call.
struct EventStream
{
    TamvelChatResponse response;
    bool done = false;
    std::optional<TamvelAIClientError> failure;
    qsizetype maxCharacters = ModelAnswerBounds::textCharacters(ModelAnswerBounds::unstatedTokens);
    bool tooLong = false;

    static void takeText(const QJsonObject &event, const char *key, std::optional<QString> &field)
    {
        // A missing or non-string value leaves the field alone, so a "done" event without
        // model_deployed keeps what "start" gave.
        const QJsonValue value = event.value(QLatin1String(key));
        if (value.isString())
            field = value.toString();
    }

    // One "data:" line; false once an "error" event ends the call.
    bool readTamvelAIEventStream(QByteArrayView payload, const StreamingChunkSink &parser)
    {
        // A payload that isn't a JSON object or has no string type is skipped and reading goes on;
        // an event of an unknown type is passed over in the same way.
        const QJsonDocument document = QJsonDocument::fromJson(payload.toByteArray());
        if (!document.isObject())
            return true;
        const QJsonObject event = document.object();
        const QJsonValue type = event.value(QLatin1String("type"));
        if (!type.isString())
            return true;
        const QString name = type.toString();
        if (name == QLatin1String("start")) {
            takeText(event, "model_deployed", response.modelDeployed);
            takeText(event, "engine_label", response.engineLabel);
        } else if (name == QLatin1String("delta")) {
            const QJsonValue text = event.value(QLatin1String("text"));
            if (text.isString()) {
                const QString piece = text.toString();
                // Checked before appending, so the text never passes the limit and the piece that
                // would exceed it doesn't reach the parser. With a limit of 100 and 95 characters
                // held, a piece of 5 is taken and one of 6 ends the stream.
                if (response.text.size() + piece.size() > maxCharacters) {
                    tooLong = true;
                    return false;
                }
                response.text += piece;
                if (parser)
                    parser(piece);
            }
        } else if (name == QLatin1String("done")) {
            takeText(event, "model_deployed", response.modelDeployed);
            takeText(event, "engine_label", response.engineLabel);
            response.creditsUsed = TamvelJson::integralValue(event.value(QLatin1String("credits_used")));
            response.creditsRemaining = TamvelJson::integralValue(event.value(QLatin1String("credits_remaining")));
            done = true;
        } else if (name == QLatin1String("error")) {
            const QJsonValue error = event.value(QLatin1String("error"));
            const QString message = error.isString() ? error.toString() : streamErrorMessage;
            // The event has no separate code for credit trouble that is read here, so the kind is
            // found by searching the message for either marker.
            const bool credits = message.contains(QLatin1String("insufficient_credits"))
                || message.contains(QLatin1String("member_credit_limit"));
            failure = TamvelAIClientError(credits ? TamvelAIClientError::Kind::insufficientCredits
                                                  : TamvelAIClientError::Kind::requestFailed,
                                          message);
            return false;
        }
        return true;
    }
};

} // namespace

QUrl tamvelServiceBaseURL()
{
    return ServiceAddress::resolve(QStringLiteral(TAMVEL_SERVICE_BASE_URL), serviceBaseURLKey);
}

QUrl endpoint(const QString &path)
{
    return ServiceAddress::appendingPath(tamvelServiceBaseURL(), path);
}

TamvelAIClientError mapTamvelAIStatusError(int status, QByteArrayView body)
{
    using Kind = TamvelAIClientError::Kind;
    // A 401 is settled without looking at the body. A 402 is a credits error with or without
    // service text. Other statuses carry the service's text if there is one, and otherwise the
    // number, as in "(503)".
    if (status == 401)
        return TamvelAIClientError(Kind::unauthorized);
    const std::optional<ErrorResponse> decoded = ErrorResponse::decode(body);
    // A body that can't be decoded and one decoded without an error text both end up as no text.
    const std::optional<QString> serviceText = decoded ? decoded->error : std::nullopt;
    if (status == 402)
        return TamvelAIClientError(Kind::insufficientCredits, serviceText.value_or(creditsUsedUpMessage));
    if (serviceText)
        return TamvelAIClientError(Kind::requestFailed, *serviceText);
    return TamvelAIClientError(Kind::requestFailed,
                               QStringLiteral("The Tamvel AI service returned an unexpected error (%1).").arg(status));
}

QByteArray chatRequestBody(const QString &system, const QList<CloudChatMessage> &messages, const QString &complexity,
                           const QList<CloudChatImage> &images)
{
    QJsonArray turns;
    for (const CloudChatMessage &message : messages)
        turns.append(QJsonObject{{QStringLiteral("role"), message.role}, {QStringLiteral("content"), message.content}});
    QJsonObject body{{QStringLiteral("system"), system},
                     {QStringLiteral("messages"), turns},
                     {QStringLiteral("complexity"), complexity},
                     {QStringLiteral("stream"), true}};
    // Without images the field is left out of the body altogether instead of being sent as an
    // empty list.
    if (!images.isEmpty()) {
        QJsonArray list;
        for (const CloudChatImage &image : images)
            list.append(QJsonObject{{QStringLiteral("base64Data"), image.base64Data},
                                    {QStringLiteral("mimeType"), image.mimeType}});
        body.insert(QStringLiteral("images"), list);
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

QCoro::Task<StreamedAnswer> streamTamvelAIChat(QString token, QString system, QList<CloudChatMessage> messages,
                                               QString complexity, QList<CloudChatImage> images,
                                               StreamingChunkSink parser, CancelToken cancel)
{
    // The service states no output limit; its answer is bounded as the largest a model writes.
    HttpRequest request(endpoint(QStringLiteral("api/chat")),
                        ModelAnswerBounds::streamBodyBytes(ModelAnswerBounds::unstatedTokens));
    request.method = "POST";
    request.body = chatRequestBody(system, messages, complexity, images);
    request.setHeader("Content-Type", "application/json");
    request.setHeader("Accept", "text/event-stream");
    request.setHeader("Authorization", "Bearer " + token.toUtf8());
    request.setInactivityTimeout(600);
    request.totalTimeout = ModelAnswerBounds::totalTime(ModelAnswerBounds::unstatedTokens);
    // The caller's stop, and the end of a stream held open after its reply.
    const CancelToken stopReading;
    // The link runs one way: the caller's cancel reaches stopReading, but cancelling stopReading
    // leaves the caller's token untouched. The catch around the line reading relies on that to
    // tell the two apart.
    const CancelToken::Subscription stopped = cancel.onCancel([stopReading] { stopReading.cancel(); });
    request.cancel = stopReading;
    request.purpose = QStringLiteral("tamvel-ai");

    auto opening = Http::openStream(std::move(request));
    HttpStream stream = co_await opening;
    const int status = stream.status();
    if (status == 0)
        throw TamvelAIClientError(TamvelAIClientError::Kind::invalidResponse);
    if (status < 200 || status > 299) {
        QByteArray body;
        auto reading = stream.readChunks([&body](QByteArrayView chunk) {
            // Takes only what still fits, and returns false once the body is full. With a limit of
            // 1000 and 900 bytes held, a chunk of 300 adds 100 and ends the reading.
            body.append(chunk.first(std::min(chunk.size(), errorBodyLimit - body.size())));
            return body.size() < errorBodyLimit;
        });
        co_await reading;
        throw mapTamvelAIStatusError(status, body);
    }

    // A stream was asked for, but a reply in one JSON piece is accepted too. It has the same
    // character limit, checked before the parser gets the whole text in a single call.
    if (!stream.header("Content-Type").contains("text/event-stream")) {
        auto reading = stream.readAll();
        const QByteArray body = co_await reading;
        QString why;
        const auto decoded = TamvelChatResponse::decode(body, &why);
        if (!decoded)
            throw TamvelAIClientError(TamvelAIClientError::Kind::decodingFailed, why);
        const qsizetype maxCharacters = ModelAnswerBounds::textCharacters(ModelAnswerBounds::unstatedTokens);
        if (decoded->text.size() > maxCharacters)
            throw HttpError::tooLarge(maxCharacters);
        if (!decoded->text.isEmpty() && parser)
            parser(decoded->text);
        co_return StreamedAnswer{*decoded, ReplyEnding::complete};
    }

    // The reply is whole once "done" has come. What follows is still read
    // while it keeps coming; a stream then held open ends after a short
    // quiet, not at the request's inactivity bound minutes later.
    EventStream events;
    QTimer quietAfterDone;
    quietAfterDone.setSingleShot(true);
    quietAfterDone.setInterval(quietAfterDoneEnds);
    bool heldOpenAfterDone = false;
    QObject::connect(&quietAfterDone, &QTimer::timeout, [&heldOpenAfterDone, stopReading] {
        // Set before the cancel, so the catch below finds the flag even if the cancel ends the
        // reading at once.
        heldOpenAfterDone = true;
        stopReading.cancel();
    });
    auto lines = stream.readLines([&events, &parser, &quietAfterDone](QByteArrayView line) {
        const auto payload = serverSentEventData(line);
        // A line that yields no payload doesn't end the stream; only readTamvelAIEventStream() can
        // ask for that.
        const bool goOn = !payload || events.readTamvelAIEventStream(*payload, parser);
        // Calling start() on a running timer begins its interval anew, so each line after "done"
        // puts the end off again.
        if (events.done)
            quietAfterDone.start();
        return goOn;
    });
    try {
        co_await lines;
    } catch (const HttpError &error) {
        // Only a cancel made by the quiet timer is a normal end. Transport failures go on to the
        // caller, and so does the caller's own stop, even when the timer has fired as well.
        if (!error.isCancelled() || !heldOpenAfterDone || cancel.isCancelled())
            throw;
    }
    quietAfterDone.stop();
    // These checks come before the one for completeness, because text gathered before an error
    // event or the limit must not be returned as a merely cut-off answer.
    if (events.tooLong)
        throw HttpError::tooLarge(events.maxCharacters);
    if (events.failure)
        throw *events.failure;
    // A stream that ends early with some text still gives an answer, marked cutOff. With neither
    // text nor "done" there is nothing to return, while "done" without text counts as complete.
    if (!events.done && events.response.text.isEmpty())
        throw TamvelAIClientError(TamvelAIClientError::Kind::invalidResponse);
    co_return StreamedAnswer{events.response, events.done ? ReplyEnding::complete : ReplyEnding::cutOff};
}

} // namespace TamvelAIClient
