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

// Sends one request to the backend's address with path appended. No token
// means no "Authorization" header. A failed exchange (offline, timed out,
// cancelled, redirected to another origin) throws requestFailed with its
// description.
QCoro::Task<void> sendTamvelServiceRequest(QString path, QByteArray method, std::optional<QString> token,
                                           std::optional<QJsonObject> body, double timeoutSeconds,
                                           BodyDecoder decode, CancelToken cancel = {});

// The same for a record type with a static decode(QByteArrayView, QString *error).
template<typename Record>
QCoro::Task<Record> sendTamvelServiceRequest(QString path, QByteArray method, std::optional<QString> token,
                                             std::optional<QJsonObject> body, double timeoutSeconds,
                                             CancelToken cancel = {})
{
    std::optional<Record> record;
    BodyDecoder decode = [&record](const QByteArray &bytes) {
        QString why;
        record = Record::decode(bytes, &why);
        return record ? QString() : (why.isEmpty() ? QStringLiteral("The data couldn't be read.") : why);
    };
    auto sending = sendTamvelServiceRequest(std::move(path), std::move(method), std::move(token), std::move(body),
                                            timeoutSeconds, std::move(decode), std::move(cancel));
    co_await sending;
    co_return std::move(*record);
}

} // namespace TamvelServiceRequests
