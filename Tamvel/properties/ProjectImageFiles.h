#pragma once

#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

// One image file of the project, as the image picker lists it.
struct ProjectImageAsset
{
    QString path;
    QString name;

    bool operator==(const ProjectImageAsset &) const = default;
};

// Why a picture could not be copied into the project.
struct ProjectImageError
{
    enum class Kind { noProjectFolder, copyFailed };
    Kind kind = Kind::copyFailed;
    QString message; // the system's description; empty for noProjectFolder
};

// The project-relative path of the copied picture, or why there is none.
struct ProjectImageCopyResult
{
    QString path;
    std::optional<ProjectImageError> error;
};

// Image files of the open project: listing, upload folder, safe unique
// names, the copy into the project and data addresses. Main thread.
namespace ProjectImageFiles {

// Lowercase extensions that count as images.
const QSet<QString> &projectImageExtensions();
// The dialog's name filter for those extensions.
QString imageFileNameFilter();

// The file URL of a project path, "." and ".." applied; none without a
// folder, for an empty path, or for a path that climbs out of the folder.
// A path of only "/" is the folder.
std::optional<QUrl> projectFileURL(const std::optional<QUrl> &projectRoot, const QString &path);

// The image files, in natural order of their paths (case-insensitive, digit
// runs by value).
QList<ProjectImageAsset> projectImageAssets(const QList<TarnProjectFile> &files);

// The first upload folder candidate that directly holds a project file, as
// the project spells it; else "images".
QString projectImagesFolder(const QList<TarnProjectFile> &files);

// A lowercase name of ASCII letters, digits, ".", "_" and "-", its extension kept.
QString sanitizedImageFileName(const QString &fileName);

// The first of name, name-1, name-2 … in folder that is neither among the
// lowercased taken paths nor present in destinationFolder on disk.
QString uniqueProjectImagePath(const QString &folder, const QString &fileName, const QSet<QString> &takenLowercased,
                               const QString &destinationFolder);

// Copies the file into folder of the project under a sanitized, unique name;
// never replaces an existing file, and writes only inside the project.
ProjectImageCopyResult copyImageIntoProject(const QString &sourcePath, const std::optional<QUrl> &projectRoot,
                                            const QString &folder, const QSet<QString> &takenLowercased);

// "data:<media type>;base64,…" of a project file; none when it is missing,
// empty, unreadable or outside the project.
std::optional<QString> imageDataURL(const QString &path, const std::optional<QUrl> &projectRoot);

// The media type a data address carries for a file name's extension.
QString imageMediaType(const QString &fileName);

} // namespace ProjectImageFiles
