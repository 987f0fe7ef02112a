#pragma once

// Small lookups the element edits share: files by id, their live texts, lines.
#include "properties/PropertiesStylesheetLocator.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace QuickEditSupport {

// The first file in project order with that id.
inline const TarnProjectFile *fileWithID(const QList<TarnProjectFile> &files, const QUuid &id)
{
    for (const TarnProjectFile &file : files)
        if (file.id == id)
            return &file;
    return nullptr;
}

inline bool isMarkup(const TarnProjectFile &file)
{
    return file.language == TarnProjectLanguage::html || file.language == TarnProjectLanguage::react;
}

// The stylesheets an element's edit may read and write: the project's own
// that its page loads, as the properties panel chooses them. A stylesheet
// the page doesn't load changes nothing it shows, and a framework's is not
// the project's to write.
inline QList<const TarnProjectFile *> pageStylesheets(const QUuid &pageID, const QList<TarnProjectFile> &files,
                                                      const ProjectFileContents &contents)
{
    const TarnProjectFile *page = fileWithID(files, pageID);
    if (!page)
        return {};
    return PropertiesStylesheetLocator::linkedOwnStylesheets(*page, currentTextOf(*page, contents), files, contents);
}

// Typographic quotation marks around a quoted text.
inline QString quoted(const QString &text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

} // namespace QuickEditSupport
