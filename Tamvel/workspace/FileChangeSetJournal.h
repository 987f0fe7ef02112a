#pragma once

#include "platform/Result.h"

// The record of a change set being written, and the file steps the commit
// and its recovery share. The record lives in the project, in
// .tamvel/commits beside the folders of old texts kept for the person, so
// it goes wherever the folder goes (moved, copied, restored, cloned, reached
// by another path) together with the set's files beside their targets. It
// names those files and what each target held before and after (size and
// SHA-256), and is signed with a key of this user's kept in the app's data:
// a record this user's Tamvel didn't write is never acted on, and one that
// did can only put back bytes it names onto files that hold exactly the
// set's. Only the commit and its recovery use it.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/stat.h>

namespace FileChangeSetJournal {

// A file's bytes as the record knows them: their length and digest.
struct Contents
{
    qint64 size = -1;
    QByteArray digest; // SHA-256

    bool operator==(const Contents &) const = default;
};
Contents contentsOf(const QByteArray &bytes);

// What stands at the path: a regular file's contents, or a link's (its
// target's name, size -2; a link is never followed), or none when nothing is
// there. *other is set when something else stands there or it can't be
// read. *status, when given, receives what the system says of it.
std::optional<Contents> contentsAt(const QByteArray &nativePath, bool *other, struct stat *status = nullptr);
inline constexpr qint64 linkSize = -2;

struct Entry
{
    QString path;          // relative to the project
    bool existed = false;  // a file was there before the set
    QString staged;        // its new bytes, beside it (a change set's file name)
    QString backup;        // its old file, beside it, when it existed (a change set's file name)
    Contents before;       // what it held before, when it existed
    Contents after;        // what the set puts there
};

enum class Phase {
    staging, // only the names: nothing was replaced, nothing has to be put back
    writing, // every new text is staged and synced; targets may be replaced
    done,    // every target holds its new text: what waits beside them is left over (the mark)
};

struct Journal
{
    QString id;
    Phase phase = Phase::staging;
    QList<Entry> entries;
};

// A record found in a project.
struct Found
{
    Journal journal;
    bool confirmed = false;     // signed with this user's key
    bool anotherUsers = false;  // the record's file belongs to another user
    qint64 modifiedMs = 0;      // when its file was last written
};

// The project's folder of records, .tamvel/commits.
QString recordFolder(const QString &projectRoot);
// Makes it (and .tamvel) as the project's app folder is shared, durably;
// false with why when it can't be made, or leads out of the project.
bool makeRecordFolder(const QString &projectRoot, QString *error);

// This user's key for signing records, kept in the app's data folder and
// made there on first use (`make`); or the person's sentence when it can't
// be read or made.
Result<QByteArray, QString> signingKey(bool make);
// Where that key is kept.
QString signingKeyPath();

// Writes the record under its id, replacing an earlier one; durable: synced,
// with its name, before this returns.
bool save(const QString &folder, const Journal &journal, const QByteArray &key, bool durable, QString *error);
// Says, durably, that the set is done: a small signed mark beside the
// record, which need not be written again.
bool markDone(const QString &folder, const QString &id, const QByteArray &key, QString *error);
// Every record in the folder, oldest first, each checked against the key
// (none: nothing is confirmed); one that can't be read has no entries.
QList<Found> load(const QString &folder, const std::optional<QByteArray> &key);
// Removes the record and its mark; durable: on disk before this returns.
bool remove(const QString &folder, const QString &id, bool durable);
// The record as a person reads it, kept beside old texts left for them.
QByteArray text(const Journal &journal);

// Syncs a folder, so the names in it last a crash.
bool syncFolder(const QString &path, QString *error = nullptr);
// Syncs the parent of every folder made, each parent once.
bool syncParentsOf(const QStringList &made, QString *error);
// Like QDir::mkpath, and adds each folder it made, outermost first, to `made`:
// a new folder lasts a crash only once its parent is synced. The system's
// error number goes to *error.
bool makeFolders(const QString &path, QStringList &made, int *error, mode_t mode = 0777);

// Writes all of bytes to fd, again after an interrupted or partial write;
// false with errno set when the disk refuses.
bool writeAll(int fd, const QByteArray &bytes);
// A private copy where no link can be made (a file system without hard
// links), with the original's owner, mode, ACL and attributes once filled.
// The system's error number on failure, else 0.
int copyPrivately(const QByteArray &from, const QByteArray &to);

bool sameFile(const struct stat &a, const struct stat &b);
// Still the very file that was read a moment ago: the same inode, unchanged since.
bool unchangedSince(const QByteArray &path, const struct stat &seen);

QString systemError(int error);
// Why the project folder can't take a file, as the person is told it.
QString folderProblem(int error);
QString absolutePath(const QString &projectRoot, const QString &path);
// The file of that name in the folder of the project path.
QByteArray nativeBeside(const QString &projectRoot, const QString &path, const QString &name);

} // namespace FileChangeSetJournal
