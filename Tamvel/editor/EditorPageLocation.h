#pragma once

#include <QString>

#include <optional>

// Where the editor page comes from: the folder Monaco.bundle (or Monaco) in
// the application's resource folder, holding our index.html beside the
// editor's vs/loader.js. Without it the host shows the "Editor unavailable"
// page with a detail of what was expected.
namespace EditorPageLocation {

struct Result
{
    std::optional<QString> bundleFolder; // serve index.html from here
    QString fallbackDetail;              // otherwise the unavailable page's detail
};

// The application's resource folder: $TAMVEL_RESOURCES_DIR, else
// share/tamvel beside the executable's folder (an installation's prefix, or
// the build folder, which is laid out the same way).
std::optional<QString> resourceFolder();

Result locate(const std::optional<QString> &resourceFolder);

// The "Editor unavailable" page with the detail escaped, one line per line.
QString editorFallbackPage(const QString &detail);

// The script that adds the editor's accent style element at document end.
QString editorStyleScript();

// The file a request path of the editor scheme names inside the bundle
// folder; none for paths that leave it or name no regular file.
std::optional<QString> bundleFile(const QString &bundleFolder, const QString &urlPath);

// The content type served for a bundle file.
QByteArray contentType(const QString &filePath);

} // namespace EditorPageLocation
