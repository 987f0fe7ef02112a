#pragma once

#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

// Small records of the file tree and the path rules they share.

// One folder section of the tree.
struct DirectoryGroup
{
    QString directoryPath; // "" for the top level
    QString displayName;
    QList<TarnProjectFile> files; // display order
    bool isAssetGroup = false;

    bool operator==(const DirectoryGroup &) const = default;
};

// The item being dragged inside the tree.
struct DirectoryPanelActiveDrag
{
    enum class Kind { folder, file };
    Kind kind = Kind::file;
    QString path;

    static DirectoryPanelActiveDrag folder(const QString &path) { return {Kind::folder, path}; }
    static DirectoryPanelActiveDrag file(const QString &path) { return {Kind::file, path}; }
    bool operator==(const DirectoryPanelActiveDrag &) const = default;
};

// A file rename waiting for the extension-change confirmation.
struct PendingFileRename
{
    QUuid id;
    TarnProjectFile file;
    QString newName;

    bool operator==(const PendingFileRename &) const = default;
};

// The item of a pending delete or move: a file, or a folder path.
struct DirectoryPanelTarget
{
    std::variant<TarnProjectFile, QString> item;

    static DirectoryPanelTarget file(const TarnProjectFile &f) { return {f}; }
    static DirectoryPanelTarget folder(const QString &path) { return {path}; }
    bool isFile() const { return std::holds_alternative<TarnProjectFile>(item); }
    const TarnProjectFile &asFile() const { return std::get<TarnProjectFile>(item); }
    const QString &asFolder() const { return std::get<QString>(item); }
    // "file:<path>" or "folder:<path>", joined without escaping.
    QString id() const;
    // The file's name, or the folder path's last component.
    QString targetDisplayName() const;

    bool operator==(const DirectoryPanelTarget &) const = default;
};
using DirectoryPanelDeleteTarget = DirectoryPanelTarget;
using DirectoryPanelMoveTarget = DirectoryPanelTarget;

// Fixed texts of the tree.
namespace DirectoryTree {

inline constexpr auto dragPayload = "tamvel-directory-panel-drag";
inline constexpr auto rootDisplayName = "Root";

// The folder of a path: the last component removed; "." and a path without
// "/" give the top level "".
QString folderOfPath(const QString &path);
// The last "/"-separated component ("" for "").
QString lastPathComponent(const QString &path);
// name alone for the top level, else folder + "/" + name.
QString joinPath(const QString &folder, const QString &name);
// The extension of a name without the dot; "" when there is none.
QString pathExtension(const QString &name);

const QSet<QString> &assetFolderNames();
bool isEntryPageName(const TarnProjectFile &file);
// The natural order of names shown to users; names equal but for letter case
// compare equal, so stable sorts keep their input order.
int compareNames(const QString &a, const QString &b);
bool isAssetFolderPath(const QString &folderPath);

// A file is hidden by its own id, or by its own folder (not a parent folder).
bool isHidden(const TarnProjectFile &file, const QSet<QUuid> &hiddenFiles, const QSet<QString> &hiddenFolders);

// Whether path lies in folder (its own folder is folder, or it starts with folder + "/").
bool isInsideFolder(const QString &path, const QString &folder);
// path with the old folder prefix replaced by the new one.
QString rebasePath(const QString &path, const QString &oldFolder, const QString &newFolder);

} // namespace DirectoryTree
