#pragma once

#include "workspace/TarnProjectFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The user's order of folders and of the files in each folder, kept per
// project folder in a file of its own beside the settings file.
struct DirectoryPanelSavedOrder
{
    QStringList folderPaths;                        // "" is the top level
    QHash<QString, QStringList> filePathsByFolder;  // whole project-relative paths

    bool operator==(const DirectoryPanelSavedOrder &) const = default;
};

namespace DirectoryOrder {

// "TamvelDirectoryOrder::" + the project folder's path, or "unsaved-project".
QString directoryOrderKey(const std::optional<QUrl> &projectRootURL);

// {"folderPaths": [...], "filePathsByFolder": {...}}; both keys required.
QByteArray encode(const DirectoryPanelSavedOrder &order);
std::optional<DirectoryPanelSavedOrder> decode(const QByteArray &json);

// Stored order for the key, or empty lists when absent or unreadable. Kept in
// a file of its own beside the settings file (one the settings held before
// moves there as it is read).
DirectoryPanelSavedOrder load(const QString &key);
void save(const QString &key, const DirectoryPanelSavedOrder &order);
// Moves every order the settings still hold into its own file (an unreadable
// one goes): the settings file no longer carries them at each write.
void moveOrdersOutOfSettings();

// Keeps saved entries of current folders and files in place and files the
// new ones after them in default order; drops what is gone. Does not save.
void synchronize(DirectoryPanelSavedOrder &order, const QList<TarnProjectFile> &projectFiles);

// The same for a change that added and removed these files, with the order
// made by synchronize from `stored` (what is kept for the folder) for the list
// before it: only the folders they are in are looked at, and the order is
// what synchronize makes from `stored` for the list after it, as the next
// open of the folder files it.
void follow(DirectoryPanelSavedOrder &order, const DirectoryPanelSavedOrder &stored,
            const QList<TarnProjectFile> &added, const QList<TarnProjectFile> &removed);

// The dragged folder lands just before the target. Returns whether the list changed.
bool moveFolderBefore(DirectoryPanelSavedOrder &order, const QString &dragged, const QString &target);
// The dragged file lands just before the target in the target's folder list.
bool moveFileBefore(DirectoryPanelSavedOrder &order, const QString &draggedPath, const TarnProjectFile &target);

// Replaces the first entry equal to oldPath in folder's list; whether it changed anything.
bool replaceFilePath(DirectoryPanelSavedOrder &order, const QString &oldPath, const QString &newPath,
                     const QString &folder);
// Renames a folder's entry and moves its file list to the new key with each path rewritten.
void remapFolderPath(DirectoryPanelSavedOrder &order, const QString &oldFolder, const QString &newFolder);

} // namespace DirectoryOrder
