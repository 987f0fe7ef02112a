#pragma once

#include <QByteArray>
#include <QString>

// Files compiled into the application (tamvel_resources() in CMake adds them).
namespace Resources {

enum class FinalNewline { keep, drop };

// The bytes of a resource (":/chat/prompts/system-prompt.txt"); empty, with a
// warning in the log, when there is none at that path.
QByteArray readBytes(const QString &path);
// The UTF-8 text of a resource; drop takes off one final line feed, which
// editors add to the files the text comes from.
QString readText(const QString &path, FinalNewline finalNewline = FinalNewline::keep);

} // namespace Resources
