#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// What a start from a terminal asks before any window exists: the version
// and the help are answered there, and a start that has no display to open
// its window on is told so, with an error status.
namespace CommandLine {

enum class Request {
    run,
    version,
    help,
};

// The arguments after the program's name; the first --version or --help
// (-h) decides, anything else starts the program as before.
Request request(const QStringList &arguments);

QString versionText(const QString &version);
QString helpText();

// Why no window can be opened with this environment, or nothing: it names
// no display, and Qt is not told to draw without one.
std::optional<QString> missingDisplay(const QProcessEnvironment &environment);
// Said when the display the environment names can't be reached.
QString unreachableDisplay(const QProcessEnvironment &environment);

} // namespace CommandLine
