#pragma once

#include "workspace/ChangeSetRecovery.h"
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectSaving.h"

#include <QHash>
#include <QString>

#include <optional>

// The reads of a project folder that opening and reloading it run on a
// worker, with their activity logged.

struct LoadedFolder
{
    std::optional<OpenDirectoryResult> scan;
    ChangeSetRecovery recovery; // what putting right an interrupted change set did
};

// `editing`: this window holds the folder's lock (or nobody can), and so
// puts right what a crash or a kill left there.
LoadedFolder loadProjectDirectory(const QString &folderPath, bool editing);

struct ReloadRequest
{
    QString folder;
    QHash<QString, QString> dirtyTexts; // by exact path
    KnownDiskFiles known;               // files with these stamps are not read again
};

// The folder read again, the unsaved texts kept by path.
std::optional<OpenDirectoryResult> reloadProjectDirectory(const ReloadRequest &request);

// The absolute, clean form of a folder's path.
QString cleanFolderPath(const QString &path);
// Whether one folder is the other or holds it.
bool nestedFolders(const QString &a, const QString &b);
