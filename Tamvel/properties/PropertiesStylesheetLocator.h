#pragma once

#include "workspace/AIFileOperation.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// Chooses the stylesheet that receives a page's element rules: one the page
// links, else a conventionally named one (linked into the page), else a new
// "styles.css" beside the page.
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
