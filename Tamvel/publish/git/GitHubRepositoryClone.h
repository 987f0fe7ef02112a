#pragma once

#include "publish/git/GitHubPushPipeline.h"

#include <QString>

#include <QCoro/QCoroTask>

// Downloads a GitHub repository into a new folder with "git clone", the
// credentials as a header of that one command (never written into the new
// repository's configuration). Throws GitHubError; a parent folder that
// cannot be made is a commandFailed with the file system's reason.
namespace GitHubRepositoryClone {

QCoro::Task<void> cloneGitHubRepository(GitHubRepositoryCredentials credentials, QString destination, GitProgressLog log);

// The folder a repository is cloned into under the chosen parent: the
// address's last non-empty piece without any ".git"; "Repository" when
// there is none or it would not name a folder of its own ("", ".", "..").
QString cloneFolderName(const QString &repositoryURL);

} // namespace GitHubRepositoryClone
