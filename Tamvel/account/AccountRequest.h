#pragma once

#include "account/TamvelAccount.h"

#include <QUrl>

#include <QCoro/QCoroTask>

#include <exception>

// The product backend's account request (GET api/account with the bearer
// token, 30 s), as the account store makes it.
namespace AccountRequest {

// Throws the backend's error; an unauthorised answer is one isUnauthorized() knows.
QCoro::Task<TamvelAccount> fetchAccount(QString token);
bool isUnauthorized(std::exception_ptr error);
void setServiceBaseURLForTesting(const QUrl &url);
// The store's own "no token": the same error as a 401.
[[noreturn]] void throwUnauthorized();

} // namespace AccountRequest
