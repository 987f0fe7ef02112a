#pragma once

#include <QString>
#include <QUrl>

// The account service's address, fixed when the application is built and
// read once per process. A test may point it at a local server, but only at
// a loopback address, so a client token never reaches another computer.
namespace ServiceEndpoints {

// The account service's origin, ending in "/". The variable
// TAMVEL_ACCOUNT_SERVICE_URL, read once, replaces it when it names a
// loopback address.
QUrl accountServiceBaseURL();

// The base with one path ("v1/client") appended.
QUrl endpoint(const QUrl &base, const QString &path);

// Tests: a loopback address replaces it and true comes back; any other
// address is refused; an empty one restores the build's.
bool setAccountServiceBaseURLForTesting(const QUrl &url);

// http or https on this machine's loopback, without user information.
bool isLoopback(const QUrl &url);

} // namespace ServiceEndpoints
