// The git runner: how git is found and started, what reaches its arguments
// and environment, and how its output becomes a result or a masked error.
// A stand-in git (a shell script) reports what it was handed.
#include "publish/git/GitCommandRunner.h"
#include "publish/git/GitHubError.h"

#include "support/AwaitTask.h"

#include <QDir>
#include <QFile>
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
        setGitLocationsForTesting({folder.filePath(QStringLiteral("missing/git")), script});
    }
    void TearDown() override
    {
        setGitLocationsForTesting({});
        for (const char *name : {"FAKE_OUT", "FAKE_ERR", "FAKE_CODE", "GIT_CONFIG_COUNT", "GIT_CONFIG_KEY_0", "GIT_CONFIG_VALUE_0"})
            qunsetenv(name);
    }

    QString recorded(const char *name) const
    {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QStringList recordedEnvironment() const { return recorded("env").split(u'\n', Qt::SkipEmptyParts); }

    static void behave(const QByteArray &out, const QByteArray &err, int code)
    {
        qputenv("FAKE_OUT", out);
        qputenv("FAKE_ERR", err);
        qputenv("FAKE_CODE", QByteArray::number(code));
    }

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

TEST_F(FakeGit, TheTokenTravelsInTheEnvironmentAfterEntriesAlreadyThere)
{
    qputenv("GIT_CONFIG_COUNT", "1");
    qputenv("GIT_CONFIG_KEY_0", "url.file:///srv/.insteadOf");
    qputenv("GIT_CONFIG_VALUE_0", "https://github.com/");
    behave("", "", 0);
    awaitTask(run({QStringLiteral("-c"), QStringLiteral("core.quotepath=false"), QStringLiteral("push"), QStringLiteral("origin")},
                  folder.path(), kCredentials));

    // The caller's list, unchanged: no credential anywhere on the command line.
    EXPECT_EQ(recorded("args"), QStringLiteral("-c\ncore.quotepath=false\npush\norigin\n"));
    const QStringList env = recordedEnvironment();
    EXPECT_TRUE(env.contains(QStringLiteral("GIT_CONFIG_COUNT=3"))) << env.join(u'\n').toStdString();
    EXPECT_TRUE(env.contains(QStringLiteral("GIT_CONFIG_KEY_0=url.file:///srv/.insteadOf")));
    EXPECT_TRUE(env.contains(QStringLiteral("GIT_CONFIG_VALUE_0=https://github.com/")));
    EXPECT_TRUE(env.contains(QStringLiteral("GIT_CONFIG_KEY_1=credential.helper")));
    EXPECT_TRUE(env.contains(QStringLiteral("GIT_CONFIG_VALUE_1=")));
    EXPECT_TRUE(env.contains(QStringLiteral("GIT_CONFIG_KEY_2=http.extraHeader")));
    EXPECT_TRUE(env.contains(QStringLiteral("GIT_CONFIG_VALUE_2=Authorization: Basic ") + kBase64));
    // Nobody is ever asked for a password.
    EXPECT_TRUE(env.contains(QStringLiteral("GIT_TERMINAL_PROMPT=0")));
    EXPECT_TRUE(env.contains(QStringLiteral("GIT_ASKPASS=")));
    EXPECT_EQ(recorded("stdin").trimmed(), QStringLiteral("/dev/null"));
    EXPECT_EQ(QDir(recorded("cwd").trimmed()), QDir(folder.path()));
}

TEST_F(FakeGit, WithoutCredentialsThereIsNoHeader)
{
    behave("", "", 0);
    awaitTask(run({QStringLiteral("status")}, folder.path()));
    const QStringList env = recordedEnvironment();
    EXPECT_TRUE(env.contains(QStringLiteral("GIT_CONFIG_COUNT=1")));
    EXPECT_FALSE(env.join(u'\n').contains(QStringLiteral("extraHeader")));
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
            EXPECT_EQ(awaitTask(run({QStringLiteral("x")}, folder.path())), c.result);
        } else {
            const GitHubError error = failureOf(run({QStringLiteral("x")}, folder.path()));
            EXPECT_EQ(error.kind(), GitHubError::Kind::commandFailed);
            EXPECT_EQ(error.description(), c.message);
        }
    }
}

TEST_F(FakeGit, AFailureNeverShowsTheToken)
{
    behave("", "fatal: unable to access: Authorization: Basic " + kBase64.toUtf8()
                   + " refused\\ntoken ghp_SecretToken123 was echoed\\n",
           128);
    const GitHubError error = failureOf(run({QStringLiteral("push")}, folder.path(), kCredentials));
    EXPECT_EQ(error.description(),
              QStringLiteral("fatal: unable to access: Authorization: Basic [hidden] refused\ntoken [hidden] was echoed"));
}

TEST_F(FakeGit, MissingGitIsReportedAndTheDefaultBranchLookUpGivesNone)
{
    setGitLocationsForTesting({folder.filePath(QStringLiteral("nowhere/git"))});
    const GitHubError error = failureOf(run({QStringLiteral("status")}, folder.path()));
    EXPECT_EQ(error.kind(), GitHubError::Kind::gitNotFound);
    EXPECT_TRUE(error.description().contains(QStringLiteral("sudo apt install git")));
    EXPECT_EQ(awaitTask(lookUpRemoteDefaultBranch(folder.path(), kCredentials)), std::nullopt);
}

TEST_F(FakeGit, GitIsLookedForOnThePathFirst)
{
    setGitLocationsForTesting({});
    const QByteArray path = qgetenv("PATH");
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    qputenv("PATH", folder.path().toUtf8() + ":/usr/bin");
    EXPECT_EQ(locateGitExecutable(), folder.filePath(QStringLiteral("git")));
}

TEST_F(FakeGit, AGitThatCannotStartIsACommandFailure)
{
    // Executable by its mode, but no program the system can start.
    const QString broken = folder.filePath(QStringLiteral("broken-git"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/nonexistent/interpreter\n");
    file.close();
    QFile::setPermissions(broken, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    setGitLocationsForTesting({broken});
    const GitHubError error = failureOf(run({QStringLiteral("status")}, folder.path()));
    EXPECT_EQ(error.kind(), GitHubError::Kind::commandFailed);
    EXPECT_FALSE(error.description().isEmpty());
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

TEST(GitRunnerText, PushAccessHelpFollowsA403OrAMissingWriteAccess)
{
    const QString help = QStringLiteral("\n\nThis means the signed-in GitHub account or token doesn't have push access");
    EXPECT_TRUE(gitPushAccessHelp(QStringLiteral("remote: Write access to repository not granted.")).contains(help));
    EXPECT_TRUE(gitPushAccessHelp(QStringLiteral("The requested URL returned error: 403")).contains(help));
    EXPECT_TRUE(gitPushAccessHelp(QStringLiteral("object a4031f2 missing")).contains(help));
    EXPECT_EQ(gitPushAccessHelp(QStringLiteral("fatal: repository not found")), QStringLiteral("fatal: repository not found"));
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
