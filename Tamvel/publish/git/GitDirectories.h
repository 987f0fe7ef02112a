#pragma once

#include "publish/git/GitCommandRunner.h"

#include <QString>

#include <optional>

// The application's own git directories, under its data folder: one for each
// project folder and repository it pushed that folder to or cloned into it.
// A folder is known by its identity on disk (device, inode and birth time),
// not by its path, so a new folder made where an old one was starts a history
// of its own, and a repository never receives what was made for another one.
// Beside each git directory "<key>" a record "<key>.folder" says whose it is.
namespace GitDirectories {

// The folder that holds them all.
QString root();

// "<device>:<inode>:<birth time>" of the folder, links followed; device and
// inode alone on a file system that keeps no birth time; empty when the
// folder can't be read.
QString folderIdentity(const QString &folder);

// The folder as the work tree of the git directory kept for it and the
// repository (a GitHub address; blanks, letter case and a closing ".git" or
// "/" don't count). Nothing is made.
GitCommandRunner::GitWorkTree workTreeFor(const QString &folder, const QString &repositoryURL);

// Whether the git directory holds a repository, as git itself decides it:
// a HEAD that names a branch or a commit, beside folders for objects and
// references. Read from its files, without a git process.
bool isRepository(const GitCommandRunner::GitWorkTree &where);

// The branch HEAD names (one not committed to yet too), from the repository's
// HEAD file; none when HEAD is detached or can't be read.
std::optional<QString> currentBranch(const GitCommandRunner::GitWorkTree &where);

// The commit HEAD stands for, read from the repository's files (HEAD, then
// the branch's loose or packed reference); none where that reading isn't
// sure (no commit yet, another kind of reference store), for git to answer.
std::optional<QString> headCommit(const GitCommandRunner::GitWorkTree &where);

// The address "origin" has in the repository's own configuration file, as
// far as a plain reading of it is sure: none configured, or one address,
// or unsure (several, a push address, quoting or escapes, an include, a file
// that doesn't read), for git itself to answer.
struct ConfiguredOrigin
{
    enum class State { none, one, unsure };
    State state = State::unsure;
    QString url;
};
ConfiguredOrigin configuredOrigin(const GitCommandRunner::GitWorkTree &where);

// Writes the record of the git directory (the folder's path and identity and
// the repository) before anything is made in it, and the folder of them all
// (only the user may enter it). Throws GitHubError::fileSystem.
void claim(const GitCommandRunner::GitWorkTree &where, const QString &repositoryURL);

// Has git take a project's files as they are: the git directory's own
// attributes, which come before every .gitattributes of the project, unset
// every attribute that converts a file's bytes or names a program. Throws
// GitHubError::fileSystem.
void ignoreProjectAttributes(const GitCommandRunner::GitWorkTree &where);

// Removes the git directories no longer needed: those whose folder is gone or
// is another folder now, and those that have no record (made before records
// were kept), but the one whose key (its name) is `keptKey`. Only names of the
// form this namespace makes are touched, and links are removed, never
// followed. Blocks: run it on a worker.
void removeUnneeded(const QString &keptKey = {});

// Whether removeUnneeded would remove the git directory kept for the folder
// and the repository. Reads its record only.
bool isUnneeded(const GitCommandRunner::GitWorkTree &where);

// Removes the git directory kept for the folder and the repository, if any:
// a download into the folder starts its history afresh. A link is removed,
// never followed. Blocks: run it on a worker.
void startAfresh(const GitCommandRunner::GitWorkTree &where);

} // namespace GitDirectories
