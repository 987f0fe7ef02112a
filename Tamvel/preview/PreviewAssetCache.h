#pragma once

#include "platform/Clock.h"
#include "preview/PreviewDocument.h"
#include "workspace/ProjectDiskState.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>

#include <functional>
#include <optional>

// The encoded files of the last preview document, kept by whoever builds
// documents again and again (the live preview, the PDF export), so that a
// rebuild puts the very pieces of unchanged files into its document instead
// of reading and encoding them anew. It holds the files of that one document
// and nothing else, and shares them with the document its owner shows.
class PreviewAssetCache
{
public:
    // What identifies one version of a file on disk. The change time moves
    // with every write and cannot be set back, unlike the modification time.
    using FileStamp = DiskStamp;

    // A file's Base64 as a document piece.
    struct Entry
    {
        FileStamp stamp;
        qint64 recordedAt = 0; // ns, wall clock
        PreviewDocument::Piece encoded;
    };

    struct Contents
    {
        QHash<QString, Entry> entries; // key: the path as read
    };

    // clock: the time files are stamped against (tests move it on).
    explicit PreviewAssetCache(const Clock &clock);

    // A file written within this window of being stamped may change again
    // within one tick of a coarse file-system clock without its stamp moving;
    // such a file is encoded again by the next build.
    static constexpr qint64 racyWindowNs = 2'000'000'000;

    Contents contents() const;
    void store(Contents contents);
    qint64 now() const;
    // Whether an entry may stand for the file that now has `stamp`.
    static bool matches(const Entry &entry, const FileStamp &stamp);

    // Files read and encoded by builds that used this cache.
    qint64 encodedFileCount() const;
    void countEncodedFiles(qint64 count);

private:
    mutable QMutex m_mutex;
    const Clock &m_clock;
    Contents m_contents;
    qint64 m_encodedFiles = 0;
};
