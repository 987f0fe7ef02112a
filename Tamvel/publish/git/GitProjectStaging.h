#pragma once

#include "platform/WaysOut.h"
#include "publish/git/GitCommandRunner.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QSet>

#include <QCoro/QCoroTask>

// What of a project folder a commit holds, decided from git's own listing of
// the folder (names as the file system spells them, whether UTF-8 or not), so
// that no spelling of a name takes a private file past the private list.
namespace GitProjectStaging {

// One name of git's listing, "-t" tags and all.
struct ListedPath
{
    QByteArray path; // relative, "/"-separated; a folder holding a repository of its own ends in "/"
    char tag = '?';  // 'H' tracked, 'S' tracked but kept out of the folder, '?' not tracked
};
QList<ListedPath> parseTaggedListing(const QByteArray &listing);

struct Decision
{
    QList<QByteArray> staged;   // added, updated, or removed when gone from the folder
    QList<QByteArray> excluded; // never staged, and taken out of the index
    QList<QByteArray> released; // kept out of the folder until now, staged from the folder from now on
    QStringList skipped;        // a "Skipped …" line for each link left out
    WaysOut::KeptOutList keptOut; // what no repository publishes, for the push's kept-out line
};
// Sorts the listing of the folder: private names (WaysOut, byte for byte)
// and files that begin a private key are excluded, as is whatever is
// neither a file, a link nor a folder, and a link that leads out of the
// project or names its target by this computer's full path (the repository
// would hold that path); Tamvel's own data folders are private too. What no
// repository publishes (WaysOut's repository way: dependencies, caches,
// clutter) is never added, and stays as the repository holds it. Each of
// those is named in keptOut. A path kept out of the folder ('S')
// stays in the repository as it is, push after push, until the folder holds a
// file of that name that it publishes: one that isn't private and that the
// project's ignore rules don't leave out (`ignored` lists the 'S' paths they
// do). Reads the folder.
Decision decide(const QString &folder, const QList<ListedPath> &listing, const QSet<QByteArray> &ignored = {});

// Stages the folder accordingly in the work tree's index (the exclude and
// ignore files of the project are obeyed as git does, a .gitignore that
// re-includes a private name is not), then checks the index itself by name.
// Returns the lines that say which links were left out, and what was kept
// out. Throws GitHubError.
struct Staged
{
    QStringList skipped;
    WaysOut::KeptOutList keptOut;
};
QCoro::Task<Staged> stageProject(GitCommandRunner::GitWorkTree where);

} // namespace GitProjectStaging
