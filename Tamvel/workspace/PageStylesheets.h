#pragma once

#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

// Which of the project's stylesheets a page loads, and which are the
// project's own: a framework's or another third party's is not the
// project's to write, and scripts and other pages rely on it as it is. What
// an element's edit may change and where the panel writes its rules both
// start here. Pure functions.
namespace PageStylesheets {

// A stylesheet as distributed by a framework or another third party: in a
// vendor or package folder, minified (".min.css", or many rules to a line), or
// opening with a preserved licence banner ("/*!").
bool isThirdPartyStylesheet(const QString &path, const QString &text);

// The project's own stylesheets (none of a third party's), in project order.
QList<const TarnProjectFile *> ownStylesheets(const QList<TarnProjectFile> &files, const ProjectFileContents &contents);

// The project's own stylesheets that the page links, in link order: the ones
// it loads that may be written.
QList<const TarnProjectFile *> linkedOwnStylesheets(const TarnProjectFile &page, const QString &pageText,
                                                    const QList<TarnProjectFile> &files,
                                                    const ProjectFileContents &contents);
// The same for the page with that id in its current text; none without such a page.
QList<const TarnProjectFile *> loadedOwnStylesheets(const QUuid &pageID, const QList<TarnProjectFile> &files,
                                                    const ProjectFileContents &contents);

// The paths the page's stylesheet links name, in order (web addresses left out).
QStringList linkedStylesheetPaths(const QString &pageText, const TarnProjectFile &page);
// The same for the scripts it loads (script elements with a src).
QStringList loadedScriptPaths(const QString &pageText, const TarnProjectFile &page);
// The same for the addresses its links lead to (a href), anchors and web addresses left out.
QStringList linkedPagePaths(const QString &pageText, const TarnProjectFile &page);

// A reference of the page (href or src) as a project path. Query and fragment
// are cut; "." and ".." are walked from the page's folder, or from the
// project root for a reference starting with "/", and never climb above it.
QString resolveRelativePath(const QString &reference, const QString &baseFolder);
// The page's folder; "" at the project root.
QString pageFolder(const TarnProjectFile &page);
// The folder of a project path; "" at the project root.
QString folderOf(const QString &path);

} // namespace PageStylesheets
