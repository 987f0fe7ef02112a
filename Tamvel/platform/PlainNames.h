#pragma once

#include <QString>

// A name or path from outside input (a model's answer, a project's files) as
// the person should read it in a message: control characters, direction
// overrides, invisible characters and characters that pass for "/", "\" or
// "." written as [U+XXXX], so "..\u2215..\u2215evil.html" cannot read as a
// path that leaves the folder and a right-to-left override cannot turn
// "evil\u202Elmth.js" into "eviljs.html".
namespace PlainNames {

QString plain(const QString &name);
// Whether plain() would write any character of the name out as [U+XXXX].
bool misleads(const QString &name);

} // namespace PlainNames
