#pragma once

#include "platform/FileHandle.h"
#include "publish/server/ServerTransferTypes.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

#include <sys/stat.h>

// The local side of a transfer: the file an upload reads and the folder a
// pull writes into. Neither follows a link it wasn't asked to.

// A regular file opened for reading; not open when the path is a link at
// its last part, anything but a regular file, or can't be read.
FileHandle openUploadSource(const QString &path);

class PullFile;
class PullLink;

// The folder a pull writes into. Each folder below it is reached by
// descriptor from the one above and never through a link, so nothing lands
// outside it, also when a link in it points out or is put there meanwhile.
class PullFolder
{
public:
    // What holds a name in the folder now, as the folder itself says.
    enum class Occupant { nothing, folder, file, link, other };

    // The folder at path, made with its parents when missing, or the
    // sentence saying why it can't be opened. A file of the pull replaces
    // one there only when the folder held files as it was opened.
    static Result<std::unique_ptr<PullFolder>, QString> open(const QString &path);

    Occupant occupant(const QString &name) const;
    // The folder `name` in this one, made when missing, or the sentence
    // saying why not (anything but a folder holds the name). `shown` is the
    // folder's path inside the pull, for the sentence.
    Result<std::unique_ptr<PullFolder>, QString> child(const QString &name, const QString &shown) const;
    // A new file that takes the place of `name` only when committed.
    Result<std::unique_ptr<PullFile>, QString> createFile(const QString &name, const QString &shown) const;
    // A new link to `target` that takes the place of `name` only when committed.
    Result<std::unique_ptr<PullLink>, QString> createLink(const QString &name, const QByteArray &target,
                                                          const QString &shown) const;
    // Removes the file or link `name` (a folder stays); nothing there is no failure.
    Result<void, DownloadError> remove(const QString &name, const QString &shown) const;

private:
    PullFolder(FileHandle handle, bool mayReplace)
        : m_handle(std::move(handle))
        , m_mayReplace(mayReplace)
    {
    }
    FileHandle m_handle;
    // It held files when the pull came to it, which the person agreed to
    // have replaced; in a folder that was empty or new nothing is replaced.
    bool m_mayReplace;
};

// A pulled file as it arrives, under a temporary name in its folder.
// Dropped uncommitted, it leaves nothing behind.
class PullFile : public DownloadSink
{
public:
    ~PullFile() override;

    Result<void, DownloadError> write(const char *data, qsizetype size) override;
    // Lets whoever may read the file run it too.
    void markExecutable();
    // Makes the bytes durable and renames the file over `name`: a file there
    // is replaced, a link there is replaced and not followed, but only while
    // the name holds what it held when the file was created (nothing, or that
    // very file unchanged); otherwise it stays (changedHere).
    Result<void, DownloadError> commit();

private:
    friend class PullFolder;
    PullFile(FileHandle folder, FileHandle file, QByteArray name, QByteArray temporaryName, QString shown,
             std::optional<struct stat> seen);

    FileHandle m_folder;
    FileHandle m_file;
    QByteArray m_name;
    QByteArray m_temporaryName;
    QString m_shown;
    std::optional<struct stat> m_seen; // what held the name when the pull came to it
    bool m_committed = false;
};

// A pulled link, under a temporary name in its folder until committed.
class PullLink
{
public:
    ~PullLink();
    PullLink(const PullLink &) = delete;
    PullLink &operator=(const PullLink &) = delete;

    // Where the link leads as the system resolves it now, every link on the
    // way followed: a canonical absolute path, or empty when it leads nowhere.
    QString resolvedTarget() const;
    // Renames the link over `name`, as PullFile::commit does.
    Result<void, DownloadError> commit();

private:
    friend class PullFolder;
    PullLink(FileHandle folder, QByteArray name, QByteArray temporaryName, QString shown);

    FileHandle m_folder;
    QByteArray m_name;
    QByteArray m_temporaryName;
    QString m_shown;
    bool m_committed = false;
};

// The sentence for a failed write of a pulled file or folder (`shown` is its
// path inside the pull); a full disk says so.
QString describeWriteFailure(int error, const QString &shown);
