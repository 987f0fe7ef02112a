#pragma once

#include "workspace/ProjectPaths.h"
#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

// The live text of each file, by id: what the editor holds, which may differ from the disk.
using ProjectFileContents = QHash<QUuid, QString>;

// A file's live text: its contents entry, else the text read from disk.
QString currentTextOf(const TarnProjectFile &file, const ProjectFileContents &contents);
// The live texts of every file but one (the page being written, say).
QStringList currentTextsExcept(const QUuid &excluded, const QList<TarnProjectFile> &files,
                               const ProjectFileContents &contents);

// The project's files and texts with writes laid over them, to read a file
// as it will be after those writes. Paths resolve as writes do
// (findProjectFileForWrite), through a table: a reply of many files costs
// each file the same. Shared by reference; one thread at a time.
class ProjectFileSnapshot
{
public:
    ProjectFileSnapshot(QList<TarnProjectFile> files, QHash<QUuid, QString> contents);

    static std::shared_ptr<ProjectFileSnapshot> make(QList<TarnProjectFile> files, QHash<QUuid, QString> contents)
    {
        return std::make_shared<ProjectFileSnapshot>(std::move(files), std::move(contents));
    }

    // The whole new text of the file a write to the path lands on; a path that
    // names no file makes a new file there; an unsafe path changes nothing.
    void applyWrite(const QString &path, const QString &text);
    // The text of the file a write to the path would land on, or none.
    std::optional<QString> snapshotContentForPath(const QString &path) const;
    // That file, or none.
    const TarnProjectFile *fileForWrite(const QString &path) const;
    // The files a new file at this path could be taken for (see ProjectFileIndex).
    QList<const TarnProjectFile *> filesTakenFor(const QString &sanitizedPath) const;

    // The project's files, then the files that writes created, in creation order.
    const QList<TarnProjectFile> &files() const { return m_files; }
    const QHash<QUuid, QString> &contents() const { return m_contents; }

private:
    QList<TarnProjectFile> m_files;
    QHash<QUuid, QString> m_contents;
    ProjectFileIndex m_index;
};

using ProjectFileSnapshotPtr = std::shared_ptr<ProjectFileSnapshot>;
