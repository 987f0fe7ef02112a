#pragma once

#include <QString>

#include <memory>

class QLockFile;

// One Tamvel edits a project folder at a time. The lock is a file in the
// folder's .tamvel that names its owner's process; a lock whose process is
// gone (a crash, a kill) counts as free, however old or new it is.
class ProjectFolderLock
{
public:
    enum class State {
        held,        // this project edits the folder
        heldByOther, // another live process edits it
        unavailable, // no lock can be made there (a read-only folder): nobody else can hold one either
    };

    ProjectFolderLock();
    ~ProjectFolderLock();

    // Takes the folder's lock, releasing the one held before; "" only releases.
    State acquire(const QString &folder);
    void release();
    const QString &folder() const { return m_folder; }
    bool isHeld() const { return m_lock != nullptr; }

    // Whether another live process holds the folder's lock; nothing is taken.
    static bool isHeldByOther(const QString &folder);

    // The lock's path inside a folder.
    static QString lockFilePath(const QString &folder);

private:
    std::unique_ptr<QLockFile> m_lock;
    QString m_folder;
};
