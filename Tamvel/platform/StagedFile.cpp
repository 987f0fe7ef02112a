#include "platform/StagedFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

int renameIntoPlace(const QByteArray &staged, const QByteArray &target, bool replace)
{
    const int flags = replace ? 0 : RENAME_NOREPLACE;
    if (::renameat2(AT_FDCWD, staged.constData(), AT_FDCWD, target.constData(), flags) == 0)
        return 0;
    const int renameError = errno;
    const QString shown = QFile::decodeName(target);
    if (flags != 0 && (renameError == EINVAL || renameError == ENOSYS) && !QFileInfo::exists(shown)
        && !QFileInfo(shown).isSymLink() && std::rename(staged.constData(), target.constData()) == 0)
        return 0;
    return renameError;
}

Result<StagedFile, int> StagedFile::create(QByteArray path, mode_t mode, Name name)
{
    const int how = name == Name::fresh ? O_EXCL : O_TRUNC;
    FileHandle file(::open(path.constData(), O_WRONLY | O_CREAT | how | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.isOpen())
        return Unexpected(errno);
    StagedFile staged;
    staged.m_file = std::move(file);
    staged.m_path = std::move(path);
    staged.m_owned = true;
    return staged;
}

StagedFile::~StagedFile()
{
    rollback();
}

StagedFile::StagedFile(StagedFile &&other) noexcept
    : m_file(std::move(other.m_file))
    , m_path(std::move(other.m_path))
    , m_owned(std::exchange(other.m_owned, false))
{
}

StagedFile &StagedFile::operator=(StagedFile &&other) noexcept
{
    if (this != &other) {
        rollback();
        m_file = std::move(other.m_file);
        m_path = std::move(other.m_path);
        m_owned = std::exchange(other.m_owned, false);
    }
    return *this;
}

int StagedFile::sync() const
{
    return ::fsync(m_file.fd()) == 0 ? 0 : errno;
}

int StagedFile::commit(const QByteArray &target, bool replace)
{
    if (m_file.isOpen())
        if (const int closed = m_file.close(); closed != 0)
            return closed;
    const int renamed = renameIntoPlace(m_path, target, replace);
    if (renamed == 0)
        m_owned = false;
    return renamed;
}

void StagedFile::rollback()
{
    m_file.reset();
    if (std::exchange(m_owned, false))
        ::unlink(m_path.constData());
}

void StagedFile::release()
{
    m_file.reset();
    m_owned = false;
}
