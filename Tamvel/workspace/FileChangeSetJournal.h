#pragma once

// The journal of a change set being written: which files it replaces, the
// names beside them where its new and old bytes wait, and what each file
// held before and after. It lives with the application's own data, keyed by
// the project folder's identity on disk, never inside the project: a folder
// that arrives with a journal (downloaded, cloned, copied while a set was
// being written) can't make the application change its files, and only a set
// this user's Tamvel began is ever put right. Only the commit uses it.
#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include <sys/stat.h>

namespace FileChangeSetJournal {

// A file's bytes as the journal knows them: their length and digest.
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
    QString staged;        // its new bytes, beside it (a temporary name)
    QString backup;        // its old file, beside it, when it existed (a temporary name)
    Contents before;       // what it held before, when it existed
    Contents after;        // what the set puts there
};

struct Journal
{
    QString id;
    QString folder;        // the project folder's path when the set began
    // Only the names: nothing was replaced yet, and nothing has to be put back.
    bool complete = false;
    QList<Entry> entries;
};

// This user's folder of journals for the project folder; none (and why in
// *error) when the folder's identity can't be read or the folder can't be
// made. Made on demand, open to this user only.
std::optional<QString> folderFor(const QString &projectRoot, QString *error = nullptr);
// The same, only when it exists already.
std::optional<QString> existingFolderFor(const QString &projectRoot);

// Writes the journal under its id, replacing an earlier one; durable: synced,
// with its name, before this returns.
bool save(const QString &folder, const Journal &journal, bool durable, QString *error);
// Every journal in the folder, oldest first; one that can't be read comes
// back incomplete with no entries.
QList<Journal> load(const QString &folder);
// Removes the journal; durable: its removal is on disk before this returns.
void remove(const QString &folder, const QString &id, bool durable);
// The journal as a person reads it, kept beside backups left for them.
QByteArray text(const Journal &journal);

// Syncs a folder, so the names in it last a crash.
bool syncFolder(const QString &path, QString *error = nullptr);

// Writes all of bytes to fd, again after an interrupted or partial write;
// false with errno set when the disk refuses.
bool writeAll(int fd, const QByteArray &bytes);

} // namespace FileChangeSetJournal
