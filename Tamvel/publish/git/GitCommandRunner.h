#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include "publish/git/GitHubError.h"

#include <optional>

// The user name and token that authorise git's network commands.
struct GitCredentials
{
    QString username;
    QString token;

    bool operator==(const GitCredentials &) const = default;
};

// The one place that starts git: the located executable run directly with
// an argument vector, awaited on the caller's thread. Credentials travel in
// the child's environment as an HTTP header setting scoped to GitHub's web
// address, never on its command line; git is never left waiting for a person
// to type a password.
//
// A project folder is outside input: its own .git (config, hooks) and its
// .gitattributes may have been written by anyone. So git works on a project
// through a git directory of the application's own, outside the project, with
// the folder as work tree (GitDirectories); the system's and the user's git
// configuration are not read either, nor git's variables in the
// application's environment; hooks point nowhere, fsmonitor is off, no
// submodule is visited, and only https (http to a loopback GitHub stand-in)
// may be spoken. No filter, driver, hook or helper named by the project's
// files can run, and the token can go nowhere but GitHub's web address. Git
// speaks untranslated English to the runner whatever the user's language (its
// words are read); failures are GitHubError of the kind its words say, their
// text masked.
namespace GitCommandRunner {

// Where a command works: the project folder as work tree, the application's
// own git directory for it and, for work that must leave the git
// directory's index alone, an index file of its own. Empty: no repository.
struct GitWorkTree
{
    QString folder;
    QString gitDirectory;
    QString indexFile;

    bool isEmpty() const { return folder.isEmpty(); }
};

// Receives a command's standard output as it arrives, in place of the
// runner collecting it (for output as large as the files of a project).
class GitOutputSink
{
public:
    virtual ~GitOutputSink() = default;
    virtual void receive(QByteArrayView bytes) = 0;
};

// Where git is looked for, in this order, afresh on every run: where PATH
// finds it, then the usual places.
QStringList gitLocations();

// The first executable git of the locations; throws GitHubError::gitNotFound.
QString locateGitExecutable(const QStringList &locations = gitLocations());

// Runs git with the arguments on the work tree `where` or, when it is empty,
// on no repository in the program's own folder, and returns its trimmed
// standard output. A non-zero exit throws the GitHubError that git's words
// describe (the trimmed standard error, else the standard output, else "git
// exited with status N.", masked); a git that can't start throws
// commandFailed.
QCoro::Task<QString> run(QStringList arguments, GitWorkTree where = {},
                         std::optional<GitCredentials> credentials = std::nullopt);

// A command whose exit status is part of its answer (a "--quiet" diff, a
// "--porcelain" push): what it printed and how it ended, masked. Throws only
// when git can't be found or started.
// `input` is the command's standard input (none: an empty one).
struct GitRunResult
{
    int exitCode = 0;
    QString output;   // trimmed standard output
    QString errors;   // trimmed standard error
    QByteArray bytes; // standard output as git wrote it: names in it need not be UTF-8

    // The GitHubError of a failed run, as run() throws it.
    GitHubError failure() const;
};
QCoro::Task<GitRunResult> runForResult(QStringList arguments, GitWorkTree where = {},
                                       std::optional<GitCredentials> credentials = std::nullopt, QByteArray input = {});

// The same without credentials, blocking the calling thread (a worker's,
// never the window's), standard output going to the sink as it arrives and
// `bytes` and `output` left empty: for output as large as a project's files.
GitRunResult runOnWorker(QStringList arguments, GitWorkTree where, QByteArray input, GitOutputSink &sink);

// A command whose input or output holds file names ("-z" lists: bytes that
// need not be UTF-8): its standard output as git wrote it. Throws as run().
QCoro::Task<QByteArray> runWithNames(QStringList arguments, GitWorkTree where, QByteArray input = {});
// NUL-separated names, and back.
QList<QByteArray> splitNames(const QByteArray &list);
QByteArray joinNames(const QList<QByteArray> &names);

// The computer's own git identity (the system's and the user's
// configuration, never a project's): user.name and user.email, each empty
// when unset. Never throws.
struct GitIdentity
{
    QString name;
    QString email;
};
QCoro::Task<GitIdentity> lookUpMachineIdentity();

// The environment of a run: base without any of git's own variables, plus
// no prompts, editors or pagers, no system or user configuration, and the
// settings that keep the project's files from running anything and the
// header setting, scoped to GitHub's web address.
QProcessEnvironment gitEnvironment(QProcessEnvironment base, const std::optional<GitCredentials> &credentials);
// "Authorization: Basic " and the Base64 of "user:token".
QString authorizationHeader(const GitCredentials &credentials);

// An "https://" address on GitHub's web host and port (http only for a
// loopback stand-in), blanks around it allowed, with no user information in
// it (a token there would reach git's arguments, its configuration and the
// saved list).
bool isGitHubRepositoryURL(const QString &text);

// The branch that "origin" calls its default, or none; never throws.
QCoro::Task<std::optional<QString>> lookUpRemoteDefaultBranch(GitWorkTree where, GitCredentials credentials);
// The branch named by the "ref:" line of "ls-remote --symref" output.
std::optional<QString> defaultBranchFromSymref(const QString &output);

// Every credential after "Authorization: Basic " becomes "[hidden]".
QString maskGitCredentials(const QString &text);
// Also the token itself and its Base64 header value, wherever they occur.
QString maskGitCredentials(const QString &text, const std::optional<GitCredentials> &credentials);

} // namespace GitCommandRunner
