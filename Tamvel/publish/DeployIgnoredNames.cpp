/*
 * Decides by name which folders and files stay out of a published site or a repository push. The
 * name lists are built on first use and then shared, and the file list takes in the secret names.
 * isUnpublishedPath() splits a path and hands its parts to the folder and file checks.
 * WayOut::repository lifts the ban only for the names isRepositoryFile() knows.
 */
#include "publish/DeployIgnoredNames.h"

#include "platform/ProjectPathSafety.h"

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

namespace {
bool isRepositoryFile(const QString &name)
{
    return name == u".gitignore" || name == u".gitattributes" || name == u".github";
}
} // namespace

bool isUnpublishedFolderName(const QString &name, WayOut way)
{
    // ".github" is withheld from a site but passes on a repository push, while "node_modules" is
    // withheld both ways.
    return ignoredDeployFolderNames().contains(name) && !(way == WayOut::repository && isRepositoryFile(name));
}

bool isUnpublishedFileName(const QString &name, WayOut way)
{
    if (way == WayOut::repository && isRepositoryFile(name))
        return false;
    // Here a prefix is enough, unlike the exact matches in the lists: "._index.html" is withheld
    // both ways.
    return ignoredDeployFileNames().contains(name) || name.startsWith(QLatin1String("._"));
}

bool isUnpublishedPath(const QString &relativePath, WayOut way)
{
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    // The last part is left out because it is tested as a file: ".github/workflows/ci.yml" is
    // withheld from a site at its first part, while a plain file named "venv" passes.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        if (isUnpublishedFolderName(parts.at(i), way))
            return true;
    }
    // An empty path, or one made of slashes only, has no parts and isn't withheld.
    return !parts.isEmpty() && isUnpublishedFileName(parts.last(), way);
}

} // namespace DeployIgnoredNames
