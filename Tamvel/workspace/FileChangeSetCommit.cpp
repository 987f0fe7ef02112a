#include "workspace/FileChangeSetCommit.h"

#include "platform/AppLog.h"
#include "platform/TextUtil.h"
#include "workspace/ProjectPathSafety.h"
#include "workspace/ProjectPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::function<void(const QString &, int)> &stepHook()
{
    static std::function<void(const QString &, int)> hook;
    return hook;
}

void reachStep(const char *name, int index = -1)
{
    if (const auto &hook = stepHook())
        hook(QString::fromLatin1(name), index);
}

const QString journalFileName = QStringLiteral("journal.json");
const QString keptSuffix = QStringLiteral(".kept");

QString commitsFolder(const QString &projectRoot)
{
    return QDir(projectRoot).filePath(QStringLiteral(".tamvel/commits"));
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString currentText(const TarnProjectFile &file, const ProjectFileContents &contents)
{
    return fileText(file, contents);
}

struct PlannedWrite
{
    QString path;
    QString content;
};

// One distinct file on disk: the last content planned for it wins.
struct DiskTarget
{
    QString path;
    QString content;
    bool existed = false;
};

bool isSafeTarget(const QString &projectRoot, const QString &path)
{
    return ProjectPathSafety::isWritableProjectPath(path)
        && (projectRoot.isEmpty() || ProjectPathSafety::resolvesInsideProject(projectRoot, path));
}

QString absolutePath(const QString &projectRoot, const QString &path)
{
    return QDir(projectRoot).absolutePath() + u'/' + path;
}

bool linkOrCopy(const QString &from, const QString &to, QString *error)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    QFile source(from);
    if (source.copy(to))
        return true;
    *error = source.errorString();
    return false;
}

bool writeStagedFile(const QString &path, const QString &content, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = content.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

void syncFileSystemOf(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

bool writeJournal(const QString &stagingDir, const QList<DiskTarget> &targets, QString *error)
{
    QJsonArray entries;
    for (const DiskTarget &target : targets)
        entries.append(QJsonObject{{QStringLiteral("path"), target.path}, {QStringLiteral("existed"), target.existed}});
    QSaveFile file(QDir(stagingDir).filePath(journalFileName));
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}}).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// Puts each target back as the backup says, newest first, and returns the
// indexes it could not put back. Failures are skipped so that every other
// file still gets its old bytes back.
QList<qsizetype> restoreTargets(const QString &projectRoot, const QString &stagingDir, const QList<DiskTarget> &targets,
                                qsizetype replacedCount, const QList<qsizetype> &skip = {})
{
    QList<qsizetype> unrestored = skip;
    for (qsizetype i = std::min(replacedCount, targets.size()) - 1; i >= 0; --i) {
        if (skip.contains(i))
            continue;
        const QString target = absolutePath(projectRoot, targets.at(i).path);
        if (targets.at(i).existed) {
            const QString backup = QDir(stagingDir).filePath(QStringLiteral("old-%1").arg(i));
            if (::rename(QFile::encodeName(backup).constData(), QFile::encodeName(target).constData()) != 0)
                unrestored.append(i);
        } else if (!QFile::remove(target) && (QFileInfo::exists(target) || QFileInfo(target).isSymLink())) {
            unrestored.append(i);
        }
    }
    return unrestored;
}

void removeStaging(const QString &stagingDir)
{
    QDir(stagingDir).removeRecursively();
    // Only when empty: another commit may be staging beside this one.
    QDir().rmdir(QFileInfo(stagingDir).absolutePath());
}

// The backups of what could not be put back stay, out of the way of later
// recoveries; index -1 keeps them all.
void keepUnrestoredBackups(const QString &projectRoot, const QString &stagingDir, qsizetype count,
                           const QList<qsizetype> &unrestored)
{
    for (qsizetype i = 0; i < count; ++i) {
        if (!unrestored.contains(i) && !unrestored.contains(-1))
            QFile::remove(QDir(stagingDir).filePath(QStringLiteral("old-%1").arg(i)));
    }
    // The journal stays beside the backups to say which file each one was.
    for (const QString &staged : QDir(stagingDir).entryList({QStringLiteral("new-*")}, QDir::Files | QDir::Hidden))
        QFile::remove(QDir(stagingDir).filePath(staged));
    const QString kept = stagingDir + keptSuffix;
    QDir().rename(stagingDir, kept);
    qCWarning(logProjectIO).noquote()
        << QStringLiteral("An interrupted file change set was rolled back only in part; the backups of the rest are kept in %1")
               .arg(QDir(projectRoot).relativeFilePath(kept));
}

QString rollbackMessage(const QString &description)
{
    return QStringLiteral("Tamvel couldn't commit the complete file change set, so every file was rolled back: ") + description;
}

// Writes the targets to disk; returns the failure message, or nothing.
std::optional<QString> writeTargets(const QString &projectRoot, QList<DiskTarget> &targets)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString stagingDir = QDir(commitsFolder(projectRoot)).filePath(id);
    // Checked before anything is made: .tamvel may itself be a link that leads away.
    if (!ProjectPathSafety::resolvesInsideProject(projectRoot, QStringLiteral(".tamvel/commits/") + id)
        || !QDir().mkpath(stagingDir)) {
        return QStringLiteral("Tamvel couldn't prepare a safe rollback for ") + targets.value(0).path
            + QStringLiteral(", so no files were changed: ") + QStringLiteral("the folder .tamvel/commits can't be used");
    }

    for (qsizetype i = 0; i < targets.size(); ++i) {
        DiskTarget &target = targets[i];
        const QFileInfo info(absolutePath(projectRoot, target.path));
        target.existed = info.exists() || info.isSymLink();
        if (target.existed) {
            QString error;
            if (info.isDir()) {
                error = QStringLiteral("it is a folder");
            } else if (linkOrCopy(info.absoluteFilePath(), QDir(stagingDir).filePath(QStringLiteral("old-%1").arg(i)), &error)) {
                reachStep("backup", int(i));
                continue;
            }
            removeStaging(stagingDir);
            return QStringLiteral("Tamvel couldn't prepare a safe rollback for ") + target.path
                + QStringLiteral(", so no files were changed: ") + error;
        }
        reachStep("backup", int(i));
    }

    auto failBeforeReplacing = [&](const QString &description) -> std::optional<QString> {
        removeStaging(stagingDir);
        return rollbackMessage(description);
    };
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const DiskTarget &target = targets.at(i);
        const QString staged = QDir(stagingDir).filePath(QStringLiteral("new-%1").arg(i));
        QString error;
        if (!writeStagedFile(staged, target.content, &error))
            return failBeforeReplacing(error);
        if (target.existed)
            QFile::setPermissions(staged, QFileInfo(absolutePath(projectRoot, target.path)).permissions());
        reachStep("stage", int(i));
    }
    for (const DiskTarget &target : targets) {
        const QString parent = QFileInfo(absolutePath(projectRoot, target.path)).absolutePath();
        if (!QDir().mkpath(parent))
            return failBeforeReplacing(QStringLiteral("couldn't create the folder for ") + target.path);
        // Checked again now that the folders exist: nothing may have been linked out since.
        if (!ProjectPathSafety::resolvesInsideProject(projectRoot, target.path))
            return failBeforeReplacing(target.path + QStringLiteral(" leads outside the project folder"));
    }

    syncFileSystemOf(stagingDir);
    QString journalError;
    if (!writeJournal(stagingDir, targets, &journalError))
        return failBeforeReplacing(journalError);
    reachStep("journal");

    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QString staged = QDir(stagingDir).filePath(QStringLiteral("new-%1").arg(i));
        const QString target = absolutePath(projectRoot, targets.at(i).path);
        if (::rename(QFile::encodeName(staged).constData(), QFile::encodeName(target).constData()) != 0) {
            const QString description = targets.at(i).path + QStringLiteral(": ") + systemError();
            const QList<qsizetype> unrestored = restoreTargets(projectRoot, stagingDir, targets, i);
            if (unrestored.isEmpty())
                removeStaging(stagingDir);
            else
                keepUnrestoredBackups(projectRoot, stagingDir, targets.size(), unrestored);
            return rollbackMessage(description);
        }
        reachStep("replace", int(i));
    }
    reachStep("replaced");

    // Removing the journal is the moment the change set counts as done.
    QFile::remove(QDir(stagingDir).filePath(journalFileName));
    syncFileSystemOf(stagingDir);
    removeStaging(stagingDir);
    reachStep("cleaned");
    return std::nullopt;
}

} // namespace

FileCommitResult commitFileChangeSet(const AIFileOperations &operations, const QString &projectRoot,
                                     const QList<TarnProjectFile> &projectFiles, const ProjectFileContents &fileContents)
{
    if (!projectRoot.isEmpty())
        recoverInterruptedFileChangeSets(projectRoot);

    QStringList errors;
    QList<PlannedWrite> planned;
    for (const AIFileOperation &operation : operations) {
        const std::optional<QString> sanitized = sanitizeProjectPath(operation.path);
        const std::optional<TarnProjectFile> match = sanitized ? findProjectFile(*sanitized, projectFiles) : std::nullopt;
        QString path = match ? match->path : sanitized.value_or(QString());
        if (!sanitized || !isSafeTarget(projectRoot, path)) {
            errors << QStringLiteral("Rejected unsafe or invalid project path: ") + operation.path;
            continue;
        }
        // A later write of the same file in this set was made against the earlier one's text.
        const auto earlierWrite = std::find_if(planned.crbegin(), planned.crend(), [&](const PlannedWrite &w) { return w.path == path; });
        const QString seenText = !match ? QString()
            : earlierWrite != planned.crend() ? earlierWrite->content
                                              : currentText(*match, fileContents);
        if (operation.expectedOriginalContent && match
            && !TextUtil::equalNormalized(seenText, *operation.expectedOriginalContent)) {
            errors << match->path
                    + QStringLiteral(" was edited while this change was being generated, so Tamvel did not apply the now-outdated change set. Send the request again and it will be regenerated against the current file.");
            continue;
        }
        if (!match) {
            // Two new paths that differ only in letter case name one new file.
            for (const PlannedWrite &earlier : std::as_const(planned)) {
                if (earlier.path.compare(path, Qt::CaseInsensitive) == 0) {
                    path = earlier.path;
                    break;
                }
            }
        }
        planned.append({path, operation.content});
    }
    if (!errors.isEmpty())
        return {projectFiles, fileContents, {}, errors};

    if (!projectRoot.isEmpty() && !planned.isEmpty()) {
        QList<DiskTarget> targets;
        for (const PlannedWrite &write : std::as_const(planned)) {
            auto it = std::find_if(targets.begin(), targets.end(), [&](const DiskTarget &t) { return t.path == write.path; });
            if (it != targets.end())
                it->content = write.content;
            else
                targets.append({write.path, write.content, false});
        }
        if (const std::optional<QString> failure = writeTargets(projectRoot, targets)) {
            if (failure->startsWith(QLatin1String("Tamvel couldn't commit")))
                qCWarning(logProjectIO).noquote() << *failure;
            return {projectFiles, fileContents, {}, {*failure}};
        }
    }

    QList<TarnProjectFile> files = projectFiles;
    ProjectFileContents contents = fileContents;
    QList<QUuid> changed;
    for (const PlannedWrite &write : std::as_const(planned)) {
        auto it = std::find_if(files.begin(), files.end(), [&](const TarnProjectFile &f) { return f.path == write.path; });
        if (it == files.end())
            it = std::find_if(files.begin(), files.end(), [&](const TarnProjectFile &f) {
                return f.path.compare(write.path, Qt::CaseInsensitive) == 0;
            });
        if (it != files.end()) {
            contents.insert(it->id, write.content);
            if (!changed.contains(it->id))
                changed.append(it->id);
            continue;
        }
        TarnProjectFile created;
        created.id = QUuid::createUuid();
        created.name = lastPathComponent(write.path);
        created.path = write.path;
        created.language = languageForFileExtension(fileExtension(created.name));
        created.sampleCode = write.content;
        files.append(created);
        contents.insert(created.id, write.content);
        changed.append(created.id);
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const TarnProjectFile &a, const TarnProjectFile &b) { return TextUtil::naturalLess(a.path, b.path); });
    return {files, contents, changed, {}};
}

FileRemovalResult removeProjectFiles(const QStringList &paths, const QString &projectRoot,
                                     const QList<TarnProjectFile> &projectFiles, const ProjectFileContents &fileContents)
{
    FileRemovalResult result{projectFiles, fileContents, {}, {}};
    for (const QString &path : paths) {
        const std::optional<QString> sanitized = sanitizeProjectPath(path);
        if (!sanitized)
            continue;
        const std::optional<TarnProjectFile> match = findProjectFile(*sanitized, result.files);
        if (!match || !isSafeTarget(projectRoot, match->path))
            continue;
        auto it = std::find_if(result.files.begin(), result.files.end(), [&](const TarnProjectFile &f) { return f.id == match->id; });
        if (it == result.files.end())
            continue;
        if (!projectRoot.isEmpty()) {
            QFile file(absolutePath(projectRoot, match->path));
            if (!file.remove()) {
                const QString message = QStringLiteral("Tamvel couldn't remove ") + match->path + QStringLiteral(": ") + file.errorString();
                qCWarning(logProjectIO).noquote() << message;
                result.errors << message;
                continue;
            }
        }
        result.removedFileIDs.append(match->id);
        result.contents.remove(match->id);
        result.files.erase(it);
    }
    return result;
}

int recoverInterruptedFileChangeSets(const QString &projectRoot)
{
    const QDir commits(commitsFolder(projectRoot));
    // Only our own folder inside the project is trusted; links are never followed.
    if (!commits.exists() || !ProjectPathSafety::resolvesInsideProject(projectRoot, QStringLiteral(".tamvel/commits")))
        return 0;
    int found = 0;
    const QStringList folders = commits.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : folders) {
        const QString stagingDir = commits.filePath(name);
        if (QFileInfo(stagingDir).isSymLink() || name.endsWith(keptSuffix))
            continue;
        ++found;
        QFile journal(QDir(stagingDir).filePath(journalFileName));
        // Without a journal no target was replaced yet: dropping the staging is enough.
        if (!journal.open(QIODevice::ReadOnly)) {
            removeStaging(stagingDir);
            continue;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(journal.readAll(), &parseError);
        journal.close();
        const QJsonValue entriesValue = document.object().value(QStringLiteral("entries"));
        QList<DiskTarget> targets;
        QList<qsizetype> invalid;
        if (parseError.error != QJsonParseError::NoError || !entriesValue.isArray()) {
            invalid.append(-1);
        } else {
            // Every entry is checked before any file is touched.
            const QJsonArray entries = entriesValue.toArray();
            for (qsizetype i = 0; i < entries.size(); ++i) {
                const QJsonObject entry = entries.at(i).toObject();
                const QString path = entry.value(QStringLiteral("path")).toString();
                if (!ProjectPathSafety::isWritableProjectPath(path) || !ProjectPathSafety::resolvesInsideProject(projectRoot, path))
                    invalid.append(i);
                targets.append({path, {}, entry.value(QStringLiteral("existed")).toBool()});
            }
        }
        QList<qsizetype> skip = invalid;
        skip.removeAll(-1);
        const QList<qsizetype> unrestored = invalid.contains(-1) ? QList<qsizetype>{-1}
                                                                  : restoreTargets(projectRoot, stagingDir, targets, targets.size(), skip);
        if (unrestored.isEmpty()) {
            qCWarning(logProjectIO).noquote()
                << QStringLiteral("Rolled back an interrupted file change set of %1 file(s)").arg(targets.size());
            removeStaging(stagingDir);
            continue;
        }
        keepUnrestoredBackups(projectRoot, stagingDir, targets.size(), unrestored);
    }
    return found;
}

namespace FileChangeSetCommitTesting {
void setStepHook(std::function<void(const QString &step, int index)> hook)
{
    stepHook() = std::move(hook);
}
} // namespace FileChangeSetCommitTesting
