#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// The names of folders and files that never leave the machine with a
// published site: tooling, dependencies, editors' settings and system litter.
// Membership is an exact comparison of one path component. Private files are
// SecretFiles' (platform/SecretFiles.h), which every way out reads beside
// these lists.
namespace DeployIgnoredNames {

// Tooling, dependency and editor folders, git's and the application's own, with everything below them.
const QSet<QString> &ignoredDeployFolderNames();

// Files holding keys, tokens or passwords: never in a bundle or an archive.
const QStringList &secretFileNames();

// Every file name never published: system litter, git's own files and the
// secrets files.
const QSet<QString> &ignoredDeployFileNames();

// What no site publishes, whatever the way out (zip, hosting bundle, server
// push, repository push, Pages): the folders above with everything below
// them, the files above, and AppleDouble "._" files; exact comparisons of one
// path component. A repository's own files stay in a repository push
// (.gitignore, .gitattributes, .github/): git and GitHub read them there.
enum class WayOut { site, repository };
bool isUnpublishedFolderName(const QString &name, WayOut way = WayOut::site);
bool isUnpublishedFileName(const QString &name, WayOut way = WayOut::site);
// A "/"-separated path of a file: a folder on the way, or its own name, as above.
bool isUnpublishedPath(const QString &relativePath, WayOut way = WayOut::site);

} // namespace DeployIgnoredNames
