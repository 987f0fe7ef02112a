#pragma once

#include <QString>

#include <functional>

// The file tree's and the editor's console lines: one line each on the
// standard output ("Tamvel rename failed: …"). Tests capture them.
namespace EditorConsole {

void print(const QString &line);

// Receives every line instead of the standard output while set; {} restores.
void setSinkForTesting(std::function<void(const QString &)> sink);

} // namespace EditorConsole
