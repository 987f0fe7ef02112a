#include "publish/DeployIgnoredNames.h"

#include "platform/ProjectPathSafety.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DeployIgnoredNames {

namespace {

// Folders whose whole content is private: the git data, the application's
// own folder, and the cloud command line's keys and settings.
const QStringList &privateFolders()
{
    static const QStringList names = ProjectPathSafety::privateFolderNames + QStringList{QStringLiteral(".aws")};
    return names;
}

// Whole names. Editors' upload extensions and deploy task runners keep the
// server's password in the last four.
const QStringList &privateFileNames()
{
    static const QStringList names{QStringLiteral(".env"),         QStringLiteral(".npmrc"),
                                   QStringLiteral(".netrc"),       QStringLiteral(".git-credentials"),
                                   QStringLiteral(".htpasswd"),    QStringLiteral("id_rsa"),
                                   QStringLiteral("id_dsa"),       QStringLiteral("id_ecdsa"),
                                   QStringLiteral("id_ed25519"),   QStringLiteral("id_ecdsa_sk"),
                                   QStringLiteral("id_ed25519_sk"), QStringLiteral("sftp-config.json"),
                                   QStringLiteral(".ftpconfig"),   QStringLiteral(".remote-sync.json"),
                                   QStringLiteral(".ftppass")};
    return names;
}

// Names private only in a folder of the given name: the connection files of
// upload extensions in an editor's settings folder.
constexpr std::pair<const char *, const char *> privateInFolder[] = {{".vscode", "sftp.json"}, {".vscode", "ftp-sync.json"}};

bool isPrivateInFolder(const QString &folder, const QString &name)
{
    return std::any_of(std::begin(privateInFolder), std::end(privateInFolder), [&](const auto &pair) {
        return folder.compare(QLatin1String(pair.first), Qt::CaseInsensitive) == 0
            && name.compare(QLatin1String(pair.second), Qt::CaseInsensitive) == 0;
    });
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool beginsKeyBlock(QByteArrayView line)
{
    return line.startsWith("-----BEGIN ") && (line.endsWith("PRIVATE KEY-----") || line.endsWith("PRIVATE KEY BLOCK-----"));
}

// Reads the window line by line, as far as it goes: a key, something else,
// or none while the lines so far are what key files put before a key.
std::optional<bool> readArmour(const QByteArray &window, bool complete)
{
    bool inBlock = false;      // inside a PEM block of another kind
    bool inAttributes = false; // below a "Bag Attributes" or "Key Attributes" line
    qsizetype at = 0;
    while (at < window.size()) {
        const qsizetype end = window.indexOf('\n', at);
        if (end < 0 && !complete)
            return std::nullopt; // a line not yet whole
        const QByteArrayView raw = QByteArrayView(window).sliced(at, (end < 0 ? window.size() : end) - at);
        at = end < 0 ? window.size() : end + 1;
        const QByteArrayView line = raw.trimmed();
        if (line.isEmpty())
            continue;
        if (inBlock) {
            inBlock = !line.startsWith("-----END ");
            continue;
        }
        if (beginsKeyBlock(line) || line.startsWith("PuTTY-User-Key-File-")
            || line.startsWith("---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----"))
            return true;
        if (line.startsWith("-----BEGIN ") && line.endsWith("-----")) {
            inBlock = true;
            continue;
        }
        if (line.startsWith("Bag Attributes") || line.startsWith("Key Attributes")) {
            inAttributes = true;
            continue;
        }
        if ((inAttributes && isBlank(raw.front())) || line.startsWith("subject=") || line.startsWith("issuer="))
            continue;
        return false;
    }
    return complete ? std::optional<bool>(false) : std::nullopt;
}

} // namespace

const QSet<QString> &ignoredDeployFolderNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> list{QStringLiteral(".github"),       QStringLiteral(".svn"),          QStringLiteral(".hg"),
                         QStringLiteral("node_modules"),  QStringLiteral(".next"),         QStringLiteral(".nuxt"),
                         QStringLiteral(".svelte-kit"),   QStringLiteral(".vercel"),       QStringLiteral(".netlify"),
                         QStringLiteral(".wrangler"),     QStringLiteral(".cloudflare"),   QStringLiteral(".cache"),
                         QStringLiteral(".parcel-cache"), QStringLiteral(".turbo"),        QStringLiteral(".idea"),
                         QStringLiteral(".vscode"),       QStringLiteral("__pycache__"),   QStringLiteral(".venv"),
                         QStringLiteral("venv")};
        // The private folders, which nothing reveals.
        for (const QString &name : privateFolders())
            list.insert(name);
        return list;
    }();
    return names;
}

const QStringList &secretFileNames()
{
    static const QStringList names{QStringLiteral(".env"), QStringLiteral(".env.local"),
                                   QStringLiteral(".env.development"), QStringLiteral(".env.production"),
                                   QStringLiteral(".npmrc")};
    return names;
}

const QSet<QString> &ignoredDeployFileNames()
{
    static const QSet<QString> names = [] {
        QSet<QString> list{QStringLiteral(".DS_Store"), QStringLiteral("Thumbs.db"), QStringLiteral(".gitignore"),
                         QStringLiteral(".gitattributes"), QStringLiteral("wrangler.toml"),
                         QStringLiteral("wrangler.jsonc")};
        for (const QString &name : secretFileNames())
            list.insert(name);
        return list;
    }();
    return names;
}

namespace {
bool isRepositoryFile(const QString &name)
{
    return name == u".gitignore" || name == u".gitattributes" || name == u".github";
}
} // namespace

bool isUnpublishedFolderName(const QString &name, WayOut way)
{
    return ignoredDeployFolderNames().contains(name) && !(way == WayOut::repository && isRepositoryFile(name));
}

bool isUnpublishedFileName(const QString &name, WayOut way)
{
    if (way == WayOut::repository && isRepositoryFile(name))
        return false;
    return ignoredDeployFileNames().contains(name) || name.startsWith(QLatin1String("._"));
}

bool isUnpublishedPath(const QString &relativePath, WayOut way)
{
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (isUnpublishedFolderName(parts.at(i), way))
            return true;
    }
    return !parts.isEmpty() && isUnpublishedFileName(parts.last(), way);
}

bool isPrivateName(const QString &fileName)
{
    return privateFileNames().contains(fileName, Qt::CaseInsensitive) || privateFolders().contains(fileName, Qt::CaseInsensitive)
        || fileName.startsWith(QLatin1String(".env."), Qt::CaseInsensitive) || fileName.endsWith(QLatin1String(".ppk"), Qt::CaseInsensitive);
}

bool isPrivatePath(const QString &relativePath)
{
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (isPrivateName(parts.at(i)) || (i > 0 && isPrivateInFolder(parts.at(i - 1), parts.at(i))))
            return true;
    }
    return false;
}

bool isPrivatePath(const QByteArray &nativeRelativePath)
{
    // Bytes that aren't UTF-8 become replacement characters; the ASCII of every private name survives.
    return isPrivatePath(QString::fromUtf8(nativeRelativePath));
}

bool PrivateKeyScan::take(const char *data, qsizetype size)
{
    if (m_answer)
        return false;
    if (!m_started) {
        // A byte-order mark, then blank bytes of any number, are passed over unkept.
        if (m_window.isEmpty() && size >= 3 && QByteArrayView(data, 3) == "\xEF\xBB\xBF") {
            data += 3;
            size -= 3;
        }
        while (size > 0 && isBlank(*data)) {
            ++data;
            --size;
        }
        if (size == 0)
            return true;
        m_started = true;
    }
    m_window.append(data, qMin(size, armourWindow - m_window.size()));
    m_answer = readArmour(m_window, m_window.size() >= armourWindow);
    return !m_answer;
}

bool PrivateKeyScan::isPrivateKey() const
{
    return m_answer ? *m_answer : readArmour(m_window, true).value_or(false);
}

bool beginsPrivateKey(const QByteArray &start)
{
    PrivateKeyScan scan;
    scan.take(start.constData(), start.size());
    return scan.isPrivateKey();
}

bool beginsPrivateKey(const FileHandle &file)
{
    PrivateKeyScan scan;
    // Most files answer within their first bytes; the window is read only for those that don't.
    QByteArray piece(4096, Qt::Uninitialized);
    for (qint64 offset = 0;;) {
        const qint64 length = file.readAt(piece.data(), piece.size(), offset);
        if (length <= 0 || !scan.take(piece.constData(), length))
            break;
        offset += length;
        piece.resize(armourWindow);
    }
    return scan.isPrivateKey();
}

bool isPrivateFile(const QString &relativePath, const QFileInfo &file)
{
    return isPrivatePath(relativePath) || (file.isFile() && beginsPrivateKeyFile(QFile::encodeName(file.filePath())));
}

bool beginsPrivateKeyFile(const QByteArray &nativePath)
{
    // Non-blocking, so that a pipe put in the file's place can't hold the caller.
    const FileHandle file(::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    return file.isOpen() && ::fstat(file.fd(), &status) == 0 && S_ISREG(status.st_mode) && beginsPrivateKey(file);
}

} // namespace DeployIgnoredNames
