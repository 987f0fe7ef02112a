#pragma once

#include "publish/git/GitCommandRunner.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

// A repository on GitHub and who may write to it, as the user typed them or
// a publishing client built them (the address is not trimmed here).
struct GitHubRepositoryCredentials
{
    QString repositoryURL;
    QString username;
    QString token;

    bool operator==(const GitHubRepositoryCredentials &) const = default;

    GitCredentials gitCredentials() const { return {username, token}; }
};

// Receives one progress line; called on the caller's thread, in order.
using GitProgressLog = std::function<void(const QString &line)>;

// The one way a folder reaches a GitHub repository: make it a repository
// if it is not one, point "origin" at the address, stage everything but the
// private files (GitProjectStaging), commit, push; when GitHub refuses
// because it holds history the folder lacks, merge that history in (local
// side wins) away from the folder, bring what it changed into the folder as
// a pull's files come (GitIncomingFiles, each file skipped is logged), and
// push once more. The repository is the application's own git directory for
// this folder and this repository (GitDirectories), never the folder's own
// .git, so only history made from this folder for this repository goes out.
// Runs one git command at a time on the caller's thread; throws GitHubError.
namespace GitHubPushPipeline {

// The GitHub window's push of the open project.
QCoro::Task<void> pushProjectToGitHub(GitHubRepositoryCredentials credentials, QString folder, QString commitMessage,
                                      GitProgressLog log);

// The publishing push (GitHub Pages): the same steps; the commit pushed, which
// Pages then builds.
QCoro::Task<QString> pushFolderToGitHub(GitHubRepositoryCredentials credentials, QString folder, QString commitMessage,
                                        GitProgressLog log);

} // namespace GitHubPushPipeline
