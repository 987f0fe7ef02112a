#pragma once

#include "platform/FileHandle.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The one list of a project's files that hold a secret or the machine's
// private state: no way out sends them (zip, hosting bundle, server push,
// repository push, Pages), no way in writes them (a server pull, a clone, a
// merge), and the preview and the PDF never serve them. Known by name and,
// where the name says nothing, by what they hold. Letter case is ignored in
// names, as some file systems ignore it.
namespace SecretFiles {

// By name: the folders `.git/`, `.tamvel/` and the command lines' keys and
// settings (`.aws/`, `.ssh/`, `.gnupg/`, `.docker/`, `.kube/`, `.azure/`);
// `.env` and `.env.*`; credential and history dotfiles (`.npmrc`, `.yarnrc`,
// `.pypirc`, `.netrc`, `.pgpass`, `.my.cnf`, `.git-credentials`,
// `.htpasswd`, `.bash_history` and the other shells' and consoles'); SSH
// keys; key stores by their extension (`.p12`, `.pfx`, `.jks`, `.jceks`,
// `.keystore`, `.kdbx`, PuTTY's `.ppk`); the connection files of editors'
// upload extensions, which hold the server's password (`.vscode/sftp.json`,
// `.vscode/ftp-sync.json`, `sftp-config.json`, `.ftpconfig`,
// `.remote-sync.json`, `.ftppass`).
bool isPrivateName(const QString &fileName);
// `relativePath` is "/"-separated; a private folder on the way makes
// everything below it private.
bool isPrivatePath(const QString &relativePath);
// The same for a path as the file system spells it: bytes that need not be
// UTF-8 (every private name is ASCII, so no spelling of other bytes hides one).
bool isPrivatePath(const QByteArray &nativeRelativePath);

// By what a file holds, from its first bytes: a private key's armour (PEM,
// OpenSSH, PGP, PuTTY or SSH2; after blank bytes of any number, a byte-order
// mark first, and after what key files put before a key: the "Bag
// Attributes" and "Key Attributes" lines of an exported PKCS#12 bundle with
// their indented attributes, "subject=" and "issuer=" lines, and whole
// blocks of other kinds), a PKCS#12 key store by its ASN.1 shape (a
// version-3 PFX around PKCS#7 content), a Java key store (JKS, JCEKS) or a
// KeePass database by its magic number, and a JSON text with a private-key
// member holding text ("private_key", "privateKey", at any depth), as a
// cloud service account's key file is. Text is looked at within
// contentWindow bytes past the blank ones.
inline constexpr qsizetype contentWindow = 65536;

// Reads a file's start as it arrives, for a stream that can't be read again.
class ContentScan
{
public:
    // The next bytes; false once the answer is known and no more are needed.
    bool take(const char *data, qsizetype size);
    // The answer, once take() said no more are needed or the file ended.
    bool isPrivate() const;

private:
    std::optional<bool> decide(bool complete) const;

    QByteArray m_head;   // the first bytes as they are, for the binary key stores
    QByteArray m_window; // the text past a byte-order mark and blank bytes
    bool m_started = false;
    std::optional<bool> m_answer;
};

bool isPrivateContent(const QByteArray &start);
// A file's text as the project holds it.
bool isPrivateText(QStringView text);
// A file already open, read from its start whatever its position.
bool isPrivateContent(const FileHandle &file);
// The same for a descriptor someone else owns.
bool isPrivateContent(int fd);
// The regular file at the native path (a link is never followed).
bool isPrivateContentFile(const QByteArray &nativePath);

} // namespace SecretFiles
