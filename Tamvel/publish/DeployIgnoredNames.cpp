#include "publish/DeployIgnoredNames.h"

#include "platform/ProjectPathSafety.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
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

// Armour may follow a byte-order mark or blank lines; 256 bytes cover both.
constexpr qint64 armourWindow = 256;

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

bool beginsPrivateKey(const QByteArray &start)
{
    const QByteArray text = (start.startsWith("\xEF\xBB\xBF") ? start.mid(3) : start).trimmed();
    const qsizetype lineEnd = text.indexOf('\n');
    const QByteArray firstLine = (lineEnd < 0 ? text : text.left(lineEnd)).trimmed();
    if (firstLine.startsWith("-----BEGIN "))
        return firstLine.endsWith("PRIVATE KEY-----") || firstLine.endsWith("PRIVATE KEY BLOCK-----");
    return firstLine.startsWith("PuTTY-User-Key-File-") || firstLine.startsWith("---- BEGIN SSH2 ENCRYPTED PRIVATE KEY ----");
}

bool isPrivateFile(const QString &relativePath, const QFileInfo &file)
{
    if (isPrivatePath(relativePath))
        return true;
    if (!file.isFile())
        return false;
    QFile handle(file.filePath());
    return handle.open(QIODevice::ReadOnly) && beginsPrivateKey(handle.read(armourWindow));
}

bool beginsPrivateKeyFile(const QByteArray &nativePath)
{
    // Non-blocking, so that a pipe put in the file's place can't hold the caller.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    QByteArray start(armourWindow, Qt::Uninitialized);
    struct stat status;
    ssize_t length = -1;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        do
            length = ::read(fd, start.data(), size_t(start.size()));
        while (length < 0 && errno == EINTR);
    }
    ::close(fd);
    return length > 0 && beginsPrivateKey(start.left(length));
}

QStringList namesThatArentUtf8(const QString &folder)
{
    QStringList names;
    DIR *directory = ::opendir(QFile::encodeName(folder).constData());
    if (!directory)
        return names;
    while (const dirent *entry = ::readdir(directory)) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = decoder(QByteArrayView(entry->d_name));
        if (decoder.hasError())
            names << name;
    }
    ::closedir(directory);
    names.sort();
    return names;
}

namespace {

void listFolder(const QString &folder, const QString &prefix, ProjectListing &listing)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QString relative = prefix + entry.fileName();
        const bool folderEntry = entry.isDir() && !entry.isSymLink();
        if (isPrivateFile(relative, entry)) {
            listing.privatePaths << (folderEntry ? relative + u'/' : relative);
            continue;
        }
        if (ProjectPathSafety::hasControlCharacter(entry.fileName())) {
            listing.unnamable << relative;
            continue;
        }
        if (folderEntry) {
            listing.publicPaths << relative + u'/';
            listFolder(entry.filePath(), relative + u'/', listing);
        } else {
            listing.publicPaths << relative;
        }
    }
}

} // namespace

ProjectListing listProject(const QString &folder)
{
    ProjectListing listing;
    listFolder(QDir::cleanPath(folder), QString(), listing);
    listing.publicPaths.sort();
    listing.privatePaths.sort();
    listing.unnamable.sort();
    return listing;
}

} // namespace DeployIgnoredNames
