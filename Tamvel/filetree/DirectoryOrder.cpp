#include "filetree/DirectoryOrder.h"

#include "filetree/DirectoryPanelTypes.h"
#include "platform/Settings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace DirectoryOrder {

namespace {
std::optional<QStringList> stringList(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isString())
            return std::nullopt;
        list.append(element.toString());
    }
    return list;
}

// Stable sort by a key worked out once per element, so a comparison reads
// two keys instead of deriving them again.
template<typename Key, typename MakeKey, typename Less>
void sortByKey(QStringList &list, MakeKey makeKey, Less less)
{
    QList<std::pair<Key, QString>> keyed;
    keyed.reserve(list.size());
    for (const QString &item : std::as_const(list))
        keyed.append({makeKey(item), item});
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) { return less(a, b); });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        list[i] = keyed.at(i).second;
}
} // namespace

QString directoryOrderKey(const std::optional<QUrl> &projectRootURL)
{
    static const QString prefix = QStringLiteral("TamvelDirectoryOrder::");
    if (!projectRootURL)
        return prefix + QStringLiteral("unsaved-project");
    const QString path = projectRootURL->isLocalFile() ? projectRootURL->toLocalFile() : projectRootURL->path();
    return prefix + QDir::cleanPath(path);
}

QByteArray encode(const DirectoryPanelSavedOrder &order)
{
    QJsonObject byFolder;
    for (auto it = order.filePathsByFolder.cbegin(); it != order.filePathsByFolder.cend(); ++it)
        byFolder.insert(it.key(), QJsonArray::fromStringList(it.value()));
    QJsonObject root;
    root.insert(QStringLiteral("folderPaths"), QJsonArray::fromStringList(order.folderPaths));
    root.insert(QStringLiteral("filePathsByFolder"), byFolder);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<DirectoryPanelSavedOrder> decode(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    const std::optional<QStringList> folders = stringList(root.value(QStringLiteral("folderPaths")));
    const QJsonValue byFolderValue = root.value(QStringLiteral("filePathsByFolder"));
    if (!folders || !byFolderValue.isObject())
        return std::nullopt;
    DirectoryPanelSavedOrder order;
    order.folderPaths = *folders;
    const QJsonObject byFolder = byFolderValue.toObject();
    for (auto it = byFolder.constBegin(); it != byFolder.constEnd(); ++it) {
        const std::optional<QStringList> paths = stringList(it.value());
        if (!paths)
            return std::nullopt;
        order.filePathsByFolder.insert(it.key(), *paths);
    }
    return order;
}

DirectoryPanelSavedOrder load(const QString &key)
{
    const QVariant stored = Settings::value(key);
    if (stored.typeId() != QMetaType::QString && stored.typeId() != QMetaType::QByteArray)
        return {};
    return decode(stored.toString().toUtf8()).value_or(DirectoryPanelSavedOrder{});
}

void save(const QString &key, const DirectoryPanelSavedOrder &order)
{
    Settings::setValue(key, QString::fromUtf8(encode(order)));
}

void synchronize(DirectoryPanelSavedOrder &order, const QList<TarnProjectFile> &projectFiles)
{
    // Current folders and each folder's paths, in the order of the project files.
    QStringList currentFolders;
    QHash<QString, QStringList> pathsByFolder;
    QHash<QString, const TarnProjectFile *> fileByPath;
    for (const TarnProjectFile &file : projectFiles) {
        const QString folder = DirectoryTree::folderOfPath(file.path);
        auto it = pathsByFolder.find(folder);
        if (it == pathsByFolder.end()) {
            currentFolders.append(folder);
            it = pathsByFolder.insert(folder, {});
        }
        it->append(file.path);
        if (!fileByPath.contains(file.path))
            fileByPath.insert(file.path, &file);
    }

    const QSet<QString> currentSet(currentFolders.cbegin(), currentFolders.cend());
    QStringList keptFolders;
    QSet<QString> keptFolderSet;
    for (const QString &folder : std::as_const(order.folderPaths)) {
        if (currentSet.contains(folder)) {
            keptFolders.append(folder);
            keptFolderSet.insert(folder);
        }
    }
    QStringList newFolders;
    for (const QString &folder : std::as_const(currentFolders)) {
        if (!keptFolderSet.contains(folder))
            newFolders.append(folder);
    }
    sortByKey<bool>(newFolders, DirectoryTree::isAssetFolderPath, [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return !a.first;
        return DirectoryTree::compareNames(a.second, b.second) < 0;
    });
    order.folderPaths = keptFolders + newFolders;

    // A path's default-order key: whether it is a project file, an entry page,
    // and of a known language.
    struct FileKey
    {
        const TarnProjectFile *file;
        bool entry;
        bool other;
    };
    const auto fileKey = [&](const QString &path) {
        const TarnProjectFile *file = fileByPath.value(path);
        return file ? FileKey{file, DirectoryTree::isEntryPageName(*file), file->language == TarnProjectLanguage::other}
                    : FileKey{nullptr, false, false};
    };
    const auto filePathPrecedes = [](const std::pair<FileKey, QString> &a, const std::pair<FileKey, QString> &b) {
        const FileKey &ka = a.first, &kb = b.first;
        if (!ka.file || !kb.file)
            return DirectoryTree::compareNames(a.second, b.second) < 0;
        if (ka.entry != kb.entry)
            return ka.entry;
        if (ka.other != kb.other)
            return !ka.other;
        return DirectoryTree::compareNames(ka.file->name, kb.file->name) < 0;
    };

    QHash<QString, QStringList> byFolder;
    for (const QString &folder : std::as_const(currentFolders)) {
        const QStringList &paths = pathsByFolder[folder];
        const QSet<QString> pathSet(paths.cbegin(), paths.cend());
        QStringList kept;
        QSet<QString> keptSet;
        for (const QString &path : order.filePathsByFolder.value(folder)) {
            if (pathSet.contains(path)) {
                kept.append(path);
                keptSet.insert(path);
            }
        }
        QStringList added;
        for (const QString &path : paths) {
            if (!keptSet.contains(path))
                added.append(path);
        }
        sortByKey<FileKey>(added, fileKey, filePathPrecedes);
        byFolder.insert(folder, kept + added);
    }
    order.filePathsByFolder = byFolder;
}

bool moveFolderBefore(DirectoryPanelSavedOrder &order, const QString &dragged, const QString &target)
{
    const qsizetype from = order.folderPaths.indexOf(dragged);
    if (from < 0)
        return false;
    order.folderPaths.removeAt(from);
    qsizetype to = order.folderPaths.indexOf(target);
    if (to < 0)
        to = order.folderPaths.size();
    order.folderPaths.insert(to, dragged);
    return true;
}

bool moveFileBefore(DirectoryPanelSavedOrder &order, const QString &draggedPath, const TarnProjectFile &target)
{
    const QString folder = DirectoryTree::folderOfPath(target.path);
    QStringList list = order.filePathsByFolder.value(folder);
    const qsizetype from = list.indexOf(draggedPath);
    if (from < 0)
        return false;
    list.removeAt(from);
    qsizetype to = list.indexOf(target.path);
    if (to < 0)
        to = list.size();
    list.insert(to, draggedPath);
    order.filePathsByFolder.insert(folder, list);
    return true;
}

bool replaceFilePath(DirectoryPanelSavedOrder &order, const QString &oldPath, const QString &newPath,
                     const QString &folder)
{
    auto it = order.filePathsByFolder.find(folder);
    if (it == order.filePathsByFolder.end())
        return false;
    const qsizetype index = it->indexOf(oldPath);
    if (index < 0)
        return false;
    (*it)[index] = newPath;
    return true;
}

void remapFolderPath(DirectoryPanelSavedOrder &order, const QString &oldFolder, const QString &newFolder)
{
    const qsizetype index = order.folderPaths.indexOf(oldFolder);
    if (index >= 0)
        order.folderPaths[index] = newFolder;
    const auto it = order.filePathsByFolder.constFind(oldFolder);
    if (it == order.filePathsByFolder.cend())
        return;
    QStringList paths = order.filePathsByFolder.take(oldFolder);
    const QString prefix = oldFolder + u'/';
    for (QString &path : paths) {
        if (path.startsWith(prefix))
            path = DirectoryTree::rebasePath(path, oldFolder, newFolder);
    }
    order.filePathsByFolder.insert(newFolder, paths);
}

} // namespace DirectoryOrder
