#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

struct stat;

// What the open project knows of its files on disk, so that its own writes
// can be told from other programs' changes (an editor, a terminal, git).

// A regular file's identity and last change, as the system reports them.
struct DiskStamp
{
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0; // a rewrite or a rename moves it even when the size and mtime stay
    quint64 inode = 0;
    quint64 device = 0;

    bool operator==(const DiskStamp &) const = default;
};

// The stamp of a regular file (a link is not followed); none when nothing or
// something else stands at the path.
std::optional<DiskStamp> diskStampOf(const QString &absolutePath);
std::optional<DiskStamp> diskStampOf(const QByteArray &nativePath);
// The same for the file a link leads to.
std::optional<DiskStamp> followedDiskStampOf(const QString &absolutePath);

// The stamp of what a stat call reported.
DiskStamp diskStampFrom(const struct stat &info);

// The whole file, and its stamp taken from the open file; none when it can't
// be opened or read. Callable on any thread.
std::optional<QByteArray> readDiskFile(const QByteArray &nativePath, DiskStamp *stamp = nullptr);
// The same for `name` in the folder open as `folderFd`; a link is not followed.
std::optional<QByteArray> readDiskFileAt(int folderFd, const QByteArray &name, DiskStamp *stamp = nullptr);

// A file as the project last read or wrote it.
struct KnownDiskFile
{
    DiskStamp stamp;
    // None when it was not read as text: not a text file, or not UTF-8.
    std::optional<QString> text;

    bool operator==(const KnownDiskFile &) const = default;
};
using KnownDiskFiles = QHash<QString, KnownDiskFile>; // by project path

// What stands at a project path now, against what the project knows of it.
struct DiskCheck
{
    enum class Kind {
        unchanged, // the same text (or, for a file not read as text, the same stamp); nothing where none was known
        changed,   // other content, or a file where none was known
        removed,   // the known file is gone
        notAFile,  // a folder, a link or another kind of item stands there
    };
    Kind kind = Kind::unchanged;
    std::optional<QString> text; // the disk's text, when it was read and is UTF-8
    std::optional<DiskStamp> stamp;
    std::optional<QByteArray> bytes; // what was read, when it was
};

// Reads root/path and compares it with what the project knows (none: no file
// known there). Texts are compared whole, since a stamp can miss a rewrite
// within the clock's step; a file not known as text is compared by its stamp.
DiskCheck checkDiskFile(const QString &rootPath, const QString &path, const KnownDiskFile *known);

// The stamp and text of a file the project has just written.
KnownDiskFile knownAfterWrite(const QString &absolutePath, const QString &text);
