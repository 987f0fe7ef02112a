#pragma once

#include <QUrl>

// The addresses of the product's own services are fixed when the program is
// built. A test run may point one at a local server through the application's
// settings or an environment variable, but only at a loopback address: a
// stray value can never send a session token to another computer.
namespace ServiceAddress {

// The one rule for every address a key or token is sent to: the build's
// address, which only an http or https address on this computer (a test's
// stand-in) may replace; any other candidate is ignored.
QUrl withLoopbackOverride(const QString &buildValue, const QUrl &candidate);

// The override in the setting settingKey (the application's own settings),
// by that rule. Nothing in the environment moves an address.
QUrl resolve(const QString &buildValue, const QString &settingKey);

// http or https on 127.0.0.0/8, ::1 or "localhost".
bool isLoopback(const QUrl &url);

// The address with one more path component ("api/chat" adds two).
QUrl appendingPath(const QUrl &base, const QString &path);

} // namespace ServiceAddress
