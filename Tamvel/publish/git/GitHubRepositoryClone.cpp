#include "publish/git/GitHubRepositoryClone.h"

#include "publish/git/GitDirectories.h"
#include "publish/git/GitHubError.h"
#include "publish/git/GitIncomingFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <filesystem>
#include <system_error>

namespace GitHubRepositoryClone {

namespace {

// The repository is downloaded into the application's own git directory for
// the new folder (its history is what a push from the folder continues),
// then the files of its branch come into the folder as a pull's files do.
QCoro::Task<void> cloneInto(GitHubRepositoryCredentials credentials, QString destination, GitProgressLog log)
{
    const GitCommandRunner::GitWorkTree where = GitDirectories::workTreeFor(destination, credentials.repositoryURL);
    // The folder is empty: what an earlier download into it left has nothing to go on with.
    auto pruning = QtConcurrent::run([where] {
        GitDirectories::removeUnneeded();
        GitDirectories::startAfresh(where);
    });
    co_await pruning;
    GitDirectories::claim(where, credentials.repositoryURL);

    // Git marks the folder it clones into as a work tree with a ".git" file: a scratch folder takes it.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw GitHubError::fileSystem(QStringLiteral("Tamvel couldn't make a temporary folder to download the repository into."));
    // The address goes to git as given: only the push uses a trimmed one.
    auto clone = GitCommandRunner::run({QStringLiteral("clone"), QStringLiteral("--no-checkout"),
                                        QStringLiteral("--separate-git-dir=") + where.gitDirectory, credentials.repositoryURL,
                                        scratch.filePath(QStringLiteral("clone"))},
                                       {}, credentials.gitCredentials());
    co_await clone;
    GitDirectories::ignoreProjectAttributes(where);

    // An empty repository has no branch yet, and nothing to bring.
    auto head = GitCommandRunner::runForResult({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"), QStringLiteral("HEAD")},
                                               where);
    if ((co_await head).exitCode != 0)
        co_return;
    auto listing = GitCommandRunner::runWithNames({QStringLiteral("ls-tree"), QStringLiteral("-r"), QStringLiteral("-z"), QStringLiteral("HEAD")},
                                                  where);
    const QList<GitIncomingFiles::Change> files = GitIncomingFiles::parseTree(co_await listing);
    auto arriving = GitIncomingFiles::bringIn(where, files, {}, log);
    co_await arriving;
}

} // namespace

QCoro::Task<void> cloneGitHubRepository(GitHubRepositoryCredentials credentials, QString destination, GitProgressLog log)
{
    if (!GitCommandRunner::isGitHubRepositoryURL(credentials.repositoryURL))
        throw GitHubError::invalidRepositoryURL();
    if (log)
        log(QStringLiteral("Connecting to ") + credentials.repositoryURL + QStringLiteral("…"));

    // A folder with files in it is never cloned into: say so before git does.
    const QFileInfo target(destination);
    if (target.exists() && (!target.isDir() || !QDir(destination).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)))
        throw GitHubError::destinationExists(target.fileName());

    std::error_code failure;
    const bool made = std::filesystem::create_directories(std::filesystem::path(destination.toStdString()), failure);
    if (failure) {
        const QString parent = target.absolutePath();
        throw GitHubError::fileSystem(QStringLiteral("The folder “%1” couldn't be created: %2.")
                                          .arg(QDir::toNativeSeparators(QFileInfo::exists(parent) ? destination : parent),
                                               QString::fromStdString(failure.message())));
    }
    try {
        auto cloning = cloneInto(credentials, destination, log);
        co_await cloning;
    } catch (...) {
        // As git leaves nothing of a failed clone behind; a folder that was there stays, empty as it was.
        QDir(destination).removeRecursively();
        if (!made)
            QDir().mkpath(destination);
        throw;
    }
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
