#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The names of folders and files that never leave the machine with a
// published site. Membership is an exact, case-sensitive comparison of one
// path component. The zip export leaves out the secrets files among them.
namespace DeployIgnoredNames {

// Tooling, dependency, editor and private folders, with everything below them.
const QSet<QString> &ignoredDeployFolderNames();

// Files holding keys, tokens or passwords: never in a bundle or an archive.
const QStringList &secretFileNames();

// Every file name never published: system litter, git's own files and the
// secrets files.
const QSet<QString> &ignoredDeployFileNames();

} // namespace DeployIgnoredNames
