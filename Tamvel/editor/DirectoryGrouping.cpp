#include "editor/DirectoryGrouping.h"


namespace DirectoryGrouping {

namespace {
// First position of each entry; later duplicates keep the first one.
QHash<QString, qsizetype> firstPositions(const QStringList &list)
{
    QHash<QString, qsizetype> positions;
    positions.reserve(list.size());
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!positions.contains(list.at(i)))
            positions.insert(list.at(i), i);
    return positions;
}

// Saved positions win; otherwise the fallback rule decides.
template<typename Fallback>
bool savedPrecedes(qsizetype pa, qsizetype pb, Fallback fallback)
{
    if (pa >= 0 && pb >= 0)
        return pa < pb;
    if (pa >= 0)
        return true;
    if (pb >= 0)
        return false;
    return fallback();
}
} // namespace

bool defaultFilePrecedes(const TarnProjectFile &a, const TarnProjectFile &b)
{
    const bool entryA = DirectoryTree::isEntryPageName(a), entryB = DirectoryTree::isEntryPageName(b);
    if (entryA != entryB)
        return entryA;
    const bool otherA = a.language == TarnProjectLanguage::other;
    const bool otherB = b.language == TarnProjectLanguage::other;
    if (otherA != otherB)
        return !otherA;
    return DirectoryTree::compareNames(a.name, b.name) < 0;
}

QList<TarnProjectFile> sortFilesForFolder(QList<TarnProjectFile> files, const QStringList &savedOrder)
{
    const QHash<QString, qsizetype> positions = firstPositions(savedOrder);
    std::stable_sort(files.begin(), files.end(), [&](const TarnProjectFile &a, const TarnProjectFile &b) {
        return savedPrecedes(positions.value(a.path, -1), positions.value(b.path, -1),
                             [&] { return defaultFilePrecedes(a, b); });
    });
    return files;
}

void sortGroups(QList<DirectoryGroup> &groups, const QStringList &orderedFolderPaths)
{
    const QHash<QString, qsizetype> positions = firstPositions(orderedFolderPaths);
    std::stable_sort(groups.begin(), groups.end(), [&](const DirectoryGroup &a, const DirectoryGroup &b) {
        return savedPrecedes(positions.value(a.directoryPath, -1), positions.value(b.directoryPath, -1), [&] {
            if (a.isAssetGroup != b.isAssetGroup)
                return !a.isAssetGroup;
            return DirectoryTree::compareNames(a.displayName, b.displayName) < 0;
        });
    });
}

DirectoryGroup makeDirectoryGroup(const QString &folderPath, const QList<TarnProjectFile> &files,
                                  const DirectoryPanelSavedOrder &order)
{
    DirectoryGroup group;
    group.directoryPath = folderPath;
    group.displayName = folderPath.isEmpty() ? QString::fromLatin1(DirectoryTree::rootDisplayName) : folderPath;
    group.files = sortFilesForFolder(files, order.filePathsByFolder.value(folderPath));
    group.isAssetGroup = DirectoryTree::isAssetFolderPath(folderPath);
    return group;
}

QList<DirectoryGroup> buildDirectoryGroups(const QList<TarnProjectFile> &projectFiles,
                                           const QSet<QUuid> &hiddenFiles, const QSet<QString> &hiddenFolders,
                                           const DirectoryPanelSavedOrder &order)
{
    QStringList folderOrder; // first appearance
    QHash<QString, QList<TarnProjectFile>> byFolder;
    for (const TarnProjectFile &file : projectFiles) {
        if (DirectoryTree::isHidden(file, hiddenFiles, hiddenFolders))
            continue;
        const QString folder = DirectoryTree::folderOfPath(file.path);
        auto it = byFolder.find(folder);
        if (it == byFolder.end()) {
            folderOrder.append(folder);
            it = byFolder.insert(folder, {});
        }
        it->append(file);
    }
    QList<DirectoryGroup> groups;
    groups.reserve(folderOrder.size());
    for (const QString &folder : folderOrder)
        groups.append(makeDirectoryGroup(folder, byFolder.value(folder), order));
    sortGroups(groups, order.folderPaths);
    return groups;
}

QList<TarnProjectFile> hiddenProjectFiles(const QList<TarnProjectFile> &projectFiles,
                                          const QSet<QUuid> &hiddenFiles, const QSet<QString> &hiddenFolders)
{
    QList<TarnProjectFile> hidden;
    for (const TarnProjectFile &file : projectFiles) {
        if (DirectoryTree::isHidden(file, hiddenFiles, hiddenFolders))
            hidden.append(file);
    }
    std::stable_sort(hidden.begin(), hidden.end(), [](const TarnProjectFile &a, const TarnProjectFile &b) {
        return DirectoryTree::compareNames(a.path, b.path) < 0;
    });
    return hidden;
}

} // namespace DirectoryGrouping
