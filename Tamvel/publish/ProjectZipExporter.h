#pragma once

#include "workspace/ToolbarActions.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class ZipStaging;

// Packs the project folder into "<folder name>.zip" inside that folder with
// the system's zip tool (ZipTool); a file of that name the export didn't make
// stays, and the archive goes beside it (ExportedFiles). Every file and
// folder goes in, the site's own dot-files included, except what no site
// publishes (WaysOut: private files by name or by what they hold, git's and
// the application's folders, node_modules/, wrangler.toml, editors' clutter,
// …, at any depth), which the result names (keptOut), the application's own
// data folders, names holding control characters, names that aren't UTF-8
// with all below them, and the folder's archives (this one, the export's
// last, a file of the person's under the archive's name). The project is read by
// descriptor (OutgoingFiles) into a staging the tool reads (ZipStaging), so
// nothing outside the project goes in, whatever changes meanwhile. A link is
// stored as a link only when its text leads to a place inside the project
// by a path of its own; the others are left out and said (leftOut).
namespace ProjectZipExporter {

// "<folder name>.zip".
QString archiveName(const QString &folder);

// Runs the export with zipTool (ZipTool::locate() in the program; empty:
// none is installed) on a worker thread; completion runs once, on the main
// thread, after this call has returned. Exports of one folder run one at a
// time, in the order asked. The staging goes once completion is on its way.
void exportProjectZip(const QString &folder, const QString &zipTool, std::function<void(const ZipExportResult &)> completion);

// The export itself, blocking the calling thread until the tool has ended.
// The staging goes before it returns, or is handed to `staging` to go when
// the caller drops it.
ZipExportResult zipProjectFolder(const QString &folder, const QString &zipTool, std::unique_ptr<ZipStaging> *staging = nullptr);

} // namespace ProjectZipExporter
