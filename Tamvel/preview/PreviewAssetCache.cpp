/*
 * Guards one snapshot of encoded files and a running count with a mutex, so a build can copy the
 * snapshot, work unlocked and then swap in its own.
 */
#include "preview/PreviewAssetCache.h"

PreviewAssetCache::PreviewAssetCache(const Clock &clock) : m_clock(clock) {}

PreviewAssetCache::Contents PreviewAssetCache::contents() const
{
    QMutexLocker lock(&m_mutex);
    return m_contents;
}

void PreviewAssetCache::store(Contents contents)
{
    Contents old;
    {
        QMutexLocker lock(&m_mutex);
        old = std::exchange(m_contents, std::move(contents));
    }
    // The last references to large blocks are dropped outside the lock.
}

qint64 PreviewAssetCache::now() const
{
    return m_clock.now().toMSecsSinceEpoch() * 1'000'000;
}

bool PreviewAssetCache::matches(const Entry &entry, const FileStamp &stamp)
{
    // With the 2 s window, a file changed at 7 s and recorded at 10 s matches (7 < 8); one changed
    // at 8 s does not.
    return entry.stamp == stamp && stamp.changedNs < entry.recordedAt - racyWindowNs;
}

qint64 PreviewAssetCache::encodedFileCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_encodedFiles;
}

void PreviewAssetCache::countEncodedFiles(qint64 count)
{
    QMutexLocker lock(&m_mutex);
    m_encodedFiles += count;
}
