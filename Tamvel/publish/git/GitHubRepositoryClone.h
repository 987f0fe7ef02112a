#pragma once

#include "publish/git/GitHubPushPipeline.h"

#include <QString>

#include <QCoro/QCoroTask>

// Downloads a GitHub repository into a new or empty folder: "git clone" into
// the application's own git directory for that folder and repository
// (GitDirectories; one an earlier download into the folder left is
// replaced), the credentials as a header of that one command (never
// written into the repository's configuration), then the files of its
// branch into the folder as a pull's files come (GitIncomingFiles; each file
// left out is logged). The folder gets no .git; a push from it continues the
// downloaded history. Throws GitHubError; a folder that cannot be made is a
// fileSystem error with the file system's reason, and a failed download
// leaves no folder it made behind.
namespace GitHubRepositoryClone {

QCoro::Task<void> cloneGitHubRepository(GitHubRepositoryCredentials credentials, QString destination, GitProgressLog log);

// The folder a repository is cloned into under the chosen parent: the
// address's last non-empty piece without any ".git"; "Repository" when
// there is none or it would not name a folder of its own ("", ".", "..").
QString cloneFolderName(const QString &repositoryURL);

} // namespace GitHubRepositoryClone
