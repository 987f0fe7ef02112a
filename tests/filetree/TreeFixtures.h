#pragma once

#include "workspace/OpenDirectory.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/TarnProjectFile.h"

#include "support/QStringPrinting.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>

#include <optional>

// Project files made from paths, the language taken from the extension.
inline TarnProjectFile projectFile(const QString &path, const QString &text = {})
{
    TarnProjectFile file;
    file.id = QUuid::createUuid();
    file.path = path;
    file.name = path.section(u'/', -1);
    file.language = languageForFileExtension(fileExtension(file.name));
    file.sampleCode = text;
    return file;
}

inline QList<TarnProjectFile> projectFiles(const QStringList &paths)
{
    QList<TarnProjectFile> files;
    for (const QString &path : paths)
        files.append(projectFile(path));
    return files;
}

inline QStringList pathsOf(const QList<TarnProjectFile> &files)
{
    QStringList paths;
    for (const TarnProjectFile &file : files)
        paths.append(file.path);
    return paths;
}

// Writes each path (with its own path as content) under root.
inline void writeFiles(const QString &root, const QStringList &paths)
{
    for (const QString &path : paths) {
        const QString full = root + u'/' + path;
        QDir().mkpath(full.section(u'/', 0, -2));
        QFile file(full);
        if (file.open(QIODevice::WriteOnly))
            file.write(path.toUtf8());
    }
}

// Shows the files in the workspace as an opened folder at root, or as an
// unsaved project without one; nothing is selected.
inline void showProject(ProjectWorkspace &workspace, const std::optional<QString> &root,
                        const QList<TarnProjectFile> &files)
{
    if (root)
        workspace.applyLoadedProject(OpenDirectoryResult{*root, files, {}, {}});
    else
        workspace.setProjectFiles(files);
    workspace.setSelectedFile(std::nullopt);
}
