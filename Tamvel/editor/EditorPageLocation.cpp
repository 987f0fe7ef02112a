#include "editor/EditorPageLocation.h"

#include "platform/Resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace EditorPageLocation {

namespace {
bool isComplete(const QDir &folder)
{
    return QFileInfo::exists(folder.filePath(QStringLiteral("index.html")))
        && QFileInfo::exists(folder.filePath(QStringLiteral("vs/loader.js")));
}
} // namespace

std::optional<QString> resourceFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("TAMVEL_RESOURCES_DIR");
    if (!fromEnvironment.isEmpty())
        return QDir::cleanPath(fromEnvironment);
    if (!QCoreApplication::instance())
        return std::nullopt;
    // Installed and built alike: bin/tamvel beside share/tamvel.
    const QString shared = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/tamvel"));
    if (QFileInfo(shared).isDir())
        return shared;
    return std::nullopt;
}

Result locate(const std::optional<QString> &resources)
{
    if (!resources)
        return {std::nullopt, QStringLiteral("Could not resolve app resources folder.")};
    const QDir r(*resources);
    const QDir bundle(r.filePath(QStringLiteral("Monaco.bundle")));
    if (isComplete(bundle))
        return {bundle.absolutePath(), {}};
    const QDir plain(r.filePath(QStringLiteral("Monaco")));
    if (isComplete(plain))
        return {plain.absolutePath(), {}};
    const QString expectedIndex = bundle.absoluteFilePath(QStringLiteral("index.html"));
    const QString expectedLoader = bundle.absoluteFilePath(QStringLiteral("vs/loader.js"));
    const QString looseIndex = r.absoluteFilePath(QStringLiteral("index.html"));
    const QString looseLoader = r.absoluteFilePath(QStringLiteral("loader.js"));
    if (QFileInfo::exists(looseIndex) || QFileInfo::exists(looseLoader)) {
        return {std::nullopt,
                QStringLiteral("Monaco was copied into the app bundle as flattened files. The build must keep the "
                               "Monaco.bundle folder with its vs folder intact. Expected:\n")
                    + expectedIndex + u'\n' + expectedLoader + QStringLiteral("\n\nFound flattened files:\n")
                    + looseIndex + u'\n' + looseLoader};
    }
    return {std::nullopt, QStringLiteral("Monaco.bundle resources were not found. Expected:\n") + expectedIndex + u'\n'
                              + expectedLoader};
}

QString editorFallbackPage(const QString &detail)
{
    QString escaped = detail;
    escaped.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"))
        .replace(u'\n', QStringLiteral("<br>"));
    QString page = Resources::readText(QStringLiteral(":/editor/EditorFallback.html"));
    return page.replace(QStringLiteral("{{detail}}"), escaped);
}

QString editorStyleScript()
{
    return Resources::readText(QStringLiteral(":/editor/EditorStyle.js"));
}

std::optional<QString> bundleFile(const QString &bundleFolder, const QString &urlPath)
{
    const QString relative = QDir::cleanPath(QStringLiteral("/") + urlPath).mid(1);
    if (relative.isEmpty() || relative.startsWith(QLatin1String("..")))
        return std::nullopt;
    const QString root = QDir(bundleFolder).canonicalPath();
    const QFileInfo info(QDir(root).filePath(relative));
    const QString canonical = info.canonicalFilePath();
    if (root.isEmpty() || canonical.isEmpty() || !info.isFile() || !canonical.startsWith(root + u'/'))
        return std::nullopt;
    return canonical;
}

QByteArray contentType(const QString &filePath)
{
    const QString suffix = QFileInfo(filePath).suffix().toLower();
    if (suffix == QLatin1String("html"))
        return "text/html";
    if (suffix == QLatin1String("js"))
        return "application/javascript";
    if (suffix == QLatin1String("css"))
        return "text/css";
    if (suffix == QLatin1String("json"))
        return "application/json";
    if (suffix == QLatin1String("ttf"))
        return "font/ttf";
    if (suffix == QLatin1String("svg"))
        return "image/svg+xml";
    return "application/octet-stream";
}

} // namespace EditorPageLocation
