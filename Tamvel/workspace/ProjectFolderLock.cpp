#include "workspace/ProjectFolderLock.h"

#include "platform/ProjectPathSafety.h"

#include <QDir>
#include <QLockFile>

namespace {

const QString lockRelativePath = QStringLiteral(".tamvel/editing.lock");

// The lock file, ready to try; none when .tamvel can't be used (it leads
// outside through a link, or can't be made).
std::unique_ptr<QLockFile> makeLock(const QString &folder)
{
    if (folder.isEmpty() || !ProjectPathSafety::resolvesInsideProject(folder, lockRelativePath)
        || !QDir(folder).mkpath(QStringLiteral(".tamvel")))
        return nullptr;
    auto lock = std::make_unique<QLockFile>(ProjectFolderLock::lockFilePath(folder));
    // Age never makes a live owner's lock stale: a project stays open for days.
    lock->setStaleLockTime(0);
    return lock;
}

} // namespace

ProjectFolderLock::ProjectFolderLock() = default;
ProjectFolderLock::~ProjectFolderLock() = default;

QString ProjectFolderLock::lockFilePath(const QString &folder)
{
    return QDir(folder).filePath(lockRelativePath);
}

ProjectFolderLock::State ProjectFolderLock::acquire(const QString &folder)
{
    const QString clean = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
    // Still held only while its file is there: a folder deleted and made again has lost it.
    if (m_lock && clean == m_folder && QFileInfo::exists(lockFilePath(clean)))
        return State::held;
    release();
    m_folder = clean;
    std::unique_ptr<QLockFile> lock = makeLock(clean);
    if (!lock)
        return State::unavailable;
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return State::held;
    }
    return lock->error() == QLockFile::LockFailedError ? State::heldByOther : State::unavailable;
}

void ProjectFolderLock::release()
{
    m_lock.reset(); // unlocks
    m_folder.clear();
}

bool ProjectFolderLock::isHeldByOther(const QString &folder)
{
    if (!QFileInfo::exists(lockFilePath(folder)))
        return false;
    const std::unique_ptr<QLockFile> lock = makeLock(folder);
    if (!lock)
        return false;
    if (lock->tryLock(0)) {
        lock->unlock();
        return false;
    }
    return lock->error() == QLockFile::LockFailedError;
}
