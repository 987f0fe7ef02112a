#pragma once

#include "workspace/TarnProjectFile.h"

#include <QHash>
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
// wins and a case-insensitive match counts only when it is unique. For
// finding the file a model meant to read; a write resolves with the rule below.
std::optional<TarnProjectFile> findProjectFile(const QString &path, const QList<TarnProjectFile> &files);

// The file a write to the path lands on: the file with that path (exact
// case first, then a unique case-insensitive match), else the only file
// whose path ends with it after a "/" (a leading folder left out:
// css/styles.css for assets/css/styles.css). Never a file whose path is
// shorter than the written one (blog/index.html is not index.html) nor one
// that only shares its name. None: the write makes a new file at that path.
std::optional<TarnProjectFile> findProjectFileForWrite(const QString &path, const QList<TarnProjectFile> &files);
// The file whose live text holds text: the selected file first, else the first in list order.
std::optional<TarnProjectFile> fileHoldingText(const QString &text, const QList<TarnProjectFile> &files,
                                               const QHash<QUuid, QString> &texts,
                                               const std::optional<TarnProjectFile> &selected);

// The same two lookups for many paths over one list, in constant time each:
// a table of the list's paths, their endings and names. The list is the
// holder's; files appended to it are told with append(). Answers are
// positions in that list.
class ProjectFileIndex
{
public:
    ProjectFileIndex() = default;
    explicit ProjectFileIndex(const QList<TarnProjectFile> &files);

    void append(const TarnProjectFile &file);
    qsizetype size() const { return m_paths.size(); }

    std::optional<qsizetype> find(const QString &path) const;
    std::optional<qsizetype> findForWrite(const QString &path) const;
    // The files a new file at this (sanitised) path could be taken for: those
    // with the path in another letter case, and those whose path ends with it.
    // In list order.
    QList<qsizetype> sameOrEndingWith(const QString &sanitized) const;

private:
    std::optional<qsizetype> exactOrCaseInsensitive(const QString &target, const QString &lowered) const;

    QStringList m_paths;
    QStringList m_names;
    QHash<QString, QList<qsizetype>> m_byPath;   // lowercased path
    QHash<QString, QList<qsizetype>> m_byEnding; // lowercased path after each "/"
    QHash<QString, QList<qsizetype>> m_byName;   // lowercased name
};
