#pragma once

#include "workspace/TarnProjectFile.h"

#include <QList>
#include <QString>

#include <optional>

// The one rule set by which a path names a project file. Pure functions.

// The normal form of a project-relative path ("a/b.html"), or none when the
// path is empty, absolute, or has a ".." component.
std::optional<QString> sanitizeProjectPath(const QString &path);

// The file a path names: an exact match first, then a case-insensitive one,
// then a unique path ending, then a unique file name; none when unsafe or
// ambiguous. Where several files differ only in case, the exact-case one
// wins and a case-insensitive match counts only when it is unique.
std::optional<TarnProjectFile> findProjectFile(const QString &path, const QList<TarnProjectFile> &files);
