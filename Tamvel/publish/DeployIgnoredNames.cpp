#include "publish/DeployIgnoredNames.h"

#include "workspace/ProjectPathSafety.h"

namespace DeployIgnoredNames {

const QStringList &ignoredDeployFolderNames()
{
    static const QStringList names = [] {
        QStringList list{QStringLiteral(".github"),       QStringLiteral(".svn"),          QStringLiteral(".hg"),
                         QStringLiteral("node_modules"),  QStringLiteral(".next"),         QStringLiteral(".nuxt"),
                         QStringLiteral(".svelte-kit"),   QStringLiteral(".vercel"),       QStringLiteral(".netlify"),
                         QStringLiteral(".wrangler"),     QStringLiteral(".cloudflare"),   QStringLiteral(".cache"),
                         QStringLiteral(".parcel-cache"), QStringLiteral(".turbo"),        QStringLiteral(".idea"),
                         QStringLiteral(".vscode"),       QStringLiteral("__pycache__"),   QStringLiteral(".venv"),
                         QStringLiteral("venv")};
        // The git data and the application's own folder, which nothing reveals.
        list.append(ProjectPathSafety::privateFolderNames);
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

const QStringList &ignoredDeployFileNames()
{
    static const QStringList names = [] {
        QStringList list{QStringLiteral(".DS_Store"), QStringLiteral("Thumbs.db"), QStringLiteral(".gitignore"),
                         QStringLiteral(".gitattributes"), QStringLiteral("wrangler.toml"),
                         QStringLiteral("wrangler.jsonc")};
        list.append(secretFileNames());
        return list;
    }();
    return names;
}

} // namespace DeployIgnoredNames
