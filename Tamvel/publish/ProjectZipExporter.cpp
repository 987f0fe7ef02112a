#include "publish/ProjectZipExporter.h"

#include "platform/DesktopServices.h"
#include "platform/TextUtil.h"
#include "publish/DeployIgnoredNames.h"
#include "platform/ProjectPathSafety.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace ProjectZipExporter {

namespace {

QString &zipTool()
{
    static QString tool = defaultZipTool;
    return tool;
}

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

QString literalZipPattern(const QString &name)
{
    QString pattern;
    pattern.reserve(name.size());
    for (const QChar c : name) {
        if (c == u'\\' || c == u'*' || c == u'?' || c == u'[' || c == u']')
            pattern += u'\\';
        pattern += c;
    }
    return pattern;
}

QStringList zipArguments(const QString &archiveName)
{
    const QString archive = QStringLiteral("./") + archiveName;
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("-X"), QStringLiteral("-y"), archive,
                          QStringLiteral("."),  QStringLiteral("-x"), literalZipPattern(archiveName)};
    // The tool's "*" also matches "/", so "*/name" reaches every depth below the top.
    for (const QString &folder : ProjectPathSafety::privateFolderNames) {
        const QString literal = literalZipPattern(folder);
        arguments << literal + QStringLiteral("/*") << QStringLiteral("*/") + literal + QStringLiteral("/*");
    }
    for (const QString &file : DeployIgnoredNames::secretFileNames()) {
        const QString literal = literalZipPattern(file);
        arguments << literal << QStringLiteral("*/") + literal;
    }
    return arguments;
}

ZipExportResult zipProjectFolder(const QString &folder)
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

    QProcess process;
    process.setProgram(zipTool());
    process.setArguments(zipArguments(name));
    process.setWorkingDirectory(folder);
    // The tool names every file it adds; that listing is not wanted, and a
    // pipe nobody reads would stall a large export.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(-1))
        return failure(process.errorString());
    // Waiting keeps reading the error output, so that pipe never fills either.
    process.waitForFinished(-1);
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return {archivePath, ZipExportResult::Error::none, QString()};

    const QByteArray errorOutput = process.readAllStandardError();
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(errorOutput);
    const QString trimmed = decoder.hasError() ? QString() : TextUtil::trimmedWhitespaceAndNewlines(text);
    return failure(trimmed.isEmpty() ? QStringLiteral("The zip tool exited with an error.") : trimmed);
}

void exportProjectZip(const QString &folder, std::function<void(const ZipExportResult &)> completion)
{
    QCoreApplication *app = QCoreApplication::instance();
    (void)QtConcurrent::run([folder, completion = std::move(completion), app]() mutable {
        ZipExportResult result = zipProjectFolder(folder);
        QMetaObject::invokeMethod(
            app, [completion = std::move(completion), result = std::move(result)] {
                if (completion)
                    completion(result);
            },
            Qt::QueuedConnection);
    });
}

void setZipToolForTesting(const QString &path)
{
    zipTool() = path.isEmpty() ? defaultZipTool : path;
}

} // namespace ProjectZipExporter
