#pragma once

#include "platform/Result.h"

#include <QString>

// The file tree's disk steps inside one project folder. Relative paths are
// "/"-separated; each step refuses a path that would leave the folder, also
// through a link (ProjectPathSafety::confinedPath), and a move never replaces
// an existing file or folder.
namespace ProjectDisk {

// Why a step was not taken: the path would leave the project folder, or the
// system refused it (its own description of the error).
struct Error
{
    enum class Kind {
        outsideProject,
        system,
    };
    Kind kind;
    QString message;

    bool operator==(const Error &) const = default;
};

// Whether a typed relative path has the form of a place inside the project
// (ProjectPathSafety::isConfinedForm). "" (the project folder) is inside.
bool isInsideProject(const QString &relativePath);

// Creates the folder and any missing parents; an existing folder is fine.
bool createFolders(const QString &root, const QString &relativeFolder);

// Moves an item; fails when the destination exists. On a disk that ignores
// letter case (FAT), a rename that changes only the case goes through a
// temporary name.
Result<void, Error> moveItem(const QString &root, const QString &from, const QString &to);

// Removes a file, or a folder with everything in it. An item that is already
// gone counts as removed.
Result<void, Error> removeItem(const QString &root, const QString &relativePath);

// Removes the folder when it is empty, then each parent that this leaves
// empty, up to but not including the project folder.
void removeEmptyFolders(const QString &root, const QString &relativeFolder);

} // namespace ProjectDisk
