#pragma once

#include "platform/Result.h"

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
    unknownOption,      // an option neither Tamvel's nor Qt's
    unexpectedArgument, // a folder or anything else that is not a sign-in address
};

struct Parsed
{
    Request request = Request::run;
    QString argument; // the refused one
};

// The arguments after the program's name: an argument that is neither
// Tamvel's or Qt's own option (with its value) nor an address of
// callbackScheme is refused; else the first --version or --help (-h)
// decides; else the program runs.
Parsed parse(const QStringList &arguments, const QString &callbackScheme);

// Why a refused start is refused, for standard error (ends with a line break).
QString refusalText(const Parsed &parsed);

QString versionText(const QString &version);
QString helpText();

// Why the program can't go on starting, for standard error (ends with a
// line break).
struct StartRefusal
{
    QString text;
};

// Whether a window can be opened with this environment, or why not: it
// names no display, and Qt is not told to draw without one.
Result<void, StartRefusal> checkDisplay(const QProcessEnvironment &environment);
// Said when the display the environment names can't be reached.
QString unreachableDisplay(const QProcessEnvironment &environment);

// Whether the web views (preview, code editor) can start, or why not: run
// by root (userId 0) with the web engine's sandbox on, which its engine
// refuses by ending the whole program. The sandbox is off only when the
// person says so: QTWEBENGINE_DISABLE_SANDBOX set, or --no-sandbox among the
// engine's flags.
Result<void, StartRefusal> checkSandbox(const QProcessEnvironment &environment, unsigned userId,
                                        const QStringList &arguments);

} // namespace CommandLine
