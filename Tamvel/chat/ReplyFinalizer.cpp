#include "chat/ReplyFinalizer.h"

#include "platform/MainThreadHangWatchdog.h"

#include "chat/CompleteReplyParser.h"
#include "chat/ProjectContextManifest.h"

namespace ReplyFinalizer {

std::optional<QString> rejectionReasonForOperation(const AIFileOperation &operation,
                                                   const QList<TarnProjectFile> &projectFiles,
                                                   const ReplyWorkspace::FileContents &fileContents,
                                                   const QString &requestText)
{
    const auto file = ReplyWorkspace::matchProjectFile(operation.path, projectFiles);
    std::optional<QString> current;
    if (file)
        current = ReplyWorkspace::currentTextOf(*file, fileContents);
    if (auto rejection = ReplyWorkspace::guardAIFileWrite(operation.path, operation.content, current, requestText))
        return rejection;
    if (file)
        return std::nullopt;
    return ReplyWorkspace::guardDuplicateNewFile(operation.path, projectFiles);
}

AIFileOperations withExpectedOriginals(const AIFileOperations &operations, const QList<TarnProjectFile> &projectFiles,
                                       const ReplyWorkspace::FileContents &fileContents)
{
    // The commit checks each operation against the text the operations before
    // it in the same set leave, so a second write of a file expects the first one's text.
    AIFileOperations stamped = operations;
    QHash<QString, QString> written;
    for (AIFileOperation &operation : stamped) {
        const auto file = ReplyWorkspace::matchProjectFile(operation.path, projectFiles);
        if (!file)
            continue;
        const QString key = file->path;
        const auto earlier = written.constFind(key);
        operation.expectedOriginalContent =
            earlier != written.cend() ? *earlier : ReplyWorkspace::currentTextOf(*file, fileContents);
        written.insert(key, operation.content);
    }
    return stamped;
}

FinalizedParsedResult finalizeParsedResult(const QString &replyText, bool hasProjectFolder,
                                           const QList<TarnProjectFile> &projectFiles,
                                           const ReplyWorkspace::FileContents &fileContents,
                                           const QString &requestText)
{
    return finalizeParsedResult(replyText, hasProjectFolder, projectFiles, fileContents, requestText,
                                ReplyWorkspace::Snapshot::make(projectFiles, fileContents));
}

FinalizedParsedResult finalizeParsedResult(const QString &replyText, bool hasProjectFolder,
                                           const QList<TarnProjectFile> &projectFiles,
                                           const ReplyWorkspace::FileContents &fileContents,
                                           const QString &requestText, const ReplyWorkspace::SnapshotPtr &baseline)
{
    if (!hasProjectFolder) {
        const auto parsed = CompleteReplyParser::parseCompleteReply(
            replyText, ReplyWorkspace::Snapshot::make({}, {}), nullptr);
        return {ChatSendResult{parsed.result.displayText, {}, std::nullopt, {}}, parsed.blockingRejections, {}};
    }

    const auto check = [&](const AIFileOperation &operation) {
        return rejectionReasonForOperation(operation, projectFiles, fileContents, requestText);
    };
    auto parsed = CompleteReplyParser::parseCompleteReply(replyText, baseline, check);
    const AIFileOperations accepted = withExpectedOriginals(parsed.result.fileOperations, projectFiles, fileContents);
    parsed.result.fileOperations = accepted;

    QStringList notes;
    const auto addNote = [&](const QString &note) {
        if (!notes.contains(note))
            notes.append(note);
    };
    for (const QString &reason : std::as_const(parsed.blockingRejections))
        addNote(reason);
    for (const QString &note : ReplyWorkspace::reviewWrittenSite(accepted, projectFiles, knownProjectAssetPaths()))
        addNote(note);

    if (notes.isEmpty())
        return {parsed.result, parsed.blockingRejections, accepted};

    const bool blocked = !parsed.blockingRejections.isEmpty();
    QString text = blocked ? QStringLiteral("Tamvel couldn't produce a complete safe edit, so the project was not changed.")
                           : parsed.result.displayText;
    QStringList warnings;
    for (const QString &note : std::as_const(notes))
        warnings.append(QStringLiteral("⚠️ ") + note);
    text += QStringLiteral("\n\n") + warnings.join(u'\n');
    return {ChatSendResult{text, blocked ? AIFileOperations{} : accepted, std::nullopt, {}}, parsed.blockingRejections,
            accepted};
}

} // namespace ReplyFinalizer

FinalizedParsedResult ReplyFinalizer::finalizeParsedResultTracked(const QString &replyText, bool hasProjectFolder,
                                                                  const QList<TarnProjectFile> &projectFiles,
                                                                  const ReplyWorkspace::FileContents &fileContents,
                                                                  const QString &requestText)
{
    const QString activity = QStringLiteral("finalizeParsedResult");
    beginTrackedActivity(activity);
    const auto start = activityNow();
    FinalizedParsedResult result = finalizeParsedResult(replyText, hasProjectFolder, projectFiles, fileContents, requestText);
    logActivityDuration(activity, start);
    return result;
}
