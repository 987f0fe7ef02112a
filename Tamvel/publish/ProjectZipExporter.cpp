#include "publish/ProjectZipExporter.h"

#include "platform/DesktopServices.h"
#include "publish/DeployIgnoredNames.h"
#include "publish/ZipTool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace ProjectZipExporter {

namespace {

// One lock per project folder, so that two exports never write one archive at once.
std::shared_ptr<QMutex> folderLock(const QString &folder)
{
    static QMutex guard;
    static QHash<QString, std::weak_ptr<QMutex>> locks;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString key = canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
    QMutexLocker locker(&guard);
    std::shared_ptr<QMutex> lock = locks.value(key).lock();
    if (!lock) {
        lock = std::make_shared<QMutex>();
        locks.insert(key, lock);
    }
    return lock;
}

ZipExportResult failure(const QString &message)
{
    return {QString(), ZipExportResult::Error::zipToolFailed, message};
}

} // namespace

QString archiveName(const QString &folder)
{
    return QFileInfo(QDir::cleanPath(folder)).fileName() + QStringLiteral(".zip");
}

ZipExportResult zipProjectFolder(const QString &folder, const QString &zipTool)
{
    const ScopedFolderAccess access(folder);
    const QString name = archiveName(folder);
    const QString archivePath = QDir(folder).filePath(name);

    std::shared_ptr<QMutex> lock = folderLock(folder);
    QMutexLocker locker(lock.get());

    // An archive left by an earlier export; a folder of that name is not one.
    // A link there is removed, never followed: the tool would write where it points.
    const QFileInfo existing(archivePath);
    if (existing.isSymLink() || (existing.exists() && !existing.isDir()))
        QFile::remove(archivePath);

    const DeployIgnoredNames::ProjectListing listing = DeployIgnoredNames::listProject(folder);
    QStringList names = listing.publicPaths;
    names.removeAll(name);
    const ZipTool::Outcome outcome = ZipTool::archive(zipTool, folder, archivePath, names);
    switch (outcome.kind) {
    case ZipTool::Outcome::Kind::done:
        return {archivePath, ZipExportResult::Error::none, QString()};
    case ZipTool::Outcome::Kind::notFound:
        return failure(QStringLiteral("The zip tool isn't installed: no \"zip\" program was found on PATH."));
    case ZipTool::Outcome::Kind::notStarted:
        return failure(outcome.message);
    case ZipTool::Outcome::Kind::failed:
        break;
    }
    return failure(outcome.message.isEmpty() ? QStringLiteral("The zip tool exited with an error.") : outcome.message);
}

void exportProjectZip(const QString &folder, const QString &zipTool, std::function<void(const ZipExportResult &)> completion)
{
    QCoreApplication *app = QCoreApplication::instance();
    (void)QtConcurrent::run([folder, zipTool, completion = std::move(completion), app]() mutable {
        ZipExportResult result = zipProjectFolder(folder, zipTool);
        QMetaObject::invokeMethod(
            app, [completion = std::move(completion), result = std::move(result)] {
                if (completion)
                    completion(result);
            },
            Qt::QueuedConnection);
    });
}

} // namespace ProjectZipExporter
