#pragma once

#include "platform/FileHandle.h"
#include "platform/Result.h"

#include <QByteArray>

#include <sys/types.h>

// Renames a staged file over its target, or, with replace false, only where
// no file of that name exists (atomically where the file system can, by a
// check and a plain rename where it can't). 0, or the system's error number.
int renameIntoPlace(const QByteArray &staged, const QByteArray &target, bool replace);

// The one way a file is replaced whole: a new file under a name of its own
// beside its target is opened, filled, synced and closed by its writer, then
// renamed over the target (commit) or removed (rollback, also when it goes
// uncommitted). Only a complete copy ever takes the target's name. What a
// writer checks before the rename (the target's bytes, a folder swapped for
// a link) stays its own.
class StagedFile
{
public:
    enum class Name {
        fresh,    // made here, never one that exists (O_EXCL)
        leftover, // a name of the writer's own that a crash may have left (truncated)
    };
    // Opens the staged name for writing, never through a link.
    static Result<StagedFile, int> create(QByteArray path, mode_t mode, Name name = Name::fresh);

    StagedFile() = default;
    ~StagedFile();
    StagedFile(StagedFile &&other) noexcept;
    StagedFile &operator=(StagedFile &&other) noexcept;

    bool isOpen() const { return m_file.isOpen(); }
    int fd() const { return m_file.fd(); }
    const QByteArray &path() const { return m_path; }
    // All of the bytes, or false with errno set.
    bool write(const QByteArray &bytes) const { return m_file.writeAll(bytes.constData(), bytes.size()); }
    // fsync: 0, or the system's error number.
    int sync() const;
    // 0, or the system's error number (a write held back may fail only here).
    int close() { return m_file.close(); }
    // Closed first when it is still open; renameIntoPlace's answer. On
    // failure the staged file is still there for rollback.
    int commit(const QByteArray &target, bool replace);
    // Closes it and removes the staged name.
    void rollback();
    // Closes it and leaves the name alone: it is no longer this writer's
    // (removed, or put in place by someone else), or its owner renames it later.
    void release();

private:
    FileHandle m_file;
    QByteArray m_path;
    bool m_owned = false;
};
