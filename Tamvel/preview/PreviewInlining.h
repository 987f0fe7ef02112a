#pragma once

#include "preview/PreviewFileLoading.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Pulls the project's stylesheets, scripts and referenced files into the document.
namespace CanvasPreviewBuilder {

struct PreviewFile
{
    TarnProjectFile file;
    QString content; // live text, else the file's sampleCode

    bool operator==(const PreviewFile &) const = default;
};

struct InlinedPage
{
    QString html;
    QStringList addedPaths; // the project files carried in that the page doesn't load itself
};

// The page as a full document. A page that loads no stylesheet or script of
// the project's own gets the project's that it doesn't name added: the
// stylesheets where the parser ends its head, the classic scripts where it
// ends its body (module sources never run as classic ones; a named file's
// minified or full twin counts as named). A page that loads one of its own
// gets nothing, as a browser shows it.
InlinedPage inlineStylesheetsAndScripts(const PreviewFile &page, const QList<PreviewFile> &files,
                                        const ProjectFolder &project);
// What the pane says of the files added to a page ("The preview adds …").
QString addedFilesSentence(const QString &pagePath, const QStringList &addedPaths);
QSet<QString> collectReferencedAssetNames(const QString &html);
// The start tags (from "<" to ">") of the page's module scripts.
QList<std::pair<qsizetype, qsizetype>> moduleScriptTags(const QString &html);
// A module script's src as a web server of the project folder resolves it,
// as an address of the preview scheme: its imports resolve against it. None
// for a web address, a data: or blob: script.
std::optional<QString> moduleScriptAddress(QStringView reference, const QString &pageFolder);
QString rewriteStylesheetURLs(QString css, const QString &cssPath, const ProjectFolder &project);
QStringList candidateFilePaths(const QString &reference, const QString &projectRoot, const QString &pageFolderPath);
std::optional<QString> resolveReferenceDataURI(const QString &reference, const ProjectFolder &project,
                                               const QString &pageFolderPath);
QString inlineLinkElements(QString html, const ProjectFolder &project, const QString &pageFolderPath);
QString inlineCSSURLReferences(QString html, const ProjectFolder &project, const QString &pageFolderPath);

} // namespace CanvasPreviewBuilder
