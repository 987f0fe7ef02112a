#pragma once

#include <QString>

#include <functional>

// The file tree's and the editor's console lines ("Tamvel rename failed: …"):
// debug-level lines of the project log channel. Tests capture them.
namespace EditorConsole {

void print(const QString &line);

// Receives every line instead of the log while set; {} restores.
void setSinkForTesting(std::function<void(const QString &)> sink);

} // namespace EditorConsole
