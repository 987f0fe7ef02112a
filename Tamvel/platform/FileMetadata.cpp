#include "platform/FileMetadata.h"

#include <fcntl.h>
#include <sys/acl.h>
#include <acl/libacl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

namespace FileMetadata {

namespace {

const QByteArray accessAclAttribute = QByteArrayLiteral("system.posix_acl_access");

// The names of the file's extended attributes, each ending in a NUL.
QByteArray attributeNames(const QByteArray &path)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::llistxattr(path.constData(), nullptr, 0);
        if (size <= 0)
            return {};
        QByteArray names(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = ::llistxattr(path.constData(), names.data(), size_t(names.size()));
        if (got >= 0) {
            names.truncate(qsizetype(got));
            return names;
        }
        if (errno != ERANGE) // it grew meanwhile: asked again
            return {};
    }
    return {};
}

std::optional<QByteArray> attributeValue(const QByteArray &path, const char *name)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const ssize_t size = ::lgetxattr(path.constData(), name, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(qsizetype(size), Qt::Uninitialized);
        const ssize_t got = ::lgetxattr(path.constData(), name, value.data(), size_t(value.size()));
        if (got >= 0) {
            value.truncate(qsizetype(got));
            return value;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    return std::nullopt;
}

QByteArray extendedAcl(const QByteArray &path)
{
    // Only a file whose ACL says more than its mode has one worth keeping.
    if (::acl_extended_file_nofollow(path.constData()) != 1)
        return {};
    const acl_t acl = ::acl_get_file(path.constData(), ACL_TYPE_ACCESS);
    if (!acl)
        return {};
    QByteArray external;
    const ssize_t size = ::acl_size(acl);
    if (size > 0) {
        external.resize(qsizetype(size));
        if (::acl_copy_ext(external.data(), acl, size) < 0)
            external.clear();
    }
    ::acl_free(acl);
    return external;
}

} // namespace

std::optional<Kept> of(const QByteArray &nativePath)
{
    struct stat status {};
    if (::lstat(nativePath.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    Kept kept;
    kept.owner = status.st_uid;
    kept.group = status.st_gid;
    kept.mode = status.st_mode & 07777;
    // An access ACL is one of the file's attributes: a file that lists none
    // (most do) has none to look up.
    const QByteArray names = attributeNames(nativePath);
    if (!names.isEmpty())
        kept.acl = extendedAcl(nativePath);
    for (qsizetype start = 0; start < names.size();) {
        const qsizetype end = names.indexOf('\0', start);
        const QByteArray name = names.mid(start, (end < 0 ? names.size() : end) - start);
        start = end < 0 ? names.size() : end + 1;
        if (name.isEmpty() || name == accessAclAttribute)
            continue;
        if (const std::optional<QByteArray> value = attributeValue(nativePath, name.constData()))
            kept.attributes.append({name, *value});
    }
    return kept;
}

void applyTo(int fd, const Kept &kept)
{
    struct stat made {};
    if (::fstat(fd, &made) != 0)
        return;
    if (made.st_uid != kept.owner || made.st_gid != kept.group) {
        // Root may give it both; a user keeps the group where they belong to it.
        if (::fchown(fd, kept.owner, kept.group) != 0 && made.st_gid != kept.group)
            [[maybe_unused]] const int ignored = ::fchown(fd, uid_t(-1), kept.group);
    }
    ::fchmod(fd, kept.mode);
    if (!kept.acl.isEmpty()) {
        const acl_t acl = ::acl_copy_int(kept.acl.constData());
        if (acl) {
            ::acl_set_fd(fd, acl);
            ::acl_free(acl);
        }
    }
    for (const auto &[name, value] : kept.attributes)
        ::fsetxattr(fd, name.constData(), value.constData(), size_t(value.size()), 0);
}

Protection protectionOf(const QByteArray &nativePath)
{
    struct stat status {};
    if (::lstat(nativePath.constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return Protection::none;
    // Root may write anything: only a file nobody may write counts for it.
    const bool writable = (status.st_mode & 0222) != 0
        && (::geteuid() == 0 || ::faccessat(AT_FDCWD, nativePath.constData(), W_OK, AT_EACCESS) == 0);
    if (!writable)
        return Protection::readOnly;
    return status.st_nlink > 1 ? Protection::hardLinked : Protection::none;
}

} // namespace FileMetadata
