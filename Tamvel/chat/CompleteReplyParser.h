#pragma once

#include "platform/Result.h"

#include "chat/ChatRecords.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Reads a whole reply once the stream has ended, through the same grammar as
// the streaming parser (ReplyGrammar), adding worded rejections and files for
// untagged code.
namespace CompleteReplyParser {

// Accepts an operation, or refuses it with the sentence why.
using RejectionCheck = std::function<Result<void, QString>(const AIFileOperation &)>;

struct ParsedReply
{
    ChatSendResult result;
    QStringList blockingRejections;
};

ParsedReply parseCompleteReply(const QString &replyText, const ProjectFileSnapshotPtr &snapshot,
                               const RejectionCheck &check);

struct UntaggedBlock
{
    QString language;
    QString code;
};

std::optional<QString> inferPathFromPrecedingText(const QStringList &pendingLines, const QString &language);
bool extensionMatchesLanguage(const QString &language, const QString &path);
AIFileOperations nameUntaggedCodeBlocks(const QList<UntaggedBlock> &blocks, const AIFileOperations &operations,
                                        const ProjectFileSnapshotPtr &snapshot);
std::optional<TarnProjectFile> matchProjectFileForLanguage(const QString &language, const QList<TarnProjectFile> &files);
bool isHTMLCodeBlock(const QString &language, const QString &code);
QString defaultFileNameForBlock(const QString &language, const QString &code, const QSet<QString> &usedPaths);
QString htmlFileNameForBlock(const QString &code, int index, const QSet<QString> &usedPaths);
QString slugFromTitle(const QString &title);
QString uniqueFileName(const QString &name, const QSet<QString> &usedPaths);
QString summarizeFileOperations(const AIFileOperations &operations);

} // namespace CompleteReplyParser
