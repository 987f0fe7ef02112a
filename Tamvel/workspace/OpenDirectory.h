#pragma once

#include "workspace/ProjectDiskState.h"
#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The result of scanning a project folder.
struct OpenDirectoryResult
{
    QString rootPath; // the folder that was scanned, absolute and clean
    QList<TarnProjectFile> files; // in the file manager's natural order of paths
    QHash<QUuid, QString> fileContents; // one entry per file
    // Text files that could not be read or are not valid UTF-8; saves leave them alone.
    QSet<QString> unreadableTextPaths;
    KnownDiskFiles diskFiles; // every listed file's stamp, and its text when read as text
    // Temporary files of writes that were killed midway, as relative paths
    // (ProjectPathSafety::isTemporaryName); never listed as files.
    QStringList leftoverTemporaries;
    // Hidden files of change sets (ProjectPathSafety::isChangeSetFileName),
    // as relative paths: their records say what becomes of them.
    QStringList changeSetFiles;
    // Folders inside that hold an app folder (.tamvel) of their own: projects
    // inside this one, whose change sets are recorded there. Relative paths.
    QStringList innerAppFolders;
    // When the scan listed no page: the folders it left out by name that hold
    // one (build output such as dist/, as a package ships), relative paths.
    QStringList hiddenPageFolders;

    bool operator==(const OpenDirectoryResult &) const = default;
};

// Folder and file names the scan never lists nor enters (exact,
// case-sensitive): version control, dependencies, build output, the
// application's own folder. The preview's file walk skips the same.
const QSet<QString> &skippedProjectEntryNames();

// The skipped names that are a build's output, whose pages a package may
// ship: dist, build, out, coverage and the frameworks' own folders.
const QSet<QString> &buildOutputFolderNames();

// Scans a folder: every regular, non-hidden file outside the skipped names,
// text files read as UTF-8. Symbolic links are not followed. None when the
// folder cannot be listed; a folder that keeps no file is a project with no
// files yet, which opens like any other. Callable on any thread. A file
// whose stamp is the one in `known` is not read again: its known text is used.
std::optional<OpenDirectoryResult> openProjectDirectory(const QString &rootPath, const KnownDiskFiles *known = nullptr);

// Decodes bytes as strict UTF-8, keeping a byte-order mark as U+FEFF so that
// it is written back; none when the bytes are not valid UTF-8 or hold a NUL:
// the one decision of what is editable text.
std::optional<QString> decodeProjectText(const QByteArray &bytes);

// Sorts by path in the file manager's natural order (stable).
void sortProjectFiles(QList<TarnProjectFile> &files);

// The file to show after the files with these ids changed: index.html first,
// then a page ending in /index.html, then any page, then the first candidate.
std::optional<TarnProjectFile> chooseEntryFile(const QList<QUuid> &ids, const QList<TarnProjectFile> &files);
// The file selected when a project opens: the page the preview opens on (an
// index.html, else the first page), so the editor and the preview show one
// page; without pages, the first file.
std::optional<TarnProjectFile> openingSelection(const QList<TarnProjectFile> &files);

// Carries unsaved texts into a fresh scan, matched by path. An exact path wins;
// a path that differs only in case takes the text only when the pairing is
// unique on both sides and the exact path is gone (a rename in case only).
// keptTexts maps the old files' paths to their texts.
QHash<QUuid, QString> mergeTextsByPath(const QList<TarnProjectFile> &files, QHash<QUuid, QString> contents,
                                      const QHash<QString, QString> &keptTexts, QSet<QUuid> *mergedIds = nullptr);
