#include "workspace/FileChangeSetCommit.h"

#include "platform/AppLog.h"
#include "platform/TextUtil.h"
#include "platform/ProjectPathSafety.h"
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectPaths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <optional>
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

// A copy (where no link can be made) is added to `copied`, to be synced with the staged files.
bool linkOrCopy(const QString &from, const QString &to, QStringList &copied, QString *error)
{
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    QFile source(from);
    if (!source.copy(to)) {
        *error = source.errorString();
        return false;
    }
    copied.append(to);
    return true;
}

// Data only: the file's name reaches the disk with its folder's sync.
bool syncFileData(const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fdatasync(fd) == 0;
    if (!synced)
        *error = systemError();
    if (fd >= 0)
        ::close(fd);
    return synced;
}

bool syncFolder(const QString &path, QString *error = nullptr)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (!synced && error)
        *error = systemError();
    if (fd >= 0)
        ::close(fd);
    return synced;
}

bool writeStagedFile(const QString &path, const QString &content, std::optional<QFile::Permissions> permissions,
                     QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return false;
    }
    // Set before the bytes: the data sync of a file that grew writes its inode, mode included.
    if (permissions)
        file.setPermissions(*permissions);
    const QByteArray bytes = content.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    // Starts the writing out now, so the later sync finds most of it done.
    ::sync_file_range(file.handle(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return true;
}

// Like QDir::mkpath, and adds each folder it made, outermost first, to `made`:
// a new folder lasts a crash only once its parent is synced.
bool makeFolders(const QString &path, QStringList &made)
{
    QStringList missing;
    for (QString folder = QDir::cleanPath(path); !QFileInfo::exists(folder) && !QFileInfo(folder).isSymLink();) {
        missing.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir())
            return false;
        made.append(folder);
    }
    return QFileInfo(path).isDir();
}

// Syncs the parent of every folder made, each parent once.
bool syncParentsOf(const QStringList &made, QString *error)
{
    QStringList parents;
    for (const QString &folder : made) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (!parents.contains(parent))
            parents.append(parent);
    }
    for (const QString &parent : std::as_const(parents)) {
        if (!syncFolder(parent, error))
            return false;
    }
    return true;
}

bool writeJournal(const QString &stagingDir, const QList<DiskTarget> &targets, QString *error)
{
    QJsonArray entries;
    for (const DiskTarget &target : targets)
        entries.append(QJsonObject{{QStringLiteral("path"), target.path}, {QStringLiteral("existed"), target.existed}});
    const QString journal = QDir(stagingDir).filePath(journalFileName);
    const QString written = journal + QStringLiteral(".new");
    QFile file(written);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = file.errorString();
        return false;
    }
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}}).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    if (::fsync(file.handle()) != 0) {
        *error = systemError();
        return false;
    }
    file.close();
    if (::rename(QFile::encodeName(written).constData(), QFile::encodeName(journal).constData()) != 0) {
        *error = systemError();
        return false;
    }
    // The journal counts only once its name is on disk, before any target is replaced.
    return syncFolder(stagingDir, error);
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

ChangeSetError rollbackError(const QString &description)
{
    return {ChangeSetError::Kind::writeFailed,
            QStringLiteral("Tamvel couldn't commit the complete file change set, so every file was rolled back: ") + description};
}

ChangeSetError backupError(const QString &path, const QString &description)
{
    return {ChangeSetError::Kind::backupFailed, QStringLiteral("Tamvel couldn't prepare a safe rollback for ") + path
                                                    + QStringLiteral(", so no files were changed: ") + description};
}

// Writes the targets to disk; returns the failure, or nothing.
std::optional<ChangeSetError> writeTargets(const QString &projectRoot, QList<DiskTarget> &targets)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString stagingDir = QDir(commitsFolder(projectRoot)).filePath(id);
    QStringList madeFolders;
    // Every file this commit writes, synced in one pass once all are written:
    // a sync right after each write would wait for a disk commit of its own.
    QStringList written;
    // Checked before anything is made: .tamvel may itself be a link that leads away.
    if (!ProjectPathSafety::resolvesInsideProject(projectRoot, QStringLiteral(".tamvel/commits/") + id)
        || !makeFolders(stagingDir, madeFolders)) {
        return backupError(targets.value(0).path, QStringLiteral("the folder .tamvel/commits can't be used"));
    }

    for (qsizetype i = 0; i < targets.size(); ++i) {
        DiskTarget &target = targets[i];
        const QFileInfo info(absolutePath(projectRoot, target.path));
        target.existed = info.exists() || info.isSymLink();
        if (target.existed) {
            QString error;
            if (info.isDir()) {
                error = QStringLiteral("it is a folder");
            } else if (linkOrCopy(info.absoluteFilePath(), QDir(stagingDir).filePath(QStringLiteral("old-%1").arg(i)), written,
                                  &error)) {
                reachStep("backup", int(i));
                continue;
            }
            removeStaging(stagingDir);
            return backupError(target.path, error);
        }
        reachStep("backup", int(i));
    }

    auto failBeforeReplacing = [&](const QString &description) -> std::optional<ChangeSetError> {
        removeStaging(stagingDir);
        return rollbackError(description);
    };
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const DiskTarget &target = targets.at(i);
        const QString staged = QDir(stagingDir).filePath(QStringLiteral("new-%1").arg(i));
        const std::optional<QFile::Permissions> permissions = target.existed
            ? std::optional(QFileInfo(absolutePath(projectRoot, target.path)).permissions())
            : std::nullopt;
        QString error;
        if (!writeStagedFile(staged, target.content, permissions, &error))
            return failBeforeReplacing(error);
        written.append(staged);
        reachStep("stage", int(i));
    }
    QStringList targetFolders;
    for (const DiskTarget &target : targets) {
        const QString parent = QFileInfo(absolutePath(projectRoot, target.path)).absolutePath();
        if (!makeFolders(parent, madeFolders))
            return failBeforeReplacing(QStringLiteral("couldn't create the folder for ") + target.path);
        // Checked again now that the folders exist: nothing may have been linked out since.
        if (!ProjectPathSafety::resolvesInsideProject(projectRoot, target.path))
            return failBeforeReplacing(target.path + QStringLiteral(" leads outside the project folder"));
        if (!targetFolders.contains(parent))
            targetFolders.append(parent);
    }

    // What the journal points at lasts a crash before the journal does: the
    // staged files, the copies, the backups' names and the new folders. Only
    // what this commit wrote is waited for.
    QString syncError;
    for (const QString &file : std::as_const(written)) {
        if (!syncFileData(file, &syncError))
            return failBeforeReplacing(syncError);
    }
    if (!syncFolder(stagingDir, &syncError) || !syncParentsOf(madeFolders, &syncError))
        return failBeforeReplacing(syncError);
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
            return rollbackError(description);
        }
        reachStep("replace", int(i));
    }
    reachStep("replaced");

    // The new names must be on disk before the journal goes, or a crash would
    // keep neither the old files nor the new ones.
    for (const QString &folder : std::as_const(targetFolders))
        syncFolder(folder);
    // Removing the journal is the moment the change set counts as done.
    QFile::remove(QDir(stagingDir).filePath(journalFileName));
    syncFolder(stagingDir);
    removeStaging(stagingDir);
    reachStep("cleaned");
    return std::nullopt;
}

} // namespace

namespace {

QString staleSentence(const QString &path)
{
    return path
        + QStringLiteral(" was edited while this change was being generated, so Tamvel did not apply the now-outdated change set. Send the request again and it will be regenerated against the current file.");
}

// The disk's side of the planned writes, each file once: bytes that are not
// UTF-8 text are never replaced, and a file another program changed, removed
// or created since the project last read it is stale.
ChangeSetErrors checkDiskTargets(const QList<PlannedWrite> &planned, const QString &projectRoot,
                                 const KnownDiskFiles &known)
{
    ChangeSetErrors errors;
    QSet<QString> seen;
    for (const PlannedWrite &write : planned) {
        if (seen.contains(write.path))
            continue;
        seen.insert(write.path);
        const auto entry = known.constFind(write.path);
        const KnownDiskFile *knownFile = entry != known.constEnd() ? &*entry : nullptr;
        // A file known only by its stamp is read whole here, to see whether it is text.
        const DiskCheck disk = checkDiskFile(projectRoot, write.path, knownFile && knownFile->text ? knownFile : nullptr);
        const bool present = disk.stamp.has_value();
        if (present && !disk.text) {
            errors.append({ChangeSetError::Kind::notText,
                           write.path
                               + QStringLiteral(" isn't UTF-8 text (it may use another encoding or be a binary file), so Tamvel didn't replace it and applied none of this change set.")});
            continue;
        }
        const bool changed = knownFile && knownFile->text ? disk.kind != DiskCheck::Kind::unchanged
            : knownFile                                    ? !present || *disk.stamp != knownFile->stamp
                                                           : present || disk.kind == DiskCheck::Kind::notAFile;
        if (!changed)
            continue;
        const QString what = !knownFile ? QStringLiteral(" already exists on disk but Tamvel never read it, so it did not write over it.")
            : disk.kind == DiskCheck::Kind::notAFile
            ? QStringLiteral(" is no longer a file on disk (a folder or a link stands there), so Tamvel did not apply this change set.")
            : !present ? QStringLiteral(" was deleted or renamed on disk by another program, so Tamvel did not apply this change set.")
                       : QStringLiteral(" was changed on disk by another program, so Tamvel did not apply this change set over it.");
        errors.append({ChangeSetError::Kind::staleFile,
                       write.path + what
                           + (knownFile ? QStringLiteral(" Send the request again and it will be made against the file as it is now.")
                                        : QString())});
    }
    return errors;
}

// Checks every operation, also after a refusal, and plans the accepted ones.
ChangeSetErrors planWrites(const AIFileOperations &operations, const QString &projectRoot,
                           const QList<TarnProjectFile> &projectFiles, const ProjectFileContents &fileContents,
                           const KnownDiskFiles *known, QList<PlannedWrite> &planned)
{
    ChangeSetErrors errors;
    for (const AIFileOperation &operation : operations) {
        const std::optional<QString> sanitized = sanitizeProjectPath(operation.path);
        const std::optional<TarnProjectFile> match = sanitized ? findProjectFile(*sanitized, projectFiles) : std::nullopt;
        QString path = match ? match->path : sanitized.value_or(QString());
        if (!sanitized || !isSafeTarget(projectRoot, path)) {
            errors.append({ChangeSetError::Kind::unsafePath,
                           QStringLiteral("Rejected unsafe or invalid project path: ") + operation.path});
            continue;
        }
        // Two new paths that differ only in letter case name one new file.
        const auto earlierWrite = std::find_if(planned.crbegin(), planned.crend(), [&](const PlannedWrite &w) {
            return w.path.compare(path, Qt::CaseInsensitive) == 0;
        });
        if (!match && earlierWrite != planned.crend())
            path = earlierWrite->path;
        // A later write of the same file in this set was made against the earlier one's text.
        const std::optional<QString> seenText = earlierWrite != planned.crend() ? std::optional(earlierWrite->content)
            : match                                                             ? std::optional(currentTextOf(*match, fileContents))
                                                                                : std::nullopt;
        if (operation.expectedOriginalContent
            && (!seenText || !TextUtil::equalNormalized(*seenText, *operation.expectedOriginalContent))) {
            errors.append({ChangeSetError::Kind::staleFile, staleSentence(path)});
            continue;
        }
        planned.append({path, operation.content});
    }
    if (known && !projectRoot.isEmpty())
        errors << checkDiskTargets(planned, projectRoot, *known);
    return errors;
}

} // namespace

QStringList messagesOf(const ChangeSetErrors &errors)
{
    QStringList messages;
    for (const ChangeSetError &error : errors)
        messages << error.message;
    return messages;
}

ChangeSetErrors checkFileChangeSet(const AIFileOperations &operations, const QString &projectRoot,
                                   const QList<TarnProjectFile> &projectFiles, const ProjectFileContents &fileContents,
                                   const KnownDiskFiles *known)
{
    QList<PlannedWrite> planned;
    return planWrites(operations, projectRoot, projectFiles, fileContents, known, planned);
}

FileCommitResult commitFileChangeSet(const AIFileOperations &operations, const QString &projectRoot,
                                     const QList<TarnProjectFile> &projectFiles, const ProjectFileContents &fileContents,
                                     const KnownDiskFiles *known)
{
    if (!projectRoot.isEmpty())
        recoverInterruptedFileChangeSets(projectRoot);

    QList<PlannedWrite> planned;
    const ChangeSetErrors errors = planWrites(operations, projectRoot, projectFiles, fileContents, known, planned);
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
        if (const std::optional<ChangeSetError> failure = writeTargets(projectRoot, targets)) {
            if (failure->kind == ChangeSetError::Kind::writeFailed)
                qCWarning(logProjectIO).noquote() << failure->message;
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
                result.errors.append({ChangeSetError::Kind::removeFailed, message});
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
