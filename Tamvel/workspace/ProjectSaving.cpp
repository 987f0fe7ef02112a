#include "workspace/ProjectSaving.h"

#include "platform/TextUtil.h"
#include "platform/ProjectPathSafety.h"

#include <QDirIterator>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cstdio>

QString untitledProjectFolderName()
{
    return QStringLiteral("Untitled Tamvel Project");
}

QString cleanProjectFolderName(const QString &name)
{
    QString text = TextUtil::trimmedWhitespaceAndNewlines(name);
    text.replace(u'/', u'-');
    text.replace(u':', u'-');
    text = TextUtil::trimmedWhitespaceAndNewlines(text);
    return text.isEmpty() ? untitledProjectFolderName() : text;
}

bool writeTextFileAtomically(const QString &filePath, const QString &text, QString *error)
{
    const QFileInfo info(filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        if (error)
            *error = QStringLiteral("The folder \"%1\" could not be created.").arg(info.absolutePath());
        return false;
    }
    QSaveFile file(filePath);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool saveAllProjectFiles(const QString &rootPath, const QList<TarnProjectFile> &files,
                         const QHash<QUuid, QString> &texts, const QSet<QString> &unreadablePaths)
{
    if (rootPath.isEmpty())
        return false;
    bool allWritten = true;
    for (const TarnProjectFile &file : files) {
        if (!isTextFileName(file.name))
            continue;
        const auto text = texts.constFind(file.id);
        if (text == texts.constEnd())
            continue;
        if (unreadablePaths.contains(file.path)) {
            // Its bytes on disk are not UTF-8; writing would destroy them.
            if (!text->isEmpty()) {
                printConsoleLine(QStringLiteral("Tamvel save failed for %1: the file on disk is not UTF-8 text, "
                                                "so it was left unchanged.")
                                     .arg(file.path));
                allWritten = false;
            }
            continue;
        }
        QString error;
        const std::optional<QString> target = ProjectPathSafety::confinedPath(rootPath, file.path);
        if (!target) {
            printConsoleLine(QStringLiteral("Tamvel save failed for %1: %2").arg(file.path, ProjectPathSafety::outsideProjectDescription()));
            allWritten = false;
        } else if (!writeTextFileAtomically(*target, *text, &error)) {
            printConsoleLine(QStringLiteral("Tamvel save failed for %1: %2").arg(file.path, error));
            allWritten = false;
        }
    }
    return allWritten;
}

std::optional<QString> saveAsDestinationProblem(const QString &openFolder, const QString &destination)
{
    const auto canonical = [](const QString &path) {
        // A destination that does not exist yet is judged by its nearest existing ancestor.
        QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
        QStringList missing;
        while (!info.exists() && !info.isRoot()) {
            missing.prepend(info.fileName());
            info = QFileInfo(info.absolutePath());
        }
        QString resolved = info.canonicalFilePath();
        for (const QString &component : missing)
            resolved += u'/' + component;
        return QDir::cleanPath(resolved);
    };
    const QString open = canonical(openFolder);
    const QString target = canonical(destination);
    if (open == target)
        return QStringLiteral("destination cannot be the currently open project folder.");
    if (target.startsWith(open + u'/'))
        return QStringLiteral("destination cannot be inside the currently open project folder.");
    if (open.startsWith(target + u'/'))
        return QStringLiteral("destination cannot contain the currently open project folder.");
    return std::nullopt;
}

namespace {

qint64 folderSize(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (!it.fileInfo().isSymLink())
            total += it.fileInfo().size();
    }
    return total;
}

bool copyFileContents(const QString &from, const QString &to, CopyProgress *progress, QString *error)
{
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("%1: %2").arg(from, in.errorString());
        return false;
    }
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: %2").arg(to, out.errorString());
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) {
            *error = QStringLiteral("%1: %2").arg(from, in.errorString());
            return false;
        }
        if (got == 0)
            break;
        if (out.write(buffer.constData(), got) != got) {
            *error = QStringLiteral("%1: %2").arg(to, out.errorString());
            return false;
        }
        if (progress)
            progress->bytesDone += got;
    }
    out.setPermissions(in.permissions());
    return true;
}

bool copyTree(const QString &source, const QString &destination, CopyProgress *progress, QString *error)
{
    if (!QDir().mkdir(destination)) {
        *error = QStringLiteral("The folder \"%1\" could not be created.").arg(destination);
        return false;
    }
    const QFileInfoList entries = QDir(source).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString target = destination + u'/' + entry.fileName();
        if (entry.isSymLink()) {
            if (!QFile::link(entry.symLinkTarget(), target)) {
                *error = QStringLiteral("The link \"%1\" could not be copied.").arg(entry.filePath());
                return false;
            }
        } else if (entry.isDir()) {
            if (!copyTree(entry.filePath(), target, progress, error))
                return false;
        } else if (entry.isFile()) {
            if (!copyFileContents(entry.filePath(), target, progress, error))
                return false;
        }
        // Sockets and pipes are left behind: reading one would wait forever.
    }
    return true;
}

} // namespace

bool copyProjectFolder(const QString &source, const QString &destination, CopyProgress *progress, QString *error)
{
    if (progress)
        progress->bytesTotal = folderSize(source);
    return copyTree(source, destination, progress, error);
}

bool replaceWithCopyOfFolder(const QString &source, const QString &destination, CopyProgress *progress,
                             QString *error)
{
    const QFileInfo target(destination);
    if (!QDir().mkpath(target.absolutePath())) {
        *error = QStringLiteral("The folder \"%1\" could not be created.").arg(target.absolutePath());
        return false;
    }
    if (!target.exists() && !target.isSymLink())
        return copyProjectFolder(source, destination, progress, error);

    // Copy beside the destination first, so a failed copy leaves it untouched.
    QTemporaryDir staging(target.absolutePath() + QStringLiteral("/.tamvel-copy-XXXXXX"));
    if (!staging.isValid()) {
        *error = staging.errorString();
        return false;
    }
    const QString staged = staging.filePath(QStringLiteral("copy"));
    if (!copyProjectFolder(source, staged, progress, error))
        return false;
    bool removed = false;
    if (target.isDir() && !target.isSymLink())
        removed = QDir(destination).removeRecursively();
    else
        removed = QFile::remove(destination);
    if (!removed) {
        *error = QStringLiteral("The existing item at \"%1\" could not be removed.").arg(destination);
        return false;
    }
    if (!QDir().rename(staged, destination)) {
        *error = QStringLiteral("The copy could not be moved to \"%1\".").arg(destination);
        return false;
    }
    return true;
}

void printConsoleLine(const QString &line)
{
    qWarning().noquote() << line;
}
