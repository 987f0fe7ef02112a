#pragma once

#include <QtGlobal>

// An open file descriptor, closed with its owner.
class FileHandle
{
public:
    FileHandle() = default;
    explicit FileHandle(int fd)
        : m_fd(fd)
    {
    }
    ~FileHandle();
    FileHandle(FileHandle &&other) noexcept;
    FileHandle &operator=(FileHandle &&other) noexcept;
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    // Up to size bytes; 0 at the end, -1 on failure.
    qint64 read(char *data, qint64 size) const;
    // The same at an offset, the file's own position left where it is.
    qint64 readAt(char *data, qint64 size, qint64 offset) const;
    // Closes it now; the system's error number, or 0 (a write the system
    // held back may fail only here).
    int close();

private:
    int m_fd = -1;
};
