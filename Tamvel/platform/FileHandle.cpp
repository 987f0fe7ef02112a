#include "platform/FileHandle.h"

#include <unistd.h>

bool writeWhole(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = retryInterrupted([&] { return ::write(fd, data, size_t(size)); });
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

FileHandle::~FileHandle()
{
    reset();
}

FileHandle::FileHandle(FileHandle &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
{
}

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept
{
    if (this != &other)
        reset(std::exchange(other.m_fd, -1));
    return *this;
}

void FileHandle::reset(int fd)
{
    const int held = std::exchange(m_fd, fd);
    if (held >= 0)
        ::close(held);
}

qint64 FileHandle::read(char *data, qint64 size) const
{
    return retryInterrupted([&] { return ::read(m_fd, data, size_t(size)); });
}

qint64 FileHandle::readAt(char *data, qint64 size, qint64 offset) const
{
    return retryInterrupted([&] { return ::pread(m_fd, data, size_t(size), off_t(offset)); });
}

int FileHandle::close()
{
    const int fd = std::exchange(m_fd, -1);
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}
