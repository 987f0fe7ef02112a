#pragma once

#include <QString>
#include <QUrl>

// The addresses of the product backend and of the account service. Both are
// fixed when the application is built and read once per process; only a test
// can point them elsewhere, and only at a loopback address.
namespace ServiceEndpoints {

// The product backend's origin, ending in "/".
QUrl tamvelServiceBaseURL();
// The account service's origin, ending in "/".
QUrl accountServiceBaseURL();

// The base with one path ("api/chat", "v1/client") appended.
QUrl endpoint(const QUrl &base, const QString &path);

// Tests point an address at a local server (http://127.0.0.1:<port>/ or
// localhost); any other address is refused and false comes back. The
// variables TAMVEL_TEST_SERVICE_BASE_URL and TAMVEL_TEST_ACCOUNT_SERVICE_URL
// do the same for a whole test process, read once, with the same rule.
bool setTamvelServiceBaseURLForTesting(const QUrl &url);
bool setAccountServiceBaseURLForTesting(const QUrl &url);

// Whether the address is an http(s) address on this machine's loopback.
bool isLoopback(const QUrl &url);

} // namespace ServiceEndpoints
