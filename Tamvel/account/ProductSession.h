#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The product account's session token, as the sign-ins that go through the
// product backend need it. The app hands in the account store's; tests their own.
class ProductSession
{
public:
    virtual ~ProductSession() = default;
    // None when nobody is signed in to the product.
    virtual QCoro::Task<std::optional<QString>> sessionToken() = 0;
};

class TamvelAccountStore;

// The account store's session.
class AccountProductSession final : public ProductSession
{
public:
    explicit AccountProductSession(TamvelAccountStore &store) : m_store(store) {}
    QCoro::Task<std::optional<QString>> sessionToken() override;

private:
    TamvelAccountStore &m_store;
};
