#pragma once

#include <QtGlobal>

#include <cerrno>
#include <utility>

// Calls a system call again for as long as a signal interrupts it (-1 with
// EINTR), and hands back what it finally says. The one place that retries.
template <typename Call>
auto retryInterrupted(Call call)
{
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

// Writes all of data to fd; false with errno set when it can't (EIO for a
// write that takes nothing).
bool writeWhole(int fd, const char *data, qint64 size);

// An open file descriptor, closed with its owner. The only place that
// closes one (a house rule).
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
    // Hands the descriptor over, open.
    int take() { return std::exchange(m_fd, -1); }
    // Closes the one held, if any, and holds fd.
    void reset(int fd = -1);
    // Up to size bytes; 0 at the end, -1 on failure.
    qint64 read(char *data, qint64 size) const;
    // The same at an offset, the file's own position left where it is.
    qint64 readAt(char *data, qint64 size, qint64 offset) const;
    // All of it, or false with errno set (see writeWhole).
    bool writeAll(const char *data, qint64 size) const { return writeWhole(m_fd, data, size); }
    // Closes it now; the system's error number, or 0 (a write the system
    // held back may fail only here).
    int close();

private:
    int m_fd = -1;
};
