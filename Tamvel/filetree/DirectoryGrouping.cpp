#include "filetree/DirectoryGrouping.h"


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
    // Keys are worked out once per file, so a comparison only reads them.
    const QHash<QString, qsizetype> positions = firstPositions(savedOrder);
    struct Key
    {
        qsizetype saved;
        bool entry;
        bool other;
        const TarnProjectFile *file;
    };
    QList<Key> keys;
    keys.reserve(files.size());
    for (const TarnProjectFile &file : std::as_const(files))
        keys.append({positions.value(file.path, -1), DirectoryTree::isEntryPageName(file),
                     file.language == TarnProjectLanguage::other, &file});
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        return savedPrecedes(a.saved, b.saved, [&] {
            if (a.entry != b.entry)
                return a.entry;
            if (a.other != b.other)
                return !a.other;
            return DirectoryTree::compareNames(a.file->name, b.file->name) < 0;
        });
    });
    QList<TarnProjectFile> sorted;
    sorted.reserve(keys.size());
    for (const Key &key : std::as_const(keys))
        sorted.append(*key.file);
    return sorted;
}

void sortGroups(QList<DirectoryGroup> &groups, const QStringList &orderedFolderPaths)
{
    const QHash<QString, qsizetype> positions = firstPositions(orderedFolderPaths);
    struct Key
    {
        qsizetype saved;
        DirectoryGroup *group;
    };
    QList<Key> keys;
    keys.reserve(groups.size());
    for (DirectoryGroup &group : groups)
        keys.append({positions.value(group.directoryPath, -1), &group});
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        return savedPrecedes(a.saved, b.saved, [&] {
            if (a.group->isAssetGroup != b.group->isAssetGroup)
                return !a.group->isAssetGroup;
            return DirectoryTree::compareNames(a.group->displayName, b.group->displayName) < 0;
        });
    });
    QList<DirectoryGroup> sorted;
    sorted.reserve(keys.size());
    for (const Key &key : std::as_const(keys))
        sorted.append(std::move(*key.group));
    groups = std::move(sorted);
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
