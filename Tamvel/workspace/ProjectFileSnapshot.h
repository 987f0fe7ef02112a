#pragma once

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
// as it will be after those writes. Shared by reference; main thread only.
class ProjectFileSnapshot
{
public:
    ProjectFileSnapshot(QList<TarnProjectFile> files, QHash<QUuid, QString> contents);

    static std::shared_ptr<ProjectFileSnapshot> make(QList<TarnProjectFile> files, QHash<QUuid, QString> contents)
    {
        return std::make_shared<ProjectFileSnapshot>(std::move(files), std::move(contents));
    }

    // The whole new text of the file the path names; a path no file has makes a
    // new file; an unsafe path changes nothing.
    void applyWrite(const QString &path, const QString &text);
    // The text of the file the path names, or none.
    std::optional<QString> snapshotContentForPath(const QString &path) const;

    // The project's files, then the files that writes created, in creation order.
    const QList<TarnProjectFile> &files() const { return m_files; }
    const QHash<QUuid, QString> &contents() const { return m_contents; }

private:
    QList<TarnProjectFile> m_files;
    QHash<QUuid, QString> m_contents;
};

using ProjectFileSnapshotPtr = std::shared_ptr<ProjectFileSnapshot>;
