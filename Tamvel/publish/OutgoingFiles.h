#pragma once

#include "platform/FileHandle.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// What leaves the project on a way out (a server push, the zip export, the
// hosting bundle) is read the way a pull writes (PullFolder): the project
// folder is opened by its path, as the person chose it, and every folder and
// file below it by descriptor from the folder above, never through a link.
// A folder swapped for a link while a way out runs can't lead a read
// outside the project: the open fails instead.
namespace OutgoingFiles {

// An entry of a folder, as the folder itself says (never followed).

// The identity of a file or folder on disk.
struct Identity
{
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const Identity &) const = default;
};
size_t qHash(const Identity &identity, size_t seed = 0);

struct Entry
{
    enum class Type { folder, file, link, other };

    QByteArray name; // as the file system spells it
    Type type = Type::other;
    qint64 size = 0;
    quint32 mode = 0; // permission bits
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    quint64 links = 1; // the names the file has on its file system
    Identity identity;
};

// A file with more than one name (a hard link) whose other names a walk
// doesn't meet is also a file elsewhere, outside the project or in a part of
// it that stays: it leaves only when the walk met as many of its names as it
// has. Counted as the walk goes, asked at its end.
class HardLinks
{
public:
    // A file the walk met at `realPath` (its place in the project, links
    // resolved); `links` is its number of names.
    void met(Identity identity, quint64 links, const QString &realPath);
    bool reachesOutside(Identity identity, quint64 links) const;
    // The identity and number of names of an open file.
    static std::pair<Identity, quint64> of(const FileHandle &file);

private:
    QHash<Identity, QSet<QString>> m_names;
};

// One folder of the project, open by descriptor.
class Folder
{
public:
    ~Folder();
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;

    // The folder at the path, links on the way followed (the person's own
    // choice); none, with the system's error number in *error, when it can't be opened.
    static std::shared_ptr<const Folder> open(const QString &path, int *error = nullptr);

    // Its entries in the order the folder gives them, "." and ".." left
    // out; none when it can't be read.
    std::optional<QList<Entry>> entries() const;
    // The folder `name` in this one; none when anything else holds the name, a link included.
    std::shared_ptr<const Folder> folder(const QByteArray &name, int *error = nullptr) const;
    // The regular file `name`, open for reading; not open when anything
    // else holds the name, a link included. Opened so that a pipe in its
    // place can't hold the caller.
    FileHandle file(const QByteArray &name, int *error = nullptr) const;
    // Where the link `name` leads as the system resolves it now, every link
    // on the way followed: a canonical path, or empty when it leads nowhere.
    QString resolvedLink(const QByteArray &name) const;
    // The link's own text.
    QByteArray linkText(const QByteArray &name) const;

    Identity identity() const { return m_identity; }
    int descriptor() const { return m_fd; }

private:
    // Takes the descriptor; none when it isn't an open folder.
    static std::shared_ptr<const Folder> wrap(int fd, int *error);
    Folder(int fd, Identity identity)
        : m_fd(fd)
        , m_identity(identity)
    {
    }
    int m_fd;
    Identity m_identity;
};

// A project folder opened for a way out. Paths below it are relative,
// "/"-separated, names as the project spells them; each is reached folder by
// folder from the root and never through a link. Shared by threads as is.
class Project
{
public:
    // None, with the system's error number in *error, when the folder can't be opened.
    static std::shared_ptr<const Project> open(const QString &path, int *error = nullptr);

    const Folder &root() const { return *m_root; }
    std::shared_ptr<const Folder> rootFolder() const { return m_root; }
    // The root's canonical path, links resolved once when it was opened.
    const QString &canonicalPath() const { return m_canonicalPath; }

    std::shared_ptr<const Folder> folder(const QString &relativePath, int *error = nullptr) const;
    FileHandle file(const QString &relativePath, int *error = nullptr) const;
    // A canonical path's place inside the project ("" for the root itself), or none when it is outside.
    std::optional<QString> relativePathOf(const QString &canonicalPath) const;

private:
    Project(std::shared_ptr<const Folder> root, QString canonicalPath)
        : m_root(std::move(root))
        , m_canonicalPath(std::move(canonicalPath))
    {
    }
    std::shared_ptr<const Folder> m_root;
    QString m_canonicalPath;
};

// The folders of the application's own data, whatever folder is published:
// its settings (Tamvel.ini), its data (git directories, known hosts) and its
// cache, as they are on disk now. A project that holds them (one opened at
// or above the home folder) never publishes them.
QSet<Identity> applicationDataFolders();
// The same folders by their canonical paths.
QStringList applicationDataPaths();

// Folders nest at most this deep below the project on a way out; a walk that
// meets a deeper one ends with tooDeepSentence().
inline constexpr int deepestFolder = 100;
QString tooDeepSentence();

// The whole of an opened file, up to `limit` bytes; none when it can't be
// read or is larger.
std::optional<QByteArray> readAll(const FileHandle &file, qint64 limit);

} // namespace OutgoingFiles
