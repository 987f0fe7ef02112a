#pragma once

// The disk side of a change-set commit: staging beside each target, the
// journal, the look again before the swap, the swap into place, the rollback
// and putting right what a crash interrupted. Only the commit uses it.
#include "platform/ProjectPathSafety.h"
#include "workspace/FileChangeSetCommit.h"

#include <optional>

namespace FileChangeSetDisk {

// One distinct file on disk: the last content planned for it wins.
struct Target
{
    QString path;
    QString content;
    // What the set's check found there, which the disk must still hold when
    // the set is written (its bytes, or no file); none: whatever is there
    // when the writing begins.
    std::optional<ProjectPathSafety::ExpectedTarget> judged;
    // The person agreed to replace it though it is read-only or has a second name.
    bool replaceProtected = false;
};

// Writes the targets, all or none; empty when they were written, else the
// failure or the files changed on disk meanwhile (staleFile).
ChangeSetErrors writeTargets(const QString &projectRoot, const QList<Target> &targets, FileChangeSetSteps *steps,
                             const ProjectPathSafety::WriteFaults *faults);

// Puts right every interrupted commit of the folder.
ChangeSetRecovery recoverInterruptedSets(const QString &projectRoot);

} // namespace FileChangeSetDisk
