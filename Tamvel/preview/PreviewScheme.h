#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The custom scheme through which a preview page reaches its document and
// the project's files: tamvel-preview://project/<project-relative path>.
// It serves the project folder and nothing else.
namespace PreviewScheme {

inline const QString scheme = QStringLiteral("tamvel-preview");
inline const QString host = QStringLiteral("project");

// The address of a project-relative path; a path ending in "/" stays a folder.
QUrl urlForRelativePath(const QString &relativePath);
// The project-relative path an address of the scheme names ("" for the top
// level), or none for any other address.
std::optional<QString> relativePathForUrl(const QUrl &url);

} // namespace PreviewScheme
