#pragma once

#include <QList>
#include <QString>

#include <optional>

// One change to a project file, as a model or a writer produced it.
struct AIFileOperation
{
    QString path;
    QString content;
    // The text the writer saw; used for the stale-file check.
    std::optional<QString> expectedOriginalContent;

    bool operator==(const AIFileOperation &) const = default;
};

using AIFileOperations = QList<AIFileOperation>;
