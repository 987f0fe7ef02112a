#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The bytes of a page that aren't UTF-8, read as a browser reads a file it
// is given without a charset in its address's reply. Pure functions.
namespace PageEncoding {

// The charset a page declares in its first 1024 bytes (<meta charset> or an
// http-equiv Content-Type's content), as written, lower case; none.
std::optional<QString> declaredCharset(const QByteArray &bytes);

// A byte-order mark's encoding first, else the declared charset, else
// windows-1252, the browser's default for such a page. Labels that name
// ISO-8859-1, ASCII or windows-1252 all read as windows-1252 (as browsers
// read them); an unknown label reads as windows-1252 too.
QString decodedAsBrowser(const QByteArray &bytes);

// windows-1252: Latin-1 with printable characters in 0x80-0x9F.
QString fromWindows1252(QByteArrayView bytes);

} // namespace PageEncoding
