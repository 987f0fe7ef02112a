#pragma once

#include "workspace/ToolbarActions.h"

#include <QString>
#include <QStringList>

#include <functional>

// Packs the whole project folder into "<folder name>.zip" inside that folder
// with the system's zip tool, run as a child process without a shell.
namespace ProjectZipExporter {

inline const QString defaultZipTool = QStringLiteral("/usr/bin/zip");

// "<folder name>.zip".
QString archiveName(const QString &folder);
// The tool's arguments. The archive is named "./<name>" so that a name
// starting with "-" is never read as an option. Links are stored as links, so
// a link to a folder outside the project does not pull that folder in. The
// git data, the application's own folder and the secrets files stay out at
// any depth; every other file goes in, hidden ones included.
QStringList zipArguments(const QString &archiveName);
// A name as a pattern of the zip tool that matches only that name.
QString literalZipPattern(const QString &name);

// Runs the export on a worker thread; completion runs once, on the main
// thread, after this call has returned. Exports of one folder run one at a
// time, in the order asked.
void exportProjectZip(const QString &folder, std::function<void(const ZipExportResult &)> completion);

// The export itself, blocking the calling thread until the tool has ended.
ZipExportResult zipProjectFolder(const QString &folder);

// Tests run a stand-in tool; an empty path restores the default.
void setZipToolForTesting(const QString &path);

} // namespace ProjectZipExporter
