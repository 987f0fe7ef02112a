#pragma once

// The disk side of a change-set commit: staging, the journal, the swap into
// place, the rollback and the recovery after a crash. Only the commit uses it.
#include "workspace/FileChangeSetCommit.h"

#include <optional>

namespace FileChangeSetDisk {

// One distinct file on disk: the last content planned for it wins.
struct Target
{
    QString path;
    QString content;
    bool existed = false;
    // Where its new and old bytes wait (absolute): in the commit's own
    // folder, or beside the target when that lies on another file system.
    QString staged;
    QString backup;
    bool beside = false;
};

// Writes the targets, all or none; returns the failure, or nothing.
std::optional<ChangeSetError> writeTargets(const QString &projectRoot, QList<Target> &targets,
                                           FileChangeSetSteps *steps);

// Rolls back every interrupted commit of the folder; how many were found.
int recoverInterruptedSets(const QString &projectRoot);

} // namespace FileChangeSetDisk
