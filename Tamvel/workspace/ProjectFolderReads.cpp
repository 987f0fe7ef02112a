#include "workspace/ProjectFolderReads.h"

#include "platform/AppLog.h"
#include "platform/MainThreadHangWatchdog.h"
#include "workspace/FileChangeSetCommit.h"
#include "workspace/ProjectPaths.h"

#include <QDir>
#include <QFileInfo>

LoadedFolder loadProjectDirectory(const QString &folderPath, bool editing)
{
    const QString activity = QStringLiteral("OpenDirectory.loadProjectDirectory: ") + QFileInfo(folderPath).fileName();
    beginTrackedActivity(activity);
    const auto start = activityNow();
    // A change set that a crash interrupted is put back before anything is
    // read. Only by the folder's editor: to a window that only reads it, a
    // commit under way in another looks the same.
    LoadedFolder loaded;
    loaded.scan = openProjectDirectory(folderPath);
    if (editing && loaded.scan) {
        // The sets of the folder and of projects inside it, opened here
        // first, are put right together, newest first: this window's lock
        // keeps every other from them. The folder is read again after.
        const QStringList inner = loaded.scan->innerAppFolders;
        loaded.recovery = recoverInterruptedFileChangeSets(folderPath, inner);
        if (loaded.recovery.changedFiles())
            loaded.scan = openProjectDirectory(folderPath);
        if (loaded.scan) {
            removeLeftoverTemporaries(folderPath, loaded.scan->leftoverTemporaries);
            // Hidden files of a set whose record went with its .tamvel are named, and left.
            QStringList unrecorded = unrecordedChangeSetFiles(folderPath, inner, loaded.scan->changeSetFiles);
            for (const ChangeSetRecovery::KeptText &kept : std::as_const(loaded.recovery.kept))
                if (kept.beside)
                    unrecorded.removeAll(QDir(folderPath).relativeFilePath(kept.where));
            unrecorded.sort();
            loaded.recovery.unrecorded = unrecorded;
        }
    } else if (editing) {
        loaded.recovery = recoverInterruptedFileChangeSets(folderPath);
    }
    logActivityDuration(activity, start);
    qCInfo(logProjectIO, "loadProjectDirectoryAsync found %lld files",
           static_cast<long long>(loaded.scan ? loaded.scan->files.size() : 0));
    return loaded;
}

std::optional<OpenDirectoryResult> reloadProjectDirectory(const ReloadRequest &request)
{
    const QString activity = QStringLiteral("OpenDirectory.reloadProjectDirectory");
    beginTrackedActivity(activity);
    const auto start = activityNow();
    std::optional<OpenDirectoryResult> result = openProjectDirectory(request.folder, &request.known);
    if (result)
        result->fileContents = mergeTextsByPath(result->files, std::move(result->fileContents), request.dirtyTexts);
    logActivityDuration(activity, start);
    if (!result)
        qCInfo(logProjectIO, "reloadProjectDirectory found nothing to reload");
    return result;
}

QString cleanFolderPath(const QString &path)
{
    return QDir::cleanPath(QDir(path).absolutePath());
}

bool nestedFolders(const QString &a, const QString &b)
{
    return !a.isEmpty() && !b.isEmpty() && (a == b || a.startsWith(b + u'/') || b.startsWith(a + u'/'));
}
