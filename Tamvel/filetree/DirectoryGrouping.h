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

DirectoryGroup makeDirectoryGroup(const QString &folderPath, QList<TarnProjectFile> files,
                                  const DirectoryPanelSavedOrder &order);

// Stable sort of one folder's files: saved positions first, then entry pages,
// known languages, natural name order.
QList<TarnProjectFile> sortFilesForFolder(QList<TarnProjectFile> files, const QStringList &savedOrder);

// Stable sort of sections: saved positions first, then ordinary before asset
// folders, natural order of display names.
void sortGroups(QList<DirectoryGroup> &groups, const QStringList &orderedFolderPaths);

// The default rule between two unsaved files (entry pages, languages, names).
bool defaultFilePrecedes(const TarnProjectFile &a, const TarnProjectFile &b);
// The same from each file's key, worked out once, so a sort's comparisons
// only read keys; the key holds the file's name by pointer.
struct DefaultFileKey
{
    bool entry = false;
    bool other = false;
    const QString *name = nullptr;
};
DefaultFileKey defaultFileKey(const TarnProjectFile &file);
bool defaultKeyPrecedes(const DefaultFileKey &a, const DefaultFileKey &b);

// The two rules the sorts above apply, for one pair: each side with its
// saved position (-1: none).
bool filePrecedes(const TarnProjectFile &a, qsizetype savedA, const TarnProjectFile &b, qsizetype savedB);
bool groupPrecedes(const DirectoryGroup &a, qsizetype savedA, const DirectoryGroup &b, qsizetype savedB);
// The default rule between two unsaved folders: ordinary before asset folders, then names.
bool defaultFolderPrecedes(const QString &a, const QString &b);

// First position of each entry; later duplicates keep the first one.
QHash<QString, qsizetype> firstPositions(const QStringList &list);

} // namespace DirectoryGrouping
