#pragma once

#include <QString>
#include <QUrl>

// The account service's address, fixed when the application is built. A
// test may point it at a local server, but only at a loopback address, so a
// client token never reaches another computer.
namespace ServiceEndpoints {

// A loopback address here replaces the build's (any other is ignored).
inline const QString accountServiceURLKey = QStringLiteral("TamvelAccountServiceURL");

// The account service's origin, ending in "/": the build's, which a loopback
// address in accountServiceURLKey replaces.
QUrl accountServiceBaseURL();

// The base with one path ("v1/client") appended.
QUrl endpoint(const QUrl &base, const QString &path);

} // namespace ServiceEndpoints
