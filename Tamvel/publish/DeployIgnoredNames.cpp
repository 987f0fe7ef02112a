#include "publish/DeployIgnoredNames.h"

#include "platform/ProjectPathSafety.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace DeployIgnoredNames {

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
        // The git data and the application's own folder, which nothing reveals.
        for (const QString &name : ProjectPathSafety::privateFolderNames)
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
    static const QSet<QString> exact{QStringLiteral(".env"),         QStringLiteral(".npmrc"),
                                     QStringLiteral(".netrc"),       QStringLiteral(".git-credentials"),
                                     QStringLiteral(".htpasswd"),    QStringLiteral("id_rsa"),
                                     QStringLiteral("id_dsa"),       QStringLiteral("id_ecdsa"),
                                     QStringLiteral("id_ed25519"),   QStringLiteral("id_ecdsa_sk"),
                                     QStringLiteral("id_ed25519_sk")};
    if (exact.contains(fileName) || fileName.startsWith(QStringLiteral(".env.")))
        return true;
    for (const QString &folder : ProjectPathSafety::privateFolderNames) {
        if (fileName.compare(folder, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isPrivatePath(const QString &relativePath)
{
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (isPrivateName(part))
            return true;
    }
    return false;
}

bool beginsPrivateKey(const QByteArray &start)
{
    const QByteArray text = start.trimmed();
    if (!text.startsWith("-----BEGIN "))
        return false;
    const qsizetype lineEnd = text.indexOf('\n');
    const QByteArray firstLine = lineEnd < 0 ? text : text.left(lineEnd);
    return firstLine.contains("PRIVATE KEY-----");
}

bool isPrivateFile(const QString &relativePath, const QFileInfo &file)
{
    if (isPrivatePath(relativePath))
        return true;
    if (!file.isFile())
        return false;
    QFile handle(file.filePath());
    if (!handle.open(QIODevice::ReadOnly))
        return false;
    // Armour may follow a byte-order mark or blank lines; 256 bytes cover both.
    QByteArray start = handle.read(256);
    if (start.startsWith("\xEF\xBB\xBF"))
        start.remove(0, 3);
    return beginsPrivateKey(start);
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
