#pragma once

// Small lookups the element edits share: files by id, their live texts, lines.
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

// Typographic quotation marks around a quoted text.
inline QString quoted(const QString &text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

} // namespace QuickEditSupport
