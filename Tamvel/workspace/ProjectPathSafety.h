#pragma once

#include <QString>

// Checks a normalised project path must pass before anything is written to it,
// on top of the textual normalisation: no control characters, names the file
// system can hold, nothing inside the application's own folders, and no
// symbolic link that leads out of the project folder.
namespace ProjectPathSafety {

// Textual checks only (no disk access).
bool isWritableProjectPath(const QString &normalisedPath);

// True when the file at root/path, and every folder on the way that already
// exists, resolves to a place inside root.
bool resolvesInsideProject(const QString &projectRoot, const QString &normalisedPath);

} // namespace ProjectPathSafety
