/*
 * Works out folders, names and extensions from "/"-separated path strings, and tells whether a
 * file is hidden, an entry page or in an asset folder. The rules work on the text alone.
 * folderOfPath and lastPathComponent first drop trailing slashes through one helper, so "a/b" and
 * "a/b/" give the same answers, and isHidden, isInsideFolder and pathExtension build on these two.
 */
#include "filetree/DirectoryPanelTypes.h"

#include "platform/TextUtil.h"

QString DirectoryPanelTarget::id() const
{
    return isFile() ? QStringLiteral("file:") + asFile().path : QStringLiteral("folder:") + asFolder();
}

QString DirectoryPanelTarget::targetDisplayName() const
{
    return isFile() ? asFile().name : DirectoryTree::lastPathComponent(asFolder());
}

namespace DirectoryTree {

namespace {
// A lone "/" is kept, as the root would otherwise become an empty path. The view points into the
// caller's string, which must outlive it.
QStringView withoutTrailingSlashes(QStringView path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}
} // namespace

QString folderOfPath(const QString &path)
{
    const QStringView p = withoutTrailingSlashes(path);
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    if (slash == 0)
        return QStringLiteral("/");
    // A doubled separator leaves a slash behind: "a//b" is cut to "a/" and has to be trimmed to
    // "a".
    const QString folder = withoutTrailingSlashes(p.left(slash)).toString();
    return folder == QLatin1String(".") ? QString() : folder;
}

QString lastPathComponent(const QString &path)
{
    const QStringView p = withoutTrailingSlashes(path);
    if (p == u"/")
        return QStringLiteral("/");
    return p.mid(p.lastIndexOf(u'/') + 1).toString();
}

QString joinPath(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + u'/' + name;
}

QString pathExtension(const QString &name)
{
    const QString last = DirectoryTree::lastPathComponent(name);
    const qsizetype dot = last.lastIndexOf(u'.');
    // A leading dot names a hidden file, not an extension.
    if (dot <= 0 || dot == last.size() - 1)
        return {};
    return last.mid(dot + 1);
}

const QSet<QString> &assetFolderNames()
{
    static const QSet<QString> names{
        QStringLiteral("assets"),    QStringLiteral("asset"),   QStringLiteral("images"),
        QStringLiteral("image"),     QStringLiteral("img"),     QStringLiteral("icons"),
        QStringLiteral("icon"),      QStringLiteral("fonts"),   QStringLiteral("font"),
        QStringLiteral("media"),     QStringLiteral("resources"), QStringLiteral("resource"),
        QStringLiteral("public/assets"), QStringLiteral("static"), QStringLiteral("uploads")};
    return names;
}

int compareNames(const QString &a, const QString &b)
{
    if (a.compare(b, Qt::CaseInsensitive) == 0)
        return 0;
    return TextUtil::naturalCompare(a, b);
}

bool isEntryPageName(const TarnProjectFile &file)
{
    const QString name = file.name.toLower();
    return name == QLatin1String("index.html") || name == QLatin1String("main.html")
        || name == QLatin1String("home.html") || name == QLatin1String("app.html");
}

bool isAssetFolderPath(const QString &folderPath)
{
    // Lowered once because the set holds lower-case names. One matching component is enough:
    // "src/Images/old" matches through "images".
    const QString lower = folderPath.toLower();
    const QSet<QString> &names = assetFolderNames();
    if (names.contains(lower))
        return true;
    for (const QString &component : lower.split(u'/', Qt::SkipEmptyParts)) {
        if (names.contains(component))
            return true;
    }
    return false;
}

bool isHidden(const TarnProjectFile &file, const QSet<QUuid> &hiddenFiles, const QSet<QString> &hiddenFolders)
{
    // Asked of every file on every refresh of the tree: no folder is looked
    // up when none is hidden.
    return hiddenFiles.contains(file.id) || (!hiddenFolders.isEmpty() && hiddenFolders.contains(folderOfPath(file.path)));
}

bool isInsideFolder(const QString &path, const QString &folder)
{
    // The added slash keeps "srcold/x" out of "src", while "src/a/b" gets in by the prefix
    // although its own folder is "src/a".
    return folderOfPath(path) == folder || path.startsWith(folder + u'/');
}

// The old folder is cut off by length alone, so path must begin with it. "a/b/c.txt" taken from
// "a" to "x" leaves "b/c.txt" and gives "x/b/c.txt"; a path equal to the old folder becomes
// newFolder.
QString rebasePath(const QString &path, const QString &oldFolder, const QString &newFolder)
{
    QStringView rest = QStringView(path).mid(oldFolder.size());
    while (rest.startsWith(u'/'))
        rest = rest.mid(1);
    while (rest.endsWith(u'/'))
        rest.chop(1);
    return rest.isEmpty() ? newFolder : newFolder + u'/' + rest.toString();
}

} // namespace DirectoryTree
