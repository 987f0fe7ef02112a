#pragma once

#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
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

// The project's own stylesheets whose links the screen the preview shows
// applies (linkAppliesOnScreen), in link order: where rules for what the
// person sees go.
QList<const TarnProjectFile *> screenOwnStylesheets(const TarnProjectFile &page, const QString &pageText,
                                                    const QList<TarnProjectFile> &files,
                                                    const ProjectFileContents &contents);

// The paths the page's stylesheet links name, in order (web addresses left
// out). A link inside a template is inert until a script copies it out: it
// links nothing.
QStringList linkedStylesheetPaths(const QString &pageText, const TarnProjectFile &page);
// Those of them whose links the screen applies.
QStringList screenStylesheetPaths(const QString &pageText, const TarnProjectFile &page);
// The same for the scripts it loads (script elements with a src, none in a template).
QStringList loadedScriptPaths(const QString &pageText, const TarnProjectFile &page);

// Whether a stylesheet link, by its attributes (lower-case names, values as
// written), applies to a screen: not an alternate stylesheet, not disabled,
// of CSS's type where it names one, and with a media list that includes the
// screen (mediaIncludesScreen).
bool linkAppliesOnScreen(const QHash<QString, QString> &attributes);
// Whether a media query list may match a screen: empty, or one of its
// queries names "all" or "screen" (or no type), or negates another type or
// a condition. A width or another condition is the moment's, and the panel's
// breakpoints care for those: only the medium counts.
bool mediaIncludesScreen(QStringView media);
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
