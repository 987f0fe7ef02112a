/*
 * Wraps the product backend's account call, so that callers deal with a token, a TamvelAccount and
 * a yes or no about unauthorised errors.
 */
#include "account/AccountRequest.h"

#include "account/ProductServiceRequests.h"

namespace AccountRequest {

QCoro::Task<TamvelAccount> fetchAccount(QString token)
{
    auto sending = TamvelServiceRequests::sendTamvelServiceRequest<TamvelAccount>(
        QStringLiteral("api/account"), "GET", std::move(token), std::nullopt, 30);
    co_return co_await sending;
}

bool isUnauthorized(std::exception_ptr error)
{
    // An exception_ptr can't be inspected directly, so it is rethrown and caught by type; it must
    // not be null.
    try {
        std::rethrow_exception(error);
    } catch (const TamvelAIClientError &e) {
        return e.kind() == TamvelAIClientError::Kind::unauthorized;
    } catch (...) {
        return false;
    }
}

void setServiceBaseURLForTesting(const QUrl &url)
{
    TamvelAIClient::setServiceBaseURLForTesting(url);
}

void throwUnauthorized()
{
    throw TamvelAIClientError(TamvelAIClientError::Kind::unauthorized);
}

} // namespace AccountRequest
