#pragma once

#include "platform/FileHandle.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The one list of a project's files that hold a secret or the machine's
// private state: no way out sends them (zip, hosting bundle, server push,
// repository push, Pages, a request to a model), no way in writes them (a
// server pull, a clone, a merge), and the preview and the PDF never serve
// them. Known by name and, where the name says nothing, by what they hold.
// Letter case is ignored in names, as some file systems ignore it.
// WaysOut (platform/WaysOut.h) reads it beside what no site publishes.
namespace SecretFiles {

// Why a file is private, so that whoever leaves it out can say so.
enum class Kind {
    key,              // a private key, by its name or by what it holds
    keyStore,         // a store of keys (PKCS#12, Java, KeePass)
    credentials,      // a file of passwords, tokens or keys for another program
    credentialFolder, // a folder of another program's keys, sign-ins and settings
    history,          // a shell's or a console's history
    exampleSettings,  // an example of a credential file (".env.example"): kept out unless the person publishes it
    gitData,          // git's own folder
    tamvelData,       // the application's own folder
};

// By name: the folders `.git/`, `.tamvel/` and other programs' keys, tokens
// and settings (`.aws/`, `.ssh/`, `.gnupg/`, `.docker/`, `.kube/`,
// `.azure/`, `.config/`, which holds gh's, hub's and the cloud command
// lines' sign-ins, direnv's `.direnv/`, `.terraform.d/`, `.password-store/`,
// `.fly/`, `.oci/`, `.wrangler/`); `.env`, `.env.*` and direnv's `.envrc`;
// credential files of package managers, databases, cloud and git tools
// (`.npmrc`, `.yarnrc`, `.pypirc`, `.netrc`, `.pgpass`, `.my.cnf`,
// `.git-credentials`, `.gitcookies`, `.vault-token`, `.dev.vars`, Composer's
// `auth.json`, Rails' `master.key`, kubeconfig, Terraform's state, …),
// `.htpasswd`, the shells' and consoles' histories; SSH keys; key stores by
// their extension (`.p12`, `.pfx`, `.jks`, `.jceks`, `.keystore`, `.kdbx`,
// PuTTY's `.ppk`); the connection files of editors' and FTP programs' upload
// settings, which hold the server's password (`.vscode/sftp.json`,
// `sftp-config.json`, `.ftpconfig`, `.remote-sync.json`, `.ftppass`,
// `sitemanager.xml`, `WinSCP.ini`, …); and the credential files some tools
// keep in a folder of their own (`.cargo/credentials`, `.gem/credentials`,
// `.pip/pip.conf`, `.m2/settings.xml`, `.gradle/gradle.properties`).
// Server-side configuration (`wp-config.php`, `.htaccess`, `.user.ini`) is
// the site's own and is not on the list.
std::optional<Kind> nameKind(const QString &fileName);
bool isPrivateName(const QString &fileName);
// `relativePath` is "/"-separated; a private folder on the way makes
// everything below it private, and names the kind.
std::optional<Kind> pathKind(const QString &relativePath);
bool isPrivatePath(const QString &relativePath);
// The same for a path as the file system spells it: bytes that need not be
// UTF-8 (every private name is ASCII, so no spelling of other bytes hides one).
bool isPrivatePath(const QByteArray &nativeRelativePath);

// By what a file holds, from its first bytes: a private key's armour (PEM,
// OpenSSH, PGP, PuTTY or SSH2) first in the file (after blank bytes of any
// number, a byte-order mark first, and after what key files put before a
// key: the "Bag Attributes" and "Key Attributes" lines of an exported
// PKCS#12 bundle with their indented attributes, "subject=" and "issuer="
// lines, and whole blocks of other kinds) or on a line of its own anywhere
// in the window, followed by a key's body; a private key in DER by its ASN.1
// shape (PKCS#8, encrypted or not, PKCS#1 RSA, DSA, SEC 1 EC), the whole file
// one such element; a PKCS#12 key store by its ASN.1 shape (a version-3 PFX
// around PKCS#7 content), a Java key store (JKS, JCEKS) or a KeePass
// database by its magic number; and a JSON text with a private-key or
// client-secret member holding text ("private_key", "privateKey",
// "client_secret", at any depth), as a cloud service account's key file and
// an OAuth client's file are. Text is looked at within contentWindow bytes
// past the blank ones.
inline constexpr qsizetype contentWindow = 65536;

// Reads a file's start as it arrives, for a stream that can't be read again.
class ContentScan
{
public:
    // The next bytes; false once the answer is known and no more are needed.
    bool take(const char *data, qsizetype size);
    // The answer, once take() said no more are needed or the file ended.
    bool isPrivate() const;
    // What the file is when it is private: Kind::key or Kind::keyStore.
    std::optional<Kind> kind() const;

private:
    std::optional<std::optional<Kind>> decide(bool complete) const;

    QByteArray m_head;   // the first bytes as they are, for the binary keys and key stores
    QByteArray m_window; // the text past a byte-order mark and blank bytes
    qint64 m_total = 0;  // every byte taken
    qsizetype m_windowDecided = 0; // the window's size when it was last looked at
    bool m_started = false;
    std::optional<std::optional<Kind>> m_answer;
};

bool isPrivateContent(const QByteArray &start);
std::optional<Kind> contentKind(const QByteArray &start);
// A file's text as the project holds it.
bool isPrivateText(QStringView text);
std::optional<Kind> textKind(QStringView text);
// A file already open, read from its start whatever its position.
bool isPrivateContent(const FileHandle &file);
std::optional<Kind> contentKind(const FileHandle &file);
// The same for a descriptor someone else owns.
bool isPrivateContent(int fd);
std::optional<Kind> contentKind(int fd);
// The regular file at the native path (a link is never followed).
bool isPrivateContentFile(const QByteArray &nativePath);
std::optional<Kind> contentFileKind(const QByteArray &nativePath);

} // namespace SecretFiles
