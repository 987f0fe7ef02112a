#pragma once

#include "chat/ReplyFinalizer.h"
#include "chat/StreamingResponseParser.h"
#include "chat/ChatStreamingState.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// Follow-up passes after a reply that cannot be applied as it stands
// (correction passes) or whose accepted work is incomplete (missing-file passes).
namespace CorrectionPasses {

extern const QString noEditBlockProblem;
extern const QString giveUpText;

QStringList splitIntoWords(const QString &text);
bool promptRequestsChange(const QString &text);
bool replyClaimsChange(const QString &text);
bool isActionableReviewNote(const QString &note);

QStringList findPassProblems(const FinalizedParsedResult &latest, const AIFileOperations &acceptedSoFar,
                             const QList<TarnProjectFile> &projectFiles, const QString &requestText);

bool isCorrectionPriorityPath(const QString &path, const QString &reasonText);
QString buildFocusedCorrectionSystemPrompt(const QList<TarnProjectFile> &projectFiles,
                                           const ProjectFileContents &fileContents,
                                           const AIFileOperations &acceptedOperations, const QStringList &problems);
QString buildCorrectionUserMessage(const QStringList &problems);
AIFileOperations mergeRepairedOperations(const AIFileOperations &existing, const AIFileOperations &added);
// Says so when the last reply was cut off.
ChatSendResult finalizeRepairedResult(const FinalizedParsedResult &lastFinalized, const AIFileOperations &operations);

// The project with the accepted operations laid over it: what a pass's prompt shows.
ProjectFileSnapshotPtr acceptedWorkSnapshot(const QList<TarnProjectFile> &projectFiles,
                                                 const ProjectFileContents &fileContents,
                                                 const AIFileOperations &acceptedSoFar);

// What an engine path supplies to the shared pass loop.
class PassEngine
{
public:
    virtual ~PassEngine() = default;

    // Sends one pass; the reply text and how it ended, or the finished failure result.
    struct Reply
    {
        std::optional<QString> text;
        ChatSendResult failure;
        ReplyEnding ending = ReplyEnding::complete;
    };
    virtual QCoro::Task<Reply> sendPass(QString systemPrompt, QString userMessage, int attempt,
                                        StreamingResponseParser &parser) = 0;
    // Missing-file status before it goes through activeTaskStatusText.
    virtual QString missingFileStatus(int attempt, int limit) const
    {
        return QStringLiteral("Generating missing files the site references (attempt %1 of %2)…").arg(attempt).arg(limit);
    }

    int correctionLimit = 2;
    int missingFileLimit = 2;
};

struct RequestContext
{
    ChatStreamingState *streaming = nullptr;
    bool hasProjectFolder = true;
    QList<TarnProjectFile> projectFiles;
    ProjectFileContents fileContents;
    QString requestText;
};

// Steps after the first reply: the task queue, the problem rule, and the
// passes until no problem is left or the limit is reached.
// The engine outlives the task.
QCoro::Task<ChatSendResult> continueAfterFirstReply(RequestContext context, FinalizedParsedResult first,
                                                    PassEngine &engine);

} // namespace CorrectionPasses
