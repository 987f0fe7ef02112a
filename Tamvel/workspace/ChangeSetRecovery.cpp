// Putting right the change sets a crash interrupted, from their records in
// the project, and saying what was done.
#include "workspace/ChangeSetRecovery.h"

#include "platform/AppLog.h"
#include "platform/FileHandle.h"
#include "platform/ProjectPathSafety.h"
#include "workspace/FileChangeSetDisk.h"
#include "workspace/FileChangeSetJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <algorithm>
#include <functional>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace FileChangeSetJournal;

// What stands at one path of an entry.
struct Look
{
    std::optional<Contents> contents;
    bool other = false; // something that isn't a file, or can't be read
    struct stat seen {};

    bool present() const { return contents || other; }
};

Look lookAt(const QByteArray &path)
{
    Look look;
    look.contents = contentsAt(path, &look.other, &look.seen);
    return look;
}

// One entry of a record as the disk holds it now.
struct EntryNow
{
    const Entry *entry = nullptr;
    bool valid = false;
    QByteArray target, staged, backup;
    Look targetNow, stagedNow, backupNow;

    // Holds the set's text in place of the file that was there.
    bool replaced() const { return entry->existed && targetNow.contents == entry->after && entry->after != entry->before; }
    // Holds the set's text where there was no file.
    bool made() const { return !entry->existed && targetNow.contents == entry->after; }
    bool asBefore() const
    {
        return entry->existed ? targetNow.contents == entry->before : !targetNow.present();
    }
    // The old file waits beside it, whole.
    bool oldWaits() const { return entry->existed && backupNow.contents == entry->before; }
    bool newWaits() const { return stagedNow.contents == entry->after; }
    bool changedSince() const { return !replaced() && !made() && !asBefore(); }
};

bool entryIsValid(const QString &projectRoot, const Entry &entry)
{
    return ProjectPathSafety::isWritableProjectPath(entry.path)
        && ProjectPathSafety::resolvesInsideProject(projectRoot, entry.path)
        && ProjectPathSafety::isChangeSetFileName(entry.staged)
        && (!entry.existed || ProjectPathSafety::isChangeSetFileName(entry.backup));
}

EntryNow lookAtEntry(const QString &projectRoot, const Entry &entry)
{
    EntryNow now;
    now.entry = &entry;
    now.valid = entryIsValid(projectRoot, entry);
    if (!now.valid)
        return now;
    now.target = QFile::encodeName(absolutePath(projectRoot, entry.path));
    now.staged = nativeBeside(projectRoot, entry.path, entry.staged);
    now.targetNow = lookAt(now.target);
    now.stagedNow = lookAt(now.staged);
    if (entry.existed) {
        now.backup = nativeBeside(projectRoot, entry.path, entry.backup);
        now.backupNow = lookAt(now.backup);
    }
    return now;
}

// A rename that never replaces a file that appeared meanwhile.
bool renameIntoEmptyPlace(const QByteArray &from, const QByteArray &to)
{
    return ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0;
}

// Moves the old file kept aside out of the project's way, into
// .tamvel/commits/<id>.kept under the file's own path, with the record
// beside it. Where it waits now, also when no folder could be made for it:
// then it stays beside its file, where no tidying removes it.
ChangeSetRecovery::KeptText keepOldFile(const QString &projectRoot, const Journal &journal, const EntryNow &now)
{
    const QString keptRoot = recordFolder(projectRoot) + u'/' + journal.id + QStringLiteral(".kept");
    const QString kept = keptRoot + u'/' + now.entry->path;
    const ChangeSetRecovery::KeptText beside{now.entry->path, QFile::decodeName(now.backup), true};
    if (!ProjectPathSafety::resolvesInsideProject(projectRoot, QStringLiteral(".tamvel/commits/") + journal.id
                                                      + QStringLiteral(".kept/") + now.entry->path))
        return beside;
    QStringList made;
    int error = 0;
    if (!makeFolders(QFileInfo(kept).absolutePath(), made, &error, 0700))
        return beside;
    const QByteArray to = QFile::encodeName(kept);
    const bool moved = ::rename(now.backup.constData(), to.constData()) == 0
        || (errno == EXDEV && copyPrivately(now.backup, to) == 0 && ::unlink(now.backup.constData()) == 0);
    if (!moved)
        return beside;
    // Beside them, the record says which file each one was and what the change was.
    QFile record(keptRoot + QStringLiteral("/journal.json"));
    if (!record.exists() && record.open(QIODevice::WriteOnly))
        record.write(text(journal));
    return {now.entry->path, kept, false};
}

// Keeps the old file where the person can reach it, and notes where.
void keep(const QString &projectRoot, const Journal &journal, const EntryNow &now, ChangeSetRecovery &recovery)
{
    const ChangeSetRecovery::KeptText kept = keepOldFile(projectRoot, journal, now);
    recovery.kept << kept;
    const QString folder = recordFolder(projectRoot) + u'/' + journal.id + QStringLiteral(".kept");
    if (!kept.beside && !recovery.keptFolders.contains(folder))
        recovery.keptFolders << folder;
}

// What waits beside a file once the set is settled: the new text goes when
// it is the set's; the old file goes only when the file holds the very same
// bytes (nothing is lost), and is kept for the person otherwise.
void settleBeside(const QString &projectRoot, const Journal &journal, const EntryNow &now, ChangeSetRecovery &recovery,
                  bool keepOld)
{
    if (now.newWaits())
        ::unlink(now.staged.constData());
    if (!now.entry->existed || !now.oldWaits())
        return;
    bool other = false;
    if (contentsAt(now.target, &other) == now.entry->before && !keepOld)
        ::unlink(now.backup.constData());
    else
        keep(projectRoot, journal, now, recovery);
}

// A set that replaced nothing yet: only its own new files go, and an old
// file beside its target that no longer is that file's bytes is kept.
ChangeSetRecovery dropStaged(const QString &projectRoot, const Journal &journal)
{
    ChangeSetRecovery recovery;
    for (const Entry &entry : journal.entries) {
        if (!entryIsValid(projectRoot, entry))
            continue;
        ::unlink(nativeBeside(projectRoot, entry.path, entry.staged).constData());
        if (!entry.existed)
            continue;
        EntryNow now = lookAtEntry(projectRoot, entry);
        if (!now.backupNow.contents)
            continue;
        if (now.targetNow.contents == now.backupNow.contents) {
            ::unlink(now.backup.constData());
        } else {
            recovery.left << entry.path;
            keep(projectRoot, journal, now, recovery);
        }
    }
    return recovery;
}

// A set that had written every file: what waits beside them is left over.
void dropLeftovers(const QString &projectRoot, const Journal &journal)
{
    for (const Entry &entry : journal.entries) {
        const EntryNow now = lookAtEntry(projectRoot, entry);
        if (!now.valid)
            continue;
        if (now.newWaits())
            ::unlink(now.staged.constData());
        if (now.oldWaits())
            ::unlink(now.backup.constData());
    }
}

void putBackWhole(const QString &projectRoot, const Journal &journal, const QList<EntryNow> &entries,
                  ChangeSetRecovery &recovery)
{
    for (const EntryNow &now : entries) {
        const QString &path = now.entry->path;
        if (!now.valid) {
            recovery.notPutBack << path;
            continue;
        }
        if (now.replaced() || now.made()) {
            if (!unchangedSince(now.target, now.targetNow.seen)) {
                // Changed this very moment: the person's.
                recovery.left << path;
                settleBeside(projectRoot, journal, now, recovery, true);
                continue;
            }
            const bool done = now.replaced() ? ::rename(now.backup.constData(), now.target.constData()) == 0
                                             : ::unlink(now.target.constData()) == 0;
            if (!done) {
                // The folder refuses it: everything stays for the next open to try again.
                recovery.refused << ChangeSetRecovery::Refused{path, folderProblem(errno)};
                continue;
            }
            (now.replaced() ? recovery.putBack : recovery.removed) << path;
            if (now.newWaits())
                ::unlink(now.staged.constData());
            continue;
        }
        if (now.changedSince())
            recovery.left << path;
        settleBeside(projectRoot, journal, now, recovery, now.changedSince());
    }
}

// The old file the set put beside its target is gone (the person tidied
// up) while the target still holds those very bytes: set aside again as the
// commit set it, so that writing the new text loses nothing. The system's
// error when the folder refuses it (its new text still waits), else 0.
int setAsideAgain(EntryNow &now)
{
    if (!now.entry->existed || now.backupNow.present() || !now.asBefore() || !now.newWaits())
        return 0;
    if (::link(now.target.constData(), now.backup.constData()) != 0) {
        if (const int error = copyPrivately(now.target, now.backup); error != 0)
            return error;
    }
    now.targetNow = lookAt(now.target);
    now.backupNow = lookAt(now.backup);
    return 0;
}

void keepWhole(const QString &projectRoot, const Journal &journal, const QList<EntryNow> &entries,
               ChangeSetRecovery &recovery)
{
    ++recovery.keptWhole;
    for (EntryNow now : entries) {
        const QString &path = now.entry->path;
        if (!now.valid) {
            recovery.notFinished << path;
            continue;
        }
        if (now.replaced() && !now.oldWaits())
            recovery.notPutBack << path;
        if (now.replaced() || now.made()) {
            recovery.keptNew << path;
            settleBeside(projectRoot, journal, now, recovery, true);
            continue;
        }
        if (now.changedSince()) {
            recovery.left << path;
            settleBeside(projectRoot, journal, now, recovery, true);
            continue;
        }
        // Not written yet: finished now if its new text is there and the
        // old bytes it replaces are kept for the person. A folder that
        // refuses the copy leaves both for the next open, never the new text
        // dropped as if it were gone.
        if (const int error = setAsideAgain(now); error != 0) {
            recovery.refused << ChangeSetRecovery::Refused{path, folderProblem(error), true};
            continue;
        }
        if (!now.newWaits() || (now.entry->existed && !now.oldWaits())) {
            recovery.notFinished << path;
            settleBeside(projectRoot, journal, now, recovery, false);
            continue;
        }
        if (now.entry->existed && !unchangedSince(now.target, now.targetNow.seen)) {
            recovery.left << path;
            settleBeside(projectRoot, journal, now, recovery, true);
            continue;
        }
        const bool written = now.entry->existed ? ::rename(now.staged.constData(), now.target.constData()) == 0
                                                : renameIntoEmptyPlace(now.staged, now.target);
        if (!written && errno == EEXIST) {
            // A file made there since: the person's.
            recovery.left << path;
            settleBeside(projectRoot, journal, now, recovery, true);
            continue;
        }
        if (!written) {
            recovery.refused << ChangeSetRecovery::Refused{path, folderProblem(errno), true};
            continue;
        }
        recovery.finished << path;
        if (now.entry->existed)
            keep(projectRoot, journal, now, recovery);
    }
}

} // namespace

namespace {

// A record with what the folder now holds of its set: whether any of the
// set's own files is there, and what each entry holds.
struct SetNow
{
    QList<EntryNow> entries;
    bool filesWait = false; // a new or old file of the set waits beside its target
    bool everyOldWaits = false;
    bool anyWritten = false;
};

SetNow lookAtSet(const QString &projectRoot, const Journal &journal)
{
    SetNow set;
    for (const Entry &entry : journal.entries)
        set.entries << lookAtEntry(projectRoot, entry);
    set.filesWait = std::any_of(set.entries.cbegin(), set.entries.cend(), [](const EntryNow &now) {
        return now.stagedNow.present() || now.backupNow.present();
    });
    set.everyOldWaits = std::all_of(set.entries.cbegin(), set.entries.cend(), [](const EntryNow &now) {
        return now.valid && (!now.replaced() || now.oldWaits());
    });
    set.anyWritten = std::any_of(set.entries.cbegin(), set.entries.cend(), [](const EntryNow &now) {
        return now.valid && (now.replaced() || now.made());
    });
    return set;
}

// A set recorded while it wrote, whose own files are still beside its targets.
bool underWay(const QString &projectRoot, const Journal &journal)
{
    return journal.phase == FileChangeSetJournal::Phase::writing
        && std::any_of(journal.entries.cbegin(), journal.entries.cend(), [&](const Entry &entry) {
               const EntryNow now = lookAtEntry(projectRoot, entry);
               return now.stagedNow.present() || now.backupNow.present();
           });
}

// What the person is shown of a set they are asked to settle.
ChangeSetRecovery::Unsettled unsettledOf(const QString &projectRoot, const Journal &journal)
{
    ChangeSetRecovery::Unsettled set;
    set.id = journal.id;
    for (const Entry &entry : journal.entries) {
        const EntryNow now = lookAtEntry(projectRoot, entry);
        if (!now.valid)
            continue;
        if (now.replaced() || now.made())
            set.newText << entry.path;
        else if (now.asBefore())
            set.asBefore << entry.path;
        if (now.oldWaits())
            set.oldBeside << ChangeSetRecovery::KeptText{entry.path, QFile::decodeName(now.backup), true};
    }
    return set;
}

// The records of the folder and of the projects inside it, each with the
// folder it is in, oldest first: a set written later may have written over
// an earlier one's files, so it goes first.
struct FolderRecord
{
    QString folder;   // absolute
    QString relative; // the folder inside the project ("" for the project itself)
    Found found;
};

QList<FolderRecord> recordsOf(const QString &projectRoot, const QList<std::pair<QString, QString>> &inner,
                              const std::optional<QByteArray> &key)
{
    QList<FolderRecord> records;
    QList<std::pair<QString, QString>> folders{{projectRoot, QString()}};
    folders << inner;
    for (const auto &[folder, relative] : folders) {
        const QString commits = recordFolder(folder);
        if (!QFileInfo(commits).isDir() || QFileInfo(commits).isSymLink()
            || !ProjectPathSafety::resolvesInsideProject(folder, QStringLiteral(".tamvel/commits")))
            continue;
        for (Found &found : FileChangeSetJournal::load(commits, key))
            records.append({folder, relative, std::move(found)});
    }
    std::stable_sort(records.begin(), records.end(), [](const FolderRecord &a, const FolderRecord &b) {
        return a.found.modifiedMs < b.found.modifiedMs;
    });
    return records;
}

ChangeSetRecovery inFolderOf(const ChangeSetRecovery &recovery, const FolderRecord &record)
{
    return record.relative.isEmpty() ? recovery : recovery.inFolder(record.relative);
}

// Puts right one confirmed (or settled) record; the record goes unless the
// folder refused something, which the next open tries again.
ChangeSetRecovery putRightAndForget(const FolderRecord &record, std::optional<UnconfirmedChoice> choice)
{
    const Journal &journal = record.found.journal;
    const ChangeSetRecovery one = FileChangeSetDisk::putRight(record.folder, journal, choice);
    if (one.refused.isEmpty())
        FileChangeSetJournal::remove(recordFolder(record.folder), journal.id, true);
    if (!one.isEmpty())
        qCWarning(logProjectIO).noquote()
            << QStringLiteral("Put right an interrupted file change set of %1 file(s): %2 put back, %3 removed, %4 finished, %5 left as they are, %6 not put back, %7 not finished, %8 refused")
                   .arg(journal.entries.size())
                   .arg(one.putBack.size())
                   .arg(one.removed.size())
                   .arg(one.finished.size())
                   .arg(one.left.size())
                   .arg(one.notPutBack.size())
                   .arg(one.notFinished.size())
                   .arg(one.refused.size());
    return inFolderOf(one, record);
}

} // namespace

namespace FileChangeSetDisk {

ChangeSetRecovery putRight(const QString &projectRoot, const Journal &journal, std::optional<UnconfirmedChoice> choice)
{
    ChangeSetRecovery recovery;
    recovery.sets = 1;
    if (journal.phase == FileChangeSetJournal::Phase::staging) {
        recovery.add(dropStaged(projectRoot, journal));
        recovery.sets = 1;
        return recovery;
    }
    if (journal.phase == FileChangeSetJournal::Phase::done) {
        dropLeftovers(projectRoot, journal);
        return recovery;
    }
    const SetNow set = lookAtSet(projectRoot, journal);
    // Only files the set itself put beside its targets show that it is
    // still under way here; a record without them has nothing to put back.
    if (!set.filesWait && !set.anyWritten)
        return {}; // nothing of it is here: a record that came without its set
    if (set.filesWait && set.everyOldWaits && choice != UnconfirmedChoice::keep)
        putBackWhole(projectRoot, journal, set.entries, recovery);
    else
        keepWhole(projectRoot, journal, set.entries, recovery);
    return recovery;
}

ChangeSetRecovery recoverInterruptedSets(const QString &projectRoot, const QList<std::pair<QString, QString>> &inner)
{
    ChangeSetRecovery recovery;
    // Without the key no record is confirmed.
    const Result<QByteArray, QString> signing = FileChangeSetJournal::signingKey(false);
    const std::optional<QByteArray> key = signing ? std::optional(*signing) : std::nullopt;
    QString keyProblem;
    if (!key) {
        // Said as what is known: the key is gone (or was never here, for a
        // Tamvel with another data folder), or can't be read, and why.
        const QString keyPath = FileChangeSetJournal::signingKeyPath();
        const QByteArray nativeKey = QFile::encodeName(keyPath);
        struct stat info {};
        if (::lstat(nativeKey.constData(), &info) != 0 && errno == ENOENT) {
            keyProblem = QStringLiteral("this computer's key for Tamvel's records of changes (%1) is missing: it was "
                                        "deleted since, or the record was written by a Tamvel that keeps its data in "
                                        "another folder")
                             .arg(keyPath);
        } else {
            const FileHandle opened(::open(nativeKey.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            const QString reason = !opened.isOpen() ? systemError(errno) : QStringLiteral("it isn't a key Tamvel made");
            keyProblem = QStringLiteral("this computer's key for Tamvel's records of changes (%1) can't be read: %2")
                             .arg(keyPath, reason);
        }
    }
    const QList<FolderRecord> records = recordsOf(projectRoot, inner, key);
    // The newest set was written over the older ones: it is put right first.
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        const Found &found = it->found;
        if (found.confirmed) {
            recovery.add(putRightAndForget(*it, std::nullopt));
            continue;
        }
        // Not confirmed: its files are left as they are, and said only while any of them is there.
        if (!underWay(it->folder, found.journal))
            continue;
        if (found.anotherUsers) {
            // Another user's, which their Tamvel puts right.
            ++recovery.unconfirmed;
            ++recovery.unconfirmedOfOthers;
            continue;
        }
        // This user's own record, which this computer's key can't confirm:
        // the person chooses, with the hidden files' bytes before them.
        ChangeSetRecovery::Unsettled set = unsettledOf(it->folder, found.journal);
        if (!it->relative.isEmpty()) {
            for (QString &path : set.newText)
                path.prepend(it->relative + u'/');
            for (QString &path : set.asBefore)
                path.prepend(it->relative + u'/');
            for (ChangeSetRecovery::KeptText &text : set.oldBeside)
                text.path.prepend(it->relative + u'/');
        }
        recovery.unsettled << set;
        if (!key)
            recovery.keyProblem = keyProblem;
    }
    return recovery;
}

ChangeSetRecovery settleUnconfirmedSets(const QString &projectRoot, const QList<std::pair<QString, QString>> &inner,
                                        UnconfirmedChoice choice)
{
    ChangeSetRecovery recovery;
    const Result<QByteArray, QString> signing = FileChangeSetJournal::signingKey(false);
    const QList<FolderRecord> records = recordsOf(projectRoot, inner, signing ? std::optional(*signing) : std::nullopt);
    for (auto it = records.crbegin(); it != records.crend(); ++it) {
        if (it->found.confirmed || it->found.anotherUsers || !underWay(it->folder, it->found.journal))
            continue;
        recovery.add(putRightAndForget(*it, choice));
    }
    recovery.chosen = true;
    return recovery;
}

QStringList namedSetFiles(const QString &projectRoot, const QList<std::pair<QString, QString>> &inner)
{
    QStringList named;
    for (const FolderRecord &record : recordsOf(projectRoot, inner, std::nullopt)) {
        const QString prefix = record.relative.isEmpty() ? QString() : record.relative + u'/';
        for (const Entry &entry : record.found.journal.entries) {
            const QString folder = entry.path.contains(u'/') ? entry.path.section(u'/', 0, -2) + u'/' : QString();
            for (const QString &name : {entry.staged, entry.backup})
                if (!name.isEmpty())
                    named << prefix + folder + name;
        }
    }
    // The records of folders around this one name files in it too.
    const QString inner0 = QDir::cleanPath(QDir(projectRoot).absolutePath());
    for (QString folder = QFileInfo(inner0).absolutePath(); folder != inner0;) {
        const QString records = FileChangeSetJournal::recordFolder(folder);
        if (QFileInfo(records).isDir()) {
            const QString below = QDir(folder).relativeFilePath(inner0) + u'/';
            for (const Found &found : FileChangeSetJournal::load(records, std::nullopt))
                for (const Entry &entry : found.journal.entries) {
                    if (!entry.path.startsWith(below))
                        continue;
                    const QString path = entry.path.mid(below.size());
                    const QString sub = path.contains(u'/') ? path.section(u'/', 0, -2) + u'/' : QString();
                    for (const QString &name : {entry.staged, entry.backup})
                        if (!name.isEmpty())
                            named << sub + name;
                }
        }
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    return named;
}

QStringList setsAround(const QString &projectRoot)
{
    QStringList around;
    const QString inner = QDir::cleanPath(QDir(projectRoot).absolutePath());
    for (QString folder = QFileInfo(inner).absolutePath(); folder != inner;) {
        const QString records = FileChangeSetJournal::recordFolder(folder);
        if (QFileInfo(records).isDir()) {
            const QString below = QDir(folder).relativeFilePath(inner) + u'/';
            for (const Found &found : FileChangeSetJournal::load(records, std::nullopt)) {
                const QList<Entry> &entries = found.journal.entries;
                const bool here = found.journal.phase == FileChangeSetJournal::Phase::writing
                    && std::any_of(entries.cbegin(), entries.cend(), [&](const Entry &entry) {
                           if (!entry.path.startsWith(below) || !entryIsValid(folder, entry))
                               return false;
                           const EntryNow now = lookAtEntry(folder, entry);
                           return now.stagedNow.present() || now.backupNow.present();
                       });
                if (here && !around.contains(folder))
                    around << folder;
            }
        }
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    return around;
}

} // namespace FileChangeSetDisk

bool ChangeSetRecovery::isEmpty() const
{
    return !touchedOwnFiles() && unconfirmed == 0 && around.isEmpty() && unsettled.isEmpty() && unrecorded.isEmpty();
}

void ChangeSetRecovery::add(const ChangeSetRecovery &other)
{
    sets += other.sets;
    putBack << other.putBack;
    removed << other.removed;
    left << other.left;
    notPutBack << other.notPutBack;
    keptWhole += other.keptWhole;
    keptNew << other.keptNew;
    finished << other.finished;
    notFinished << other.notFinished;
    kept << other.kept;
    for (const QString &folder : other.keptFolders) {
        if (!keptFolders.contains(folder))
            keptFolders << folder;
    }
    refused << other.refused;
    unsettled << other.unsettled;
    if (other.keyProblem)
        keyProblem = other.keyProblem;
    for (const QString &path : other.unrecorded)
        if (!unrecorded.contains(path))
            unrecorded << path;
    chosen = chosen || other.chosen;
    unconfirmed += other.unconfirmed;
    unconfirmedOfOthers += other.unconfirmedOfOthers;
    for (const QString &folder : other.around) {
        if (!around.contains(folder))
            around << folder;
    }
}

ChangeSetRecovery ChangeSetRecovery::inFolder(const QString &folder) const
{
    ChangeSetRecovery moved = *this;
    const QString prefix = folder + u'/';
    for (QStringList *paths : {&moved.putBack, &moved.removed, &moved.left, &moved.notPutBack, &moved.keptNew,
                               &moved.finished, &moved.notFinished}) {
        for (QString &path : *paths)
            path.prepend(prefix);
    }
    for (KeptText &text : moved.kept)
        text.path.prepend(prefix);
    for (Refused &refusal : moved.refused)
        refusal.path.prepend(prefix);
    for (QString &path : moved.unrecorded)
        path.prepend(prefix);
    return moved;
}

bool ChangeSetRecovery::touchedOwnFiles() const
{
    return !putBack.isEmpty() || !removed.isEmpty() || !left.isEmpty() || !notPutBack.isEmpty() || keptWhole > 0
        || !kept.isEmpty() || !refused.isEmpty();
}

namespace {

// "a.html", "a.html and b.html", "a.html, b.html, c.html and 4 other files".
QString listOfFiles(const QStringList &paths)
{
    constexpr qsizetype shown = 4;
    if (paths.size() == 1)
        return paths.front();
    if (paths.size() <= shown)
        return paths.first(paths.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + paths.back();
    return paths.first(shown - 1).join(QStringLiteral(", "))
        + QStringLiteral(" and %1 other files").arg(paths.size() - (shown - 1));
}

QString oneOrMany(const QStringList &paths, const char *one, const char *many)
{
    return QString::fromLatin1(paths.size() == 1 ? one : many);
}

// The folders the old texts of these files wait in, when they wait in one.
QStringList foldersOfKept(const ChangeSetRecovery &recovery, const std::function<bool(const QString &)> &of)
{
    QStringList folders;
    for (const ChangeSetRecovery::KeptText &text : recovery.kept) {
        if (text.beside || !of(text.path))
            continue;
        for (const QString &folder : recovery.keptFolders) {
            if (text.where.startsWith(folder + u'/') && !folders.contains(folder))
                folders << folder;
        }
    }
    return folders;
}

} // namespace

QString describeRecovery(const ChangeSetRecovery &recovery)
{
    if (recovery.isEmpty())
        return {};
    QStringList sentences;
    if (recovery.touchedOwnFiles()) {
        sentences << QStringLiteral("Tamvel was stopped while it was writing a change into this project folder.");
        if (!recovery.putBack.isEmpty())
            sentences << QStringLiteral("It put back %1 as %2 before that change.")
                             .arg(listOfFiles(recovery.putBack), oneOrMany(recovery.putBack, "it was", "they were"));
        if (!recovery.removed.isEmpty())
            sentences << QStringLiteral("It removed %1, which that change had made.").arg(listOfFiles(recovery.removed));
        if (!recovery.left.isEmpty()) {
            QString sentence = QStringLiteral("It left %1 as %2, because %3 changed after Tamvel stopped")
                                   .arg(listOfFiles(recovery.left), oneOrMany(recovery.left, "it is", "they are"),
                                        oneOrMany(recovery.left, "it was", "they were"));
            const QStringList folders
                = foldersOfKept(recovery, [&](const QString &path) { return recovery.left.contains(path); });
            if (!folders.isEmpty())
                sentence += QStringLiteral("; what %1 before the change is kept in %2")
                                .arg(oneOrMany(recovery.left, "it held", "they held"), folders.join(QStringLiteral(", ")));
            sentences << sentence + u'.';
        }
        if (!recovery.notPutBack.isEmpty())
            sentences << QStringLiteral("It couldn't put back %1, which still %2 that change's text.")
                             .arg(listOfFiles(recovery.notPutBack), oneOrMany(recovery.notPutBack, "holds", "hold"));
        if (recovery.keptWhole > 0) {
            const QString finishing = recovery.finished.isEmpty()
                ? QString()
                : QStringLiteral(" and finished writing %1").arg(listOfFiles(recovery.finished));
            // Files the folder refused to take their new text are said below, and the change isn't whole yet.
            const bool finishingRefused = std::any_of(recovery.refused.cbegin(), recovery.refused.cend(),
                                                      [](const ChangeSetRecovery::Refused &refusal) { return refusal.finishing; });
            if (!recovery.notFinished.isEmpty())
                sentences << QStringLiteral("So that nothing more of the project is undone, it kept what that change had written%1, but it couldn't finish %2, whose new text from that change is gone: the project holds only part of that change.")
                                 .arg(finishing, listOfFiles(recovery.notFinished));
            else if (finishingRefused)
                sentences << QStringLiteral("So that the project isn't left half changed, it kept that change%1.").arg(finishing);
            else if (!recovery.notPutBack.isEmpty() || !recovery.finished.isEmpty())
                sentences << QStringLiteral("So that the project isn't left half changed, it kept that change%1: the project holds all of it.")
                                 .arg(finishing);
            else if (!recovery.keptNew.isEmpty())
                sentences << QStringLiteral("It had already written all of that change (%1), so it kept it.")
                                 .arg(listOfFiles(recovery.keptNew));
        }
        // Refused by the folder: said with the system's reason, and tried
        // again; a set the person settled is theirs to settle again.
        const QString again = recovery.chosen ? QStringLiteral("Tamvel asks you again the next time this folder is opened.")
                                              : QStringLiteral("Tamvel tries again the next time this folder is opened.");
        for (const bool finishing : {false, true}) {
            QMap<QString, QStringList> byReason;
            for (const ChangeSetRecovery::Refused &refusal : recovery.refused)
                if (refusal.finishing == finishing)
                    byReason[refusal.reason] << refusal.path;
            for (auto it = byReason.cbegin(); it != byReason.cend(); ++it)
                sentences << (finishing ? QStringLiteral("It couldn't finish writing %1: %2. Until it can, %3 as before that change, whose new text waits beside %4; ")
                                        : QStringLiteral("It couldn't put back %1: %2. Until it can, %3 that change's text, and what %4 before waits beside %5; "))
                                 .arg(listOfFiles(it.value()), it.key(),
                                      finishing ? oneOrMany(it.value(), "it is", "they are")
                                                : oneOrMany(it.value(), "it still holds", "they still hold"),
                                      finishing ? oneOrMany(it.value(), "it", "them")
                                                : oneOrMany(it.value(), "it held", "they held"),
                                      oneOrMany(it.value(), "it", "them"))
                                 + again;
        }
        QStringList keptBefore;
        for (const ChangeSetRecovery::KeptText &text : recovery.kept) {
            if (!text.beside && !recovery.left.contains(text.path))
                keptBefore << text.path;
        }
        if (!keptBefore.isEmpty())
            sentences << QStringLiteral("What %1 held before that change is kept in %2.")
                             .arg(listOfFiles(keptBefore),
                                  foldersOfKept(recovery, [&](const QString &path) { return keptBefore.contains(path); })
                                      .join(QStringLiteral(", ")));
        qsizetype besideShown = 0;
        for (const ChangeSetRecovery::KeptText &text : recovery.kept) {
            if (!text.beside || besideShown++ >= 4)
                continue;
            sentences << QStringLiteral("Tamvel couldn't make a folder for it in .tamvel/commits, so what %1 held before that change is kept beside it as the hidden file %2.")
                             .arg(text.path, QFileInfo(text.where).fileName());
        }
    }
    for (const ChangeSetRecovery::Unsettled &set : recovery.unsettled) {
        const QString why = !recovery.keyProblem ? QStringLiteral("the record isn't signed with this computer's key for such records (a Tamvel that keeps its data in another folder wrote it, or the key was made anew since)")
                                                 : *recovery.keyProblem;
        QString sentence = QStringLiteral("Tamvel found the record of a change that was being written into this project folder when Tamvel stopped, and can't confirm it: %1. Until you choose, its files stay as they are").arg(why);
        QStringList parts;
        if (!set.newText.isEmpty())
            parts << QStringLiteral("%1 %2 that change's new text").arg(listOfFiles(set.newText), oneOrMany(set.newText, "holds", "hold"));
        if (!set.asBefore.isEmpty())
            parts << QStringLiteral("%1 %2 as before it").arg(listOfFiles(set.asBefore), oneOrMany(set.asBefore, "is", "are"));
        if (!parts.isEmpty())
            sentence += QStringLiteral(": ") + parts.join(QStringLiteral(", and "));
        sentences << sentence + u'.';
        QStringList beside;
        for (const ChangeSetRecovery::KeptText &text : set.oldBeside)
            beside << QStringLiteral("%1 in %2").arg(text.path, QFileInfo(text.where).fileName());
        if (!beside.isEmpty())
            sentences << QStringLiteral("What %1 held before that change waits beside %2 in a hidden file: %3.")
                             .arg(oneOrMany(beside, "the file", "each file"), oneOrMany(beside, "it", "it"),
                                  listOfFiles(beside));
        sentences << QStringLiteral("Put Back gives each file what it held before that change; Keep Change keeps the change and finishes writing it.");
    }
    if (recovery.unconfirmed > 0)
        sentences << QStringLiteral("Tamvel found a change that another user's Tamvel was writing into this project folder when it stopped. It left that change's files as they are: that Tamvel puts them right when it opens this folder again.");
    if (!recovery.unrecorded.isEmpty())
        sentences << QStringLiteral("Tamvel found %1 that a change left in this project folder when Tamvel stopped, with no record left to say what %2 (the .tamvel folder that held it is gone): %3. %4 hold what a file beside %5 held before that change or the text the change was writing; Tamvel leaves %6 as %7.")
                         .arg(oneOrMany(recovery.unrecorded, "a hidden file", "hidden files"),
                              oneOrMany(recovery.unrecorded, "it holds", "they hold"), listOfFiles(recovery.unrecorded),
                              oneOrMany(recovery.unrecorded, "It may", "They may"), oneOrMany(recovery.unrecorded, "it", "them"),
                              oneOrMany(recovery.unrecorded, "it", "them"), oneOrMany(recovery.unrecorded, "it is", "they are"));
    for (const QString &folder : recovery.around)
        sentences << QStringLiteral("Tamvel was stopped while it was writing a change into %1, a folder around this one. It left that change's files in this folder as they are: it puts them right when %1 is opened.")
                         .arg(folder);
    return sentences.join(u' ');
}
