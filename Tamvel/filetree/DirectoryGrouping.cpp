/*
 * Turns a flat list of project files into ordered folder sections, and lists the hidden files
 * separately. buildDirectoryGroups drops the hidden files, gathers the rest by folder, has
 * makeDirectoryGroup sort the files of each folder and then sorts the sections. Both sorts first
 * turn the saved order into a table from path to position, with -1 for an entry that was not
 * saved, and one shared rule puts saved entries ahead of unsaved ones. Nothing is kept between
 * calls.
 */
#include "filetree/DirectoryGrouping.h"


namespace DirectoryGrouping {

namespace {
// Saved positions win; otherwise the fallback rule decides.
template<typename Fallback>
bool savedPrecedes(qsizetype pa, qsizetype pb, Fallback fallback)
{
    // With positions 2 and 5 the first side leads; with 5 and -1 it still does, since a saved
    // place beats none; with -1 and 0 the second side leads. Equal positions give false both ways,
    // so a stable sort leaves such a pair as it was.
    if (pa >= 0 && pb >= 0)
        return pa < pb;
    if (pa >= 0)
        return true;
    if (pb >= 0)
        return false;
    return fallback();
}
} // namespace

QHash<QString, qsizetype> firstPositions(const QStringList &list)
{
    QHash<QString, qsizetype> positions;
    positions.reserve(list.size());
    // Positions index the list as given, so a repeat leaves a gap: a, b, a, c gives a 0, b 1 and c
    // 3.
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!positions.contains(list.at(i)))
            positions.insert(list.at(i), i);
    return positions;
}

bool filePrecedes(const TarnProjectFile &a, qsizetype savedA, const TarnProjectFile &b, qsizetype savedB)
{
    return savedPrecedes(savedA, savedB, [&] { return defaultFilePrecedes(a, b); });
}

bool groupPrecedes(const DirectoryGroup &a, qsizetype savedA, const DirectoryGroup &b, qsizetype savedB)
{
    return savedPrecedes(savedA, savedB, [&] {
        if (a.isAssetGroup != b.isAssetGroup)
            return !a.isAssetGroup;
        return DirectoryTree::compareNames(a.displayName, b.displayName) < 0;
    });
}

bool defaultFolderPrecedes(const QString &a, const QString &b)
{
    const bool assetA = DirectoryTree::isAssetFolderPath(a), assetB = DirectoryTree::isAssetFolderPath(b);
    if (assetA != assetB)
        return !assetA;
    return DirectoryTree::compareNames(a, b) < 0;
}

DefaultFileKey defaultFileKey(const TarnProjectFile &file)
{
    // The key points at the file's own name, so the file must stay in place, name intact, for as
    // long as the key is compared.
    return {DirectoryTree::isEntryPageName(file), file.language == TarnProjectLanguage::other, &file.name};
}

bool defaultKeyPrecedes(const DefaultFileKey &a, const DefaultFileKey &b)
{
    // The flags outrank the name: an entry page leads even if its language is other, and names
    // decide only between files whose two flags agree.
    if (a.entry != b.entry)
        return a.entry;
    if (a.other != b.other)
        return !a.other;
    return DirectoryTree::compareNames(*a.name, *b.name) < 0;
}

bool defaultFilePrecedes(const TarnProjectFile &a, const TarnProjectFile &b)
{
    return defaultKeyPrecedes(defaultFileKey(a), defaultFileKey(b));
}

QList<TarnProjectFile> sortFilesForFolder(QList<TarnProjectFile> files, const QStringList &savedOrder)
{
    const QHash<QString, qsizetype> positions = firstPositions(savedOrder);
    // Once the order is in step, every file has a place of its own: each
    // goes there, with no sort.
    if (files.size() == savedOrder.size()) {
        // Holds the slot each file is to go to, while taken marks the slots in use. A position is
        // below savedOrder.size(), which equals files.size() here, so it is a valid index into
        // both.
        std::vector<qsizetype> at(size_t(files.size()));
        std::vector<bool> taken(size_t(files.size()));
        bool placeable = true;
        for (qsizetype i = 0; i < files.size() && placeable; ++i) {
            at[size_t(i)] = positions.value(files.at(i).path, -1);
            // A file with no saved position, or a second file with the same path, ends the
            // attempt. So does a duplicate in the saved order, because it leaves fewer distinct
            // positions than there are files.
            placeable = at[size_t(i)] >= 0 && !taken[size_t(at[size_t(i)])];
            if (placeable)
                taken[size_t(at[size_t(i)])] = true;
        }
        if (placeable) {
            // Files are moved only once every slot is known, so a failed attempt leaves the list
            // whole for the sort below.
            QList<TarnProjectFile> placed(files.size());
            for (qsizetype i = 0; i < files.size(); ++i)
                placed[at[size_t(i)]] = std::move(files[i]);
            return placed;
        }
    }
    // Keys are worked out once per file, so a comparison only reads them.
    struct Key
    {
        qsizetype saved;
        DefaultFileKey key;
        TarnProjectFile *file;
    };
    QList<Key> keys;
    keys.reserve(files.size());
    // The keys point into files, which must not be resized or emptied until the sort is done.
    for (TarnProjectFile &file : files)
        keys.append({positions.value(file.path, -1), defaultFileKey(file), &file});
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        return savedPrecedes(a.saved, b.saved, [&] { return defaultKeyPrecedes(a.key, b.key); });
    });
    QList<TarnProjectFile> sorted;
    sorted.reserve(keys.size());
    for (const Key &key : std::as_const(keys))
        sorted.append(std::move(*key.file));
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
    // Only the small keys are shuffled; each section is moved once, afterwards.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const Key &a, const Key &b) { return groupPrecedes(*a.group, a.saved, *b.group, b.saved); });
    QList<DirectoryGroup> sorted;
    sorted.reserve(keys.size());
    for (const Key &key : std::as_const(keys))
        sorted.append(std::move(*key.group));
    groups = std::move(sorted);
}

DirectoryGroup makeDirectoryGroup(const QString &folderPath, QList<TarnProjectFile> files,
                                  const DirectoryPanelSavedOrder &order)
{
    DirectoryGroup group;
    group.directoryPath = folderPath;
    group.displayName = folderPath.isEmpty() ? QString::fromLatin1(DirectoryTree::rootDisplayName) : folderPath;
    // A folder with no saved list gets an empty one here, which leaves its files to the default
    // rule.
    group.files = sortFilesForFolder(std::move(files), order.filePathsByFolder.value(folderPath));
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
        // Skipping before the folder is looked up means a folder whose files are all hidden gets
        // no section.
        if (DirectoryTree::isHidden(file, hiddenFiles, hiddenFolders))
            continue;
        const QString folder = DirectoryTree::folderOfPath(file.path);
        auto it = byFolder.find(folder);
        if (it == byFolder.end()) {
            // The hash has no dependable order, so first appearance is recorded beside it and
            // decides ties in the stable sort.
            folderOrder.append(folder);
            it = byFolder.insert(folder, {});
        }
        it->append(file);
    }
    QList<DirectoryGroup> groups;
    groups.reserve(folderOrder.size());
    // Each folder is in folderOrder once, so its list can be taken out of the hash rather than
    // copied.
    for (const QString &folder : folderOrder)
        groups.append(makeDirectoryGroup(folder, byFolder.take(folder), order));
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
