#include "workspace/ProjectPathSafety.h"

#include <QDir>
#include <QFileInfo>

namespace ProjectPathSafety {

namespace {
constexpr qsizetype maxComponentBytes = 255;
constexpr qsizetype maxPathBytes = 4000;

bool isInside(const QString &canonicalRoot, const QString &canonicalPath)
{
    return canonicalPath == canonicalRoot || canonicalPath.startsWith(canonicalRoot + u'/');
}
} // namespace

bool isWritableProjectPath(const QString &path)
{
    if (path.isEmpty() || path.toUtf8().size() > maxPathBytes)
        return false;
    for (const QChar c : path) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return false;
    }
    const QStringList components = path.split(u'/');
    for (const QString &component : components) {
        if (component.isEmpty() || component == u'.' || component == QLatin1String("..")
            || component.toUtf8().size() > maxComponentBytes)
            return false;
        // A written git hook or config would run code at the next push.
        if (component.compare(QLatin1String(".git"), Qt::CaseInsensitive) == 0)
            return false;
    }
    // The application's own folder holds chats, the model lock and commit journals.
    return components.first().compare(QLatin1String(".tamvel"), Qt::CaseInsensitive) != 0;
}

bool resolvesInsideProject(const QString &projectRoot, const QString &path)
{
    const QString root = QFileInfo(projectRoot).canonicalFilePath();
    if (root.isEmpty())
        return false;
    const QStringList components = path.split(u'/');
    QString current = QDir(projectRoot).absolutePath();
    for (qsizetype i = 0; i < components.size(); ++i) {
        current += u'/' + components.at(i);
        const QFileInfo info(current);
        if (!info.exists() && !info.isSymLink())
            return true; // nothing further exists; the folders above were inside
        const QString canonical = info.canonicalFilePath();
        // A dangling link has no canonical path: its target could be anywhere.
        if (canonical.isEmpty() || !isInside(root, canonical))
            return false;
    }
    return true;
}

} // namespace ProjectPathSafety
