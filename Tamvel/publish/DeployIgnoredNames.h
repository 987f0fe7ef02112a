#pragma once

#include "publish/FileHandle.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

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
// The same for a file already open, read from its start whatever its position.
bool beginsPrivateKey(const FileHandle &file);
// Whether a file's first bytes are a private key's armour. The armour may
// come after blank bytes of any number (a byte-order mark first), and after
// what key files put before a key: the "Bag Attributes" and "Key Attributes"
// lines of an exported PKCS#12 bundle with their indented attributes,
// "subject=" and "issuer=" lines, and whole blocks of other kinds (a
// certificate, EC parameters). A key is looked for within armourWindow bytes
// past the blank ones.
bool beginsPrivateKey(const QByteArray &start);
inline constexpr qsizetype armourWindow = 65536;

// Reads a file's start as it arrives, for a stream that can't be read again.
class PrivateKeyScan
{
public:
    // The next bytes; false once the answer is known and no more are needed.
    bool take(const char *data, qsizetype size);
    // The answer, once take() said no more are needed or the file ended.
    bool isPrivateKey() const;

private:
    QByteArray m_window;
    bool m_started = false; // past the blank bytes
    std::optional<bool> m_answer;
};

} // namespace DeployIgnoredNames
