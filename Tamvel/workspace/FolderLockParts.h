#pragma once

// The pieces ProjectFolderLock is made of: the folders around a folder, the
// lock files of this user's windows, and who holds a lock the system knows.
// Used by ProjectFolderLock only (its descriptor owner by the change scan too).

#include "workspace/ProjectFolderLock.h"

#include "platform/FileHandle.h"

#include <QList>
#include <QString>

#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace FolderLockParts {

using Descriptor = FileHandle;

std::optional<ProjectFolderLock::Identity> identityOf(int fd);

// Every folder around the open one (O_PATH descriptors), nearest first,
// each once: by ".." from the folder, and, where a folder is a bind mount
// of a folder inside another, also by the folders around that one in its
// own file system, as another mount of it shows them. Not the folder itself.
std::vector<Descriptor> foldersAround(int folder);

// This user's lock files, one per folder identity, in a folder of the
// user's own (the session's runtime folder, or the cache folder without
// one); empty when there is no such folder.
QString userLockFolder();
// The name of a folder's lock file there.
QString userLockName(const ProjectFolderLock::Identity &folder);

// Takes flock `operation` (LOCK_EX or LOCK_SH, never waiting) on the file
// `name` in `folder`, made (with `mode`) when missing. The file returned is
// the one the name leads to once locked (one removed meanwhile is made
// again). `*busy` says another holds it; an empty descriptor with busy
// false: it can't be locked. `seen`, when given, receives the file's status.
Descriptor lockFile(int folder, const char *name, int operation, mode_t mode, bool create, bool *busy,
                    struct stat *seen = nullptr);
// Lets an exclusive lock file go and removes it, while its name still leads to it.
void removeLockFile(int folder, const char *name, Descriptor file);

// The processes that hold a flock on the file (exclusive ones only, or
// any), as the system lists them; those it doesn't show are missing.
QList<qint64> lockHolders(const struct stat &file, bool exclusiveOnly);
// The user a process runs as; none when it can't be seen.
std::optional<uint> userOfProcess(qint64 pid);

} // namespace FolderLockParts
