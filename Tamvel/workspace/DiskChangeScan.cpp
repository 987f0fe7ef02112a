/*
 * Looks up a handful of project paths on disk and reports what stands at each, without listing the
 * whole folder. scanChangedPaths opens the root once, and look walks down from that descriptor for
 * each path, filling in the file, its stamp and its text. Where single paths can't give the
 * answer, the result asks for a whole scan instead.
 */
#include "workspace/DiskChangeScan.h"

#include "workspace/FolderLockParts.h"
#include "workspace/OpenDirectory.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using FolderLockParts::Descriptor;

// A name the scan lists: not hidden (nor "." or ".."), not skipped.
bool isListedName(const QString &name)
{
    return !name.isEmpty() && !name.startsWith(u'.') && !skippedProjectEntryNames().contains(name);
}

enum class Found { nothing, file, folder };

// What stands at the path: the folders on the way are entered by descriptor
// and never through a link, as the scan enters only real folders.
Found look(int rootFd, const QString &path, ChangedPath &changed, const KnownDiskFiles &known)
{
    const QStringList parts = path.split(u'/');
    // Checked before the disk is touched: "a//b", "../x" and "a/.b/c" all end here.
    for (const QString &part : parts) {
        if (!isListedName(part))
            return Found::nothing;
    }
    Descriptor folder;
    int at = rootFd;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        // For "a/b/c.html" this opens a, then b inside a. The open uses the parent's descriptor
        // before the assignment replaces it.
        folder = Descriptor(::openat(at, QFile::encodeName(parts[i]).constData(),
                                     O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.fd() < 0)
            return Found::nothing;
        at = folder.fd();
    }
    const QString &name = parts.back();
    const QByteArray nativeName = QFile::encodeName(name);
    struct stat info {};
    if (::fstatat(at, nativeName.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return Found::nothing;
    if (S_ISDIR(info.st_mode))
        return Found::folder;
    if (!S_ISREG(info.st_mode))
        return Found::nothing;
    TarnProjectFile file{QUuid::createUuid(), name, path, languageForFileExtension(fileExtension(name)), QString()};
    changed.disk.stamp = diskStampFrom(info);
    if (isTextFileName(name)) {
        const auto same = known.constFind(path);
        // An equal stamp lets the known text stand in for reading the file again.
        if (same != known.constEnd() && same->stamp == changed.disk.stamp && same->text) {
            changed.disk.text = same->text;
        } else if (const std::optional<QByteArray> bytes = readDiskFileAt(at, nativeName, &changed.disk.stamp)) {
            changed.disk.text = decodeProjectText(*bytes);
        }
        // Tells a text file that couldn't be read or decoded from an empty one, as both get an
        // empty sampleCode.
        changed.unreadable = !changed.disk.text;
        file.sampleCode = changed.disk.text.value_or(QString());
    }
    changed.file = std::move(file);
    return Found::file;
}

} // namespace

ChangedPathsScan scanChangedPaths(const QString &rootPath, const QSet<QString> &paths, const KnownDiskFiles &known)
{
    ChangedPathsScan scan;
    const QString root = QDir::cleanPath(QDir(rootPath).absolutePath());
    const Descriptor rootFd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (rootFd.fd() < 0) {
        scan.needsWholeScan = true;
        return scan;
    }
    scan.paths.reserve(paths.size());
    for (const QString &path : paths) {
        ChangedPath changed{path, std::nullopt, {}, false};
        if (look(rootFd.fd(), path, changed, known) == Found::folder) {
            // Paths already looked up are dropped, so a partial result never accompanies the
            // request for a whole scan.
            scan.needsWholeScan = true;
            scan.paths.clear();
            return scan;
        }
        // A path where nothing was found is listed too, with no file set.
        scan.paths.append(std::move(changed));
    }
    return scan;
}
