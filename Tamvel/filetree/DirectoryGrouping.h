#pragma once

#include "filetree/DirectoryOrder.h"
#include "filetree/DirectoryPanelTypes.h"

// How the project's files become ordered folder sections. Pure functions of
// the project state and the saved order; the sorts look positions up in hash
// tables built once per sort, never by searching lists.
namespace DirectoryGrouping {

// The sections to show, in display order, built from the visible files.
QList<DirectoryGroup> buildDirectoryGroups(const QList<TarnProjectFile> &projectFiles,
                                           const QSet<QUuid> &hiddenFiles, const QSet<QString> &hiddenFolders,
                                           const DirectoryPanelSavedOrder &order);

// The hidden files, in natural order of their paths.
QList<TarnProjectFile> hiddenProjectFiles(const QList<TarnProjectFile> &projectFiles,
                                          const QSet<QUuid> &hiddenFiles, const QSet<QString> &hiddenFolders);

DirectoryGroup makeDirectoryGroup(const QString &folderPath, const QList<TarnProjectFile> &files,
                                  const DirectoryPanelSavedOrder &order);

// Stable sort of one folder's files: saved positions first, then entry pages,
// known languages, natural name order.
QList<TarnProjectFile> sortFilesForFolder(QList<TarnProjectFile> files, const QStringList &savedOrder);

// Stable sort of sections: saved positions first, then ordinary before asset
// folders, natural order of display names.
void sortGroups(QList<DirectoryGroup> &groups, const QStringList &orderedFolderPaths);

// The default rule between two unsaved files (entry pages, languages, names).
bool defaultFilePrecedes(const TarnProjectFile &a, const TarnProjectFile &b);

} // namespace DirectoryGrouping
