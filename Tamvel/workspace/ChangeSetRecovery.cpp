// Putting right the change sets a crash interrupted, from their records in
// the project, and saying what was done.
#include "workspace/ChangeSetRecovery.h"

#include "platform/AppLog.h"
#include "platform/ProjectPathSafety.h"
#include "workspace/FileChangeSetDisk.h"
#include "workspace/FileChangeSetJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
            const bool done = unchangedSince(now.target, now.targetNow.seen)
                && (now.replaced() ? ::rename(now.backup.constData(), now.target.constData()) == 0
                                   : ::unlink(now.target.constData()) == 0);
            if (done) {
                (now.replaced() ? recovery.putBack : recovery.removed) << path;
                if (now.newWaits())
                    ::unlink(now.staged.constData());
                continue;
            }
            // Changed this very moment: the person's.
            recovery.left << path;
            settleBeside(projectRoot, journal, now, recovery, true);
            continue;
        }
        if (now.changedSince())
            recovery.left << path;
        settleBeside(projectRoot, journal, now, recovery, now.changedSince());
    }
}

// The old file the set put beside its target is gone (the person tidied
// up) while the target still holds those very bytes: set aside again as the
// commit set it, so that writing the new text loses nothing.
bool setAsideAgain(EntryNow &now)
{
    if (!now.entry->existed || now.backupNow.present() || !now.asBefore() || !now.newWaits())
        return false;
    if (::link(now.target.constData(), now.backup.constData()) != 0 && copyPrivately(now.target, now.backup) != 0)
        return false;
    now.targetNow = lookAt(now.target);
    now.backupNow = lookAt(now.backup);
    return now.asBefore() && now.oldWaits();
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
        // old bytes it replaces are kept for the person.
        setAsideAgain(now);
        const bool written = now.newWaits() && (!now.entry->existed || now.oldWaits())
            && (now.entry->existed ? unchangedSince(now.target, now.targetNow.seen)
                        && ::rename(now.staged.constData(), now.target.constData()) == 0
                                   : renameIntoEmptyPlace(now.staged, now.target));
        (written ? recovery.finished : recovery.notFinished) << path;
        if (written && now.entry->existed)
            keep(projectRoot, journal, now, recovery);
        else if (!written)
            settleBeside(projectRoot, journal, now, recovery, false);
    }
}

} // namespace

namespace FileChangeSetDisk {

ChangeSetRecovery putRight(const QString &projectRoot, const Journal &journal)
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
    QList<EntryNow> entries;
    for (const Entry &entry : journal.entries)
        entries << lookAtEntry(projectRoot, entry);
    // Only files the set itself put beside its targets show that it is
    // still under way here; a record without them has nothing to put back.
    const bool filesWait = std::any_of(entries.cbegin(), entries.cend(), [](const EntryNow &now) {
        return now.stagedNow.present() || now.backupNow.present();
    });
    const bool everyOldWaits = std::all_of(entries.cbegin(), entries.cend(), [](const EntryNow &now) {
        return now.valid && (!now.replaced() || now.oldWaits());
    });
    const bool anyWritten = std::any_of(entries.cbegin(), entries.cend(), [](const EntryNow &now) {
        return now.valid && (now.replaced() || now.made());
    });
    if (!filesWait && !anyWritten)
        return {}; // nothing of it is here: a record that came without its set
    if (filesWait && everyOldWaits)
        putBackWhole(projectRoot, journal, entries, recovery);
    else
        keepWhole(projectRoot, journal, entries, recovery);
    return recovery;
}

ChangeSetRecovery recoverInterruptedSets(const QString &projectRoot)
{
    ChangeSetRecovery recovery;
    const QString records = FileChangeSetJournal::recordFolder(projectRoot);
    if (!QFileInfo(records).isDir() || QFileInfo(records).isSymLink()
        || !ProjectPathSafety::resolvesInsideProject(projectRoot, QStringLiteral(".tamvel/commits")))
        return recovery;
    const QList<Found> found = FileChangeSetJournal::load(records, FileChangeSetJournal::signingKey(false));
    // The newest set was written over the older ones: it is put right first.
    for (auto it = found.crbegin(); it != found.crend(); ++it) {
        const Journal &journal = it->journal;
        if (!it->confirmed) {
            // Another's, or a forgery: its files are left as they are, and said
            // only while any of them is there.
            const bool present = journal.phase == FileChangeSetJournal::Phase::writing
                && std::any_of(journal.entries.cbegin(), journal.entries.cend(), [&](const Entry &entry) {
                       const EntryNow now = lookAtEntry(projectRoot, entry);
                       return now.stagedNow.present() || now.backupNow.present();
                   });
            if (present) {
                ++recovery.unconfirmed;
                recovery.unconfirmedOfOthers += it->anotherUsers ? 1 : 0;
            }
            continue;
        }
        const ChangeSetRecovery one = putRight(projectRoot, journal);
        FileChangeSetJournal::remove(records, journal.id, true);
        if (!one.isEmpty())
            qCWarning(logProjectIO).noquote()
                << QStringLiteral("Put right an interrupted file change set of %1 file(s): %2 put back, %3 removed, %4 finished, %5 left as they are, %6 not put back, %7 not finished")
                       .arg(journal.entries.size())
                       .arg(one.putBack.size())
                       .arg(one.removed.size())
                       .arg(one.finished.size())
                       .arg(one.left.size())
                       .arg(one.notPutBack.size())
                       .arg(one.notFinished.size());
        recovery.add(one);
    }
    return recovery;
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
    return !touchedOwnFiles() && unconfirmed == 0 && around.isEmpty();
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
    return moved;
}

bool ChangeSetRecovery::touchedOwnFiles() const
{
    return !putBack.isEmpty() || !removed.isEmpty() || !left.isEmpty() || !notPutBack.isEmpty() || keptWhole > 0
        || !kept.isEmpty();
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
            if (!recovery.notFinished.isEmpty())
                sentences << QStringLiteral("So that nothing more of the project is undone, it kept what that change had written%1, but it couldn't finish %2, whose new text from that change is gone: the project holds only part of that change.")
                                 .arg(finishing, listOfFiles(recovery.notFinished));
            else if (!recovery.notPutBack.isEmpty() || !recovery.finished.isEmpty())
                sentences << QStringLiteral("So that the project isn't left half changed, it kept that change%1: the project holds all of it.")
                                 .arg(finishing);
            else if (!recovery.keptNew.isEmpty())
                sentences << QStringLiteral("It had already written all of that change (%1), so it kept it.")
                                 .arg(listOfFiles(recovery.keptNew));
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
    if (recovery.unconfirmed > 0) {
        const QString whose = recovery.unconfirmedOfOthers == recovery.unconfirmed
            ? QStringLiteral("another user's Tamvel")
            : QStringLiteral("another Tamvel (another user's, or one that keeps its data in another folder)");
        sentences << QStringLiteral("Tamvel found a change that %1 was writing into this project folder when it stopped. It left that change's files as they are: that Tamvel puts them right when it opens this folder again.")
                         .arg(whose);
    }
    for (const QString &folder : recovery.around)
        sentences << QStringLiteral("Tamvel was stopped while it was writing a change into %1, a folder around this one. It left that change's files in this folder as they are: it puts them right when %1 is opened.")
                         .arg(folder);
    return sentences.join(u' ');
}
