#pragma once

#include "workspace/ModelOutputGuards.h"

#include "chat/ChatRecords.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"
#include "models/StreamedReply.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// The outcome of one complete reply: applied whole or not at all.
struct FinalizedParsedResult
{
    ChatSendResult result;
    QStringList blockingRejections;
    AIFileOperations acceptedOperations;
    ReplyEnding ending = ReplyEnding::complete; // how the reply's stream ended

    bool operator==(const FinalizedParsedResult &) const = default;
};

namespace ReplyFinalizer {

// The acceptance check of one operation against the project as it stood at
// the start of the request (a snapshot nothing is written to): accepted, or the rejection's sentence.
ModelOutputGuards::Guarded rejectionReasonForOperation(const AIFileOperation &operation, const ProjectFileSnapshot &project,
                                                   const QString &requestText);

// A reply that was cut off (ending) keeps whatever it finished, never an
// unfinished block, and its text says it was cut off.
FinalizedParsedResult finalizeParsedResult(const QString &replyText, bool hasProjectFolder,
                                           const QList<TarnProjectFile> &projectFiles,
                                           const ProjectFileContents &fileContents,
                                           const QString &requestText, ReplyEnding ending = ReplyEnding::complete);

// The same as the engines finish a reply: a long one is read off the
// window's thread, a short one here, marked on the hang watchdog as
// "finalizeParsedResult" with its duration logged.
QCoro::Task<FinalizedParsedResult> finalizeReply(QString replyText, bool hasProjectFolder,
                                                 QList<TarnProjectFile> projectFiles, ProjectFileContents fileContents,
                                                 QString requestText, ReplyEnding ending = ReplyEnding::complete);

// As above, but edit blocks apply to the given snapshot (the project with the
// work of earlier passes laid over it) while every check still compares with
// the project as it stood at the start of the request.
FinalizedParsedResult finalizeParsedResult(const QString &replyText, bool hasProjectFolder,
                                           const QList<TarnProjectFile> &projectFiles,
                                           const ProjectFileContents &fileContents,
                                           const QString &requestText, const ProjectFileSnapshotPtr &baseline,
                                           ReplyEnding ending = ReplyEnding::complete);

// The sentence that tells the person a reply was cut off; none when it is complete.
std::optional<QString> cutOffNote(ReplyEnding ending);
// The result with that sentence as a warning line at its end, once.
ChatSendResult withCutOffNote(ChatSendResult result, ReplyEnding ending);

// Operations on files that exist carry the text the request was built from,
// so the commit refuses them when the user edited that file meanwhile.
AIFileOperations withExpectedOriginals(const AIFileOperations &operations, const ProjectFileSnapshot &project);

} // namespace ReplyFinalizer
