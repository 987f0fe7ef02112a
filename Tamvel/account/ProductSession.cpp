/*
 * Forwards the token request to the account store, which must outlive this object.
 */
#include "account/ProductSession.h"

#include "account/TamvelAccountStore.h"

QCoro::Task<std::optional<QString>> AccountProductSession::sessionToken()
{
    auto asking = m_store.awaitTamvelSessionToken();
    co_return co_await asking;
}
