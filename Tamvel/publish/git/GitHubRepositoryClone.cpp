#include "publish/git/GitHubRepositoryClone.h"

#include "publish/git/GitHubError.h"

#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace GitHubRepositoryClone {

QCoro::Task<void> cloneGitHubRepository(GitHubRepositoryCredentials credentials, QString destination, GitProgressLog log)
{
    if (!GitCommandRunner::isGitHubRepositoryURL(credentials.repositoryURL))
        throw GitHubError::invalidRepositoryURL();
    if (log)
        log(QStringLiteral("Connecting to ") + credentials.repositoryURL + QStringLiteral("…"));

    // A folder with files in it is never cloned into: say so before git does.
    if (QFileInfo(destination).exists()
        && (!QFileInfo(destination).isDir() || !QDir(destination).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)))
        throw GitHubError::destinationExists(QFileInfo(destination).fileName());

    const QString parent = QFileInfo(destination).absolutePath();
    std::error_code failure;
    std::filesystem::create_directories(std::filesystem::path(parent.toStdString()), failure);
    if (failure)
        throw GitHubError::fileSystem(QStringLiteral("The folder “%1” couldn't be created: %2.")
                                             .arg(QDir::toNativeSeparators(parent), QString::fromStdString(failure.message())));

    // The address goes to git as given: only the push uses a trimmed one.
    auto clone = GitCommandRunner::run({QStringLiteral("clone"), credentials.repositoryURL, destination}, QString(),
                                       credentials.gitCredentials());
    co_await clone;
    if (log)
        log(QStringLiteral("Repository downloaded."));
}

QString cloneFolderName(const QString &repositoryURL)
{
    const QStringList pieces = repositoryURL.trimmed().split(u'/', Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return QStringLiteral("Repository");
    const QString name = QString(pieces.last()).remove(QStringLiteral(".git"));
    // A name that is no folder of its own would clone into the chosen folder or above it.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("Repository");
    return name;
}

} // namespace GitHubRepositoryClone
