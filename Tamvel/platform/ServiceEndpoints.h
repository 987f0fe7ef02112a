#pragma once

#include <QUrl>

// The account service's address, fixed when the application is built and
// read once per process. The variable TAMVEL_ACCOUNT_SERVICE_URL, or a test,
// may point it at a local server, but only at a loopback address, so a
// client token never reaches another computer.
namespace ServiceEndpoints {

// The account service's origin.
QUrl accountServiceBaseURL();

// A loopback address replaces it and true comes back; any other address is
// refused; an empty one restores the build's.
bool setAccountServiceBaseURLForTesting(const QUrl &url);

} // namespace ServiceEndpoints
