#pragma once

#include "account/ProductChatClient.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// Authorised JSON requests to the product backend whose whole answer is one
// record ("api/account", the guide's whole-reply "api/chat").
namespace TamvelServiceRequests {

// Decodes a success body into the caller's record; returns why it failed, or
// an empty text on success.
using BodyDecoder = std::function<QString(const QByteArray &body)>;

// The answer's status and body in, the record (through decode) or a thrown
// TamvelAIClientError out. A 2xx body that does not decode writes one error
// line on the network log with the path, the reason and the body's first
// 2000 bytes.
void decodeTamvelServiceResponse(const QString &path, int status, const QByteArray &body, const BodyDecoder &decode);

// The most of an answer each request takes: the account record, and the
// guide's whole reply (a few screens of text and its figures).
inline constexpr qsizetype accountReplyBytes = 256 * 1024;
inline constexpr qsizetype guideReplyBytes = 1024 * 1024;

// Sends one request to the backend's address with path appended. No token
// means no "Authorization" header. The timeout bounds both a silence and the
// whole exchange, and the answer may be at most maxReplyBytes. A failed
// exchange (offline, timed out, cancelled, redirected to another origin, a
// reply past its bound) throws requestFailed with a sentence that says so.
QCoro::Task<void> sendTamvelServiceRequest(QString path, QByteArray method, std::optional<QString> token,
                                           std::optional<QJsonObject> body, double timeoutSeconds,
                                           qsizetype maxReplyBytes, BodyDecoder decode, CancelToken cancel = {});

// The same for a record type with a static decode(QByteArrayView, QString *error).
template<typename Record>
QCoro::Task<Record> sendTamvelServiceRequest(QString path, QByteArray method, std::optional<QString> token,
                                             std::optional<QJsonObject> body, double timeoutSeconds,
                                             qsizetype maxReplyBytes, CancelToken cancel = {})
{
    std::optional<Record> record;
    BodyDecoder decode = [&record](const QByteArray &bytes) {
        QString why;
        record = Record::decode(bytes, &why);
        return record ? QString() : (why.isEmpty() ? QStringLiteral("The data couldn't be read.") : why);
    };
    auto sending = sendTamvelServiceRequest(std::move(path), std::move(method), std::move(token), std::move(body),
                                            timeoutSeconds, maxReplyBytes, std::move(decode), std::move(cancel));
    co_await sending;
    co_return std::move(*record);
}

} // namespace TamvelServiceRequests
