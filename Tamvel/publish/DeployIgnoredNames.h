#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class QFileInfo;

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

// Files that hold a secret or the machine's private state, whatever the way
// out (zip, hosting bundle, server push, repository push, Pages): `.git/` and
// `.tamvel/`, `.env` and `.env.*`, `.npmrc`, `.netrc`, `.git-credentials`,
// `.htpasswd`, SSH keys, and any file whose text begins a private key.
// `relativePath` is the project-relative path with '/' separators; a folder on
// the path that is private makes everything below it private.
bool isPrivateName(const QString &fileName);
bool isPrivatePath(const QString &relativePath);
// Also reads the start of a regular file for a private key's armour.
bool isPrivateFile(const QString &relativePath, const QFileInfo &file);
bool beginsPrivateKey(const QByteArray &start);

// A project folder split by the rule above, walked without following links.
// Paths are relative, "/"-separated, with a trailing "/" for folders; a
// private folder is listed once and not entered. Other names holding a
// control character are not public either: no list of names read line by
// line could carry them safely.
struct ProjectListing
{
    QStringList publicPaths;  // folders, files and links (links as themselves), sorted
    QStringList privatePaths; // private files and the outermost private folders, sorted
    QStringList unnamable;    // the rest, left out for their names
};
ProjectListing listProject(const QString &folder);

} // namespace DeployIgnoredNames
