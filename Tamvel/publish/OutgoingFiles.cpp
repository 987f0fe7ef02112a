/*
 * Opens a project folder and reads what lies below it through descriptors, so that each step
 * starts from a folder already held open and not from a path looked up again. Project::open holds
 * the root; folder() and file() then go down one name at a time with openat, refusing a link at
 * each name. Folder::wrap is where a raw descriptor becomes a Folder, which owns it from then on.
 * Beside this stand the counting of hard links, which gives its answer only after a whole walk,
 * the list of the application's own folders, and a bounded read.
 */
#include "publish/OutgoingFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHashFunctions>
#include <QSettings>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OutgoingFiles {

namespace {

// Both numbers are needed: an inode number is unique only within its own file system.
Identity identityOf(const struct stat &status) { return {quint64(status.st_dev), quint64(status.st_ino)}; }

void setError(int *error, int value)
{
    if (error)
        *error = value;
}

// Linux keeps a link under this path to whatever the descriptor has open, so resolving it gives
// the folder's present path even after a rename.
QByteArray procPath(int fd) { return "/proc/self/fd/" + QByteArray::number(fd); }

} // namespace

size_t qHash(const Identity &identity, size_t seed)
{
    return qHashMulti(seed, identity.device, identity.inode);
}

void HardLinks::met(Identity identity, quint64 links, const QString &realPath)
{
    // A set of paths, so that meeting the same path twice counts as one name. Files with a single
    // name are not recorded.
    if (links > 1)
        m_names[identity].insert(realPath);
}

bool HardLinks::reachesOutside(Identity identity, quint64 links) const
{
    // With 3 links and 2 paths met, 2 < 3 and the file has a name elsewhere; once the third is met
    // the answer turns to false. An identity never passed to met() counts 0 names, so asking
    // before the walk ends gives true too early.
    return links > 1 && quint64(m_names.value(identity).size()) < links;
}

std::pair<Identity, quint64> HardLinks::of(const FileHandle &file)
{
    struct stat status;
    if (!file.isOpen() || ::fstat(file.fd(), &status) != 0)
        return {{}, 1};
    return {identityOf(status), quint64(status.st_nlink)};
}

Folder::~Folder()
{
    // The descriptor belongs to this object alone, which is why copying is deleted: a second owner
    // would close a number that may by then stand for another file.
    FileHandle(m_fd).close();
}

// Owns `fd` from the call on: it either ends up in the Folder returned or is closed here, so
// callers never close it themselves.
std::shared_ptr<const Folder> Folder::wrap(int fd, int *error)
{
    struct stat status;
    if (fd < 0) {
        setError(error, errno);
        return nullptr;
    }
    if (::fstat(fd, &status) != 0 || !S_ISDIR(status.st_mode)) {
        setError(error, errno ? errno : ENOTDIR);
        FileHandle(fd).close();
        return nullptr;
    }
    return std::shared_ptr<const Folder>(new Folder(fd, identityOf(status)));
}

std::shared_ptr<const Folder> Folder::open(const QString &path, int *error)
{
    // Links are followed here, as O_NOFOLLOW is left out; folder() below sets it.
    return wrap(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), error);
}

std::optional<QList<Entry>> Folder::entries() const
{
    // A description of its own, so that listings on two threads never share a position.
    const int listed = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return std::nullopt;
    // On success the stream takes over the descriptor and closedir() closes it; on failure it is
    // still ours to close.
    DIR *directory = ::fdopendir(listed);
    if (!directory) {
        FileHandle(listed).close();
        return std::nullopt;
    }
    QList<Entry> found;
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        Entry item{name};
        struct stat status;
        // Gone meanwhile: nothing to say about it.
        if (::fstatat(m_fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        item.type = S_ISDIR(status.st_mode) ? Entry::Type::folder
            : S_ISREG(status.st_mode)       ? Entry::Type::file
            : S_ISLNK(status.st_mode)       ? Entry::Type::link
                                            : Entry::Type::other;
        item.size = status.st_size;
        // Drops the file type bits and keeps the permissions with setuid, setgid and sticky:
        // 0100644 becomes 0644.
        item.mode = status.st_mode & 07777;
        item.modifiedSeconds = status.st_mtim.tv_sec;
        item.modifiedNanoseconds = status.st_mtim.tv_nsec;
        item.links = quint64(status.st_nlink);
        item.identity = identityOf(status);
        found << item;
    }
    ::closedir(directory);
    return found;
}

std::shared_ptr<const Folder> Folder::folder(const QByteArray &name, int *error) const
{
    // `name` must be a single name, not a path: O_NOFOLLOW refuses a link only in the last part.
    return wrap(::openat(m_fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), error);
}

FileHandle Folder::file(const QByteArray &name, int *error) const
{
    FileHandle file(::openat(m_fd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (!file.isOpen()) {
        setError(error, errno);
        return {};
    }
    // Non-blocking matters only to what isn't a regular file, which is refused here.
    if (::fstat(file.fd(), &status) != 0 || !S_ISREG(status.st_mode)) {
        setError(error, EINVAL);
        return {};
    }
    return file;
}

QString Folder::resolvedLink(const QByteArray &name) const
{
    // The folder by its descriptor, so the answer is about this link wherever the folder's path now leads.
    char resolved[PATH_MAX];
    return ::realpath((procPath(m_fd) + '/' + name).constData(), resolved) ? QFile::decodeName(resolved) : QString();
}

QByteArray Folder::linkText(const QByteArray &name) const
{
    QByteArray text(PATH_MAX, Qt::Uninitialized);
    // readlinkat() writes no ending zero, so the returned length alone says where the text stops.
    // A name that isn't a link fails and gives an empty text.
    const ssize_t length = ::readlinkat(m_fd, name.constData(), text.data(), size_t(text.size()));
    return length > 0 ? text.left(length) : QByteArray();
}

std::shared_ptr<const Project> Project::open(const QString &path, int *error)
{
    std::shared_ptr<const Folder> root = Folder::open(path, error);
    if (!root)
        return nullptr;
    char resolved[PATH_MAX];
    // Resolved from the open descriptor and not from `path`, so that the canonical path belongs to
    // the folder held as root even if `path` was pointed elsewhere in between.
    if (!::realpath(procPath(root->descriptor()).constData(), resolved)) {
        setError(error, errno);
        return nullptr;
    }
    return std::shared_ptr<const Project>(new Project(std::move(root), QFile::decodeName(resolved)));
}

std::shared_ptr<const Folder> Project::folder(const QString &relativePath, int *error) const
{
    // An empty path yields the root itself, and empty parts are dropped, so "a//b/" reaches the
    // same folder as "a/b".
    std::shared_ptr<const Folder> folder = m_root;
    for (const QString &name : relativePath.split(u'/', Qt::SkipEmptyParts)) {
        folder = folder->folder(QFile::encodeName(name), error);
        if (!folder)
            return nullptr;
    }
    return folder;
}

FileHandle Project::file(const QString &relativePath, int *error) const
{
    // For "img/icons/a.png" the parent is "img/icons" and the name "a.png"; without a slash the
    // index is -1, so the root is the parent and mid(0) the whole name.
    const qsizetype slash = relativePath.lastIndexOf(u'/');
    const std::shared_ptr<const Folder> parent = slash < 0 ? m_root : folder(relativePath.left(slash), error);
    if (!parent)
        return {};
    return parent->file(QFile::encodeName(relativePath.mid(slash + 1)), error);
}

std::optional<QString> Project::relativePathOf(const QString &canonicalPath) const
{
    if (canonicalPath == m_canonicalPath)
        return QString();
    // The closing slash keeps siblings apart: for the root "/home/site", "/home/site-old/a" is
    // outside and "/home/site/img/a" gives "img/a". A root of "/" already ends in one. An empty
    // path, as resolvedLink() gives for a broken link, counts as outside.
    const QString prefix = m_canonicalPath.endsWith(u'/') ? m_canonicalPath : m_canonicalPath + u'/';
    if (!canonicalPath.startsWith(prefix))
        return std::nullopt;
    return canonicalPath.mid(prefix.size());
}

QStringList applicationDataPaths()
{
    const QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tamvel"), QStringLiteral("Tamvel"));
    const QString folders[] = {
        QFileInfo(settings.fileName()).absolutePath(),
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation),
        QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation),
    };
    QStringList paths;
    for (const QString &folder : folders) {
        // canonicalFilePath() is empty for a folder that doesn't exist, which leaves it out;
        // locations that resolve to one folder are listed once.
        const QString canonical = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
        if (!canonical.isEmpty() && QFileInfo(canonical).isDir() && !paths.contains(canonical))
            paths << canonical;
    }
    return paths;
}

QSet<Identity> applicationDataFolders()
{
    QSet<Identity> identities;
    for (const QString &folder : applicationDataPaths()) {
        struct stat status;
        // Kept by identity so that a walk can compare an opened folder's identity() directly,
        // whatever path led to it.
        if (::stat(QFile::encodeName(folder).constData(), &status) == 0 && S_ISDIR(status.st_mode))
            identities.insert(identityOf(status));
    }
    return identities;
}

QString tooDeepSentence()
{
    return QStringLiteral("The project's folders go more than %1 deep, so Tamvel stopped: a site doesn't nest that far. Move "
                          "the deepest folders out of the project, then try again.")
        .arg(deepestFolder);
}

std::optional<QByteArray> readAll(const FileHandle &file, qint64 limit)
{
    struct stat status;
    if (!file.isOpen() || ::fstat(file.fd(), &status) != 0 || status.st_size > limit)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(qsizetype(status.st_size));
    QByteArray piece(262144, Qt::Uninitialized);
    for (;;) {
        const qint64 length = file.read(piece.data(), piece.size());
        if (length < 0)
            return std::nullopt;
        if (length == 0)
            return bytes;
        // Checked again as the bytes arrive, since the file may grow after its size was taken:
        // with a limit of 10, a file of 8 bytes that grows to 12 is refused, while exactly 10
        // passes.
        if (bytes.size() + length > limit)
            return std::nullopt;
        bytes.append(piece.constData(), length);
    }
}

} // namespace OutgoingFiles
