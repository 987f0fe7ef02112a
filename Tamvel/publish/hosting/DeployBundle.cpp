#include "publish/hosting/DeployBundle.h"

#include "publish/DeployIgnoredNames.h"
#include "publish/ZipTool.h"
#include "publish/hosting/HostingModel.h"

#include <QDir>
#include <QScopeGuard>
#include <QDirIterator>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>

namespace DeployBundle {

namespace {

bool hasControlCharacter(const QString &name)
{
    return std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

void walk(const QString &folder, const QString &prefix, const QString &zipName, ProjectDeployBundle &bundle)
{
    QList<ProjectDeployFile> &files = bundle.files;
    for (const QString &name : DeployIgnoredNames::namesThatArentUtf8(folder))
        bundle.unreadableNames << prefix + name;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QString name = entry.fileName();
        // A name the zip tool or a provider could read as something else never leaves.
        if (hasControlCharacter(name))
            continue;
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            if (!DeployIgnoredNames::ignoredDeployFolderNames().contains(name) && !name.startsWith(u'.'))
                walk(entry.filePath(), prefix + name + u'/', zipName, bundle);
            continue;
        }
        if (!entry.isFile())
            continue;
        if (DeployIgnoredNames::ignoredDeployFileNames().contains(name) || name.startsWith(QStringLiteral("._")) || name == zipName)
            continue;
        if (DeployIgnoredNames::isPrivateFile(prefix + name, entry))
            continue;
        files << ProjectDeployFile{prefix + name, QUrl::fromLocalFile(entry.absoluteFilePath()), entry.size()};
    }
}

} // namespace

ProjectDeployBundle collectPublishableFilesNow(const QUrl &root)
{
    const QFileInfo rootInfo(root.toLocalFile());
    if (!root.isLocalFile() || !rootInfo.isDir())
        throw HostingDeployError::noProjectOpen();
    const QString rootPath = QDir::cleanPath(rootInfo.absoluteFilePath());
    const QString zipName = QFileInfo(rootPath).fileName() + QStringLiteral(".zip");
    ProjectDeployBundle bundle{root, {}, {}};
    walk(rootPath, QString(), zipName, bundle);
    QList<ProjectDeployFile> &files = bundle.files;
    if (files.isEmpty())
        throw HostingDeployError::emptyProject();
    // Normalised once per file, not once per comparison.
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(files.size());
    for (qsizetype i = 0; i < files.size(); ++i)
        keys.append({files.at(i).relativePath.normalized(QString::NormalizationForm_C), i});
    std::sort(keys.begin(), keys.end());
    QList<ProjectDeployFile> sorted;
    sorted.reserve(files.size());
    for (const auto &key : std::as_const(keys))
        sorted << std::move(files[key.second]);
    files = std::move(sorted);
    return bundle;
}

QCoro::Task<ProjectDeployBundle> collectPublishableFiles(QUrl root)
{
    // The error travels back as a value: a worker's exception would be wrapped.
    struct Outcome
    {
        std::optional<ProjectDeployBundle> bundle;
        std::optional<HostingDeployError> error;
    };
    auto walking = QtConcurrent::run([root]() -> Outcome {
        try {
            return {collectPublishableFilesNow(root), std::nullopt};
        } catch (const HostingDeployError &error) {
            return {std::nullopt, error};
        }
    });
    Outcome outcome = co_await walking;
    if (outcome.error)
        throw *outcome.error;
    co_return std::move(*outcome.bundle);
}

bool hasIndexHTML(const ProjectDeployBundle &bundle)
{
    return std::any_of(bundle.files.cbegin(), bundle.files.cend(),
                       [](const ProjectDeployFile &file) { return file.relativePath.toLower() == u"index.html"; });
}

QString packageSiteZip(const ProjectDeployBundle &bundle, CancelToken cancel)
{
    if (cancel.isCancelled())
        throw HostingDeployError::cancelled();
    const QString folder =
        QDir(QDir::tempPath()).filePath(QStringLiteral("TamvelDeploy-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!QDir().mkpath(folder))
        throw HostingDeployError::api(QStringLiteral("Couldn't create the folder ") + folder);
    // The archive holds the user's files: only the user may read it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString archive = QDir(folder).filePath(QStringLiteral("site.zip"));
    auto removeFolder = qScopeGuard([&archive] { removeDeployZipFolder(archive); });

    QStringList names;
    names.reserve(bundle.files.size());
    for (const ProjectDeployFile &file : bundle.files)
        names << file.relativePath;
    const ZipTool::Outcome outcome = ZipTool::archive(ZipTool::locate(), bundle.rootURL.toLocalFile(), archive, names, cancel);
    if (cancel.isCancelled())
        throw HostingDeployError::cancelled();
    switch (outcome.kind) {
    case ZipTool::Outcome::Kind::done:
        removeFolder.dismiss();
        return archive;
    case ZipTool::Outcome::Kind::notFound:
        throw HostingDeployError::api(QStringLiteral("Couldn't start the zip tool: no \"zip\" program was found on PATH."));
    case ZipTool::Outcome::Kind::notStarted:
        throw HostingDeployError::api(QStringLiteral("Couldn't start the zip tool: ") + outcome.message);
    case ZipTool::Outcome::Kind::failed:
        break;
    }
    throw HostingDeployError::api(outcome.message.isEmpty() ? QStringLiteral("The zip tool failed while packaging your site.")
                                                            : outcome.message);
}

void removeDeployZipFolder(const QString &zipPath)
{
    const QString folder = QFileInfo(zipPath).absolutePath();
    if (QFileInfo(folder).fileName().startsWith(QStringLiteral("TamvelDeploy-")))
        QDir(folder).removeRecursively();
}

QString mimeTypeForExtension(const QString &extension)
{
    const QString lower = extension.toLower();
    static const QHash<QString, QString> known{
        {QStringLiteral("html"), QStringLiteral("text/html; charset=utf-8")},
        {QStringLiteral("htm"), QStringLiteral("text/html; charset=utf-8")},
        {QStringLiteral("css"), QStringLiteral("text/css; charset=utf-8")},
        {QStringLiteral("js"), QStringLiteral("application/javascript; charset=utf-8")},
        {QStringLiteral("mjs"), QStringLiteral("application/javascript; charset=utf-8")},
        {QStringLiteral("json"), QStringLiteral("application/json; charset=utf-8")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("webmanifest"), QStringLiteral("application/manifest+json")},
        {QStringLiteral("woff2"), QStringLiteral("font/woff2")},
        {QStringLiteral("woff"), QStringLiteral("font/woff")},
        {QStringLiteral("txt"), QStringLiteral("text/plain; charset=utf-8")},
        {QStringLiteral("xml"), QStringLiteral("application/xml; charset=utf-8")}};
    if (lower.isEmpty())
        return QStringLiteral("application/octet-stream");
    if (const auto it = known.constFind(lower); it != known.cend())
        return *it;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + lower, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QStringLiteral("application/octet-stream") : type.name();
}

} // namespace DeployBundle
