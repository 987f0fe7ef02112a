/*
 * Sends one JSON request to the product backend, waits for the whole reply and passes a successful
 * body to the caller's decoder. The sender turns a broken transfer into a requestFailed error; a
 * reply that does arrive goes to the response check, which sorts by status first and decodes only
 * a 2xx body. The sender returns no value itself: the record reaches the caller through the
 * decoder.
 */
#include "account/ProductServiceRequests.h"

#include "platform/AppLog.h"
#include "platform/HttpClient.h"

#include <QJsonDocument>

namespace TamvelServiceRequests {

namespace {

constexpr qsizetype loggedBodyBytes = 2000;
const QString productServiceName = QStringLiteral("The Tamvel AI service");

QString loggedBody(const QByteArray &body)
{
    // A view's first() needs a length within the view: a body of 300 bytes is taken whole, one of
    // 5000 is cut to 2000.
    const QByteArrayView head = QByteArrayView(body).first(std::min(body.size(), loggedBodyBytes));
    return head.isValidUtf8() ? QString::fromUtf8(head) : QStringLiteral("<non-utf8 body>");
}

} // namespace

void decodeTamvelServiceResponse(const QString &path, int status, const QByteArray &body, const BodyDecoder &decode)
{
    // Status 0 must be caught before the range check, which would otherwise hand it to the status
    // mapping.
    if (status == 0)
        throw TamvelAIClientError(TamvelAIClientError::Kind::invalidResponse);
    if (status < 200 || status > 299)
        throw TamvelAIClient::mapTamvelAIStatusError(status, body);
    const QString why = decode(body);
    if (why.isEmpty())
        return;
    qCWarning(logNetwork).noquote() << QStringLiteral("Tamvel AI response decode failed for %1: %2, body: %3")
                                           .arg(path, why, loggedBody(body));
    throw TamvelAIClientError(TamvelAIClientError::Kind::invalidResponse);
}

QCoro::Task<void> sendTamvelServiceRequest(QString path, QByteArray method, std::optional<QString> token,
                                           std::optional<QJsonObject> body, double timeoutSeconds,
                                           qsizetype maxReplyBytes, BodyDecoder decode, CancelToken cancel)
{
    HttpRequest request(TamvelAIClient::endpoint(path), maxReplyBytes);
    request.method = method;
    request.setHeader("Content-Type", "application/json");
    if (token)
        request.setHeader("Authorization", "Bearer " + token->toUtf8());
    if (body)
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    request.setInactivityTimeout(timeoutSeconds);
    // A reply that trickles in never falls silent: the timeout holds for it all.
    request.totalTimeout = request.inactivityTimeout;
    request.cancel = std::move(cancel);
    request.purpose = QStringLiteral("tamvel-ai");

    HttpResponse response;
    // Only the transfer is inside the try, so errors thrown by the response check below keep their
    // own kind.
    try {
        auto sending = Http::send(std::move(request));
        response = co_await sending;
    } catch (const HttpError &error) {
        throw TamvelAIClientError(TamvelAIClientError::Kind::requestFailed, error.describedFor(productServiceName));
    }
    decodeTamvelServiceResponse(path, response.status, response.body, decode);
}

} // namespace TamvelServiceRequests
