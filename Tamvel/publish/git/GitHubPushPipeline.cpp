#include "publish/git/GitHubPushPipeline.h"

#include "publish/git/GitDirectories.h"
#include "publish/git/GitHubError.h"
#include "publish/git/GitHubHosts.h"
#include "publish/git/GitIncomingFiles.h"
#include "publish/git/GitProjectStaging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace GitHubPushPipeline {

namespace {

using GitCommandRunner::GitWorkTree;
using GitCommandRunner::run;

const QStringList kPush = {QStringLiteral("push"), QStringLiteral("--porcelain"), QStringLiteral("-u"), QStringLiteral("origin"),
                           QStringLiteral("HEAD")};

// Whether GitHub turned the push down for history the folder lacks: a
// porcelain status line flagged "!" whose summary is "[rejected]" (never
// translated). A ref the server itself refused is "[remote rejected]".
bool isRejectedForMissingHistory(const GitCommandRunner::GitRunResult &result)
{
    for (const QString &line : result.output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() >= 3 && fields.at(0) == u"!" && fields.at(2).startsWith(QLatin1String("[rejected]")))
            return true;
    }
    return false;
}

// Pushes; true when GitHub refused for missing history, any other failure thrown.
QCoro::Task<bool> pushRefusedForHistory(GitWorkTree where, GitCredentials auth)
{
    auto pushing = GitCommandRunner::runForResult(kPush, where, auth);
    const GitCommandRunner::GitRunResult result = co_await pushing;
    if (result.exitCode == 0)
        co_return false;
    if (isRejectedForMissingHistory(result))
        co_return true;
    throw result.failure();
}

// GitHub's history merged in where the folder's index and files are out of
// reach: in an index of its own, over an empty folder in which every path is
// kept out (a sparse checkout), with the local side winning every conflicting
// hunk. Then what the merge changed comes into the folder as a pull's files
// do, and the folder's index follows the merge.
QCoro::Task<void> combine(GitWorkTree where, GitCredentials auth, QStringList identity, QString branch, GitProgressLog log)
{
    auto fetching = run({QStringLiteral("fetch"), QStringLiteral("--no-recurse-submodules"), QStringLiteral("origin"), branch}, where, auth);
    co_await fetching;
    // Only a file that is still what was staged may be replaced or removed.
    GitIncomingFiles::Folder folder;
    auto listing = GitCommandRunner::runWithNames({QStringLiteral("ls-files"), QStringLiteral("-z")}, where);
    const QList<QByteArray> tracked = GitCommandRunner::splitNames(co_await listing);
    auto comparing = GitCommandRunner::runWithNames({QStringLiteral("diff-files"), QStringLiteral("-z"), QStringLiteral("--name-only"),
                                                     QStringLiteral("--ignore-submodules")},
                                                    where);
    for (const QByteArray &path : GitCommandRunner::splitNames(co_await comparing))
        folder.changedHere.insert(path);
    for (const QByteArray &path : tracked) {
        if (!folder.changedHere.contains(path))
            folder.ours.insert(path);
    }
    auto head = run({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}, where);
    const QString committed = co_await head;

    QTemporaryDir scratch;
    const QString emptyTree = scratch.filePath(QStringLiteral("tree"));
    if (!scratch.isValid() || !QDir().mkpath(emptyTree))
        throw GitHubError::fileSystem(QStringLiteral("Tamvel couldn't make a temporary folder to combine the histories in."));
    const GitWorkTree merging{emptyTree, where.gitDirectory, scratch.filePath(QStringLiteral("index"))};
    // No tree holds a ".git", so the sparse checkout keeps every path out of the folder.
    QSaveFile sparse(QDir(where.gitDirectory).filePath(QStringLiteral("info/sparse-checkout")));
    if (!sparse.open(QIODevice::WriteOnly) || sparse.write("/.git\n") < 0 || !sparse.commit())
        throw GitHubError::fileSystem(QStringLiteral("Tamvel couldn't write the repository's sparse checkout: ") + sparse.errorString());
    const QStringList sparseCheckout{QStringLiteral("-c"), QStringLiteral("core.sparseCheckout=true"), QStringLiteral("-c"),
                                     QStringLiteral("core.sparseCheckoutCone=false")};
    auto reading = run(sparseCheckout + QStringList{QStringLiteral("read-tree"), QStringLiteral("-m"), QStringLiteral("-u"), QStringLiteral("HEAD")},
                       merging);
    co_await reading;
    auto merge = GitCommandRunner::runForResult(identity + sparseCheckout
                                                    + QStringList{QStringLiteral("merge"), QStringLiteral("--quiet"), QStringLiteral("--no-stat"),
                                                                  QStringLiteral("--no-edit"), QStringLiteral("-X"),
                                                                  QStringLiteral("ours"), QStringLiteral("--allow-unrelated-histories"),
                                                                  QStringLiteral("FETCH_HEAD")},
                                                merging);
    const GitCommandRunner::GitRunResult merged = co_await merge;
    if (merged.exitCode != 0) {
        // Nothing of it stays behind for the next run to commit.
        auto abort = GitCommandRunner::runForResult(sparseCheckout + QStringList{QStringLiteral("merge"), QStringLiteral("--abort")}, merging);
        co_await abort;
        throw merged.failure();
    }

    auto difference = GitCommandRunner::runWithNames(
        {QStringLiteral("diff-tree"), QStringLiteral("-r"), QStringLiteral("-z"), QStringLiteral("--no-renames"), committed, QStringLiteral("HEAD")},
        where);
    const QList<GitIncomingFiles::Change> changes = GitIncomingFiles::parseRawDiff(co_await difference);
    auto arriving = GitIncomingFiles::bringIn(where, changes, folder, log);
    co_await arriving;
}

// The commit pushed.
QCoro::Task<QString> push(GitHubRepositoryCredentials credentials, QString folder, QString commitMessage, GitProgressLog log)
{
    if (!GitCommandRunner::isGitHubRepositoryURL(credentials.repositoryURL))
        throw GitHubError::invalidRepositoryURL();
    const auto say = [&log](const QString &line) {
        if (log)
            log(line);
    };
    const GitCredentials auth = credentials.gitCredentials();
    const QString remoteAddress = credentials.repositoryURL.trimmed();

    const GitWorkTree where = GitDirectories::workTreeFor(folder, remoteAddress);
    // A gone folder's git directory goes first: this folder may be new where
    // that one was. Those of other folders go meanwhile, and are gone before
    // the push is said complete.
    if (GitDirectories::isUnneeded(where)) {
        auto clearing = QtConcurrent::run([where] { GitDirectories::startAfresh(where); });
        co_await clearing;
    }
    auto pruning = QtConcurrent::run([key = QFileInfo(where.gitDirectory).fileName()] { GitDirectories::removeUnneeded(key); });
    GitDirectories::claim(where, remoteAddress);

    // The git directory is the application's own: whether it is a
    // repository is read from its files, not asked of a git process.
    const bool existingRepository = GitDirectories::isRepository(where);
    if (!existingRepository) {
        say(QStringLiteral("Preparing this folder as a Git repository…"));
        auto init = run({QStringLiteral("init"), QStringLiteral("-b"), QStringLiteral("main")}, where);
        co_await init;
    }
    GitDirectories::ignoreProjectAttributes(where);

    // Git is asked only where a plain reading of its configuration isn't sure.
    const GitDirectories::ConfiguredOrigin origin = GitDirectories::configuredOrigin(where);
    std::optional<QString> currentRemote;
    if (origin.state == GitDirectories::ConfiguredOrigin::State::one) {
        currentRemote = origin.url;
    } else if (origin.state == GitDirectories::ConfiguredOrigin::State::unsure) {
        try {
            auto getURL = run({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}, where);
            currentRemote = co_await getURL;
        } catch (const GitHubError &) {
        }
    }
    if (!currentRemote) {
        auto add = run({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remoteAddress}, where);
        co_await add;
    } else if (*currentRemote != remoteAddress) {
        auto setURL = run({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), remoteAddress}, where);
        co_await setURL;
    }

    // What only the network or the person's own configuration answers goes
    // on beside the staging, which needs neither: both are awaited before
    // the commit. Neither throws.
    std::optional<QCoro::Task<std::optional<QString>>> lookUpDefaultBranch;
    if (!existingRepository)
        lookUpDefaultBranch.emplace(GitCommandRunner::lookUpRemoteDefaultBranch(where, auth));
    auto lookUpIdentity = GitCommandRunner::lookUpMachineIdentity();

    say(QStringLiteral("Staging changes…"));
    auto stage = GitProjectStaging::stageProject(where);
    const GitProjectStaging::Staged staged = co_await stage;
    for (const QString &line : staged.skipped)
        say(line);

    if (lookUpDefaultBranch) {
        if (const std::optional<QString> defaultBranch = co_await *lookUpDefaultBranch) {
            std::optional<QString> current = GitDirectories::currentBranch(where);
            if (!current) {
                try {
                    auto show = run({QStringLiteral("branch"), QStringLiteral("--show-current")}, where);
                    current = co_await show;
                } catch (const GitHubError &) {
                }
            }
            // Nothing is committed yet: the branch is renamed before its first commit.
            if (current && !current->isEmpty() && *current != *defaultBranch) {
                auto rename = run({QStringLiteral("branch"), QStringLiteral("-M"), *defaultBranch}, where);
                co_await rename;
            }
        }
    }

    say(QStringLiteral("Committing…"));
    const GitCommandRunner::GitIdentity machine = co_await lookUpIdentity;
    // Passed per command: no git configuration is ever changed. Git reads
    // only its own directory's, so a configured identity is passed too.
    QStringList identity;
    if (machine.email.isEmpty()) {
        identity = {QStringLiteral("-c"), QStringLiteral("user.name=Tamvel"), QStringLiteral("-c"),
                    QStringLiteral("user.email=") + GitHubHosts::noReplyCommitAddress()};
    } else {
        if (!machine.name.isEmpty())
            identity << QStringLiteral("-c") << QStringLiteral("user.name=") + machine.name;
        identity << QStringLiteral("-c") << QStringLiteral("user.email=") + machine.email;
    }
    // Quietly: the summary git prints would read the project's .gitmodules, and stop at one it can't parse.
    const QStringList commit = identity + QStringList{QStringLiteral("commit"), QStringLiteral("--quiet"), QStringLiteral("-m"), commitMessage};
    const bool merging = QFileInfo::exists(QDir(where.gitDirectory).filePath(QStringLiteral("MERGE_HEAD")));
    if (!commitMessage.trimmed().isEmpty() && !merging) {
        // With hooks off, a message given and no merge under way, a commit
        // ends in 1 only when nothing is staged: its exit status answers,
        // not git's words.
        auto committing = GitCommandRunner::runForResult(commit, where);
        const GitCommandRunner::GitRunResult committed = co_await committing;
        if (committed.exitCode != 0 && committed.exitCode != 1)
            throw committed.failure();
    } else {
        // A blank message ends a commit in 1 too, and a merge commits even
        // unchanged: whether anything is staged is the diff's exit status.
        auto staged = GitCommandRunner::runForResult({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--quiet")}, where);
        const GitCommandRunner::GitRunResult difference = co_await staged;
        if (difference.exitCode != 0 && difference.exitCode != 1)
            throw difference.failure();
        if (difference.exitCode == 1) {
            auto committing = run(commit, where);
            co_await committing;
        }
    }

    say(QStringLiteral("Pushing to GitHub…"));
    auto first = pushRefusedForHistory(where, auth);
    if (co_await first) {
        say(QStringLiteral("Combining with what's already on GitHub…"));
        auto lookUp = GitCommandRunner::lookUpRemoteDefaultBranch(where, auth);
        const QString branch = (co_await lookUp).value_or(QStringLiteral("main"));
        auto combining = combine(where, auth, identity, branch, log);
        co_await combining;
        auto second = pushRefusedForHistory(where, auth);
        if (co_await second)
            throw GitHubError::pushRejected();
    }
    co_await pruning;
    // Read from the repository's files; git is asked only where they aren't plain.
    QString pushed = GitDirectories::headCommit(where).value_or(QString());
    if (pushed.isEmpty()) {
        auto head = run({QStringLiteral("rev-parse"), QStringLiteral("HEAD")}, where);
        const QString headOutput = co_await head;
        pushed = headOutput.trimmed();
    }
    if (!staged.keptOut.isEmpty())
        say(staged.keptOut.line());
    say(QStringLiteral("Push complete."));
    co_return pushed;
}

} // namespace

QCoro::Task<void> pushProjectToGitHub(GitHubRepositoryCredentials credentials, QString folder, QString commitMessage,
                                      GitProgressLog log)
{
    auto run = push(std::move(credentials), std::move(folder), std::move(commitMessage), std::move(log));
    co_await run;
}

QCoro::Task<QString> pushFolderToGitHub(GitHubRepositoryCredentials credentials, QString folder, QString commitMessage,
                                        GitProgressLog log)
{
    auto run = push(std::move(credentials), std::move(folder), std::move(commitMessage), std::move(log));
    co_return co_await run;
}

} // namespace GitHubPushPipeline
