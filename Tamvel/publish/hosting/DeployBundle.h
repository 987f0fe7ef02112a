#pragma once

#include "platform/HttpCancelToken.h"
#include "platform/WaysOut.h"
#include "publish/OutgoingFiles.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

#include <QCoro/QCoroTask>

// One publishable file of a project.
struct ProjectDeployFile
{
    QString relativePath; // "/"-separated, never empty, never starting with "/"
    QUrl url;
    qint64 size = 0; // 0 when it can't be read

    bool operator==(const ProjectDeployFile &) const = default;
};

// The files that make up the published site, sorted by path.
struct ProjectDeployBundle
{
    QUrl rootURL;
    QList<ProjectDeployFile> files;
    // What the walk left out that the person didn't choose to, each a line of
    // its own saying why: names whose bytes aren't UTF-8 or that hold a
    // control character, which no provider takes, links, and files that are
    // also files elsewhere (hard links).
    QStringList leftOut;
    // The project folder as the walk opened it: every file is read from it
    // again, folder by folder, never through a link (OutgoingFiles).
    std::shared_ptr<const OutgoingFiles::Project> project;
    // What no site publishes (WaysOut), for the deploy's kept-out line.
    WaysOut::KeptOutList keptOut;
};

namespace DeployBundle {

// What no site publishes stays out (WaysOut: private files, git's and
// Tamvel's folders, tooling, clutter), each named in keptOut; the site's own
// dot-files (".htaccess", ".nojekyll", ".well-known/") go in.

// Walks the folder on a worker thread; throws HostingDeployError
// noProjectOpen (no such folder) or emptyProject (nothing to publish).
QCoro::Task<ProjectDeployBundle> collectPublishableFiles(QUrl root);
// The same walk, on the calling thread.
ProjectDeployBundle collectPublishableFilesNow(const QUrl &root);

// A file of the bundle, opened again from the project folder down and looked
// at again for a private key; throws HostingDeployError api when it changed
// into anything else meanwhile or can't be read (or is larger than `limit`).
FileHandle openBundleFile(const ProjectDeployBundle &bundle, const ProjectDeployFile &file);
QByteArray readBundleFile(const ProjectDeployBundle &bundle, const ProjectDeployFile &file, qint64 limit);

// The open file read from its start in pieces of `pieceBytes` at most, so
// that no more than one piece is held however large the file: how a deploy
// hashes and packs what it sends. Stops at `limit` bytes (false: larger, or
// unreadable); the file's own size is what it held when read, in `*size`.
bool readInPieces(const FileHandle &file, qint64 pieceBytes, qint64 limit,
                  const std::function<void(QByteArrayView piece)> &onPiece, qint64 *size = nullptr);
// A top-level index.html, in any letter case.
bool hasIndexHTML(const ProjectDeployBundle &bundle);

// Writes the bundle's files into "site.zip" in a new private temporary folder
// "TamvelDeploy-<UUID>" with the zip tool (ZipTool) and returns its path;
// blocks until the tool ends, or the cancel ends it.
// The caller removes the folder; a failure leaves none. Throws
// HostingDeployError api, or cancelled.
QString packageSiteZip(const ProjectDeployBundle &bundle, CancelToken cancel = {});
// Removes the folder around a site.zip; never fails.
void removeDeployZipFolder(const QString &zipPath);

QString mimeTypeForExtension(const QString &extension);

} // namespace DeployBundle
