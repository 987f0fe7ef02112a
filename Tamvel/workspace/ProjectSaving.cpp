/*
 * Writes a project's unsaved texts to disk, copies whole project folders, and words the results
 * for the person. saveProjectFiles gathers the texts that differ from what is known of the disk,
 * then hands them in turn to saveOneFile, which compares the disk, writes, and puts the outcome
 * into one ProjectSaveResult as saved, conflict, protected file or failure. When a SaveRun is
 * given, the save and the window share its gate, claimed paths, saved entries and counters, so
 * either can act between two files. The folder copy is a separate path: it checks nothing about
 * texts and stops at its first error.
 */
#include "workspace/ProjectSaving.h"

#include "platform/FileMetadata.h"
#include "platform/TextUtil.h"
#include "platform/ProjectPathSafety.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>

QString untitledProjectFolderName()
{
    return QStringLiteral("Untitled Tamvel Project");
}

// A slash would split the name into two folders, so it becomes a dash, as does a colon: "
// Notes/Draft: 2 " gives "Notes-Draft- 2". A name of nothing but whitespace falls back to the
// untitled name, so the result is never empty.
QString cleanProjectFolderName(const QString &name)
{
    QString text = TextUtil::trimmedWhitespaceAndNewlines(name);
    text.replace(u'/', u'-');
    text.replace(u':', u'-');
    text = TextUtil::trimmedWhitespaceAndNewlines(text);
    return text.isEmpty() ? untitledProjectFolderName() : text;
}

namespace {

// Turns an errno value into a failure the person can read. The description is used only for errors
// without a sentence of their own here.
SaveFailure failureFromError(const QString &rootPath, const QString &path, int error, const QString &description)
{
    using Kind = SaveFailure::Kind;
    switch (error) {
    case ENOSPC:
    case EDQUOT: return {Kind::diskFull, path, QStringLiteral("the disk is full")};
    case EROFS: return {Kind::readOnly, path, QStringLiteral("the disk or folder is read-only")};
    case EACCES:
    case EPERM: return {Kind::permissionDenied, path, QStringLiteral("Tamvel isn't allowed to write there")};
    case EISDIR:
    case ENOTDIR:
    case EEXIST:
        // describeItemInTheWay looks at the disk again, after the error. The item may be gone by
        // then, so a general sentence stands ready.
        return {Kind::notAFile, path,
                describeItemInTheWay(rootPath, path)
                    .value_or(QStringLiteral("a folder, or a file where a folder belongs, stands in the way"))};
    // Zero means the write was refused without a system error, so the reason is looked for in the
    // path: first its characters, then what stands on it, and last that it leads outside the
    // project.
    case 0:
        if (ProjectPathSafety::hasControlCharacter(path))
            return {Kind::unwritableName, path,
                    QStringLiteral("its name holds a line break or another control character; rename the file")};
        return {Kind::unwritableName, path,
                describeItemInTheWay(rootPath, path).value_or(ProjectPathSafety::outsideProjectDescription())};
    default: return {Kind::other, path, description};
    }
}

// A name with a line break would break a line or a list: its control characters are shown escaped.
QString printablePath(QString path)
{
    return path.replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r")).replace(u'\t', QStringLiteral("\\t"));
}

void record(ProjectSaveResult &result, const SaveFailure &failure)
{
    printConsoleLine(QStringLiteral("Tamvel save failed for %1: %2").arg(printablePath(failure.path), failure.reason));
    result.failures.append(failure);
}

// What another program left at a path, as a question shows it.
DiskConflict conflictFrom(const QString &rootPath, const QString &path, const DiskCheck &disk, bool known)
{
    // A removed file has no stamp, and stillAsAsked reads that missing stamp as "nothing was there
    // when the question was shown".
    if (disk.kind == DiskCheck::Kind::removed)
        return {DiskConflict::Kind::removed, path, std::nullopt, std::nullopt, std::nullopt};
    std::optional<QByteArray> bytes = disk.bytes;
    // A file known by its stamp alone was not read: the answer is about its bytes all the same.
    if (!bytes && disk.stamp)
        bytes = readDiskFile(QFile::encodeName(rootPath + u'/' + path));
    // Without an earlier record of the path, the project never knew this file, so the question is
    // about a created file and not a changed one.
    return {known ? DiskConflict::Kind::changed : DiskConflict::Kind::created, path, disk.text, disk.stamp, bytes};
}

// Whether the disk still holds what the person was shown of it.
bool stillAsAsked(const QString &rootPath, const DiskConflict &asked)
{
    const QByteArray nativePath = QFile::encodeName(rootPath + u'/' + asked.path);
    // No stamp means the file must still be absent. Otherwise the bytes decide when they were
    // read, and the stamp alone only when they weren't.
    if (!asked.diskStamp)
        return !diskStampOf(nativePath);
    if (asked.diskBytes)
        return ProjectPathSafety::holdsExpected(nativePath, ProjectPathSafety::ExpectedTarget{asked.diskBytes});
    return diskStampOf(nativePath) == asked.diskStamp;
}

// Checks one file against the disk and writes it; what the disk now holds
// of it, when that is the project's text.
std::optional<KnownDiskFile> saveOneFile(const ProjectSaveRequest &request, const TarnProjectFile &file,
                                         const QString &text, bool folderExists, ProjectSaveResult &result)
{
    // The failure is recorded for each file, so every text that was to be written appears in the
    // list.
    if (!folderExists) {
        record(result, {SaveFailure::Kind::projectFolderMissing, file.path,
                        QStringLiteral("the project folder no longer exists")});
        return std::nullopt;
    }
    const auto knownEntry = request.known.constFind(file.path);
    // Null when nothing is recorded for this path, as with a file the project hasn't yet read or
    // written.
    const KnownDiskFile *known = knownEntry != request.known.constEnd() ? &*knownEntry : nullptr;
    // What the check saw is what the write must still find before its rename.
    std::optional<ProjectPathSafety::ExpectedTarget> expected;
    // Expected has three states: unset passes no expectation to the write, an empty ExpectedTarget
    // means that nothing may be there, and one with bytes means that the file must still hold
    // exactly those.
    const auto answered = request.answered.constFind(file.path);
    // A fresh copy raises no question at this point: whatever it holds now is taken as expected. A
    // file that exists but can't be read leaves expected unset.
    if (request.intoFreshCopy) {
        const QByteArray nativePath = QFile::encodeName(request.rootPath + u'/' + file.path);
        if (const std::optional<QByteArray> bytes = readDiskFile(nativePath))
            expected = ProjectPathSafety::ExpectedTarget{bytes};
        else if (!QFileInfo::exists(request.rootPath + u'/' + file.path))
            expected = ProjectPathSafety::ExpectedTarget{};
    } else if (answered != request.answered.constEnd() && stillAsAsked(request.rootPath, *answered)) {
        // The answer holds for the bytes the question showed, and only for them.
        if (!answered->diskStamp)
            expected = ProjectPathSafety::ExpectedTarget{};
        else if (answered->diskBytes)
            expected = ProjectPathSafety::ExpectedTarget{answered->diskBytes};
    } else {
        // An answer that no longer fits the disk also ends up here, so a file that changed again
        // after the question is asked about again instead of being overwritten.
        const DiskCheck disk = checkDiskFile(request.rootPath, file.path, known);
        switch (disk.kind) {
        case DiskCheck::Kind::unchanged:
            // Unchanged also covers a file that was absent and still is: it has neither text nor
            // stamp, and the write must then find nothing in its place.
            if (disk.text)
                expected = ProjectPathSafety::ExpectedTarget{disk.bytes ? disk.bytes : disk.text->toUtf8()};
            else if (!disk.stamp)
                expected = ProjectPathSafety::ExpectedTarget{};
            break;
        case DiskCheck::Kind::notAFile:
            // EISDIR stands for whatever isn't a plain file here; failureFromError finds out what
            // it really is from the path.
            record(result, failureFromError(request.rootPath, file.path, EISDIR, QString()));
            return std::nullopt;
        case DiskCheck::Kind::removed:
        case DiskCheck::Kind::changed:
            // Another program wrote this very text: nothing is left to save.
            if (disk.kind == DiskCheck::Kind::changed && disk.text == text) {
                // The project only has to learn the new stamp and text. The file joins saved, but
                // writtenCount stays as it is because nothing was written.
                const KnownDiskFile same{disk.stamp.value_or(DiskStamp{}), text};
                result.saved.insert(file.path, same);
                return same;
            }
            result.conflicts.append(conflictFrom(request.rootPath, file.path, disk, known));
            return std::nullopt;
        }
    }
    // Comes after the conflict check, so the person is asked about protection only for files that
    // would otherwise be written. Paths in replaceProtectedPaths skip it; any other protected file
    // is left alone and is reported in protectedFiles, not as a failure.
    if (!request.replaceProtectedPaths.contains(file.path)) {
        if (const QList<ProtectedFile> guarded = protectedFilesAmong(request.rootPath, {file.path}); !guarded.isEmpty()) {
            result.protectedFiles << guarded;
            return std::nullopt;
        }
    }
    const Result<void, ProjectPathSafety::WriteError> written = ProjectPathSafety::writeConfinedFile(
        request.rootPath, file.path, text.toUtf8(), ProjectPathSafety::Replace::existing, request.faults,
        expected ? &*expected : nullptr);
    if (!written && written.error().errorNumber == ProjectPathSafety::targetChangedMeanwhile) {
        // Another program wrote it during the write: asked about as any change on disk.
        const DiskCheck disk = checkDiskFile(request.rootPath, file.path, known);
        if (disk.kind == DiskCheck::Kind::notAFile) {
            record(result, failureFromError(request.rootPath, file.path, EISDIR, QString()));
            return std::nullopt;
        }
        result.conflicts.append(conflictFrom(request.rootPath, file.path, disk, known));
        return std::nullopt;
    }
    if (!written) {
        record(result,
               failureFromError(request.rootPath, file.path, written.error().errorNumber, written.error().reason));
        return std::nullopt;
    }
    ++result.writtenCount;
    // This record must hold the text just written: saveProjectFiles skips a file whose known text
    // equals its current one, so a wrong record would hide a later change or write the same text
    // again.
    const KnownDiskFile now = knownAfterWrite(request.rootPath + u'/' + file.path, text);
    result.saved.insert(file.path, now);
    return now;
}

} // namespace

SaveRun::WindowTurn::WindowTurn(SaveRun &run)
    : m_run(run)
{
    // The counter goes up before the lock is asked for. saveProjectFiles yields while it is above
    // zero; otherwise it could take the gate again right after releasing it and keep the window
    // waiting for file after file.
    ++m_run.windowWaiting;
    m_run.gate.lock();
    // Once the gate is held, the lock alone keeps the save out, so the counter can go down. The
    // mutex is recursive, so a turn taken inside another on the same thread doesn't block itself.
    --m_run.windowWaiting;
}

SaveRun::WindowTurn::~WindowTurn()
{
    m_run.gate.unlock();
}

// Works through the files in request order and goes on after a failure or conflict, so one bad
// file doesn't hold back the rest. Without a run it does the same work, but can't be stopped and
// reports no progress.
ProjectSaveResult saveProjectFiles(const ProjectSaveRequest &request, SaveRun *run)
{
    ProjectSaveResult result;
    if (request.rootPath.isEmpty())
        return result;
    const bool folderExists = QFileInfo(request.rootPath).isDir();
    // The texts that may need writing first, so the run can say how far it is.
    QList<std::pair<const TarnProjectFile *, const QString *>> pending;
    for (const TarnProjectFile &file : request.files) {
        if (!isTextFileName(file.name))
            continue;
        // Texts are found by file id, while known and unreadable files are found by path. A file
        // without a text in the request has nothing to write and is passed over.
        const auto text = request.texts.constFind(file.id);
        if (text == request.texts.constEnd())
            continue;
        if (request.unreadablePaths.contains(file.path)) {
            // Its bytes on disk are not UTF-8; writing would destroy them.
            if (!text->isEmpty())
                record(result, {SaveFailure::Kind::notText, file.path,
                                QStringLiteral("the file on disk is not UTF-8 text, so it was left unchanged")});
            continue;
        }
        // Compares with the recorded text, not with the disk. A file without changes of its own is
        // therefore never opened, even if another program has changed it.
        const auto knownEntry = request.known.constFind(file.path);
        if (knownEntry != request.known.constEnd() && knownEntry->text == *text)
            continue;
        // These pointers lead into the request, which must stay alive and unchanged until the loop
        // below ends.
        pending.append({&file, &*text});
    }
    if (run)
        run->total = int(pending.size());
    for (const auto &[file, text] : std::as_const(pending)) {
        // Cancelling takes effect between files, never in the middle of one. With three files
        // pending and a stop during the second, the second is finished, the third isn't begun, and
        // stopped is set. A stop during the third leaves stopped false, since nothing remained.
        if (run && run->cancelled) {
            result.stopped = true;
            break;
        }
        // The lock is local to each pass of the loop and is released before the next file. It
        // covers the claimed check, the write and the entry in saved, so a window that gets its
        // turn finds a file either not begun or written and recorded.
        std::optional<QMutexLocker<QRecursiveMutex>> gate;
        if (run) {
            // The window goes first: it asked while the file before was written.
            while (run->windowWaiting.load() > 0)
                QThread::yieldCurrentThread();
            gate.emplace(&run->gate);
            // The window wrote it meanwhile (a change set): what is known of it here is stale.
            if (run->claimed.contains(file->path)) {
                // A claimed file still counts as done, so that progress can reach the total, but
                // it isn't put in saved.
                ++run->done;
                continue;
            }
        }
        const std::optional<KnownDiskFile> saved = saveOneFile(request, *file, *text, folderExists, result);
        if (run) {
            // Copied into the run as well, so that the window can know of this file before the
            // whole save returns its result.
            if (saved)
                run->saved.insert(file->path, *saved);
            ++run->done;
        }
    }
    return result;
}

// Returns, in the given order, the paths whose replacement needs consent. A path without an
// existing file inside the project is skipped, since there is nothing to protect.
QList<ProtectedFile> protectedFilesAmong(const QString &rootPath, const QStringList &paths)
{
    QList<ProtectedFile> files;
    for (const QString &path : paths) {
        const std::optional<QString> absolute = ProjectPathSafety::confinedExistingFile(rootPath, path);
        if (!absolute)
            continue;
        switch (FileMetadata::protectionOf(QFile::encodeName(*absolute))) {
        case FileMetadata::Protection::none: break;
        case FileMetadata::Protection::readOnly: files.append({ProtectedFile::Kind::readOnly, path}); break;
        case FileMetadata::Protection::hardLinked: files.append({ProtectedFile::Kind::hardLinked, path}); break;
        }
    }
    return files;
}

QString describeProtectedFiles(const QList<ProtectedFile> &files)
{
    QStringList lines;
    for (const ProtectedFile &file : files) {
        const QString name = QStringLiteral("“%1”").arg(printablePath(file.path));
        // The write ends in a rename, which puts a new file under this one name. A second hard
        // link would go on pointing to the old contents.
        lines << (file.kind == ProtectedFile::Kind::readOnly
                      ? name + QStringLiteral(" is read-only")
                      : name + QStringLiteral(" has another name (a hard link), which would keep showing the old text"));
    }
    return lines.join(u'\n');
}

QString describeSaveFailures(const QList<SaveFailure> &failures)
{
    QStringList lines;
    for (const SaveFailure &failure : failures) {
        // An empty path marks a failure of the project as a whole, so there is no name to put
        // before the reason.
        if (failure.path.isEmpty()) {
            lines << failure.reason;
            continue;
        }
        lines << printablePath(failure.path) + QStringLiteral(": ") + failure.reason;
    }
    return lines.join(u'\n');
}

// Walks the path from the top and returns the first part that blocks it. For "a/b/c.txt" it looks
// at "a", "a/b" and then the whole path: the first two must be folders, the last a plain file.
std::optional<QString> itemInTheWay(const QString &rootPath, const QString &path)
{
    const QStringList components = path.split(u'/');
    QString relative;
    for (qsizetype i = 0; i < components.size(); ++i) {
        relative += (i ? QStringLiteral("/") : QString()) + components.at(i);
        const QFileInfo info(rootPath + u'/' + relative);
        // exists() follows links and is false for one whose target is gone, so isSymLink is asked
        // too. A part that is truly missing ends the search, because nothing can stand below it.
        if (!info.exists() && !info.isSymLink())
            return std::nullopt;
        const bool last = i == components.size() - 1;
        // A link counts as in the way even when it leads to the right kind of item.
        if (info.isSymLink() || (last ? !info.isFile() : !info.isDir()))
            return relative;
    }
    return std::nullopt;
}

std::optional<QString> describeItemInTheWay(const QString &rootPath, const QString &path)
{
    const std::optional<QString> item = itemInTheWay(rootPath, path);
    if (!item)
        return std::nullopt;
    const QFileInfo info(rootPath + u'/' + *item);
    const bool itself = *item == path;
    if (info.isSymLink()) {
        // Where the link leads changes only the wording: a link inside the project is reported as
        // well.
        const QString link = ProjectPathSafety::resolvesInsideProject(rootPath, *item)
            ? QStringLiteral("a link")
            : QStringLiteral("a link that leads out of the project folder");
        return itself ? link + QStringLiteral(" stands in its place, and Tamvel doesn't write through links")
                      : QStringLiteral("its folder %1 is %2").arg(*item, link);
    }
    if (itself)
        return QStringLiteral("a folder stands in its place");
    return QStringLiteral("%1 is a file where a folder belongs").arg(*item);
}

// Compares resolved paths, so links or ".." can't make one folder look like two. With "/p/A" open,
// "/p/A", "/p/A/x" and "/p" are refused. "/p/AB" passes, because the prefix is tested with its
// slash.
Result<void, QString> checkSaveAsDestination(const QString &openFolder, const QString &destination)
{
    const auto canonical = [](const QString &path) {
        // A destination that does not exist yet is judged by its nearest existing ancestor.
        QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
        QStringList missing;
        // canonicalFilePath is empty for a path that doesn't exist, so this climbs to a folder
        // that does and puts the missing names back after it. If only "/p" exists, "/p/new/deep"
        // collects "new" and "deep" in that order. Without this, a new folder inside the open
        // project would go unnoticed.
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
        return Unexpected(QStringLiteral("destination cannot be the currently open project folder."));
    if (target.startsWith(open + u'/'))
        return Unexpected(QStringLiteral("destination cannot be inside the currently open project folder."));
    if (open.startsWith(target + u'/'))
        return Unexpected(QStringLiteral("destination cannot contain the currently open project folder."));
    return {};
}

namespace {

qint64 folderSize(const QString &folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // copyTree recreates links and doesn't copy what they lead to, so the size of their
        // targets must not count towards the total.
        if (!it.fileInfo().isSymLink())
            total += it.fileInfo().size();
    }
    return total;
}

bool copyFileContents(const QString &from, const QString &to, CopyProgress *progress, QString *error,
                      const ProjectPathSafety::WriteFaults *faults)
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
    // One block of 1 MiB (1 << 20 bytes) is reused, so a large file needs little memory and
    // progress moves on after every block.
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), buffer.size());
        if (got < 0) {
            *error = QStringLiteral("%1: %2").arg(from, in.errorString());
            return false;
        }
        if (got == 0)
            break;
        // A caller can make this step fail with an error number of its choice; zero lets the copy
        // go on.
        if (const int fault = faults ? faults->faultAt(ProjectPathSafety::WriteStep::write, to) : 0) {
            *error = QStringLiteral("%1: %2").arg(to, QString::fromLocal8Bit(std::strerror(fault)));
            return false;
        }
        if (out.write(buffer.constData(), got) != got) {
            *error = QStringLiteral("%1: %2").arg(to, out.errorString());
            return false;
        }
        if (progress)
            progress->bytesDone += got;
    }
    // The copy takes over the source's permissions, so a read-only or executable file stays so.
    out.setPermissions(in.permissions());
    return true;
}

bool copyTree(const QString &source, const QString &destination, CopyProgress *progress, QString *error,
              const QSet<QString> &leftOut, const ProjectPathSafety::WriteFaults *faults)
{
    // mkdir fails if the destination already exists, so this never merges into a folder that is
    // already there. The parent must exist.
    if (!QDir().mkdir(destination)) {
        *error = QStringLiteral("The folder \"%1\" could not be created.").arg(destination);
        return false;
    }
    // Hidden and System are needed for a full copy: without them, dot files and links with no
    // target would be left out unnoticed.
    const QFileInfoList entries = QDir(source).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (leftOut.contains(entry.absoluteFilePath()))
            continue;
        const QString target = destination + u'/' + entry.fileName();
        // Must come before the other two tests, since isDir and isFile follow links. A link to a
        // folder would otherwise be copied with all its contents, and one leading back up could
        // repeat without end.
        if (entry.isSymLink()) {
            if (!QFile::link(entry.symLinkTarget(), target)) {
                *error = QStringLiteral("The link \"%1\" could not be copied.").arg(entry.filePath());
                return false;
            }
        } else if (entry.isDir()) {
            if (!copyTree(entry.filePath(), target, progress, error, leftOut, faults))
                return false;
        } else if (entry.isFile()) {
            // A file removed since the folder was listed is not part of the copy.
            if (!copyFileContents(entry.filePath(), target, progress, error, faults) && QFileInfo::exists(entry.filePath()))
                return false;
        }
        // Sockets and pipes are left behind: reading one would wait forever.
    }
    return true;
}

} // namespace

bool copyProjectFolder(const QString &source, const QString &destination, CopyProgress *progress, QString *error,
                       const QStringList &leftOut, const ProjectPathSafety::WriteFaults *faults)
{
    // leftOut is relative to the source, while copyTree compares absolute paths: with source
    // "/p/A", "x/b.txt" becomes "/p/A/x/b.txt". Leaving out a folder leaves out everything below
    // it.
    QSet<QString> leftOutPaths;
    for (const QString &path : leftOut)
        leftOutPaths.insert(QFileInfo(source + u'/' + path).absoluteFilePath());
    if (progress)
        progress->bytesTotal = folderSize(source);
    return copyTree(source, destination, progress, error, leftOutPaths, faults);
}

bool replaceWithCopyOfFolder(const QString &source, const QString &destination, CopyProgress *progress,
                             QString *error, const QStringList &leftOut, const ProjectPathSafety::WriteFaults *faults)
{
    const QFileInfo target(destination);
    if (!QDir().mkpath(target.absolutePath())) {
        *error = QStringLiteral("The folder \"%1\" could not be created.").arg(target.absolutePath());
        return false;
    }
    // Nothing to replace, so no staging is needed. A link with a missing target doesn't count as
    // free: it still holds the name and would make mkdir fail.
    if (!target.exists() && !target.isSymLink())
        return copyProjectFolder(source, destination, progress, error, leftOut, faults);

    // Copy beside the destination first, so a failed copy leaves it untouched.
    QTemporaryDir staging(target.absolutePath() + QStringLiteral("/.tamvel-copy-XXXXXX"));
    // The staging folder shares the destination's parent so that the later move can be a plain
    // rename. QTemporaryDir deletes it on return, and with it an unfinished copy.
    if (!staging.isValid()) {
        *error = staging.errorString();
        return false;
    }
    const QString staged = staging.filePath(QStringLiteral("copy"));
    if (!copyProjectFolder(source, staged, progress, error, leftOut, faults))
        return false;
    bool removed = false;
    // A link to a folder is removed as a link; removing it recursively would empty the folder it
    // leads to.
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
    // Without noquote, qWarning would put the line in quotes and escape its special characters.
    qWarning().noquote() << line;
}

QString saveFailureTitle()
{
    return QStringLiteral("Some Changes Weren't Saved");
}

QString saveStoppedTitle()
{
    return QStringLiteral("Saving Stopped");
}

QString saveStoppedMessage(int savedCount, const QStringList &unsavedPaths)
{
    const QString saved = savedCount == 0 ? QStringLiteral("Tamvel stopped before it saved any file.")
        : savedCount == 1              ? QStringLiteral("Tamvel saved 1 file before it stopped.")
                                       : QStringLiteral("Tamvel saved %1 files before it stopped.").arg(savedCount);
    // Happens when the stop was asked for while the last file was being written.
    if (unsavedPaths.isEmpty())
        return saved + QStringLiteral(" Every file is saved.");
    constexpr qsizetype listed = 10;
    // Keeps the message short enough for a dialog: 12 unsaved files give 10 paths and "and 2
    // more".
    QStringList lines = unsavedPaths.mid(0, listed);
    if (unsavedPaths.size() > listed)
        lines << QStringLiteral("and %1 more").arg(unsavedPaths.size() - listed);
    const QString these = unsavedPaths.size() == 1
        ? QStringLiteral("This file keeps its unsaved text here; on disk it is as it was:")
        : QStringLiteral("These %1 files keep their unsaved text here; on disk they are as they were:")
              .arg(unsavedPaths.size());
    return saved + u' ' + these + QStringLiteral("\n\n") + lines.join(u'\n')
        + QStringLiteral("\n\nThe next save writes them.");
}

QString saveFailureMessage(const QList<SaveFailure> &failures)
{
    // A failure of the whole project (open read-only) is its own sentence.
    if (failures.size() == 1 && failures.front().path.isEmpty())
        return failures.front().reason;
    return QStringLiteral("Tamvel couldn't save these files. Your text for them is kept here, and the files on disk "
                          "are as they were:\n\n%1\n\nSave Project As… can put the project, with this text, in "
                          "another folder.")
        .arg(describeSaveFailures(failures));
}
