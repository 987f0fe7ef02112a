/*
 * Stores, loads and edits the saved order of folders and files. An order is written as JSON to a
 * file named after a hash of the project's key, with the settings as the fallback when that file
 * cannot be written; load also moves an order still held in the settings to its file. synchronize
 * rebuilds a whole order against the current files, while follow updates just the folders touched
 * by a change and needs an order that synchronize has already brought in step. The remaining
 * functions edit an order in memory, and saving it is left to the caller.
 */
#include "filetree/DirectoryOrder.h"

#include "filetree/DirectoryGrouping.h"
#include "filetree/DirectoryPanelTypes.h"
#include "platform/PrivateFiles.h"
#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace DirectoryOrder {

namespace {
// All or nothing: one element that is not a string rejects the whole list, so a damaged order is
// not taken in part. An empty array is valid and gives an empty list, which is distinct from
// nullopt.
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

// A folder's paths as synchronize files them: those it saved that are still
// there, in the saved order, then the others in default order (entry pages,
// known languages, names).
QStringList filedPaths(const QStringList &saved, const QStringList &current)
{
    // With c, a, x saved and a, b, c present, x is dropped, c and a keep their saved order and b
    // follows, giving c, a, b.
    const QSet<QString> present(current.cbegin(), current.cend());
    QStringList kept;
    QSet<QString> keptSet;
    for (const QString &path : saved) {
        if (present.contains(path)) {
            kept.append(path);
            keptSet.insert(path);
        }
    }
    // The new paths as files (a path says all the default order reads), each
    // with its key worked out once.
    QList<TarnProjectFile> files;
    for (const QString &path : current) {
        if (keptSet.contains(path))
            continue;
        const QString name = lastPathComponent(path);
        files.append({QUuid(), name, path, languageForFileExtension(fileExtension(name)), QString()});
    }
    // Holds pointers into files, so it is filled only after that list is complete: a later append
    // could move the elements. The sort then shifts keys and pointers and leaves the files alone.
    QList<std::pair<DirectoryGrouping::DefaultFileKey, const QString *>> added;
    added.reserve(files.size());
    for (const TarnProjectFile &file : std::as_const(files))
        added.append({DirectoryGrouping::defaultFileKey(file), &file.path});
    std::stable_sort(added.begin(), added.end(), [](const auto &a, const auto &b) {
        return DirectoryGrouping::defaultKeyPrecedes(a.first, b.first);
    });
    for (const auto &file : std::as_const(added))
        kept.append(*file.second);
    return kept;
}

// The same for the folders: the saved ones still there, then the others.
QStringList filedFolders(const QStringList &saved, const QStringList &current)
{
    const QSet<QString> present(current.cbegin(), current.cend());
    QStringList kept;
    QSet<QString> keptSet;
    for (const QString &folder : saved) {
        if (present.contains(folder)) {
            kept.append(folder);
            keptSet.insert(folder);
        }
    }
    QStringList added;
    for (const QString &folder : current) {
        if (!keptSet.contains(folder))
            added.append(folder);
    }
    // Sorted apart from the kept folders, so a new folder cannot land between two the user has
    // ordered, even if its name would come first.
    std::stable_sort(added.begin(), added.end(), DirectoryGrouping::defaultFolderPrecedes);
    return kept + added;
}
} // namespace

QString directoryOrderKey(const std::optional<QUrl> &projectRootURL)
{
    static const QString prefix = QStringLiteral("TamvelDirectoryOrder::");
    if (!projectRootURL)
        return prefix + QStringLiteral("unsaved-project");
    // For a URL that is not a local file only the path goes into the key, without scheme or host.
    // cleanPath gives /work/site/ and /work/site the same key, so a trailing slash does not split
    // a project's order in two.
    const QString path = projectRootURL->isLocalFile() ? projectRootURL->toLocalFile() : projectRootURL->path();
    return prefix + QDir::cleanPath(path);
}

namespace {

QJsonObject encodedObject(const DirectoryPanelSavedOrder &order)
{
    QJsonObject byFolder;
    for (auto it = order.filePathsByFolder.cbegin(); it != order.filePathsByFolder.cend(); ++it)
        byFolder.insert(it.key(), QJsonArray::fromStringList(it.value()));
    QJsonObject root;
    root.insert(QStringLiteral("folderPaths"), QJsonArray::fromStringList(order.folderPaths));
    root.insert(QStringLiteral("filePathsByFolder"), byFolder);
    return root;
}

std::optional<QJsonObject> parsedObject(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<DirectoryPanelSavedOrder> decodedObject(const QJsonObject &root);

// A large project's order is a large value: kept in a file of its own beside
// the settings file, not in it, where every write of any other setting would
// write it again. The file names its key.
QString orderFilePath(const QString &key)
{
    // A key contains a path, with separators that cannot be part of a file name. Its SHA-1 in hex
    // is 40 plain characters, whatever the length of the path.
    const QByteArray name = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return Settings::folderPath() + QStringLiteral("/DirectoryOrder/") + QString::fromLatin1(name) + QStringLiteral(".json");
}

// The file name is only a hash, so the key itself is written inside the file, where load compares
// it with the key it was asked for.
const QString keyMember = QStringLiteral("key");

} // namespace

QByteArray encode(const DirectoryPanelSavedOrder &order)
{
    return QJsonDocument(encodedObject(order)).toJson(QJsonDocument::Compact);
}

std::optional<DirectoryPanelSavedOrder> decode(const QByteArray &json)
{
    const std::optional<QJsonObject> root = parsedObject(json);
    return root ? decodedObject(*root) : std::nullopt;
}

namespace {

std::optional<DirectoryPanelSavedOrder> decodedObject(const QJsonObject &root)
{
    // A missing member reads as an undefined value, which is neither an array nor an object, so it
    // is rejected like one of the wrong type. Other members are ignored, which lets the file carry
    // its key beside the order.
    const std::optional<QStringList> folders = stringList(root.value(QStringLiteral("folderPaths")));
    const QJsonValue byFolderValue = root.value(QStringLiteral("filePathsByFolder"));
    if (!folders || !byFolderValue.isObject())
        return std::nullopt;
    DirectoryPanelSavedOrder order;
    order.folderPaths = *folders;
    const QJsonObject byFolder = byFolderValue.toObject();
    for (auto it = byFolder.constBegin(); it != byFolder.constEnd(); ++it) {
        // One bad folder list discards the whole order rather than that folder alone.
        const std::optional<QStringList> paths = stringList(it.value());
        if (!paths)
            return std::nullopt;
        order.filePathsByFolder.insert(it.key(), *paths);
    }
    return order;
}

} // namespace

DirectoryPanelSavedOrder load(const QString &key)
{
    QFile file(orderFilePath(key));
    // Once the order's own file opens, it alone decides: if it cannot be parsed or carries another
    // key, the result is empty and the settings are not consulted.
    if (file.open(QIODevice::ReadOnly)) {
        const std::optional<QJsonObject> root = parsedObject(file.readAll());
        if (!root || root->value(keyMember).toString() != key)
            return {};
        return decodedObject(*root).value_or(DirectoryPanelSavedOrder{});
    }
    // Kept in the settings before: moved out as it is read.
    const QVariant stored = Settings::value(key);
    if (stored.typeId() != QMetaType::QString && stored.typeId() != QMetaType::QByteArray)
        return {};
    const std::optional<DirectoryPanelSavedOrder> order = decode(stored.toString().toUtf8());
    if (!order)
        return {};
    // save writes the file and then removes the setting, so the move happens once. If the file
    // cannot be written, save puts the order back in the settings and the next load tries again.
    save(key, *order);
    return *order;
}

void save(const QString &key, const DirectoryPanelSavedOrder &order)
{
    QJsonObject root = encodedObject(order);
    root.insert(keyMember, key);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);
    const QString path = orderFilePath(key);
    // QSaveFile writes to a temporary file and replaces the real one on commit, so a failure at
    // any step of the condition below leaves the previous order file as it was.
    QSaveFile file(path);
    if (PrivateFiles::makeFolder(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
        && file.write(bytes) == bytes.size() && file.commit()) {
        // Runs after the commit because only then is the new file at this path. The old setting is
        // also removed only now, when the order is known to be in its file.
        PrivateFiles::setFileMode(path);
        if (Settings::contains(key))
            Settings::remove(key);
        return;
    }
    // Where no file of its own can be written, the settings still keep it.
    Settings::setValue(key, QString::fromUtf8(encode(order)));
}

void moveOrdersOutOfSettings()
{
    // Derived from the key of a project without a folder: cutting the 15 characters of
    // unsaved-project off its end leaves TamvelDirectoryOrder::, the start of every key made here.
    const QString prefix = directoryOrderKey(std::nullopt).chopped(QStringLiteral("unsaved-project").size());
    for (const QString &key : Settings::keys()) {
        if (!key.startsWith(prefix))
            continue;
        // Called for its side effect of moving the setting into a file; the order it returns is
        // not needed.
        load(key);
        // Still there: unreadable, kept beside its file, or kept because no file could take it.
        if (Settings::contains(key)
            && (QFile::exists(orderFilePath(key)) || !decode(Settings::value(key).toString().toUtf8())))
            Settings::remove(key);
    }
}

void synchronize(DirectoryPanelSavedOrder &order, const QList<TarnProjectFile> &projectFiles)
{
    // Current folders and each folder's paths, in the order of the project files.
    QStringList currentFolders;
    QHash<QString, QStringList> pathsByFolder;
    for (const TarnProjectFile &file : projectFiles) {
        const QString folder = DirectoryTree::folderOfPath(file.path);
        auto it = pathsByFolder.find(folder);
        if (it == pathsByFolder.end()) {
            currentFolders.append(folder);
            it = pathsByFolder.insert(folder, {});
        }
        it->append(file.path);
    }
    // Both halves are rebuilt from the same folder list, so afterwards each folder in folderPaths
    // has a file list and no other folder does. An empty project would therefore clear the order,
    // which is why DirectoryPanel does not call this without files.
    order.folderPaths = filedFolders(order.folderPaths, currentFolders);
    QHash<QString, QStringList> byFolder;
    for (const QString &folder : std::as_const(currentFolders))
        byFolder.insert(folder, filedPaths(order.filePathsByFolder.value(folder), pathsByFolder[folder]));
    order.filePathsByFolder = byFolder;
}

void follow(DirectoryPanelSavedOrder &order, const DirectoryPanelSavedOrder &stored,
            const QList<TarnProjectFile> &added, const QList<TarnProjectFile> &removed)
{
    // Each touched folder's files now: what it listed, less what went, and what came.
    QHash<QString, QStringList> touched;
    // Removals come before additions, so a path present in both lists ends up listed. Each folder
    // starts from the list it has in order the first time a file touches it.
    for (const TarnProjectFile &file : removed) {
        const QString folder = DirectoryTree::folderOfPath(file.path);
        auto it = touched.find(folder);
        if (it == touched.end())
            it = touched.insert(folder, order.filePathsByFolder.value(folder));
        it->removeAll(file.path);
    }
    for (const TarnProjectFile &file : added) {
        const QString folder = DirectoryTree::folderOfPath(file.path);
        auto it = touched.find(folder);
        if (it == touched.end())
            it = touched.insert(folder, order.filePathsByFolder.value(folder));
        if (!it->contains(file.path))
            it->append(file.path);
    }
    QStringList folders = order.folderPaths;
    for (auto it = touched.cbegin(); it != touched.cend(); ++it) {
        // The folder's last file has gone, so the folder leaves both halves of the order, as it
        // would in synchronize.
        if (it->isEmpty()) {
            order.filePathsByFolder.remove(it.key());
            folders.removeAll(it.key());
            continue;
        }
        // Filed against stored rather than the current list, so a file that goes and comes back
        // regains its place. With b, a stored and a, c listed, the return of b gives b, a, c.
        order.filePathsByFolder.insert(it.key(), filedPaths(stored.filePathsByFolder.value(it.key()), *it));
        if (!folders.contains(it.key()))
            folders.append(it.key());
    }
    order.folderPaths = filedFolders(stored.folderPaths, folders);
}

bool moveFolderBefore(DirectoryPanelSavedOrder &order, const QString &dragged, const QString &target)
{
    const qsizetype from = order.folderPaths.indexOf(dragged);
    if (from < 0)
        return false;
    // Removed before the target is looked up, so the index found already allows for the gap:
    // moving a before c in a, b, c leaves b, c, finds c at 1 and gives b, a, c. The two folders
    // must differ, or the target would no longer be found and the folder would go last.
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
    // The list searched is that of the target's folder, so a file dragged from another folder is
    // not found and the order stays untouched.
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
    // The entry is overwritten where it stands, so a renamed file keeps its place. Only this
    // folder's list is searched; the path is not carried over to another folder's list.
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
    // A folder can have a place without a file list; its entry above is renamed all the same.
    const auto it = order.filePathsByFolder.constFind(oldFolder);
    if (it == order.filePathsByFolder.cend())
        return;
    QStringList paths = order.filePathsByFolder.take(oldFolder);
    // The slash keeps the match to whole folder names: with src renamed, src/a.html is rewritten
    // but src2/a.html is not.
    const QString prefix = oldFolder + u'/';
    for (QString &path : paths) {
        if (path.startsWith(prefix))
            path = DirectoryTree::rebasePath(path, oldFolder, newFolder);
    }
    order.filePathsByFolder.insert(newFolder, paths);
}

} // namespace DirectoryOrder
