#pragma once

#include "publish/git/GitCommandRunner.h"
#include "publish/git/GitHubPushPipeline.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QStringList>

#include <QCoro/QCoroTask>

// What a repository brings into a project folder (a clone, the merge of a
// push) arrives under the rules of a server pull (PullFolder): no private
// name, nothing into the application's folder, no link that leads out of the
// project or to a private file, no name that isn't UTF-8 or holds a control
// character, no repository of its own; nothing through a link of the folder,
// and nothing over a file of the folder that the repository didn't come from.
// Files are read from the git directory as they stream out of it, and each is
// written whole or not at all.
namespace GitIncomingFiles {

// One path a clone or a merge changes.
struct Change
{
    QByteArray path;   // relative, "/"-separated, as git spells it
    QByteArray mode;   // "100644", "100755", "120000" (a link), "160000" (a repository); empty: removed
    QByteArray object; // the blob's id

    bool isRemoval() const { return mode.isEmpty(); }
    bool operator==(const Change &) const = default;
};

// "git ls-tree -r -z" output: every entry as one change.
QList<Change> parseTree(const QByteArray &listing);
// "git diff-index -z --raw --no-renames" (or diff-tree) output.
QList<Change> parseRawDiff(const QByteArray &diff);

// What the index knows of the folder: only a path whose file is what the
// index holds may be replaced or removed (a new folder has none). A path
// changed since it was staged stays as the person left it and is published
// by the next push; any other file of the folder keeps the repository's out.
struct Folder
{
    QSet<QByteArray> ours;
    QSet<QByteArray> changedHere;
};

// Brings the changes, which lead to HEAD, into the folder where.folder from
// the git directory, with one "Skipped …" line to the log for each that
// doesn't arrive. Then the work tree's index becomes the tree of HEAD (what it
// knew of unchanged files kept), the paths that stayed out of the folder by
// the rules above marked so: no later commit takes them out of the repository
// or puts a file of the folder in their place until the folder holds that
// name. Throws GitHubError (fileSystem when the folder can't be written).
QCoro::Task<void> bringIn(GitCommandRunner::GitWorkTree where, QList<Change> changes, Folder folder, GitProgressLog log);

} // namespace GitIncomingFiles
