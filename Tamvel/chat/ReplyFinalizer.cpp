#include "chat/ReplyFinalizer.h"
#include "workspace/ProjectPaths.h"
#include "workspace/ModelOutputGuards.h"
#include "workspace/SiteReview.h"

#include "platform/MainThreadHangWatchdog.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include "chat/CompleteReplyParser.h"
#include "chat/ProjectContextManifest.h"

namespace ReplyFinalizer {

ModelOutputGuards::Guarded rejectionReasonForOperation(const AIFileOperation &operation,
                                                       const ProjectFileSnapshot &project, const QString &requestText)
{
    const std::optional<QString> current = project.snapshotContentForPath(operation.path);
    auto guarded = ModelOutputGuards::guardAIFileWrite(operation.path, operation.content, current, requestText);
    if (!guarded || current)
        return guarded;
    return ModelOutputGuards::guardDuplicateNewFile(operation.path, project);
}

AIFileOperations withExpectedOriginals(const AIFileOperations &operations, const ProjectFileSnapshot &project)
{
    // The commit checks each operation against the text the operations before
    // it in the same set leave, so a second write of a file expects the first one's text.
    AIFileOperations stamped = operations;
    QHash<QString, QString> written;
    for (AIFileOperation &operation : stamped) {
        const TarnProjectFile *file = project.fileForWrite(operation.path);
        if (!file)
            continue;
        const QString key = file->path;
        const auto earlier = written.constFind(key);
        operation.expectedOriginalContent =
            earlier != written.cend() ? *earlier : currentTextOf(*file, project.contents());
        written.insert(key, operation.content);
    }
    return stamped;
}

namespace {

const QString kWarningPrefix = QStringLiteral("⚠️ ");

FinalizedParsedResult finalizeWith(const QString &replyText, bool hasProjectFolder,
                                   const QList<TarnProjectFile> &projectFiles, const ProjectFileContents &fileContents,
                                   const QString &requestText, const ProjectFileSnapshotPtr &baseline,
                                   ReplyEnding ending, const QSet<QString> &assetNames);

} // namespace

std::optional<QString> cutOffNote(ReplyEnding ending)
{
    switch (ending) {
    case ReplyEnding::complete:
        return std::nullopt;
    case ReplyEnding::lengthLimit:
        return QStringLiteral("The model's reply was cut off at its length limit before it finished.");
    case ReplyEnding::cutOff:
        break;
    }
    return QStringLiteral("The model's reply was cut off before it finished.");
}

ChatSendResult withCutOffNote(ChatSendResult result, ReplyEnding ending)
{
    const std::optional<QString> note = cutOffNote(ending);
    if (!note || result.displayText.contains(*note))
        return result;
    result.displayText += QStringLiteral("\n\n") + kWarningPrefix + *note;
    return result;
}

FinalizedParsedResult finalizeParsedResult(const QString &replyText, bool hasProjectFolder,
                                           const QList<TarnProjectFile> &projectFiles,
                                           const ProjectFileContents &fileContents,
                                           const QString &requestText, ReplyEnding ending)
{
    return finalizeParsedResult(replyText, hasProjectFolder, projectFiles, fileContents, requestText,
                                ProjectFileSnapshot::make(projectFiles, fileContents), ending);
}

FinalizedParsedResult finalizeParsedResult(const QString &replyText, bool hasProjectFolder,
                                           const QList<TarnProjectFile> &projectFiles,
                                           const ProjectFileContents &fileContents,
                                           const QString &requestText, const ProjectFileSnapshotPtr &baseline,
                                           ReplyEnding ending)
{
    return finalizeWith(replyText, hasProjectFolder, projectFiles, fileContents, requestText, baseline, ending,
                        knownProjectAssetPaths());
}

namespace {

FinalizedParsedResult finalizeWith(const QString &replyText, bool hasProjectFolder,
                                   const QList<TarnProjectFile> &projectFiles, const ProjectFileContents &fileContents,
                                   const QString &requestText, const ProjectFileSnapshotPtr &baseline,
                                   ReplyEnding ending, const QSet<QString> &assetNames)
{
    if (!hasProjectFolder) {
        const auto parsed = CompleteReplyParser::parseCompleteReply(
            replyText, ProjectFileSnapshot::make({}, {}), nullptr);
        return {withCutOffNote(ChatSendResult{parsed.result.displayText, {}, std::nullopt, {}}, ending),
                parsed.blockingRejections, {}, ending};
    }

    const ProjectFileSnapshot project(projectFiles, fileContents);
    const auto check = [&](const AIFileOperation &operation) {
        return rejectionReasonForOperation(operation, project, requestText);
    };
    auto parsed = CompleteReplyParser::parseCompleteReply(replyText, baseline, check);
    const AIFileOperations accepted = withExpectedOriginals(parsed.result.fileOperations, project);
    parsed.result.fileOperations = accepted;

    QStringList notes;
    const auto addNote = [&](const QString &note) {
        if (!notes.contains(note))
            notes.append(note);
    };
    // First, as it explains the warnings after it.
    if (const auto note = cutOffNote(ending))
        addNote(*note);
    for (const QString &reason : std::as_const(parsed.blockingRejections))
        addNote(reason);
    for (const QString &note : SiteReview::reviewWrittenSite(accepted, projectFiles, assetNames))
        addNote(note);

    if (notes.isEmpty())
        return {parsed.result, parsed.blockingRejections, accepted, ending};

    const bool blocked = !parsed.blockingRejections.isEmpty();
    QString text = blocked ? QStringLiteral("Tamvel couldn't produce a complete safe edit, so the project was not changed.")
                           : parsed.result.displayText;
    QStringList warnings;
    for (const QString &note : std::as_const(notes))
        warnings.append(kWarningPrefix + note);
    text += QStringLiteral("\n\n") + warnings.join(u'\n');
    return {ChatSendResult{text, blocked ? AIFileOperations{} : accepted, std::nullopt, {}}, parsed.blockingRejections,
            accepted, ending};
}

} // namespace

} // namespace ReplyFinalizer

QCoro::Task<FinalizedParsedResult> ReplyFinalizer::finalizeReply(QString replyText, bool hasProjectFolder,
                                                                  QList<TarnProjectFile> projectFiles,
                                                                  ProjectFileContents fileContents, QString requestText,
                                                                  ReplyEnding ending)
{
    // Past this a reply holds enough files to keep the window waiting.
    constexpr qsizetype longReply = 64 * 1024;
    if (replyText.size() >= longReply) {
        QFuture<FinalizedParsedResult> reading = QtConcurrent::run(
            [replyText, hasProjectFolder, projectFiles, fileContents, requestText, ending, assets = knownProjectAssetPaths()] {
                return finalizeWith(replyText, hasProjectFolder, projectFiles, fileContents, requestText,
                                    ProjectFileSnapshot::make(projectFiles, fileContents), ending, assets);
            });
        co_return co_await std::move(reading);
    }
    const QString activity = QStringLiteral("finalizeParsedResult");
    beginTrackedActivity(activity);
    const auto start = activityNow();
    FinalizedParsedResult result
        = finalizeParsedResult(replyText, hasProjectFolder, projectFiles, fileContents, requestText, ending);
    logActivityDuration(activity, start);
    co_return result;
}
