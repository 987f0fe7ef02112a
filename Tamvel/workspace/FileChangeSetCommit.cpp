#include "workspace/FileChangeSetCommit.h"

#include "platform/AppLog.h"
#include "platform/TextUtil.h"
#include "platform/ProjectPathSafety.h"
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectFolderLock.h"
#include "workspace/ProjectPaths.h"
#include "workspace/ProjectSaving.h"

#include "workspace/FileChangeSetDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <qcoro/qcorothread.h>

#include <memory>
#include <optional>

#include <sys/stat.h>

namespace {

using FileChangeSetDisk::Target;

// One commit or recovery at a time in this process: a recovery must never
// take the journal of a commit still under way for a set of its own.
QMutex &diskMutex()
{
    static QMutex mutex;
    return mutex;
}

struct PlannedWrite
{
    QString path;
    QString content;
};

// What the check against the project's knowledge saw on disk, by path.
using Judged = QHash<QString, ProjectPathSafety::ExpectedTarget>;

bool isSafeTarget(const QString &projectRoot, const QString &path)
{
    return ProjectPathSafety::isWritableProjectPath(path)
        && (projectRoot.isEmpty() || ProjectPathSafety::resolvesInsideProject(projectRoot, path));
}

// The same for many paths, with the root's canonical path looked up once.
bool isSafeTarget(const QString &projectRoot, const QString &canonicalRoot, const QString &path)
{
    return ProjectPathSafety::isWritableProjectPath(path)
        && (projectRoot.isEmpty() || ProjectPathSafety::resolvesInsideProject(projectRoot, canonicalRoot, path));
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
                                 const KnownDiskFiles &known, Judged *judged)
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
        if (!changed) {
            // What was seen here is what the writing must still find.
            if (disk.text)
                judged->insert(write.path, {disk.text->toUtf8()});
            else if (!present)
                judged->insert(write.path, {});
            continue;
        }
        const QString inTheWay = disk.kind == DiskCheck::Kind::notAFile
            ? describeItemInTheWay(projectRoot, write.path).value_or(QStringLiteral("something else stands there"))
            : QString();
        const QString what = disk.kind == DiskCheck::Kind::notAFile
            ? (knownFile ? QStringLiteral(" is no longer a file on disk (%1), so Tamvel did not apply this change set.")
                         : QStringLiteral(" can't be written (%1), so Tamvel did not apply this change set."))
                  .arg(inTheWay)
            : !knownFile ? QStringLiteral(" already exists on disk but Tamvel never read it, so it did not write over it.")
            : !present   ? QStringLiteral(" was deleted or renamed on disk by another program, so Tamvel did not apply this change set.")
                         : QStringLiteral(" was changed on disk by another program, so Tamvel did not apply this change set over it.");
        errors.append({ChangeSetError::Kind::staleFile,
                       write.path + what
                           + (knownFile ? QStringLiteral(" Send the request again and it will be made against the file as it is now.")
                                        : QString())});
    }
    return errors;
}

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// The latest planned write of a path, letter case ignored, without comparing
// the path with every write before it. While every path is ASCII (nearly
// always), lowercase is the whole of ignoring case and a table finds it;
// another letter sends the search through the list.
class LatestWrites
{
public:
    explicit LatestWrites(const QList<PlannedWrite> &planned) : m_planned(planned)
    {
        for (qsizetype i = 0; i < planned.size(); ++i)
            index(i);
    }

    const PlannedWrite *of(const QString &path) const
    {
        if (m_ascii && isAscii(path)) {
            const auto found = m_byLowercase.constFind(path.toLower());
            return found == m_byLowercase.constEnd() ? nullptr : &m_planned.at(*found);
        }
        const auto earlier = std::find_if(m_planned.crbegin(), m_planned.crend(), [&](const PlannedWrite &w) {
            return w.path.compare(path, Qt::CaseInsensitive) == 0;
        });
        return earlier == m_planned.crend() ? nullptr : &*earlier;
    }
    // After each append to the planned writes.
    void added() { index(m_planned.size() - 1); }

private:
    void index(qsizetype i)
    {
        const QString &path = m_planned.at(i).path;
        m_ascii = m_ascii && isAscii(path);
        if (m_ascii)
            m_byLowercase.insert(path.toLower(), i);
    }

    const QList<PlannedWrite> &m_planned;
    QHash<QString, qsizetype> m_byLowercase;
    bool m_ascii = true;
};

// Checks every operation, also after a refusal, and plans the accepted ones.
ChangeSetErrors planWrites(const AIFileOperations &operations, const QString &projectRoot,
                           const QList<TarnProjectFile> &projectFiles, const ProjectFileContents &fileContents,
                           const KnownDiskFiles *known, QList<PlannedWrite> &planned, Judged *judged = nullptr)
{
    // Renamed or removed while open: no path of it is unsafe, the folder is gone.
    if (!projectRoot.isEmpty() && !QFileInfo(projectRoot).isDir())
        return {{ChangeSetError::Kind::projectFolderMissing,
                 QStringLiteral("The project folder no longer exists, so Tamvel did not apply this change set.")}};
    ChangeSetErrors errors;
    const QString canonicalRoot = projectRoot.isEmpty() ? QString() : QFileInfo(projectRoot).canonicalFilePath();
    LatestWrites latest(planned);
    // A write lands where findProjectFileForWrite says: a path that names no file is a new one.
    const ProjectFileIndex index(projectFiles);
    for (const AIFileOperation &operation : operations) {
        const std::optional<QString> sanitized = sanitizeProjectPath(operation.path);
        const std::optional<qsizetype> position = sanitized ? index.findForWrite(*sanitized) : std::nullopt;
        const TarnProjectFile *match = position ? &projectFiles.at(*position) : nullptr;
        QString path = match ? match->path : sanitized.value_or(QString());
        if (!sanitized || !isSafeTarget(projectRoot, canonicalRoot, path)) {
            // A well-formed path refused on disk: a link on the way leads out.
            const std::optional<QString> seen = sanitized && !projectRoot.isEmpty()
                    && ProjectPathSafety::isWritableProjectPath(path)
                ? describeItemInTheWay(projectRoot, path)
                : std::nullopt;
            errors.append({ChangeSetError::Kind::unsafePath,
                           QStringLiteral("Rejected unsafe or invalid project path: ") + operation.path
                               + (seen ? QStringLiteral(" (%1)").arg(*seen) : QString())});
            continue;
        }
        // Two new paths that differ only in letter case name one new file.
        const PlannedWrite *earlierWrite = latest.of(path);
        if (!match && earlierWrite)
            path = earlierWrite->path;
        // A later write of the same file in this set was made against the earlier one's text.
        const std::optional<QString> seenText = earlierWrite ? std::optional(earlierWrite->content)
            : match                                                             ? std::optional(currentTextOf(*match, fileContents))
                                                                                : std::nullopt;
        if (operation.expectedOriginalContent
            && (!seenText || !TextUtil::equalNormalized(*seenText, *operation.expectedOriginalContent))) {
            errors.append({ChangeSetError::Kind::staleFile, staleSentence(path)});
            continue;
        }
        planned.append({path, operation.content});
        latest.added();
    }
    Judged ignored;
    if (known && !projectRoot.isEmpty())
        errors << checkDiskTargets(planned, projectRoot, *known, judged ? judged : &ignored);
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
                                     const KnownDiskFiles *known, FileChangeSetSteps *steps,
                                     const ProjectPathSafety::WriteFaults *faults,
                                     const QSet<QString> &replaceProtected, const CancelToken *stop)
{
    std::optional<QMutexLocker<QMutex>> locker;
    ChangeSetRecovery recovered;
    if (!projectRoot.isEmpty()) {
        locker.emplace(&diskMutex());
        recovered = FileChangeSetDisk::recoverInterruptedSets(projectRoot);
        // A set the folder refused at the open may be put right now: the
        // person hears of what was done. Sets they settle, and one refused
        // again with nothing done, were said at the open already.
        if (!recovered.changedFiles() && recovered.kept.isEmpty() && recovered.left.isEmpty())
            recovered = {};
        recovered.unsettled.clear();
        recovered.keyProblem.reset();
        recovered.unconfirmed = recovered.unconfirmedOfOthers = 0;
    }
    const auto result = [&](FileCommitResult made) {
        made.recovery = std::move(recovered);
        return made;
    };

    QList<PlannedWrite> planned;
    Judged judged;
    const ChangeSetErrors errors = planWrites(operations, projectRoot, projectFiles, fileContents, known, planned, &judged);
    if (!errors.isEmpty())
        return result({projectFiles, fileContents, {}, errors});

    if (!projectRoot.isEmpty() && !planned.isEmpty()) {
        QList<Target> targets;
        QHash<QString, qsizetype> targetAt;
        for (const PlannedWrite &write : std::as_const(planned)) {
            if (const auto it = targetAt.constFind(write.path); it != targetAt.constEnd()) {
                targets[*it].content = write.content;
                continue;
            }
            targetAt.insert(write.path, targets.size());
            const auto seen = judged.constFind(write.path);
            targets.append({write.path, write.content,
                            seen != judged.constEnd() ? std::optional(*seen) : std::nullopt,
                            replaceProtected.contains(write.path)});
        }
        const ChangeSetErrors failures = FileChangeSetDisk::writeTargets(projectRoot, targets, steps, faults, stop);
        if (!failures.isEmpty()) {
            for (const ChangeSetError &failure : failures) {
                if (failure.kind == ChangeSetError::Kind::writeFailed)
                    qCWarning(logProjectIO).noquote() << failure.message;
            }
            return result({projectFiles, fileContents, {}, failures});
        }
    }

    QList<TarnProjectFile> files = projectFiles;
    ProjectFileContents contents = fileContents;
    QList<QUuid> changed;
    QSet<QUuid> changedSet;
    // Planned paths are stored paths or new ones: the exact path, else the one
    // that differs only in case, found in a table rather than the whole list.
    QHash<QString, qsizetype> byPath;
    QHash<QString, qsizetype> byLowercase;
    const auto note = [&](qsizetype i) {
        byPath.insert(files.at(i).path, i);
        byLowercase.insert(files.at(i).path.toLower(), i);
    };
    for (qsizetype i = files.size() - 1; i >= 0; --i)
        note(i);
    for (const PlannedWrite &write : std::as_const(planned)) {
        const qsizetype found = byPath.value(write.path, byLowercase.value(write.path.toLower(), -1));
        if (found >= 0) {
            const QUuid id = files.at(found).id;
            contents.insert(id, write.content);
            if (!changedSet.contains(id)) {
                changedSet.insert(id);
                changed.append(id);
            }
            continue;
        }
        TarnProjectFile created;
        created.id = QUuid::createUuid();
        created.name = lastPathComponent(write.path);
        created.path = write.path;
        created.language = languageForFileExtension(fileExtension(created.name));
        created.sampleCode = write.content;
        files.append(created);
        byPath.insert(created.path, files.size() - 1);
        contents.insert(created.id, write.content);
        changedSet.insert(created.id);
        changed.append(created.id);
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const TarnProjectFile &a, const TarnProjectFile &b) { return TextUtil::naturalLess(a.path, b.path); });
    return result({files, contents, changed, {}});
}

FileChangeSetThread::~FileChangeSetThread()
{
    if (m_thread)
        m_thread->wait();
}

QCoro::Task<void> FileChangeSetThread::run(std::function<void()> work)
{
    const QCoreApplication *application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread()) {
        work();
        co_return;
    }
    // A thread of its own: the shared pool may be taken up by a save waiting for this very set.
    m_thread.reset(QThread::create(std::move(work)));
    QThread *thread = m_thread.get();
    thread->start();
    // Gone with its owner, the thread was waited for and never resumes this.
    co_await qCoro(thread).waitForFinished();
    thread->wait();
    if (m_thread.get() == thread)
        m_thread.reset();
}

QCoro::Task<FileCommitResult> commitFileChangeSetOnWorker(FileChangeSetThread &thread, AIFileOperations operations,
                                                          QString projectRoot, QList<TarnProjectFile> projectFiles,
                                                          ProjectFileContents fileContents,
                                                          std::optional<KnownDiskFiles> known,
                                                          const ProjectPathSafety::WriteFaults *faults,
                                                          QSet<QString> replaceProtected)
{
    const KnownDiskFiles *knownFiles = known ? &*known : nullptr;
    if (projectRoot.isEmpty())
        co_return commitFileChangeSet(operations, projectRoot, projectFiles, fileContents, knownFiles, nullptr, faults,
                                      replaceProtected);
    FileCommitResult result;
    co_await thread.run([&] {
        result = commitFileChangeSet(operations, projectRoot, projectFiles, fileContents, knownFiles, nullptr, faults,
                                     replaceProtected);
    });
    co_return result;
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
            QFile file(QDir(projectRoot).absolutePath() + u'/' + match->path);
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

namespace {

// The inner folders this window may put right: inside the project, and
// edited by no other Tamvel through another mount.
FileChangeSetDisk::InnerFolders innerFoldersToRecover(const QString &projectRoot, const QStringList &innerFolders)
{
    FileChangeSetDisk::InnerFolders inner;
    for (const QString &folder : innerFolders) {
        const std::optional<QString> path = ProjectPathSafety::confinedPath(projectRoot, folder);
        if (path && !ProjectFolderLock::isLockedByAnotherProcess(*path))
            inner.append({*path, folder});
    }
    return inner;
}

} // namespace

ChangeSetRecovery recoverInterruptedFileChangeSets(const QString &projectRoot, const QStringList &innerFolders)
{
    const QMutexLocker locker(&diskMutex());
    ChangeSetRecovery recovery
        = FileChangeSetDisk::recoverInterruptedSets(projectRoot, innerFoldersToRecover(projectRoot, innerFolders));
    recovery.around = FileChangeSetDisk::setsAround(projectRoot);
    return recovery;
}

ChangeSetRecovery settleUnconfirmedFileChangeSets(const QString &projectRoot, const QStringList &innerFolders,
                                                  UnconfirmedChoice choice)
{
    const QMutexLocker locker(&diskMutex());
    return FileChangeSetDisk::settleUnconfirmedSets(projectRoot, innerFoldersToRecover(projectRoot, innerFolders),
                                                    choice);
}

QStringList unrecordedChangeSetFiles(const QString &projectRoot, const QStringList &innerFolders, const QStringList &found)
{
    if (found.isEmpty())
        return {};
    // Under the commits' lock: a set this process writes now is named by its record.
    const QMutexLocker locker(&diskMutex());
    // Every inner folder's records count, also one another Tamvel edits now.
    FileChangeSetDisk::InnerFolders inner;
    for (const QString &folder : innerFolders)
        if (const std::optional<QString> path = ProjectPathSafety::confinedPath(projectRoot, folder))
            inner.append({*path, folder});
    const QStringList named = FileChangeSetDisk::namedSetFiles(projectRoot, inner);
    const QSet<QString> known(named.cbegin(), named.cend());
    QStringList unrecorded;
    for (const QString &path : found) {
        struct stat info {};
        if (known.contains(path) || !ProjectPathSafety::isChangeSetFileName(QFileInfo(path).fileName()))
            continue;
        const std::optional<QString> absolute = ProjectPathSafety::confinedPath(projectRoot, path);
        if (absolute && ::lstat(QFile::encodeName(*absolute).constData(), &info) == 0 && S_ISREG(info.st_mode))
            unrecorded << path;
    }
    return unrecorded;
}

int removeLeftoverTemporaries(const QString &projectRoot, const QStringList &relativePaths)
{
    QStringList paths;
    for (const QString &relative : relativePaths) {
        if (const std::optional<QString> path = ProjectPathSafety::confinedPath(projectRoot, relative))
            paths << *path;
    }
    // The application's own folder is small and never scanned: looked through here.
    if (ProjectPathSafety::resolvesInsideProject(projectRoot, QStringLiteral(".tamvel"))) {
        QDirIterator it(QDir(projectRoot).filePath(QStringLiteral(".tamvel")), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (ProjectPathSafety::isTemporaryName(it.fileName()))
                paths << it.filePath();
        }
    }
    // A commit of this process stages beside targets under such names: it ends first.
    const QMutexLocker locker(&diskMutex());
    int removed = 0;
    for (const QString &path : std::as_const(paths))
        removed += ProjectPathSafety::removeLeftoverTemporary(path) ? 1 : 0;
    return removed;
}
