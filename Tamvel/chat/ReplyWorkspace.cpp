#include "chat/ReplyWorkspace.h"

#include "workspace/ModelOutputGuards.h"
#include "workspace/ProjectPaths.h"
#include "workspace/SiteReview.h"

namespace ReplyWorkspace {

std::optional<TarnProjectFile> matchProjectFile(const QString &path, const QList<TarnProjectFile> &files)
{
    return findProjectFile(path, files);
}

QString currentTextOf(const TarnProjectFile &file, const FileContents &contents)
{
    return fileText(file, contents);
}

std::optional<QString> guardAIFileWrite(const QString &path, const QString &newContent,
                                        const std::optional<QString> &currentText, const QString &requestText)
{
    return ModelOutputGuards::guardAIFileWrite(path, newContent, currentText, requestText);
}

std::optional<QString> guardDuplicateNewFile(const QString &path, const QList<TarnProjectFile> &files)
{
    return ModelOutputGuards::guardDuplicateNewFile(path, files);
}

QStringList reviewWrittenSite(const AIFileOperations &operations, const QList<TarnProjectFile> &files,
                              const QSet<QString> &knownProjectAssetPaths)
{
    return SiteReview::reviewWrittenSite(operations, files, knownProjectAssetPaths);
}

} // namespace ReplyWorkspace
