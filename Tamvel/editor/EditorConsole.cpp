#include "editor/EditorConsole.h"

#include "platform/AppLog.h"

namespace EditorConsole {

namespace {
std::function<void(const QString &)> &sink()
{
    static std::function<void(const QString &)> current;
    return current;
}
} // namespace

void print(const QString &line)
{
    if (sink()) {
        sink()(line);
        return;
    }
    // Diagnostics of the page, for whoever turns the debug level on.
    qCDebug(logProjectIO).noquote() << line;
}

void setSinkForTesting(std::function<void(const QString &)> newSink)
{
    sink() = std::move(newSink);
}

} // namespace EditorConsole
