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
    if (editing)
        loaded.recovery = recoverInterruptedFileChangeSets(folderPath);
    loaded.scan = openProjectDirectory(folderPath);
    if (editing && loaded.scan) {
        // A project inside this one, opened here first, is put right here:
        // this window's lock keeps every other from it.
        if (!loaded.scan->innerAppFolders.isEmpty()) {
            const ChangeSetRecovery inner = recoverInnerFileChangeSets(folderPath, loaded.scan->innerAppFolders);
            if (inner.changedFiles())
                loaded.scan = openProjectDirectory(folderPath);
            loaded.recovery.add(inner);
        }
        if (loaded.scan)
            removeLeftoverTemporaries(folderPath, loaded.scan->leftoverTemporaries);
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
