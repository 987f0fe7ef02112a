#pragma once

#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <utility>

// What the tree pane says about the open project: where a package keeps the
// pages the tree doesn't list, and which pages still link a file by the name
// or place it had before the person renamed or moved it. Pure functions.
namespace ProjectNotes {

// Why the tree shows no page, and how to show them: the build folders the
// scan left out that hold the pages (OpenDirectoryResult::hiddenPageFolders).
// Empty for none.
QString hiddenPagesNote(const QStringList &folders);

// The pages (project paths, in the files' order) whose links (an href or src,
// resolved against the page's folder, a leading "/" from the project's,
// query and fragment aside) lead to one of `oldPaths` where no file is now.
QStringList pagesLinking(const QStringList &oldPaths, const QList<TarnProjectFile> &files, const QHash<QUuid, QString> &texts);

// One rename or move of the tree: each file by its path before and after.
using Moves = QList<std::pair<QString, QString>>;
// "2 pages (index.html, contact.html) still link about.html, its name before
// the rename: change their links to story.html, or ask the chat to." Only the
// pages and stylesheets among the moves count; empty when no page links them.
QString linksLeftNote(const Moves &moves, const QList<TarnProjectFile> &files, const QHash<QUuid, QString> &texts);

} // namespace ProjectNotes
