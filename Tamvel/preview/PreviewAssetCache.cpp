#include "preview/PreviewAssetCache.h"

#include <QFile>

#include <sys/stat.h>
#include <time.h>

PreviewAssetCache::PreviewAssetCache(Clock clock) : m_clock(std::move(clock))
{
    if (!m_clock) {
        m_clock = [] {
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        };
    }
}

std::optional<PreviewAssetCache::FileStamp> PreviewAssetCache::FileStamp::of(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    FileStamp stamp;
    stamp.size = qint64(info.st_size);
    stamp.modified = qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    stamp.changed = qint64(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    stamp.inode = quint64(info.st_ino);
    stamp.device = quint64(info.st_dev);
    return stamp;
}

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
    return m_clock();
}

bool PreviewAssetCache::matches(const Entry &entry, const FileStamp &stamp)
{
    return entry.stamp == stamp && stamp.changed < entry.recordedAt - racyWindowNs;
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
