#pragma once

#include "platform/HttpCancelToken.h"

// The disk side of a change-set commit: staging beside each target, the
// record, the look again before the swap, the swap into place, the rollback
// and putting right what a crash interrupted. Only the commit uses it.
#include "platform/ProjectPathSafety.h"
#include "workspace/ChangeSetRecovery.h"
#include "workspace/FileChangeSetCommit.h"
#include "workspace/FileChangeSetJournal.h"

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
// failure or the files changed on disk meanwhile (staleFile). A cancelled
// `stop` ends it, as long as no target has been replaced yet (stopped).
ChangeSetErrors writeTargets(const QString &projectRoot, const QList<Target> &targets, FileChangeSetSteps *steps,
                             const ProjectPathSafety::WriteFaults *faults, const CancelToken *stop = nullptr);

// Puts right the files of one record: the set goes back whole, or, when a
// file it replaced can't get its old bytes back, is kept whole; what waits
// beside its targets goes only when nothing is lost by it, and is otherwise
// kept for the person. Used after a crash and when a swap fails.
// With a choice (a record the person settles), it is put back only when it
// can be put back whole and they chose so, and kept whole otherwise.
ChangeSetRecovery putRight(const QString &projectRoot, const FileChangeSetJournal::Journal &journal,
                           std::optional<UnconfirmedChoice> choice = std::nullopt);

// Projects inside this one to put right with it: each absolute folder with
// its path inside the project.
using InnerFolders = QList<std::pair<QString, QString>>;

// Puts right every interrupted set of this user's recorded in the folder
// and in those inside it, the newest first whichever folder records it; a
// record stays while the folder refuses a step of it. Sets this user
// recorded that the key can't confirm are left, and listed (unsettled).
ChangeSetRecovery recoverInterruptedSets(const QString &projectRoot, const InnerFolders &inner = {});

// Puts back or keeps, as the person chose, the sets recoverInterruptedSets
// listed as unsettled, with the bytes their hidden files hold.
ChangeSetRecovery settleUnconfirmedSets(const QString &projectRoot, const InnerFolders &inner, UnconfirmedChoice choice);

// Every hidden file of a set that a record here, inside or around names, by
// project path.
QStringList namedSetFiles(const QString &projectRoot, const InnerFolders &inner);

// The folders around this one whose own record says a set of theirs was
// interrupted while writing files in this one.
QStringList setsAround(const QString &projectRoot);

} // namespace FileChangeSetDisk
