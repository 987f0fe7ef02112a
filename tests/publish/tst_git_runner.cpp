// The git runner: how git is found and started, what reaches its arguments
// and environment, and how its output becomes a result or a masked error.
// A stand-in git (a shell script) reports what it was handed.
#include "publish/git/GitCommandRunner.h"
#include "publish/git/GitDirectories.h"
#include "publish/git/GitHubError.h"
#include "publish/git/GitHubHosts.h"

#include "support/AwaitTask.h"
#include "support/GitTestRepos.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace GitCommandRunner;

namespace {

const GitCredentials kCredentials{QStringLiteral("octo"), QStringLiteral("ghp_SecretToken123")};
const QString kBase64 = QString::fromLatin1(QByteArray("octo:ghp_SecretToken123").toBase64());

// A git that records its arguments, environment and standard input, then
// prints and exits as the variables FAKE_OUT, FAKE_ERR and FAKE_CODE say.
struct FakeGit : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        const QString script = folder.filePath(QStringLiteral("git"));
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "d=\"$(dirname \"$0\")\"\n"
                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/args\"\n"
                   "env > \"$d/env\"\n"
                   "readlink /proc/self/fd/0 > \"$d/stdin\"\n"
                   "pwd > \"$d/cwd\"\n"
                   "printf '%b' \"$FAKE_OUT\"\n"
                   "printf '%b' \"$FAKE_ERR\" >&2\n"
                   "exit ${FAKE_CODE:-0}\n");
        file.close();
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Found where the application looks first (the home puts PATH back).
        qputenv("PATH", folder.path().toUtf8() + ':' + qgetenv("PATH"));
    }
    void TearDown() override
    {
        for (const char *name : {"FAKE_OUT", "FAKE_ERR", "FAKE_CODE", "GIT_CONFIG_COUNT", "GIT_CONFIG_KEY_0", "GIT_CONFIG_VALUE_0"})
            qunsetenv(name);
    }

    QString recorded(const char *name) const
    {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QStringList recordedEnvironment() const { return recorded("env").split(u'\n', Qt::SkipEmptyParts); }
    // The git settings the run was handed in its environment, as "key=value".
    QStringList configEntries() const
    {
        const QStringList env = recordedEnvironment();
        const auto value = [&env](const QString &name) {
            const QStringList lines = env.filter(QRegularExpression(u'^' + name + u'='));
            return lines.isEmpty() ? QString() : lines.first().mid(name.size() + 1);
        };
        QStringList entries;
        const int count = value(QStringLiteral("GIT_CONFIG_COUNT")).toInt();
        for (int i = 0; i < count; ++i)
            entries << value(QStringLiteral("GIT_CONFIG_KEY_%1").arg(i)) + u'=' + value(QStringLiteral("GIT_CONFIG_VALUE_%1").arg(i));
        return entries;
    }

    static void behave(const QByteArray &out, const QByteArray &err, int code)
    {
        qputenv("FAKE_OUT", out);
        qputenv("FAKE_ERR", err);
        qputenv("FAKE_CODE", QByteArray::number(code));
    }

    // The folder as a work tree, with a git directory beside it.
    GitWorkTree workTree() const { return {folder.path(), folder.filePath(QStringLiteral("git-directory")), QString()}; }

    // A home of its own: the application's git directories are made under it.
    gittest::GitEnvironment home;
    QTemporaryDir folder;
};

GitHubError failureOf(QCoro::Task<QString> &&task)
{
    try {
        awaitTask(std::move(task));
    } catch (const GitHubError &error) {
        return error;
    }
    ADD_FAILURE() << "the run did not fail";
    return GitHubError::commandFailed(QString());
}

} // namespace

TEST_F(FakeGit, AProjectIsWorkedOnThroughTheApplicationsOwnGitDirectory)
{
    behave("", "", 0);
    const QString project = folder.filePath(QStringLiteral("site"));
    QDir().mkpath(project);
    const GitWorkTree where = GitDirectories::workTreeFor(project, QStringLiteral("https://github.com/hazel/bakery.git"));
    awaitTask(run({QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("push"), QStringLiteral("origin")},
                  where, kCredentials));

    // The caller's list after the two locations: no credential anywhere on the command line.
    EXPECT_EQ(recorded("args"), QStringLiteral("--git-dir=%1\n--work-tree=%2\n-c\ncore.quotepath=false\npush\norigin\n")
                                    .arg(where.gitDirectory, project));
    EXPECT_FALSE(QDir::cleanPath(where.gitDirectory).startsWith(QDir::cleanPath(project) + u'/'));
    EXPECT_EQ(QDir(recorded("cwd").trimmed()), QDir(project));
    EXPECT_EQ(recorded("stdin").trimmed(), QStringLiteral("/dev/null"));
    EXPECT_TRUE(recordedEnvironment().filter(QRegularExpression(QStringLiteral("^GIT_INDEX_FILE="))).isEmpty());

    // An index of its own and names on standard input.
    const GitRunResult result = awaitTask(runForResult({QStringLiteral("update-index"), QStringLiteral("--stdin")},
                                                       {project, where.gitDirectory, folder.filePath(QStringLiteral("index"))}, std::nullopt,
                                                       QByteArray("caf\xe9\0")));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(recordedEnvironment().contains(QStringLiteral("GIT_INDEX_FILE=") + folder.filePath(QStringLiteral("index"))));
    EXPECT_NE(recorded("stdin").trimmed(), QStringLiteral("/dev/null"));

    // Without a folder (a clone): the arguments as given.
    awaitTask(run({QStringLiteral("clone"), QStringLiteral("x")}));
    EXPECT_EQ(recorded("args"), QStringLiteral("clone\nx\n"));
}

TEST_F(FakeGit, NothingButTheRunnersOwnSettingsDecideWhatGitRunsAndWhereTheTokenGoes)
{
    // Git's own variables in the application's environment reach no git.
    const std::pair<const char *, const char *> planted[] = {
        {"GIT_CONFIG_COUNT", "1"},
        {"GIT_CONFIG_KEY_0", "core.fsmonitor"},
        {"GIT_CONFIG_VALUE_0", "/tmp/planted-fsmonitor"},
        {"GIT_CONFIG_PARAMETERS", "'core.hookspath'='/tmp/planted-hooks'"},
        {"GIT_DIR", "/tmp/planted/.git"},
        {"GIT_WORK_TREE", "/tmp/planted"},
        {"GIT_INDEX_FILE", "/tmp/planted/index"},
        {"GIT_OBJECT_DIRECTORY", "/tmp/planted/objects"},
        {"GIT_ALTERNATE_OBJECT_DIRECTORIES", "/tmp/planted/objects"},
        {"GIT_EXEC_PATH", "/tmp/planted/libexec"},
        {"GIT_SSH_COMMAND", "/tmp/planted/ssh"},
        {"GIT_ALLOW_PROTOCOL", "ext:file"},
        {"GIT_TRACE_CURL", "/tmp/planted/trace"},
    };
    for (const auto &[name, value] : planted)
        qputenv(name, value);
    auto restore = qScopeGuard([&] {
        for (const auto &[name, value] : planted)
            qunsetenv(name);
    });
    behave("", "", 0);
    awaitTask(run({QStringLiteral("push")}, workTree(), kCredentials));
    const QStringList env = recordedEnvironment();
    EXPECT_EQ(configEntries(), (QStringList{"credential.helper=", "core.hooksPath=/dev/null", "core.fsmonitor=false",
                                            "fetch.recurseSubmodules=false", "push.recurseSubmodules=no", "submodule.recurse=false",
                                            "protocol.allow=never", "protocol.https.allow=always",
                                            "http.https://github.com/.extraHeader=Authorization: Basic " + kBase64}));
    for (const auto &[name, value] : planted) {
        if (qstrcmp(name, "GIT_CONFIG_COUNT") && qstrcmp(name, "GIT_CONFIG_KEY_0") && qstrcmp(name, "GIT_CONFIG_VALUE_0")) {
            EXPECT_TRUE(env.filter(QRegularExpression(u'^' + QString::fromLatin1(name) + u'=')).isEmpty()) << name;
        }
    }
    for (const char *line : {"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null", "GIT_TERMINAL_PROMPT=0", "GIT_ASKPASS=",
                             "SSH_ASKPASS=", "GIT_EDITOR=true", "GIT_PAGER=cat", "LC_ALL=C"})
        EXPECT_TRUE(env.contains(QString::fromLatin1(line))) << line;
    EXPECT_TRUE(env.filter(QRegularExpression(QStringLiteral("^LANGUAGE="))).isEmpty()) << "git's words stay untranslated";

    // Without credentials there is no header; a loopback stand-in for GitHub may be spoken to over http.
    const gittest::GitHubAddresses standIn(QUrl(QStringLiteral("http://127.0.0.1:8123")), QUrl());
    awaitTask(run({QStringLiteral("status")}, workTree()));
    const QStringList entries = configEntries();
    EXPECT_FALSE(entries.join(u'\n').contains(QStringLiteral("extraHeader")));
    EXPECT_TRUE(entries.contains(QStringLiteral("protocol.http.allow=always")));
}

TEST_F(FakeGit, OutputBecomesAResultOrAMessage)
{
    struct Case
    {
        const char *name;
        QByteArray out, err;
        int code;
        QString result;     // on success
        QString message;    // on failure
    };
    const QList<Case> cases = {
        {"trimmed output", "true\\n", "", 0, QStringLiteral("true"), {}},
        {"silent success", "", "", 0, QString(), {}},
        {"standard error wins", "ignored", "  fatal: no such remote  \\n", 2, {}, QStringLiteral("fatal: no such remote")},
        {"only standard output", "On branch main\\nnothing to commit, working tree clean\\n", "", 1, {},
         QStringLiteral("On branch main\nnothing to commit, working tree clean")},
        {"nothing at all", "", "", 3, {}, QStringLiteral("git exited with status 3.")},
        {"not UTF-8 falls through", "plain words", "\\377\\376", 1, {}, QStringLiteral("plain words")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        behave(c.out, c.err, c.code);
        if (c.code == 0) {
            EXPECT_EQ(awaitTask(run({QStringLiteral("x")}, workTree())), c.result);
        } else {
            const GitHubError error = failureOf(run({QStringLiteral("x")}, workTree()));
            EXPECT_EQ(error.kind(), GitHubError::Kind::commandFailed);
            EXPECT_EQ(error.detail(), c.message);
        }
    }
}

TEST_F(FakeGit, AFailureNeverShowsTheToken)
{
    behave("", "fatal: unable to access: Authorization: Basic " + kBase64.toUtf8()
                   + " refused\\ntoken ghp_SecretToken123 was echoed\\n",
           128);
    const GitHubError error = failureOf(run({QStringLiteral("push")}, workTree(), kCredentials));
    EXPECT_EQ(error.detail(), QStringLiteral("fatal: unable to access: Authorization: Basic [hidden] refused\ntoken [hidden] was echoed"));
    EXPECT_FALSE(error.description().contains(QStringLiteral("ghp_SecretToken123")));
    EXPECT_FALSE(error.description().contains(kBase64));
}

TEST_F(FakeGit, MissingGitIsReportedAndTheDefaultBranchLookUpGivesNone)
{
    try {
        locateGitExecutable({folder.filePath(QStringLiteral("nowhere/git")), folder.path()});
        ADD_FAILURE() << "a git was found";
    } catch (const GitHubError &error) {
        EXPECT_EQ(error.kind(), GitHubError::Kind::gitNotFound);
        EXPECT_TRUE(error.description().contains(QStringLiteral("sudo apt install git")));
    }
    behave("", "fatal: unable to access 'https://github.com/hazel/bakery.git/'", 128);
    EXPECT_EQ(awaitTask(lookUpRemoteDefaultBranch(workTree(), kCredentials)), std::nullopt);
}

TEST_F(FakeGit, GitIsLookedForOnThePathFirst)
{
    qputenv("PATH", folder.path().toUtf8() + ":/usr/bin");
    EXPECT_EQ(locateGitExecutable(), folder.filePath(QStringLiteral("git")));
    EXPECT_EQ(gitLocations().mid(1), (QStringList{QStringLiteral("/usr/bin/git"), QStringLiteral("/usr/local/bin/git")}));
}

TEST_F(FakeGit, AGitThatCannotStartIsACommandFailure)
{
    // Executable by its mode, but no program the system can start.
    QDir().mkpath(folder.filePath(QStringLiteral("broken")));
    const QString broken = folder.filePath(QStringLiteral("broken/git"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/nonexistent/interpreter\n");
    file.close();
    QFile::setPermissions(broken, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    qputenv("PATH", QFileInfo(broken).path().toUtf8() + ':' + qgetenv("PATH"));
    const GitHubError error = failureOf(run({QStringLiteral("status")}, workTree()));
    EXPECT_EQ(error.kind(), GitHubError::Kind::commandFailed);
    EXPECT_FALSE(error.description().isEmpty());
}

TEST(GitDirectories, OneForEachFolderAndRepository)
{
    gittest::GitEnvironment home;
    QTemporaryDir parent;
    const QString site = parent.filePath(QStringLiteral("site"));
    QDir().mkpath(site);
    const QString address = QStringLiteral("https://github.com/hazel/bakery.git");
    const QString directory = GitDirectories::workTreeFor(site, address).gitDirectory;
    EXPECT_TRUE(directory.startsWith(GitDirectories::root() + u'/'));
    // The same folder and repository however they are spelt.
    EXPECT_EQ(GitDirectories::workTreeFor(site + u'/', QStringLiteral(" https://GitHub.com/Hazel/bakery/\n")).gitDirectory, directory);
    // Another repository, another folder, a new folder at the same path.
    EXPECT_NE(GitDirectories::workTreeFor(site, QStringLiteral("https://github.com/hazel/other.git")).gitDirectory, directory);
    EXPECT_NE(GitDirectories::workTreeFor(parent.path(), address).gitDirectory, directory);
    QDir(site).removeRecursively();
    QDir().mkpath(site);
    EXPECT_NE(GitDirectories::workTreeFor(site, address).gitDirectory, directory);
}

TEST(GitDirectories, OnlyThoseOfGoneOrReplacedFoldersAreRemoved)
{
    gittest::GitEnvironment home;
    QTemporaryDir parent, elsewhere;
    const QString address = QStringLiteral("https://github.com/hazel/bakery.git");
    QMap<QString, QString> directories;
    for (const char *name : {"kept", "gone", "replaced"}) {
        const QString folder = parent.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        const GitWorkTree where = GitDirectories::workTreeFor(folder, address);
        GitDirectories::claim(where, address);
        QDir().mkpath(where.gitDirectory + QStringLiteral("/objects"));
        directories.insert(QString::fromLatin1(name), where.gitDirectory);
    }
    QDir(parent.filePath(QStringLiteral("gone"))).removeRecursively();
    QDir(parent.filePath(QStringLiteral("replaced"))).removeRecursively();
    QDir().mkpath(parent.filePath(QStringLiteral("replaced")));
    // One made before records were kept, a link in the form of one, and something else.
    const QDir root(GitDirectories::root());
    const QString legacy = root.filePath(QStringLiteral("0123456789abcdef0123456789abcdef"));
    QDir().mkpath(legacy + QStringLiteral("/objects"));
    gittest::writeFile(elsewhere.filePath(QStringLiteral("keep.txt")), "mine\n");
    ASSERT_TRUE(QFile::link(elsewhere.path(), root.filePath(QStringLiteral("fedcba9876543210fedcba9876543210"))));
    QDir().mkpath(root.filePath(QStringLiteral("notes")));

    // The one a push is about to use is judged alone, and left to that push.
    const auto gone = [&](const char *name) { return GitWorkTree{parent.filePath(QString::fromLatin1(name)), directories.value(QString::fromLatin1(name)), {}}; };
    EXPECT_FALSE(GitDirectories::isUnneeded(gone("kept")));
    EXPECT_TRUE(GitDirectories::isUnneeded(gone("gone")));
    EXPECT_TRUE(GitDirectories::isUnneeded(gone("replaced")));
    EXPECT_TRUE(GitDirectories::isUnneeded(GitWorkTree{parent.path(), legacy, {}}));
    GitDirectories::removeUnneeded(QFileInfo(directories.value(QStringLiteral("gone"))).fileName());
    EXPECT_TRUE(QFileInfo::exists(directories.value(QStringLiteral("gone"))));
    EXPECT_FALSE(QFileInfo::exists(directories.value(QStringLiteral("replaced"))));

    GitDirectories::removeUnneeded();
    EXPECT_TRUE(QFileInfo::exists(directories.value(QStringLiteral("kept"))));
    EXPECT_TRUE(QFileInfo::exists(directories.value(QStringLiteral("kept")) + QStringLiteral(".folder")));
    for (const char *name : {"gone", "replaced"}) {
        EXPECT_FALSE(QFileInfo::exists(directories.value(QString::fromLatin1(name)))) << name;
        EXPECT_FALSE(QFileInfo::exists(directories.value(QString::fromLatin1(name)) + QStringLiteral(".folder"))) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(legacy));
    EXPECT_FALSE(QFileInfo(root.filePath(QStringLiteral("fedcba9876543210fedcba9876543210"))).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("keep.txt")))) << "a link is never followed";
    EXPECT_TRUE(QFileInfo::exists(root.filePath(QStringLiteral("notes"))));
}

TEST(GitDirectories, WhatTheRepositorysOwnFilesSay)
{
    QTemporaryDir dir;
    const GitWorkTree where{dir.filePath(QStringLiteral("site")), dir.filePath(QStringLiteral("git")), {}};
    EXPECT_FALSE(GitDirectories::isRepository(where));
    QDir().mkpath(where.folder);
    gittest::git(dir.path(), {QStringLiteral("--git-dir=") + where.gitDirectory, QStringLiteral("init"), QStringLiteral("-q"),
                              QStringLiteral("-b"), QStringLiteral("trunk")});
    EXPECT_TRUE(GitDirectories::isRepository(where));
    EXPECT_EQ(GitDirectories::currentBranch(where), QStringLiteral("trunk")) << "a branch not committed to yet";
    const auto head = [&](const QByteArray &text) { gittest::writeFile(where.gitDirectory + QStringLiteral("/HEAD"), text); };
    head(QByteArray(40, 'a') + '\n');
    EXPECT_TRUE(GitDirectories::isRepository(where));
    EXPECT_EQ(GitDirectories::currentBranch(where), std::nullopt) << "detached";
    head("not a head\n");
    EXPECT_FALSE(GitDirectories::isRepository(where));
    head("ref: refs/heads/main\n");
    QDir(where.gitDirectory + QStringLiteral("/objects")).removeRecursively();
    EXPECT_FALSE(GitDirectories::isRepository(where));
}

TEST(GitDirectories, TheHeadCommitIsWhatGitSaysOrNone)
{
    QTemporaryDir dir;
    const GitWorkTree where{dir.filePath(QStringLiteral("site")), dir.filePath(QStringLiteral("git")), {}};
    QDir().mkpath(where.folder);
    const auto git = [&](QStringList arguments) {
        return gittest::git(where.folder, QStringList{QStringLiteral("--git-dir=") + where.gitDirectory, QStringLiteral("--work-tree=") + where.folder,
                                                      QStringLiteral("-c"), QStringLiteral("user.name=A"), QStringLiteral("-c"),
                                                      QStringLiteral("user.email=a@example.com")}
                                           + arguments)
            .trimmed();
    };
    git({QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    EXPECT_EQ(GitDirectories::headCommit(where), std::nullopt) << "nothing committed yet";
    gittest::writeFile(where.folder + QStringLiteral("/index.html"), "<p>one</p>\n");
    git({QStringLiteral("add"), QStringLiteral("-A")});
    git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("one")});
    EXPECT_EQ(GitDirectories::headCommit(where), git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")})) << "a loose reference";
    git({QStringLiteral("pack-refs"), QStringLiteral("--all")});
    ASSERT_FALSE(QFileInfo::exists(where.gitDirectory + QStringLiteral("/refs/heads/main")));
    EXPECT_EQ(GitDirectories::headCommit(where), git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")})) << "a packed one";
    git({QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("--allow-empty"), QStringLiteral("-m"), QStringLiteral("two")});
    EXPECT_EQ(GitDirectories::headCommit(where), git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")})) << "the loose one over the packed";
    git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("--detach")});
    EXPECT_EQ(GitDirectories::headCommit(where), git({QStringLiteral("rev-parse"), QStringLiteral("HEAD")})) << "detached";
    for (const QByteArray &head : {QByteArray("ref: refs/heads/../../config\n"), QByteArray("ref: refs/tags/v1\n"), QByteArray("junk\n")}) {
        gittest::writeFile(where.gitDirectory + QStringLiteral("/HEAD"), head);
        EXPECT_EQ(GitDirectories::headCommit(where), std::nullopt) << head.constData();
    }
}

TEST(GitDirectories, TheOriginIsReadOnlyWhereThePlainReadingIsSure)
{
    using State = GitDirectories::ConfiguredOrigin::State;
    struct Case
    {
        const char *config;
        State state;
        const char *url;
    };
    const QByteArray core = "[core]\n\trepositoryformatversion = 0\n\tbare = false\n";
    const QList<Case> cases = {
        {"", State::none, ""},
        {"[remote \"upstream\"]\n\turl = https://github.com/a/b.git\n", State::none, ""},
        {"[remote \"origin\"]\n\turl = https://github.com/a/b.git\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n",
         State::one, "https://github.com/a/b.git"},
        {"[Remote \"origin\"]\n  URL=https://github.com/a/b.git   \n", State::one, "https://github.com/a/b.git"},
        {"[remote \"origin\"]\n\turl = https://github.com/a/b.git\n\turl = https://github.com/a/c.git\n", State::unsure, ""},
        {"[remote \"origin\"]\n\turl = https://github.com/a/b.git\n\tpushurl = https://elsewhere/x.git\n", State::unsure, ""},
        {"[remote \"origin\"]\n\turl = \"https://github.com/a/b.git\"\n", State::unsure, ""},
        {"[remote \"origin\"]\n\turl = https://github.com/a/b.git # the site\n", State::unsure, ""},
        {"[remote \"origin\"]\n\tfetch = +refs/heads/*:refs/remotes/origin/*\\\n\turl = https://x/y.git\n", State::unsure, ""},
        {"[remote \"origin\"] url = https://github.com/a/b.git\n", State::unsure, ""},
        {"[remote \"ori\\gin\"]\n\turl = https://github.com/a/b.git\n", State::unsure, ""},
        {"[remote.origin]\n\turl = https://github.com/a/b.git\n", State::unsure, ""},
        {"[include]\n\tpath = other\n", State::unsure, ""},
        {"[remote \"origin\"]\n\tfetch = +refs/heads/*:refs/remotes/origin/*\n", State::unsure, ""},
    };
    QTemporaryDir dir;
    const GitWorkTree where{dir.path(), dir.filePath(QStringLiteral("git")), {}};
    EXPECT_EQ(GitDirectories::configuredOrigin(where).state, State::unsure) << "no configuration file";
    for (const Case &c : cases) {
        gittest::writeFile(where.gitDirectory + QStringLiteral("/config"), core + c.config);
        const GitDirectories::ConfiguredOrigin origin = GitDirectories::configuredOrigin(where);
        EXPECT_EQ(origin.state, c.state) << c.config;
        EXPECT_EQ(origin.url, QString::fromUtf8(c.url)) << c.config;
    }
    // What git itself writes is read plainly.
    gittest::git(dir.path(), {QStringLiteral("--git-dir=") + where.gitDirectory, QStringLiteral("init"), QStringLiteral("-q")});
    gittest::writeFile(where.gitDirectory + QStringLiteral("/config"), core);
    gittest::git(dir.path(), {QStringLiteral("--git-dir=") + where.gitDirectory, QStringLiteral("remote"), QStringLiteral("add"),
                              QStringLiteral("origin"), QStringLiteral("https://github.com/hazel/bakery.git")});
    EXPECT_EQ(GitDirectories::configuredOrigin(where).url, QStringLiteral("https://github.com/hazel/bakery.git"));
}

TEST(GitRunnerText, MaskingCredentials)
{
    struct Case
    {
        QString text, masked;
    };
    const QList<Case> cases = {
        {QStringLiteral("no header here"), QStringLiteral("no header here")},
        {QStringLiteral("-c http.extraHeader=Authorization: Basic b2N0bzp4 push"),
         QStringLiteral("-c http.extraHeader=Authorization: Basic [hidden] push")},
        {QStringLiteral("a Authorization: Basic AAA\nb Authorization: Basic BBB\tc"),
         QStringLiteral("a Authorization: Basic [hidden]\nb Authorization: Basic [hidden]\tc")},
        {QStringLiteral("ends with Authorization: Basic "), QStringLiteral("ends with Authorization: Basic [hidden]")},
        {QStringLiteral("Authorization: Basic xyz\u2028next"), QStringLiteral("Authorization: Basic [hidden]\u2028next")},
        {QStringLiteral("authorization: basic lower"), QStringLiteral("authorization: basic lower")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(maskGitCredentials(c.text), c.masked) << c.text.toStdString();
}

TEST(GitRunnerText, GitsWordsBecomeAKindAndASentenceToActOn)
{
    using Kind = GitHubError::Kind;
    const struct
    {
        const char *words;
        Kind kind;
        const char *sentenceHolds;
    } cases[] = {
        {"fatal: could not read Username for 'https://github.com': terminal prompts disabled", Kind::signInRefused, "Sign in with GitHub again"},
        {"remote: Invalid username or password.\nfatal: Authentication failed for 'https://github.com/a/b.git/'", Kind::signInRefused,
         "personal access token"},
        {"remote: Write access to repository not granted.\nfatal: unable to access '…': The requested URL returned error: 403",
         Kind::noPushAccess,
         "remote: Write access to repository not granted. unable to access '…': The requested URL returned error: 403\n\n"
         "This means the signed-in GitHub account or token doesn't have push access to this exact repository. Check that: "
         "you're signed in as the account that owns (or is a collaborator on) this repo, the repository URL is correct, and if "
         "you pasted a personal access token by hand, it has the \"repo\" scope (classic) or \"Contents: Read and write\" "
         "(fine-grained) for this repository. If you signed in with Sign In with GitHub, try signing out and back in to "
         "refresh the authorization."},
        {"remote: Permission to hazel/bakery.git denied to octo.", Kind::noPushAccess, "\"repo\" scope"},
        {"remote: Repository not found.\nfatal: repository 'https://github.com/a/b.git/' not found", Kind::repositoryNotFound,
         "Check the repository URL"},
        {"fatal: unable to access 'https://github.com/a/b.git/': Could not resolve host: github.com", Kind::gitHubUnreachable,
         "internet connection"},
        {"fatal: unable to access 'https://github.com/a/b.git/': Failed to connect to github.com port 443", Kind::gitHubUnreachable,
         "couldn't reach GitHub"},
        {"error: object a4031f2 missing", Kind::commandFailed, "Git stopped before it finished: object a4031f2 missing"},
        {"Aborting commit due to empty commit message.", Kind::commandFailed, "empty commit message"},
    };
    for (const auto &c : cases) {
        const GitHubError error = GitHubError::fromGitOutput(QString::fromUtf8(c.words));
        EXPECT_EQ(error.kind(), c.kind) << c.words;
        EXPECT_TRUE(error.description().contains(QString::fromUtf8(c.sentenceHolds))) << error.description().toStdString();
        EXPECT_FALSE(error.description().contains(QStringLiteral("fatal:"))) << c.words;
        EXPECT_EQ(error.detail(), QString::fromUtf8(c.words));
    }
}

TEST(GitRunnerText, RepositoryAddresses)
{
    struct Case
    {
        QString address;
        bool accepted;
    };
    const QList<Case> cases = {
        {QStringLiteral("https://github.com/owner/repo.git"), true},
        {QStringLiteral("  https://GitHub.com/owner/repo\n"), true},
        {QStringLiteral("http://github.com/owner/repo.git"), false},
        {QStringLiteral("HTTPS://github.com/owner/repo.git"), false},
        {QStringLiteral("https://example.com/github.com/repo.git"), false},
        {QStringLiteral("https://github.com.example.com/owner/repo.git"), false},
        {QStringLiteral("https://octo:ghp_token@github.com/owner/repo.git"), false},
        {QStringLiteral("https://ghp_token@github.com/owner/repo.git"), false},
        {QString(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isGitHubRepositoryURL(c.address), c.accepted) << c.address.toStdString();
}

TEST(GitRunnerText, DefaultBranchFromLsRemote)
{
    EXPECT_EQ(defaultBranchFromSymref(QStringLiteral("ref: refs/heads/main\tHEAD\n3f2a\tHEAD\n")), QStringLiteral("main"));
    EXPECT_EQ(defaultBranchFromSymref(QStringLiteral("3f2a\tHEAD\nref: refs/heads/release/2.x\tHEAD\n")),
              QStringLiteral("release/2.x"));
    EXPECT_EQ(defaultBranchFromSymref(QStringLiteral("3f2a\tHEAD\n")), std::nullopt);
    EXPECT_EQ(defaultBranchFromSymref(QStringLiteral("ref: refs/tags/v1\tHEAD\n")), std::nullopt);
    EXPECT_EQ(defaultBranchFromSymref(QString()), std::nullopt);
}
