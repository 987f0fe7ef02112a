#pragma once

// Small project fixtures and readable values for the source writers' tests.
#include "support/QStringPrinting.h"
#include "workspace/AIFileOperation.h"
#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>
#include <ostream>

inline void PrintTo(const AIFileOperation &operation, std::ostream *os)
{
    *os << "{" << operation.path.toStdString() << ": \"" << operation.content.toStdString() << "\", expected "
        << (operation.expectedOriginalContent ? '"' + operation.expectedOriginalContent->toStdString() + '"'
                                              : std::string("none"))
        << "}";
}

namespace WritersTest {

// A project file whose language follows from its extension.
inline TarnProjectFile projectFile(const QString &path, const QString &text = QString())
{
    TarnProjectFile file;
    file.id = QUuid::createUuid();
    file.path = path;
    file.name = lastPathComponent(path);
    file.language = languageForFileExtension(fileExtension(file.name));
    file.sampleCode = text;
    return file;
}

} // namespace WritersTest
