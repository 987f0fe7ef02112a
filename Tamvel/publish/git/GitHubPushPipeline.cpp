#include "publish/git/GitHubPushPipeline.h"

#include "platform/ProjectPathSafety.h"
#include "publish/DeployIgnoredNames.h"

#include "publish/git/GitHubError.h"
#include "publish/git/GitHubHosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace GitHubPushPipeline {

namespace {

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
QCoro::Task<bool> pushRefusedForHistory(QString folder, GitCredentials auth)
{
    auto pushing = GitCommandRunner::runForResult(kPush, folder, auth);
    const GitCommandRunner::GitRunResult result = co_await pushing;
    if (result.exitCode == 0)
        co_return false;
    if (isRejectedForMissingHistory(result))
        co_return true;
    throw result.failure();
}

// A pattern of git's exclude list that matches exactly this path from the top.
QString literalExcludePattern(const QString &relativePath)
{
    QString pattern = QStringLiteral("/");
    for (const QChar c : relativePath) {
        if (c == u'\\' || c == u'*' || c == u'?' || c == u'[' || c == u']' || c == u' ' || c == u'!' || c == u'#')
            pattern += u'\\';
        pattern += c;
    }
    return pattern;
}

// The private files never enter the repository: the exclude list of the
// application's git directory, which it alone writes, names each one, so
// staging never even reads them.
QCoro::Task<QStringList> excludePrivateFiles(QString folder)
{
    // Every file's first bytes are read: off the caller's thread.
    auto listing = QtConcurrent::run([folder] { return DeployIgnoredNames::listProject(folder).privatePaths; });
    const QStringList privatePaths = co_await listing;
    QByteArray contents;
    for (const QString &path : privatePaths) {
        // A line can't hold such a name; the index is cleared of it after staging.
        if (!ProjectPathSafety::hasControlCharacter(path))
            contents += literalExcludePattern(path).toUtf8() + '\n';
    }
    const QString path = QDir(GitCommandRunner::gitDirectoryFor(folder)).filePath(QStringLiteral("info/exclude"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) < 0 || !file.commit())
        throw GitHubError::fileSystem(QStringLiteral("Tamvel couldn't write the repository's exclude list: ") + file.errorString());
    co_return privatePaths;
}

QCoro::Task<void> push(GitHubRepositoryCredentials credentials, QString folder, QString commitMessage, GitProgressLog log)
{
    if (!GitCommandRunner::isGitHubRepositoryURL(credentials.repositoryURL))
        throw GitHubError::invalidRepositoryURL();
    const auto say = [&log](const QString &line) {
        if (log)
            log(line);
    };
    const GitCredentials auth = credentials.gitCredentials();

    bool existingRepository = false;
    try {
        auto probe = run({QStringLiteral("rev-parse"), QStringLiteral("--is-inside-work-tree")}, folder);
        existingRepository = co_await probe == QLatin1String("true");
    } catch (const GitHubError &) {
    }
    if (!existingRepository) {
        say(QStringLiteral("Preparing this folder as a Git repository…"));
        auto init = run({QStringLiteral("init"), QStringLiteral("-b"), QStringLiteral("main")}, folder);
        co_await init;
    }

    const QString remoteAddress = credentials.repositoryURL.trimmed();
    std::optional<QString> currentRemote;
    try {
        auto getURL = run({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("origin")}, folder);
        currentRemote = co_await getURL;
    } catch (const GitHubError &) {
    }
    if (!currentRemote) {
        auto add = run({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remoteAddress}, folder);
        co_await add;
    } else if (*currentRemote != remoteAddress) {
        auto setURL = run({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), remoteAddress}, folder);
        co_await setURL;
    }

    if (!existingRepository) {
        auto lookUp = GitCommandRunner::lookUpRemoteDefaultBranch(folder, auth);
        if (const std::optional<QString> defaultBranch = co_await lookUp) {
            QString current;
            try {
                auto show = run({QStringLiteral("branch"), QStringLiteral("--show-current")}, folder);
                current = co_await show;
            } catch (const GitHubError &) {
            }
            if (!current.isEmpty() && current != *defaultBranch) {
                auto rename = run({QStringLiteral("branch"), QStringLiteral("-M"), *defaultBranch}, folder);
                co_await rename;
            }
        }
    }

    auto exclude = excludePrivateFiles(folder);
    const QStringList privatePaths = co_await exclude;

    say(QStringLiteral("Staging changes…"));
    auto stage = run({QStringLiteral("add"), QStringLiteral("-A")}, folder);
    co_await stage;
    // A file committed before it became private (a key pasted into it since) leaves the index too.
    if (!privatePaths.isEmpty()) {
        QStringList unstage{QStringLiteral("rm"), QStringLiteral("--cached"), QStringLiteral("-r"), QStringLiteral("-q"),
                            QStringLiteral("--ignore-unmatch"), QStringLiteral("--")};
        for (const QString &path : privatePaths)
            unstage << QStringLiteral(":(literal)") + (path.endsWith(u'/') ? path.chopped(1) : path);
        auto unstaging = run(unstage, folder);
        co_await unstaging;
    }

    say(QStringLiteral("Committing…"));
    auto lookUpIdentity = GitCommandRunner::lookUpMachineIdentity();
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
    // Whether anything is staged is the diff's exit status, not git's words.
    auto staged = GitCommandRunner::runForResult({QStringLiteral("diff"), QStringLiteral("--cached"), QStringLiteral("--quiet")}, folder);
    const GitCommandRunner::GitRunResult difference = co_await staged;
    if (difference.exitCode != 0 && difference.exitCode != 1)
        throw difference.failure();
    if (difference.exitCode == 1) {
        auto commit = run(identity + QStringList{QStringLiteral("commit"), QStringLiteral("-m"), commitMessage}, folder);
        co_await commit;
    }

    say(QStringLiteral("Pushing to GitHub…"));
    auto first = pushRefusedForHistory(folder, auth);
    if (co_await first) {
        say(QStringLiteral("Combining with what's already on GitHub…"));
        auto lookUp = GitCommandRunner::lookUpRemoteDefaultBranch(folder, auth);
        const QString branch = (co_await lookUp).value_or(QStringLiteral("main"));
        auto pull = run(identity + QStringList{QStringLiteral("pull"), QStringLiteral("--no-rebase"), QStringLiteral("-X"),
                                               QStringLiteral("ours"), QStringLiteral("--allow-unrelated-histories"),
                                               QStringLiteral("--no-edit"), QStringLiteral("origin"), branch},
                        folder, auth);
        co_await pull;
        auto second = pushRefusedForHistory(folder, auth);
        if (co_await second)
            throw GitHubError::pushRejected();
    }
    say(QStringLiteral("Push complete."));
}

} // namespace

QCoro::Task<void> pushProjectToGitHub(GitHubRepositoryCredentials credentials, QString folder, QString commitMessage,
                                      GitProgressLog log)
{
    auto run = push(std::move(credentials), std::move(folder), std::move(commitMessage), std::move(log));
    co_await run;
}

QCoro::Task<void> pushFolderToGitHub(GitHubRepositoryCredentials credentials, QString folder, QString commitMessage,
                                     GitProgressLog log)
{
    auto run = push(std::move(credentials), std::move(folder), std::move(commitMessage), std::move(log));
    co_await run;
}

} // namespace GitHubPushPipeline
