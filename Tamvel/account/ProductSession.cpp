#include "account/ProductSession.h"

#include "account/TamvelAccountStore.h"

namespace {

class AccountSession final : public ProductSession
{
public:
    QCoro::Task<std::optional<QString>> sessionToken() override
    {
        auto asking = TamvelAccountStore::shared().awaitTamvelSessionToken();
        co_return co_await asking;
    }
};

} // namespace

ProductSession &accountProductSession()
{
    static AccountSession session;
    return session;
}
