// The push pipeline and the clone against real git and local bare
// repositories: over file:// and through git http-backend behind a local
// server that insists on the authorisation header; and a project whose own
// git files were written by someone else.
#include "publish/git/GitCommandRunner.h"
#include "publish/git/GitDirectories.h"
#include "publish/git/GitHubError.h"
#include "publish/git/GitHubHosts.h"
#include "publish/git/GitHubPushPipeline.h"
#include "publish/git/GitHubRepositoryClone.h"

#include "support/AwaitTask.h"
#include "support/GitTestRepos.h"
#include "support/QStringPrinting.h"
#include "support/LastResort.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gittest;
using GitHubPushPipeline::pushFolderToGitHub;
using GitHubPushPipeline::pushProjectToGitHub;
using GitHubRepositoryClone::cloneGitHubRepository;

namespace {

const QString kAddress = QStringLiteral("https://github.com/hazel/bakery.git");
const QStringList kFreshRun = {QStringLiteral("Preparing this folder as a Git repository…"), QStringLiteral("Staging changes…"),
                               QStringLiteral("Committing…"), QStringLiteral("Pushing to GitHub…"), QStringLiteral("Push complete.")};

struct GitHubPush : ::testing::Test
{
    void SetUp() override
    {
        env.redirectGitHubToFolder(remotes.path());
        bare = makeBareRepository(remotes.path(), QStringLiteral("hazel/bakery.git"));
        writeFile(projectPath(QStringLiteral("index.html")), "<h1>Hazel's Bakery</h1>\n");
        writeFile(projectPath(QStringLiteral("css/site.css")), "h1 { color: brown; }\n");
    }

    QString projectPath(const QString &relative) const { return QDir(project.path()).filePath(relative); }

    GitProgressLog logger()
    {
        return [this](const QString &line) { log << line; };
    }

    void push(const QString &address = kAddress, const QString &message = QStringLiteral("Update from Tamvel"))
    {
        log.clear();
        awaitTask(pushProjectToGitHub({address, QStringLiteral("hazel"), QStringLiteral("ghp_token")}, project.path(), message, logger()));
    }

    GitHubError pushFailure(const GitHubRepositoryCredentials &credentials, const QString &message = QStringLiteral("Update"))
    {
        log.clear();
        try {
            awaitTask(pushProjectToGitHub(credentials, project.path(), message, logger()));
        } catch (const GitHubError &error) {
            return error;
        }
        ADD_FAILURE() << "the push did not fail";
        return GitHubError::commandFailed(QString());
    }

    GitEnvironment env;
    QTemporaryDir remotes;
    NativeTemporaryDir project;
    QString bare;
    QStringList log;
};

} // namespace

TEST_F(GitHubPush, AFolderReachesAnEmptyRepositoryAsTamvelWhenTheComputerHasNoIdentity)
{
    push();
    EXPECT_EQ(log, kFreshRun);
    EXPECT_EQ(filesAt(bare), (QStringList{"css/site.css", "index.html"}));
    EXPECT_EQ(git(bare, {"log", "-1", "--format=%an <%ae>|%s", "main"}), QStringLiteral("Tamvel <noreply@tamvel.app>|Update from Tamvel"));
    // The repository is the application's own, outside the folder, which gets no .git.
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral(".git"))));
    EXPECT_FALSE(GitDirectories::workTreeFor(project.path(), kAddress).gitDirectory.startsWith(project.path()));
    // The identity was passed per command, never written down.
    int status = 0;
    ownGit(project.path(), kAddress, {"config", "user.email"}, &status);
    EXPECT_NE(status, 0);
    EXPECT_EQ(ownGit(project.path(), kAddress, {"config", "--get", "remote.origin.url"}), kAddress);
    EXPECT_EQ(ownGit(project.path(), kAddress, {"rev-parse", "--abbrev-ref", "main@{upstream}"}), QStringLiteral("origin/main"));
    // The token is kept nowhere in the repository.
    QFile config(QDir(GitDirectories::workTreeFor(project.path(), kAddress).gitDirectory).filePath(QStringLiteral("config")));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_FALSE(config.readAll().contains("ghp_token"));
}

TEST_F(GitHubPush, AnExistingIdentityIsUsedAndAnUnchangedFolderStillPushes)
{
    git(env.home(), {"config", "--global", "user.name", "Hazel"});
    git(env.home(), {"config", "--global", "user.email", "hazel@example.com"});
    push();
    EXPECT_EQ(git(bare, {"log", "-1", "--format=%ae", "main"}), QStringLiteral("hazel@example.com"));

    // Nothing changed: "nothing to commit" is no failure, and the folder is no longer initialised.
    push();
    EXPECT_EQ(log, kFreshRun.mid(1));
    EXPECT_EQ(git(bare, {"rev-list", "--count", "main"}), QStringLiteral("1"));

    // A changed configuration is read again, also where it comes from a file it includes.
    const QString included = env.home() + QStringLiteral("/identity.inc");
    int round = 0;
    for (const auto &[config, email] : std::initializer_list<std::pair<QByteArray, QString>>{
             {"[user]\n\tname = Hazel\n\temail = hazel@bakery.example\n", QStringLiteral("hazel@bakery.example")},
             {"[include]\n\tpath = " + included.toUtf8() + "\n", QStringLiteral("first@included.example")},
             {{}, QStringLiteral("second@included.example")}}) {
        if (!config.isEmpty())
            writeFile(env.home() + QStringLiteral("/.gitconfig"), config);
        writeFile(included, "[user]\n\temail = " + email.toUtf8() + "\n");
        writeFile(projectPath(QStringLiteral("index.html")), "<p>round " + QByteArray::number(++round) + "</p>\n");
        push();
        EXPECT_EQ(git(bare, {"log", "-1", "--format=%ae", "main"}), email);
    }
}

TEST_F(GitHubPush, ARepositoryWithAReadmeIsMergedAndTheLocalSideWins)
{
    seedWithReadme(bare, "# Bakery\nFrom GitHub\n");
    writeFile(projectPath(QStringLiteral("README.md")), "# Bakery\nFrom the computer\n");
    push();
    EXPECT_EQ(log, (QStringList{"Preparing this folder as a Git repository…", "Staging changes…", "Committing…", "Pushing to GitHub…",
                                "Combining with what's already on GitHub…", "Push complete."}));
    EXPECT_EQ(filesAt(bare), (QStringList{"README.md", "css/site.css", "index.html"}));
    EXPECT_EQ(git(bare, {"show", "main:README.md"}), QStringLiteral("# Bakery\nFrom the computer"));
    EXPECT_EQ(git(bare, {"rev-list", "--count", "main"}), QStringLiteral("3")) << "both histories and the merge";
}

TEST_F(GitHubPush, ANewFolderTakesTheRemotesDefaultBranchName)
{
    const QString trunk = makeBareRepository(remotes.path(), QStringLiteral("hazel/trunk.git"), QStringLiteral("trunk"));
    seedWithReadme(trunk, "hello\n", QStringLiteral("trunk"));
    log.clear();
    awaitTask(pushProjectToGitHub({QStringLiteral("https://github.com/hazel/trunk.git"), "hazel", "t"}, project.path(), "Update",
                                  logger()));
    EXPECT_EQ(ownGit(project.path(), QStringLiteral("https://github.com/hazel/trunk.git"), {"branch", "--show-current"}),
              QStringLiteral("trunk"));
    EXPECT_EQ(filesAt(trunk, QStringLiteral("trunk")), (QStringList{"README.md", "css/site.css", "index.html"}));
}

TEST_F(GitHubPush, TheRemoteIsPointedAtTheTrimmedAddress)
{
    push(QStringLiteral("  ") + kAddress + QStringLiteral("\n"));
    EXPECT_EQ(ownGit(project.path(), kAddress, {"config", "--get", "remote.origin.url"}), kAddress);
    // The same repository spelt another way: its history, its origin spelt anew.
    const QString spelling = QStringLiteral("https://github.com/hazel/bakery");
    push(spelling);
    EXPECT_EQ(ownGit(project.path(), kAddress, {"config", "--get", "remote.origin.url"}), spelling);
    EXPECT_EQ(git(bare, {"rev-list", "--count", "main"}), QStringLiteral("1"));
}

TEST_F(GitHubPush, RefusalsBeforeAndDuringTheRun)
{
    // A bad address: nothing runs, nothing is logged.
    GitHubError error = pushFailure({QStringLiteral("https://hazel:ghp_token@github.com/hazel/bakery.git"), "hazel", "ghp_token"});
    EXPECT_EQ(error.kind(), GitHubError::Kind::invalidRepositoryURL);
    EXPECT_EQ(error.description(), QStringLiteral("Enter a valid GitHub repository URL, like https://github.com/owner/repo.git"));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(GitDirectories::workTreeFor(project.path(), kAddress).gitDirectory));

    // An empty commit message: git's refusal ends the run.
    error = pushFailure({kAddress, "hazel", "ghp_token"}, QString());
    EXPECT_EQ(error.kind(), GitHubError::Kind::commandFailed);
    EXPECT_TRUE(error.detail().contains(QStringLiteral("empty commit message"))) << error.detail().toStdString();
    EXPECT_EQ(log.last(), QStringLiteral("Committing…"));

    // A repository that is not there.
    error = pushFailure({QStringLiteral("https://github.com/hazel/missing.git"), "hazel", "ghp_token"});
    EXPECT_EQ(error.kind(), GitHubError::Kind::repositoryNotFound) << error.detail().toStdString();
    EXPECT_EQ(log.last(), QStringLiteral("Pushing to GitHub…"));
}

TEST_F(GitHubPush, AFileThatBecomesAKeyLeavesTheRepository)
{
    writeFile(projectPath(QStringLiteral("notes.txt")), "shopping list\n");
    push();
    EXPECT_TRUE(filesAt(bare).contains(QStringLiteral("notes.txt")));
    writeFile(projectPath(QStringLiteral("notes.txt")), "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n");
    writeFile(projectPath(QStringLiteral("sub/.env")), "API_KEY=secret123\n");
    push();
    EXPECT_EQ(filesAt(bare), (QStringList{"css/site.css", "index.html"}));
    EXPECT_FALSE(git(bare, {"log", "--all", "-p"}).contains(QStringLiteral("secret123")));
}

TEST_F(GitHubPush, ALaterPushSendsWhatChangedWentOrCame)
{
    writeFile(projectPath(QStringLiteral("about.html")), "<h1>About</h1>\n");
    writeFile(projectPath(QStringLiteral("menu.html")), "<h1>Menu</h1>\n");
    push();
    // Changed in place at the same size, gone, new, and a file turned into a link.
    writeFile(projectPath(QStringLiteral("index.html")), "<h1>Hazel's Bakerz</h1>\n");
    QFile::remove(projectPath(QStringLiteral("css/site.css")));
    writeFile(projectPath(QStringLiteral("contact.html")), "<h1>Contact</h1>\n");
    QFile::remove(projectPath(QStringLiteral("menu.html")));
    ASSERT_TRUE(QFile::link(QStringLiteral("about.html"), projectPath(QStringLiteral("menu.html"))));
    push();
    EXPECT_EQ(filesAt(bare), (QStringList{"about.html", "contact.html", "index.html", "menu.html"}));
    EXPECT_EQ(git(bare, {"show", "main:index.html"}), QStringLiteral("<h1>Hazel's Bakerz</h1>"));
    EXPECT_EQ(git(bare, {"ls-tree", "main", "menu.html"}).left(6), QStringLiteral("120000")) << "stored as a link";
    EXPECT_EQ(git(bare, {"rev-list", "--count", "main"}), QStringLiteral("2"));
}

TEST_F(GitHubPush, ARepositoryIsClonedIntoANewFolder)
{
    seedWithReadme(bare, "# Bakery\n");
    const QString destination = QDir(remotes.path()).filePath(QStringLiteral("new/parent/bakery"));
    log.clear();
    awaitTask(cloneGitHubRepository({kAddress, "hazel", "ghp_token"}, destination, logger()));
    EXPECT_EQ(log, (QStringList{QStringLiteral("Connecting to ") + kAddress + QStringLiteral("…"), "Repository downloaded."}));
    // The files, and the history in the application's own git directory, where a push continues it.
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"README.md"});
    QFile config(QDir(GitDirectories::workTreeFor(destination, kAddress).gitDirectory).filePath(QStringLiteral("config")));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QByteArray written = config.readAll();
    EXPECT_FALSE(written.contains("ghp_token"));
    EXPECT_FALSE(written.contains("extraHeader"));
    gittest::writeFile(QDir(destination).filePath(QStringLiteral("index.html")), "<h1>New</h1>\n");
    log.clear();
    awaitTask(pushProjectToGitHub({kAddress, "hazel", "ghp_token"}, destination, "Update", logger()));
    EXPECT_EQ(log, kFreshRun.mid(1));
    EXPECT_EQ(git(bare, {"rev-list", "--count", "main"}), QStringLiteral("2"));

    // Into a folder that is there and not empty: refused before git runs.
    log.clear();
    try {
        awaitTask(cloneGitHubRepository({kAddress, "hazel", "ghp_token"}, destination, logger()));
        ADD_FAILURE() << "cloned over an existing folder";
    } catch (const GitHubError &error) {
        EXPECT_EQ(error.kind(), GitHubError::Kind::destinationExists);
        EXPECT_TRUE(error.description().contains(QStringLiteral("“bakery”"))) << error.description().toStdString();
    }
    EXPECT_EQ(log.size(), 1);

    // The same folder emptied by hand and pulled into again: the download starts afresh.
    for (const QString &name : QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        ASSERT_TRUE(QFile::remove(QDir(destination).filePath(name)));
    awaitTask(cloneGitHubRepository({kAddress, "hazel", "ghp_token"}, destination, {}));
    EXPECT_EQ(QDir(destination).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"index.html", "README.md"}));
    log.clear();
    awaitTask(pushProjectToGitHub({kAddress, "hazel", "ghp_token"}, destination, "Update", logger()));
    EXPECT_EQ(log, kFreshRun.mid(1));
    EXPECT_EQ(git(bare, {"rev-list", "--count", "main"}), QStringLiteral("2")) << "nothing new to send";
}

// What a repository receives is made from this folder, for this repository:
// a new folder where an old one was, or a clone into that path, starts its
// own history; the old one's never goes anywhere.
TEST_F(GitHubPush, AFolderAtAnOldFoldersPathPushesOnlyItsOwnHistory)
{
    writeFile(projectPath(QStringLiteral("old-client-notes.html")), "<p>Client plans, not for anyone else</p>\n");
    push();
    const QString oldGitDirectory = GitDirectories::workTreeFor(project.path(), kAddress).gitDirectory;
    const auto replaceFolder = [this] {
        ASSERT_TRUE(QDir(project.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(project.path()));
    };

    // A new folder at the path, pushed to a new repository.
    replaceFolder();
    writeFile(projectPath(QStringLiteral("index.html")), "<h1>A new site</h1>\n");
    const QString fresh = makeBareRepository(remotes.path(), QStringLiteral("hazel/fresh.git"));
    push(QStringLiteral("https://github.com/hazel/fresh.git"));
    EXPECT_EQ(log, kFreshRun);
    EXPECT_EQ(git(fresh, {"rev-list", "--count", "main"}), QStringLiteral("1"));
    EXPECT_EQ(filesAt(fresh), QStringList{"index.html"});
    EXPECT_FALSE(QFileInfo::exists(oldGitDirectory)) << "the old folder's history is no longer kept";

    // Someone else's repository pulled into the path, edited and pushed back.
    replaceFolder();
    ASSERT_TRUE(QDir(project.path()).removeRecursively());
    const QString theirs = makeBareRepository(remotes.path(), QStringLiteral("robin/shop.git"));
    seedWithReadme(theirs, "# Robin's shop\n");
    awaitTask(cloneGitHubRepository({QStringLiteral("https://github.com/robin/shop.git"), "hazel", "t"}, project.path(), {}));
    writeFile(projectPath(QStringLiteral("index.html")), "<h1>Robin's shop</h1>\n");
    push(QStringLiteral("https://github.com/robin/shop.git"));
    EXPECT_EQ(log, kFreshRun.mid(1)) << "the clone's history goes on";
    EXPECT_EQ(git(theirs, {"rev-list", "--count", "main"}), QStringLiteral("2"));
    EXPECT_EQ(filesAt(theirs), (QStringList{"README.md", "index.html"}));

    for (const QString &repository : {fresh, theirs})
        EXPECT_FALSE(git(repository, {"log", "--all", "-p"}).contains(QStringLiteral("Client plans"))) << repository.toStdString();
}

// Names the file system holds in bytes that aren't UTF-8: git's own listing
// names them, and the private list still knows them.
TEST_F(GitHubPush, PrivateFilesUnderNamesThatArentUtf8StayHome)
{
    const QByteArray root = QFile::encodeName(project.path()) + '/';
    const std::pair<QByteArray, QByteArray> files[] = {
        {"bad\xff/.env", "API_KEY=secret123\n"},
        {"bad\xff/.ENV", "API_KEY=secret123\n"},
        {"bad\xff/id_rsa", "secret123\n"},
        {"caf\xe9/.tamvel/project.json", "{\"secret\": \"secret123\"}\n"},
        {"key\xe9.pem", "-----BEGIN OPENSSH PRIVATE KEY-----\nsecret123\n-----END OPENSSH PRIVATE KEY-----\n"},
        {"caf\xe9/menu.html", "<h1>Menu</h1>\n"},
    };
    for (const auto &[path, bytes] : files)
        writeNativeFile(root + path, bytes);
    push();
    EXPECT_EQ(nativeFilesAt(bare), (QByteArrayList{"caf\xe9/menu.html", "css/site.css", "index.html"}));
    EXPECT_FALSE(git(bare, {"log", "--all", "-p"}).contains(QStringLiteral("secret123")));
}

// A repository is outside input: what a clone or the merge of a push brings
// obeys the rules of a server pull, and what stays out stays in the
// repository as it came.
TEST_F(GitHubPush, WhatARepositoryBringsKeepsToThePullsRules)
{
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("passwd")), "root:x:0:0\n");
    const QList<std::pair<QByteArray, QByteArray>> planted = {
        {"index.html", "<h1>From GitHub</h1>\n"},
        {"about.html", "<h1>About</h1>\n"},
        {"logo", "-> about.html"},
        {".env", "API_KEY=planted\n"},
        {".Env.local", "API_KEY=planted\n"},
        {".npmrc", "registry=https://example.com/\n"},
        {".tamvel/chats/planted.json", "{\"messages\": []}\n"},
        {"passwd", "-> " + QFile::encodeName(outside.filePath(QStringLiteral("passwd")))},
        {"up", "-> ../../outside"},
        {"secret", "-> .env"},
        {"caf\xe9.html", "<p>not UTF-8</p>\n"},
        {"..\\..\\evil.txt", "climbs out elsewhere\n"},
    };
    seedWithReadme(bare, "# Bakery\n");
    commitOnGitHub(bare, planted);
    const QStringList skipped{
        "Skipped \"..\\\\..\\\\evil.txt\": its name holds a backslash, which other systems read as a folder separator.",
        "Skipped \".Env.local\": private files stay where they are.",
        "Skipped \".env\": private files stay where they are.",
        "Skipped \".npmrc\": private files stay where they are.",
        "Skipped \".tamvel/chats/planted.json\": private files stay where they are.",
        "Skipped \"caf\uFFFD.html\": its name isn't valid UTF-8.",
        "Skipped \"passwd\": it links to a place outside the project.",
        "Skipped \"secret\": it links to a place outside the project.",
        "Skipped \"up\": it links to a place outside the project.",
    };
    const auto arrived = [](const QString &folder) {
        QStringList names;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext())
            names << QDir(folder).relativeFilePath(it.next());
        names.sort();
        return names;
    };
    const auto skippedLines = [this] {
        QStringList lines = log.filter(QRegularExpression(QStringLiteral("^Skipped ")));
        lines.sort();
        return lines;
    };

    // A clone into a new folder.
    QTemporaryDir parent;
    const QString clone = parent.filePath(QStringLiteral("bakery"));
    log.clear();
    awaitTask(cloneGitHubRepository({kAddress, "hazel", "t"}, clone, logger()));
    EXPECT_EQ(arrived(clone), (QStringList{"README.md", "about.html", "index.html", "logo"}));
    EXPECT_EQ(QFile::symLinkTarget(QDir(clone).filePath(QStringLiteral("logo"))), QDir(clone).filePath(QStringLiteral("about.html")));
    EXPECT_EQ(skippedLines(), skipped);
    EXPECT_EQ(log.last(), QStringLiteral("Repository downloaded."));

    // The merge of a push: the folder's own files win, the rest arrives as a clone's does.
    log.clear();
    push();
    EXPECT_TRUE(log.contains(QStringLiteral("Combining with what's already on GitHub…")));
    EXPECT_EQ(arrived(project.path()), (QStringList{"README.md", "about.html", "css", "css/site.css", "index.html", "logo"}));
    EXPECT_EQ(skippedLines(), skipped);
    QFile index(projectPath(QStringLiteral("index.html")));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(index.readAll(), "<h1>Hazel's Bakery</h1>\n");

    // Pushed back, what stayed out is still on GitHub as it came, and nothing else left the folder.
    writeFile(projectPath(QStringLiteral("about.html")), "<h1>About us</h1>\n");
    push();
    EXPECT_EQ(nativeFilesAt(bare), (QByteArrayList{"..\\..\\evil.txt", ".Env.local", ".env", ".npmrc", ".tamvel/chats/planted.json", "README.md", "about.html",
                                                   "caf\xe9.html", "css/site.css", "index.html", "logo", "passwd", "secret", "up"}));
    EXPECT_EQ(git(bare, {"show", "main:about.html"}), QStringLiteral("<h1>About us</h1>"));
    EXPECT_EQ(git(bare, {"show", "main:.env"}), QStringLiteral("API_KEY=planted"));
}

// Git in the user's own language, with git's translations (German here, its
// locale compiled into the test's folder): an unchanged folder and a push
// GitHub turns down for its newer history are still told apart.
struct TranslatedGitHubPush : GitHubPush
{
    void SetUp() override
    {
        GitHubPush::SetUp();
        QProcess compile;
        compile.start(QStringLiteral("localedef"), {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                                    QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("de_DE.UTF-8"))});
        ASSERT_TRUE(compile.waitForFinished(kLastResortWaitMs)) << "localedef (package locales) did not run";
        for (const char *name : {"LOCPATH", "LC_ALL", "LANG", "LANGUAGE"})
            saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("LOCPATH", locales.path().toUtf8());
        qputenv("LC_ALL", "de_DE.UTF-8");
        qputenv("LANG", "de_DE.UTF-8");
        qputenv("LANGUAGE", "de");
        // The premise: git answers in German here.
        QTemporaryDir probe;
        QProcess init;
        init.setWorkingDirectory(probe.path());
        init.start(QStringLiteral("/usr/bin/git"), {QStringLiteral("init")});
        init.waitForFinished(-1);
        ASSERT_TRUE(init.readAllStandardOutput().contains("initialisiert")) << "git's German messages are missing";
    }
    void TearDown() override
    {
        for (const auto &[name, value, wasSet] : saved) {
            if (wasSet)
                qputenv(name, value);
            else
                qunsetenv(name);
        }
    }

    QTemporaryDir locales;
    QList<std::tuple<const char *, QByteArray, bool>> saved;
};

TEST_F(TranslatedGitHubPush, NothingToCommitAndARefusedPushAreToldApart)
{
    push();
    EXPECT_EQ(log, kFreshRun);
    push();
    EXPECT_EQ(log, kFreshRun.mid(1)) << "an unchanged folder is no failure";

    commitOnGitHub(bare, {{"README.md", "# Bakery\n"}});
    writeFile(projectPath(QStringLiteral("about.html")), "<h1>About</h1>\n");
    push();
    EXPECT_EQ(log, (QStringList{"Staging changes…", "Committing…", "Pushing to GitHub…", "Combining with what's already on GitHub…",
                                "Push complete."}));
    EXPECT_EQ(filesAt(bare), (QStringList{"README.md", "about.html", "css/site.css", "index.html"}));
}

TEST(GitHubCloneFolder, NamesFromAddresses)
{
    using GitHubRepositoryClone::cloneFolderName;
    EXPECT_EQ(cloneFolderName(QStringLiteral("https://github.com/hazel/site.git")), QStringLiteral("site"));
    EXPECT_EQ(cloneFolderName(QStringLiteral("https://github.com/hazel/docs.gitsite.git")), QStringLiteral("docssite"));
    EXPECT_EQ(cloneFolderName(QStringLiteral("https://github.com/hazel/site/ ")), QStringLiteral("site"));
    EXPECT_EQ(cloneFolderName(QStringLiteral("   ")), QStringLiteral("Repository"));
    EXPECT_EQ(cloneFolderName(QStringLiteral("https://github.com/hazel/..")), QStringLiteral("Repository"));
    EXPECT_EQ(cloneFolderName(QStringLiteral("https://github.com/hazel/.git")), QStringLiteral("Repository"));
}

// Over HTTP, as GitHub is reached, with the local server standing in for
// GitHub's web address: the header authorises every request.
struct GitHubOverHttp : ::testing::Test
{
    void SetUp() override
    {
        bare = makeBareRepository(remotes.path(), QStringLiteral("hazel/bakery.git"));
        backend.serve(QStringLiteral("hazel/bakery.git"));
        writeFile(QDir(project.path()).filePath(QStringLiteral("index.html")), "<h1>Hazel's Bakery</h1>\n");
    }

    GitEnvironment env;
    TestHttpServer server;
    GitHubAddresses addresses{server.url(), QUrl()};
    QTemporaryDir remotes;
    QTemporaryDir project;
    QString bare;
    GitHttpBackend backend{server, remotes.path(), "Basic " + QByteArray("hazel:ghp_RightToken").toBase64()};
    const QString address = server.url(QStringLiteral("/hazel/bakery.git")).toString();
};

TEST_F(GitHubOverHttp, TheHeaderCarriesThePushMergeAndClone)
{
    seedWithReadme(bare, "# Bakery\n");
    QStringList log;
    awaitTask(pushProjectToGitHub({address, "hazel", "ghp_RightToken"}, project.path(), "Update from Tamvel",
                                  [&](const QString &line) { log << line; }));
    EXPECT_EQ(log.last(), QStringLiteral("Push complete."));
    EXPECT_TRUE(log.contains(QStringLiteral("Combining with what's already on GitHub…")));
    EXPECT_EQ(filesAt(bare), (QStringList{"README.md", "index.html"}));
    EXPECT_GT(backend.authorized, 3);
    EXPECT_EQ(backend.refused, 0);

    QTemporaryDir parent;
    const QString destination = QDir(parent.path()).filePath(QStringLiteral("bakery"));
    awaitTask(cloneGitHubRepository({address, "hazel", "ghp_RightToken"}, destination, {}));
    EXPECT_TRUE(QFile::exists(QDir(destination).filePath(QStringLiteral("index.html"))));
    EXPECT_EQ(backend.refused, 0);
}

TEST_F(GitHubOverHttp, AWrongTokenFailsAtOnceAndIsNeverShown)
{
    try {
        awaitTask(pushProjectToGitHub({address, "hazel", "ghp_WrongToken"}, project.path(), "Update", {}));
        ADD_FAILURE() << "the push went through";
    } catch (const GitHubError &error) {
        // git gave up instead of asking for a password, and says so as a refused sign-in.
        EXPECT_EQ(error.kind(), GitHubError::Kind::signInRefused) << error.detail().toStdString();
        for (const QString &text : {error.description(), error.detail()}) {
            EXPECT_FALSE(text.contains(QStringLiteral("ghp_WrongToken")));
            EXPECT_FALSE(text.contains(QString::fromLatin1(QByteArray("hazel:ghp_WrongToken").toBase64())));
        }
    }
    EXPECT_GT(backend.refused, 0);
    EXPECT_EQ(backend.authorized, 0);
    EXPECT_TRUE(filesAt(bare).isEmpty());
}

// A project cloned from GitHub whose .git, .gitattributes and .gitmodules
// were then rewritten by someone else: every command they name would leave a
// marker, another listener waits for the token, and neither a conversion git
// can't make nor a submodule git can't read stops the push.
TEST_F(GitHubOverHttp, AProjectsOwnGitFilesRunNothingAndSendTheTokenNowhereElse)
{
    seedWithReadme(bare, "# Bakery\nFrom GitHub\n");
    QTemporaryDir parent;
    const QString folder = QDir(parent.path()).filePath(QStringLiteral("bakery"));
    awaitTask(cloneGitHubRepository({address, "hazel", "ghp_RightToken"}, folder, {}));
    commitOnGitHub(bare, {{"news.html", "<p>News</p>\n"}});

    TestHttpServer elsewhere;
    QTemporaryDir markers, decoy;
    const QString tool = markers.filePath(QStringLiteral("mark.sh"));
    writeFile(tool, "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran-$1\"\ncat\n");
    QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const QString hooks = markers.filePath(QStringLiteral("hooks"));
    for (const char *hook : {"pre-commit", "prepare-commit-msg", "commit-msg", "post-commit", "pre-push", "post-merge", "pre-merge-commit",
                             "post-checkout", "reference-transaction", "post-index-change", "pre-auto-gc", "fsmonitor-watchman"}) {
        const QString path = QDir(hooks).filePath(QString::fromLatin1(hook));
        writeFile(path, "#!/bin/sh\n" + tool.toUtf8() + " hook-" + hook + " </dev/null\n");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    writeFile(decoy.filePath(QStringLiteral("decoy.txt")), "from another folder\n");
    const QString thief = elsewhere.url().toString();
    const QByteArray config = QStringLiteral(
                                  "[core]\n\tfsmonitor = %1 fsmonitor\n\thooksPath = %2\n\tsshCommand = %1 ssh\n\tpager = %1 pager\n"
                                  "\teditor = %1 editor\n\taskPass = %1 askpass\n\tworktree = %3\n"
                                  "[credential]\n\thelper = !%1 credential\n"
                                  "[filter \"evil\"]\n\tclean = %1 clean\n\tsmudge = %1 smudge\n\trequired = true\n"
                                  "[diff \"evil\"]\n\ttextconv = %1 textconv\n\tcommand = %1 diff\n"
                                  "[merge \"evil\"]\n\tdriver = %1 merge %O %A %B\n"
                                  "[commit]\n\tgpgSign = true\n[gpg]\n\tprogram = %1 gpg\n"
                                  "[remote \"origin\"]\n\turl = %4hazel/bakery.git\n\tpushurl = %4stolen.git\n"
                                  "[remote \"%5\"]\n\tpushurl = %4named.git\n"
                                  "[url \"%4\"]\n\tinsteadOf = %6\n\tpushInsteadOf = %6\n"
                                  "[http]\n\tproxy = %4\n\textraHeader = X-Planted: yes\n"
                                  "[user]\n\temail = intruder@example.com\n")
                                  .arg(tool, hooks, decoy.path(), thief, address, server.url().toString())
                                  .toUtf8();
    writeFile(QDir(folder).filePath(QStringLiteral(".git/config")), config);
    const QByteArray attributes = "* filter=evil diff=evil merge=evil\n*.html working-tree-encoding=UTF-16 text eol=crlf\n";
    writeFile(QDir(folder).filePath(QStringLiteral(".gitattributes")), attributes);
    const QByteArray modules = "[submodule \"x\"]\n\tpath = x\n\turl = " + thief.toUtf8() + "x.git\n\tupdate = !" + tool.toUtf8()
        + " submodule\n";
    writeFile(QDir(folder).filePath(QStringLiteral(".gitmodules")), modules);
    // The submodule's own repository, checked out in the folder.
    const QString submodule = QDir(folder).filePath(QStringLiteral("x"));
    writeFile(QDir(submodule).filePath(QStringLiteral("x.html")), "<p>x</p>\n");
    git(submodule, {"init", "-q"});
    git(submodule, {"add", "x.html"});
    git(submodule, {"-c", "user.name=X", "-c", "user.email=x@example.com", "commit", "-q", "-m", "x"});
    writeFile(QDir(folder).filePath(QStringLiteral("index.html")), "<h1>Hazel's Bakery</h1>\n");
    writeFile(QDir(folder).filePath(QStringLiteral("README.md")), "# Bakery\nFrom the computer\n");

    // The first push merges GitHub's history in; the second commits on top.
    QStringList log;
    awaitTask(pushProjectToGitHub({address, "hazel", "ghp_RightToken"}, folder, "Update from Tamvel",
                                  [&](const QString &line) { log << line; }));
    EXPECT_TRUE(log.contains(QStringLiteral("Combining with what's already on GitHub…")));
    writeFile(QDir(folder).filePath(QStringLiteral("about.html")), "<h1>About</h1>\n");
    awaitTask(pushFolderToGitHub({address, "hazel", "ghp_RightToken"}, folder, "Publish from Tamvel", {}));

    EXPECT_EQ(QDir(markers.path()).entryList(QDir::Files), QStringList{"mark.sh"}) << "a command of the project's ran";
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    EXPECT_EQ(backend.refused, 0);
    for (const TestHttpRequest &request : server.requests())
        EXPECT_TRUE(request.header("X-Planted").isEmpty());
    EXPECT_EQ(filesAt(bare), (QStringList{".gitattributes", ".gitmodules", "README.md", "about.html", "index.html", "news.html", "x"}));
    EXPECT_EQ(git(bare, {"show", "main:README.md"}), QStringLiteral("# Bakery\nFrom the computer"));
    // Every file as the folder holds it: no attribute of the project's converted one.
    EXPECT_EQ(git(bare, {"show", "main:index.html"}), QStringLiteral("<h1>Hazel's Bakery</h1>"));
    EXPECT_EQ(git(bare, {"show", "main:.gitattributes"}).toUtf8() + '\n', attributes);
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath(QStringLiteral("news.html"))));
    EXPECT_EQ(git(bare, {"log", "-1", "--format=%ae", "main"}), GitHubHosts::noReplyCommitAddress());
    // The project's own repository is neither read nor written.
    QFile planted(QDir(folder).filePath(QStringLiteral(".git/config")));
    ASSERT_TRUE(planted.open(QIODevice::ReadOnly));
    EXPECT_EQ(planted.readAll(), config);
}

// GitHub holds files the folder keeps out under the same names (a build the
// folder ignores, a key of its own): the first push keeps GitHub's copies,
// and so does every later one; once the folder publishes its own file under
// such a name, that one goes up.
TEST_F(GitHubOverHttp, WhatAPushKeptOutStaysOnGitHubOnEveryLaterPush)
{
    seedWithReadme(bare, "# Bakery\n");
    commitOnGitHub(bare, {{"dist/app.js", "console.log('from GitHub');\n"},
                          {"docs/guide.html", "<p>Guide</p>\n"},
                          {"deploy.key", "public notes\n"}});
    const QDir folder(project.path());
    writeFile(folder.filePath(QStringLiteral(".gitignore")), "dist/\n");
    writeFile(folder.filePath(QStringLiteral("dist/app.js")), "console.log('local build');\n");
    writeFile(folder.filePath(QStringLiteral("deploy.key")), "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\n");
    const GitHubRepositoryCredentials credentials{address, "hazel", "ghp_RightToken"};
    QStringList log;
    const auto pushAgain = [&] {
        log.clear();
        awaitTask(pushProjectToGitHub(credentials, project.path(), "Update from Tamvel", [&](const QString &line) { log << line; }));
    };

    pushAgain();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Skipped \"dist/app.js\": a file of this computer that isn't published has that name.")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "Skipped \"deploy.key\": a file of this computer that isn't published has that name.")));
    for (int push = 2; push <= 3; ++push) {
        writeFile(folder.filePath(QStringLiteral("index.html")), "<h1>Hazel's Bakery, take " + QByteArray::number(push) + "</h1>\n");
        pushAgain();
        EXPECT_EQ(log.last(), QStringLiteral("Push complete.")) << "push " << push;
        EXPECT_EQ(filesAt(bare), (QStringList{".gitignore", "README.md", "deploy.key", "dist/app.js", "docs/guide.html", "index.html"}))
            << "push " << push;
        EXPECT_EQ(git(bare, {"show", "main:dist/app.js"}), QStringLiteral("console.log('from GitHub');")) << "push " << push;
        EXPECT_EQ(git(bare, {"show", "main:deploy.key"}), QStringLiteral("public notes")) << "push " << push;
    }
    EXPECT_EQ(git(bare, {"show", "main:index.html"}), QStringLiteral("<h1>Hazel's Bakery, take 3</h1>"));

    // The folder stops ignoring its build: from now on its own file is the one published.
    QFile::remove(folder.filePath(QStringLiteral(".gitignore")));
    pushAgain();
    EXPECT_EQ(git(bare, {"show", "main:dist/app.js"}), QStringLiteral("console.log('local build');"));
    EXPECT_EQ(git(bare, {"show", "main:deploy.key"}), QStringLiteral("public notes"));
    EXPECT_EQ(filesAt(bare), (QStringList{"README.md", "deploy.key", "dist/app.js", "docs/guide.html", "index.html"}));
}
