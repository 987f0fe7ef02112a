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
// project's own that the page links for the screen the preview shows, else a conventionally named one (linked
// into the page), else a new "styles.css" beside the page. A framework's or
// another third party's stylesheet is never chosen: it is not the project's
// to write, and scripts and other pages rely on it as it is
// (PageStylesheets says which those are).
namespace PropertiesStylesheetLocator {

// A link put into a page's text: where, and what.
struct LinkInsertion
{
    qsizetype at = 0;
    QString text;
    bool operator==(const LinkInsertion &) const = default;
};

struct Target
{
    QString path; // project-relative
    QString content;
    std::optional<QUuid> fileID;                  // none for a new file
    std::optional<AIFileOperation> linkOperation; // the page with the link added
    std::optional<LinkInsertion> link;            // where linkOperation put it
    bool isNewFile = false;
    bool operator==(const Target &) const = default;
};

// "styles.css", "style.css", "main.css", "app.css", "index.css", "global.css".
const QStringList &preferredStylesheetNames();

Target locateStylesheet(const TarnProjectFile &page, const QString &pageText, const QList<TarnProjectFile> &files,
                        const ProjectFileContents &contents);

// The reference to write into the page for a project path.
QString relativeHref(const TarnProjectFile &page, const QString &targetPath);

// Internals, public for their tests.
// The link to put where the parser ends the page's head (PageText::headEnd),
// so it is the head's last element; none when a link to it that the screen
// applies is there already.
std::optional<LinkInsertion> stylesheetLink(const QString &href, const QString &pageText, const QString &pagePath);
std::optional<AIFileOperation> stylesheetLinkOperation(const QString &href, const QString &pageText,
                                                       const QString &pagePath);

} // namespace PropertiesStylesheetLocator
