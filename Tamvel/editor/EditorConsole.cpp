#include "editor/EditorConsole.h"

#include <cstdio>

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
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

void setSinkForTesting(std::function<void(const QString &)> newSink)
{
    sink() = std::move(newSink);
}

} // namespace EditorConsole
