#pragma once

#include "workspace/AIFileOperation.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Chooses the stylesheet that receives a page's element rules: one of the
// project's own that the page links, else a conventionally named one (linked
// into the page), else a new "styles.css" beside the page. A framework's or
// another third party's stylesheet is never chosen: it is not the project's
// to write, and scripts and other pages rely on it as it is.
namespace PropertiesStylesheetLocator {

struct Target
{
    QString path; // project-relative
    QString content;
    std::optional<QUuid> fileID;                  // none for a new file
    std::optional<AIFileOperation> linkOperation; // the page with the link added
    bool isNewFile = false;
    bool operator==(const Target &) const = default;
};

// "styles.css", "style.css", "main.css", "app.css", "index.css", "global.css".
const QStringList &preferredStylesheetNames();

// A stylesheet as distributed by a framework or another third party: in a
// vendor or package folder, minified (".min.css", or many rules to a line), or
// opening with a preserved licence banner ("/*!").
bool isThirdPartyStylesheet(const QString &path, const QString &text);

// The project's own stylesheets (none of a third party's) that the page
// links, in link order: the ones it loads that may be written.
QList<const TarnProjectFile *> linkedOwnStylesheets(const TarnProjectFile &page, const QString &pageText,
                                                    const QList<TarnProjectFile> &files,
                                                    const ProjectFileContents &contents);

Target locateStylesheet(const TarnProjectFile &page, const QString &pageText, const QList<TarnProjectFile> &files,
                        const ProjectFileContents &contents);

// A reference of the page (href or src) as a project path. Query and fragment
// are cut; "." and ".." are walked from the page's folder, or from the
// project root for a reference starting with "/", and never climb above it.
QString resolveRelativePath(const QString &reference, const QString &baseFolder);
// The reference to write into the page for a project path.
QString relativeHref(const TarnProjectFile &page, const QString &targetPath);
// The page's folder; "" at the project root.
QString pageFolder(const TarnProjectFile &page);

// Internals, public for their tests.
QStringList linkedStylesheetPaths(const QString &pageText, const TarnProjectFile &page);
std::optional<AIFileOperation> stylesheetLinkOperation(const QString &href, const QString &pageText,
                                                       const QString &pagePath);

} // namespace PropertiesStylesheetLocator
