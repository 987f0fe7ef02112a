#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

class QFileInfo;

// The names of folders and files that never leave the machine with a
// published site. Membership of the two tooling lists is an exact comparison
// of one path component; the private names below are matched whatever their
// letter case, as some file systems ignore it.
namespace DeployIgnoredNames {

// Tooling, dependency, editor and private folders, with everything below them.
const QSet<QString> &ignoredDeployFolderNames();

// Files holding keys, tokens or passwords: never in a bundle or an archive.
const QStringList &secretFileNames();

// Every file name never published: system litter, git's own files and the
// secrets files.
const QSet<QString> &ignoredDeployFileNames();

// Files that hold a secret or the machine's private state, whatever the way
// out (zip, hosting bundle, server push, repository push, Pages) and whatever
// the way in (a server pull, a clone, a merge): `.git/`, `.tamvel/` and
// `.aws/`, `.env` and `.env.*`, `.npmrc`, `.netrc`, `.git-credentials`,
// `.htpasswd`, SSH and PuTTY (`.ppk`) keys, the connection files of editors'
// upload extensions, which hold the server's password (`.vscode/sftp.json`,
// `.vscode/ftp-sync.json`, `sftp-config.json`, `.ftpconfig`,
// `.remote-sync.json`, `.ftppass`), and any file whose text begins a private
// key (PEM, OpenSSH, PGP, PuTTY or SSH2 armour). Letter case is ignored.
// `relativePath` is the project-relative path with '/' separators; a folder on
// the path that is private makes everything below it private.
bool isPrivateName(const QString &fileName);
bool isPrivatePath(const QString &relativePath);
// The same for a path as the file system spells it: bytes that need not be
// UTF-8 (every private name is ASCII, so no spelling of other bytes hides one).
bool isPrivatePath(const QByteArray &nativeRelativePath);
// Also reads the start of a regular file for a private key's armour.
bool isPrivateFile(const QString &relativePath, const QFileInfo &file);
// Whether the regular file at the native path (a link is never followed)
// begins a private key.
bool beginsPrivateKeyFile(const QByteArray &nativePath);
// Whether a file's first bytes (a byte-order mark and blank lines allowed) are
// a private key's armour; the first 256 bytes are enough.
bool beginsPrivateKey(const QByteArray &start);

// The names in one folder (not below it) whose bytes aren't UTF-8, with
// replacement characters in their place: the ways out that walk a project as
// text never see such a name, and leave it out, so they say which.
QStringList namesThatArentUtf8(const QString &folder);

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
