/*
 * Follows a folder and its subfolders through inotify and reports changes in bursts. watch sets
 * the root, and start opens the inotify descriptor, watches the folder around the root and calls
 * addTree to watch each folder below. When events arrive, readEvents sorts them, note gathers
 * their paths in m_burst, and the m_quiet timer then emits changed. m_folders turns a watch number
 * back into a path. A root replaced at its path is told by device and inode, and the watching
 * starts over on the new one.
 */
#include "workspace/ProjectFolderWatcher.h"

#include "platform/AppLog.h"
#include "platform/FileHandle.h"
#include "workspace/OpenDirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// The last two are no events but conditions on adding the watch: it fails on anything that isn't a
// folder, and on a link.
constexpr uint32_t folderEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

constexpr uint32_t parentEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

// Names the scan never lists: what happens to them changes nothing it shows.
bool isIgnoredName(const char *name)
{
    return name[0] == '.' || skippedProjectEntryNames().contains(QFile::decodeName(name));
}

} // namespace

ProjectFolderWatcher::ProjectFolderWatcher(QObject *parent)
    : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quietMilliseconds);
    // The burst is swapped for an empty one before the signal goes out, so events that come while
    // it is handled belong to the next.
    connect(&m_quiet, &QTimer::timeout, this, [this] { emit changed(std::exchange(m_burst, {})); });
}

ProjectFolderWatcher::~ProjectFolderWatcher()
{
    stop();
}

// Leaves m_root as it is, so that followReplacedRoot can call start right after. A burst not yet
// sent is dropped.
void ProjectFolderWatcher::stop()
{
    // It may be the one whose signal runs now.
    if (m_notifier) {
        // Disabled at once, because its descriptor is closed below while the notifier itself lives
        // until the event loop deletes it.
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
    }
    m_notifier = nullptr;
    // Closing the inotify descriptor removes its watches as well, so none is removed by hand.
    FileHandle(std::exchange(m_fd, -1)).close();
    m_parentWatch = -1;
    m_rootDevice = m_rootInode = 0;
    m_folders.clear();
    m_quiet.stop();
    m_burst = {};
}

void ProjectFolderWatcher::watch(const QString &rootPath)
{
    const QString root = rootPath.isEmpty() ? QString() : QDir::cleanPath(QDir(rootPath).absolutePath());
    // The same root is left alone only while it is being followed; if inotify couldn't be started
    // before, asking again tries again.
    if (root == m_root && (m_fd >= 0 || root.isEmpty()))
        return;
    stop();
    m_root = root;
    if (!root.isEmpty())
        start();
}

void ProjectFolderWatcher::start()
{
    // Non-blocking, since readEvents reads until nothing is left and would otherwise hang on the
    // last read.
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        qCWarning(logProjectIO, "Changes on disk can't be followed: %s", qPrintable(qt_error_string(errno)));
        return;
    }
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ProjectFolderWatcher::readEvents);
    // The folder around hears the root's name made again (a mkdir, a copy, a move back).
    const QString parent = QFileInfo(m_root).absolutePath();
    if (parent != m_root)
        m_parentWatch = ::inotify_add_watch(m_fd, QFile::encodeName(parent).constData(), parentEvents);
    // If the root doesn't exist yet, both numbers stay 0; a folder that later appears there counts
    // as a replacement and is followed.
    struct stat info {};
    if (::stat(QFile::encodeName(m_root).constData(), &info) == 0) {
        m_rootDevice = quint64(info.st_dev);
        m_rootInode = quint64(info.st_ino);
    }
    addTree(m_root);
}

// False when no folder stands at the path or it is still the one watched. It closes and reopens
// m_fd, so readEvents calls it after its read loop.
bool ProjectFolderWatcher::followReplacedRoot()
{
    struct stat info {};
    if (::stat(QFile::encodeName(m_root).constData(), &info) != 0 || !S_ISDIR(info.st_mode)
        || (quint64(info.st_dev) == m_rootDevice && quint64(info.st_ino) == m_rootInode))
        return false;
    qCInfo(logProjectIO, "The project folder was replaced at its path; following the new one");
    stop();
    start();
    emit rootReplaced();
    return true;
}

void ProjectFolderWatcher::addTree(const QString &folder)
{
    if (m_fd < 0)
        return;
    // The watch comes before the listing: a subfolder made between the two is still heard of.
    // Adding a folder that is already watched gives the same number, so one moved within the tree
    // just gets its new path in m_folders.
    const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), folderEvents);
    if (wd < 0) {
        if (errno == ENOSPC)
            qCWarning(logProjectIO, "Changes on disk are followed only in part: the system's watch limit is reached");
        return;
    }
    m_folders.insert(wd, folder);
    // One directory read per folder, with no look at each file: opening a
    // large project waits on this.
    QStringList children;
    if (DIR *dir = ::opendir(QFile::encodeName(folder).constData())) {
        const int dirFd = ::dirfd(dir);
        while (const dirent *entry = ::readdir(dir)) {
            unsigned char type = entry->d_type;
            // Some file systems don't give the type with the name. A link to a folder isn't
            // followed, which also keeps the walk out of loops.
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode))
                    type = DT_DIR;
            }
            // Files are passed over before their names are looked at.
            if (type == DT_DIR && !isIgnoredName(entry->d_name))
                children.append(QFile::decodeName(entry->d_name));
        }
        ::closedir(dir);
    }
    // Done after the directory is closed, so that deep trees don't hold one open descriptor per
    // level.
    for (const QString &child : std::as_const(children))
        addTree(folder + u'/' + child);
}

void ProjectFolderWatcher::readEvents()
{
    // Aligned because events are read in place, and large enough for 64 with the longest names; a
    // read into a buffer too small for the next event fails.
    alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool relevant = false;
    bool rootInQuestion = false;
    const QByteArray rootName = QFile::encodeName(QFileInfo(m_root).fileName());
    for (;;) {
        const ssize_t length = retryInterrupted([&] { return ::read(m_fd, buffer, sizeof buffer); });
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
            // Moved on before any of the continues below. len counts the name with its padding, so
            // an event with a 16-byte name field takes 16 + 16 = 32 bytes.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // The system dropped events, so anything may have changed. Tested before the parent's
            // watch, because an overflow comes with watch number -1, which m_parentWatch also is
            // when there is none.
            if (event->mask & IN_Q_OVERFLOW) {
                relevant = rootInQuestion = true;
                m_burst.whole = true;
                continue;
            }
            if (event->wd == m_parentWatch) {
                if (event->len > 0 && rootName == event->name)
                    rootInQuestion = true;
                continue;
            }
            // The system has already removed this watch, so its number no longer stands for a
            // folder.
            if (event->mask & IN_IGNORED) {
                m_folders.remove(event->wd);
                continue;
            }
            const QString folder = m_folders.value(event->wd);
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                relevant = true;
                rootInQuestion = rootInQuestion || folder == m_root;
                m_burst.whole = true;
                continue;
            }
            // An event without a name is about the watched folder itself, such as a change of its
            // attributes.
            if (event->len == 0 || isIgnoredName(event->name))
                continue;
            relevant = true;
            note(folder, event->name, (event->mask & IN_ISDIR) != 0);
            // A new folder needs watches of its own. What was put in it before they were set is
            // covered by note, which marks the burst whole for a folder.
            if ((event->mask & IN_ISDIR) && (event->mask & (IN_CREATE | IN_MOVED_TO)) && !folder.isEmpty())
                addTree(folder + u'/' + QFile::decodeName(event->name));
        }
    }
    // A replaced root is watched anew; its old watches' events are of no use now.
    if (rootInQuestion && followReplacedRoot()) {
        // Set again here because the restart emptied the burst.
        relevant = true;
        m_burst.whole = true;
    }
    // A running timer isn't started over, so a steady stream of events can't put the signal off
    // forever.
    if (relevant && !m_quiet.isActive())
        m_quiet.start();
}

// Adds a path relative to the root, or gives up on single paths and marks the burst whole: for a
// folder, an unknown watch or too many paths.
void ProjectFolderWatcher::note(const QString &folder, const char *name, bool whole)
{
    if (m_burst.whole)
        return;
    // A folder's name stands for everything in it.
    if (whole || folder.isEmpty() || m_burst.paths.size() >= ProjectFolderChanges::maximumPaths) {
        m_burst.whole = true;
        m_burst.paths.clear();
        return;
    }
    const QString file = QFile::decodeName(name);
    // For the root /home/p the prefix is 7 + 1 = 8, so a.txt in /home/p/src becomes src/a.txt.
    const qsizetype prefix = m_root.endsWith(u'/') ? m_root.size() : m_root.size() + 1;
    m_burst.paths.insert(folder == m_root ? file : folder.mid(prefix) + u'/' + file);
}
