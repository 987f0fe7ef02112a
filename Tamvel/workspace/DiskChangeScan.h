#pragma once

#include "workspace/ProjectDiskState.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// What stands now at a few project paths another program touched, read as
// the folder scan would read them there, so that following the change costs
// what it touched rather than a pass over the whole folder.
struct ChangedPath
{
    QString path; // project-relative, as the watcher told it
    // The file the scan would list there, with a fresh id; none when it
    // lists none (nothing, a link, a hidden or skipped name on the way).
    std::optional<TarnProjectFile> file;
    KnownDiskFile disk;       // its stamp, and its text when read as text
    bool unreadable = false;  // a text file that isn't UTF-8 or can't be read

    bool operator==(const ChangedPath &) const = default;
};

struct ChangedPathsScan
{
    QList<ChangedPath> paths;
    // A folder stands at one of the paths, or the root can't be opened: only
    // a pass over the whole folder tells what changed.
    bool needsWholeScan = false;
};

// Reads each path below root folder by folder through descriptors, never
// following a link. A text file whose stamp is the one in `known` keeps the
// known text unread. Callable on any thread.
ChangedPathsScan scanChangedPaths(const QString &rootPath, const QSet<QString> &paths, const KnownDiskFiles &known);
