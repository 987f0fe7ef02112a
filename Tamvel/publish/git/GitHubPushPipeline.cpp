#include "publish/git/GitHubPushPipeline.h"

#include "publish/DeployIgnoredNames.h"

#include "publish/git/GitHubError.h"
#include "publish/git/GitHubHosts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace GitHubPushPipeline {

namespace {

using GitCommandRunner::run;

const QStringList kPush = {QStringLiteral("push"), QStringLiteral("-u"), QStringLiteral("origin"), QStringLiteral("HEAD")};

bool isRefusedPush(const GitHubError &error)
{
    if (error.kind() != GitHubError::Kind::commandFailed)
        return false;
    const QString text = error.description();
    for (const char *sign : {"fetch first", "non-fast-forward", "rejected"}) {
        if (text.contains(QLatin1String(sign), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Adds the patterns the exclude list does not have yet; the user's own lines stay.
QCoro::Task<void> excludeUnpublishedFiles(QString folder)
{
    auto lookUp = run({QStringLiteral("rev-parse"), QStringLiteral("--git-path"), QStringLiteral("info/exclude")}, folder);
    const QString relative = co_await lookUp;
    const QString path = QDir(folder).absoluteFilePath(relative);
    QByteArray contents;
    if (QFile existing(path); existing.open(QIODevice::ReadOnly))
        contents = existing.readAll();
    const QList<QByteArray> lines = contents.split('\n');
    QByteArray added;
    for (const QString &pattern : unpublishedPatterns()) {
        if (!lines.contains(pattern.toUtf8()))
            added += pattern.toUtf8() + '\n';
    }
    if (added.isEmpty())
        co_return;
    if (!contents.isEmpty() && !contents.endsWith('\n'))
        contents += '\n';
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents + added) < 0 || !file.commit())
        throw GitHubError::commandFailed(QStringLiteral("Tamvel couldn't write the repository's exclude list: ") + file.errorString());
}

QCoro::Task<void> push(GitHubRepositoryCredentials credentials, QString folder, QString commitMessage, GitProgressLog log,
                       bool leaveOutUnpublished)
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

    if (leaveOutUnpublished) {
        auto exclude = excludeUnpublishedFiles(folder);
        co_await exclude;
    }

    say(QStringLiteral("Staging changes…"));
    auto stage = run({QStringLiteral("add"), QStringLiteral("-A")}, folder);
    co_await stage;

    say(QStringLiteral("Committing…"));
    QString configuredEmail;
    try {
        auto email = run({QStringLiteral("config"), QStringLiteral("user.email")}, folder);
        configuredEmail = co_await email;
    } catch (const GitHubError &) {
    }
    // Passed per command: the computer's git configuration is never changed.
    const QStringList identity = configuredEmail.isEmpty()
                                     ? QStringList{QStringLiteral("-c"), QStringLiteral("user.name=Tamvel"), QStringLiteral("-c"),
                                                   QStringLiteral("user.email=") + GitHubHosts::noReplyCommitAddress()}
                                     : QStringList{};
    try {
        auto commit = run(identity + QStringList{QStringLiteral("commit"), QStringLiteral("-m"), commitMessage}, folder);
        co_await commit;
    } catch (const GitHubError &error) {
        if (!error.description().contains(QLatin1String("nothing to commit"), Qt::CaseInsensitive))
            throw;
    }

    say(QStringLiteral("Pushing to GitHub…"));
    bool refused = false;
    try {
        auto first = run(kPush, folder, auth);
        co_await first;
    } catch (const GitHubError &error) {
        if (!isRefusedPush(error))
            throw;
        refused = true;
    }
    if (refused) {
        say(QStringLiteral("Combining with what's already on GitHub…"));
        auto lookUp = GitCommandRunner::lookUpRemoteDefaultBranch(folder, auth);
        const QString branch = (co_await lookUp).value_or(QStringLiteral("main"));
        auto pull = run(identity + QStringList{QStringLiteral("pull"), QStringLiteral("--no-rebase"), QStringLiteral("-X"),
                                               QStringLiteral("ours"), QStringLiteral("--allow-unrelated-histories"),
                                               QStringLiteral("--no-edit"), QStringLiteral("origin"), branch},
                        folder, auth);
        co_await pull;
        auto second = run(kPush, folder, auth);
        co_await second;
    }
    say(QStringLiteral("Push complete."));
}

} // namespace

QStringList unpublishedPatterns()
{
    return DeployIgnoredNames::secretFileNames() + QStringList{QStringLiteral(".tamvel/")};
}

QCoro::Task<void> pushProjectToGitHub(GitHubRepositoryCredentials credentials, QString folder, QString commitMessage,
                                      GitProgressLog log)
{
    auto run = push(std::move(credentials), std::move(folder), std::move(commitMessage), std::move(log), false);
    co_await run;
}

QCoro::Task<void> pushFolderToGitHub(GitHubRepositoryCredentials credentials, QString folder, QString commitMessage,
                                     GitProgressLog log)
{
    auto run = push(std::move(credentials), std::move(folder), std::move(commitMessage), std::move(log), true);
    co_await run;
}

} // namespace GitHubPushPipeline
