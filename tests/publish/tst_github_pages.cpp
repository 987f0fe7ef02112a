// GitHub Pages publishing: a local stand-in of GitHub's REST API, real git
// pushing into a local bare repository, and the waits answered at once.
#include "publish/git/GitHubHosts.h"
#include "publish/hosting/GitHubPagesDeployClient.h"
#include "HostingTestSupport.h"
#include "support/AwaitTask.h"
#include "support/GitTestRepos.h"
#include "support/TestHttpServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace gittest;
using namespace GitHubPagesDeployClient;

namespace {

// Sets up a publish that stays on this machine: API calls go to the local server, pushes land in
// bare repositories under remotes, and pauses return at once. publish() collects the project
// folder and runs the deploy to its end, publishFailure() turns a refusal into its sentence, and
// lines() reads what the run logged. Member order matters, because addresses is built from the URL
// of api and run points at log and pauses.
struct GitHubPages : ::testing::Test
{
    void SetUp() override
    {
        // A push to an owner/name address ends up at the same path below this folder, so a test
        // that pushes must first create the bare repository there, such as Hazel/bakery.git.
        env.redirectGitHubToFolder(remotes.path());
        writeFile(QDir(project.path()).filePath(QStringLiteral("index.html")), "<h1>Hazel's Bakery</h1>\n");
        // Lies beside index.html so that the tests can see it left out of the file count and of
        // the pushed commit.
        writeFile(QDir(project.path()).filePath(QStringLiteral(".env")), "API_KEY=secret\n");
        // The login is capitalised on purpose: other tests name the owner as hazel and expect it
        // to be taken as the same account.
        api.setReply("GET", "/user", TestHttpReply::json(200, QJsonObject{{u"login"_qs, u"Hazel"_qs}}));
        run.log = &log;
        run.clock = &pauses;
    }
    ProjectDeployBundle bundle() const { return DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(project.path())); }
    QStringList lines()
    {
        // Runs the events already queued before reading, so that a line delivered through the
        // event loop isn't missed.
        QCoreApplication::processEvents();
        return log.lines();
    }
    HostingDeployResult publish(const QString &target, const QString &branch = QStringLiteral("main"))
    {
        // The folder is collected afresh on each call. The ghp_ prefix of the token is what makes
        // the log speak of a classic personal access token.
        return awaitTask(deploy(bundle(), QStringLiteral("ghp_token123"), {QString(), QString(), target, branch, true}, run));
    }
    // Returns the message of the HostingDeployError that publishing threw. Another type of
    // exception isn't caught here and fails the test by itself.
    QString publishFailure(const QString &target)
    {
        try {
            publish(target);
        } catch (const HostingDeployError &error) {
            return error.message();
        }
        // ASSERT macros can't be used in a function that returns a value, so a publish that goes
        // through is recorded as a failure here and the empty string goes back to the caller.
        ADD_FAILURE() << "no failure";
        return {};
    }

    GitEnvironment env;
    QTemporaryDir remotes, project;
    TestHttpServer api;
    GitHubAddresses addresses{QUrl(), api.url()};
    PublishLogModel log;
    // Keeps the number and the lengths of the pauses asked for, which the build-wait test
    // compares.
    InstantPauses pauses;
    HostingRun run;
};

} // namespace

TEST_F(GitHubPages, PublishesToANewRepositoryAndWaitsForTheBuild)
{
    // The bare repository is on disk from the start, although the API denies it until the POST
    // below. Creating it through the API only flips a flag, and the push still needs somewhere to
    // land.
    const QString bare = makeBareRepository(remotes.path(), QStringLiteral("Hazel/bakery.git"));
    bool created = false;
    api.setHandler("GET", "/repos/Hazel/bakery", [&](const TestHttpRequest &) {
        return TestHttpReply::json(created ? 200 : 404, QJsonObject{{u"message"_qs, u"Not Found"_qs}});
    });
    api.setHandler("POST", "/user/repos", [&](const TestHttpRequest &request) {
        // From here on the GET above answers 200 instead of 404, so the second publish in this
        // test finds the repository and has no need to create it.
        created = true;
        EXPECT_EQ(request.json().toObject(), (QJsonObject{{u"name"_qs, u"bakery"_qs}, {u"private"_qs, false},
                                                          {u"auto_init"_qs, false}, {u"description"_qs, u"Published with Tamvel"_qs}}));
        EXPECT_EQ(request.header("Accept"), "application/vnd.github+json");
        EXPECT_EQ(request.header("Authorization"), "Bearer ghp_token123");
        return TestHttpReply::json(201, QJsonObject{});
    });
    int pagesReads = 0;
    api.setHandler("GET", "/repos/Hazel/bakery/pages", [&](const TestHttpRequest &) {
        ++pagesReads;
        // The first read finds Pages off, which leads to the POST to the same path further down.
        // Later reads find it on and built.
        if (pagesReads == 1)
            return TestHttpReply::json(404, QJsonObject{});
        return TestHttpReply::json(200, QJsonObject{{u"html_url"_qs, u"https://hazel.github.io/bakery/"_qs}, {u"status"_qs, u"built"_qs}});
    });
    // The build of the commit pushed, which takes two looks to finish.
    int buildReads = 0;
    api.setHandler("GET", "/repos/Hazel/bakery/pages/builds/latest", [&](const TestHttpRequest &) {
        // Reads 1 and 2 say building and read 3 says built. The commit is asked of the bare
        // repository at the time of the request, because its hash doesn't exist until the push has
        // landed.
        return TestHttpReply::json(200, QJsonObject{{u"status"_qs, ++buildReads < 3 ? u"building"_qs : u"built"_qs},
                                                     {u"commit"_qs, git(bare, {"rev-parse", "main"}).trimmed()}});
    });
    api.setHandler("POST", "/repos/Hazel/bakery/pages", [](const TestHttpRequest &request) {
        EXPECT_EQ(request.json().toObject().value(u"source"_qs).toObject(),
                  (QJsonObject{{u"branch"_qs, u"main"_qs}, {u"path"_qs, u"/"_qs}}));
        return TestHttpReply::json(201, QJsonObject{});
    });

    // A branch name of blanks only counts as none given and falls back to main, as the source in
    // the POST and the summary show.
    const HostingDeployResult result = publish(QStringLiteral("bakery"), QStringLiteral("  "));
    EXPECT_EQ(result.siteURL, QUrl(QStringLiteral("https://hazel.github.io/bakery/")));
    // The count covers the project's own files: index.html is the 1, the added .nojekyll isn't
    // counted, and .env was never collected.
    EXPECT_EQ(result.summary, QStringLiteral("Published 1 files to GitHub Pages from the main branch. The site is live."));
    EXPECT_EQ(filesAt(bare), (QStringList{QStringLiteral(".nojekyll"), QStringLiteral("index.html")}))
        << "the secrets file stays on the computer";
    const QStringList logged = lines();
    EXPECT_EQ(logged.at(1), QStringLiteral("Signed in as Hazel, using a classic personal access token."));
    EXPECT_TRUE(logged.contains(QStringLiteral("Creating the bakery repository…")));
    EXPECT_TRUE(logged.contains(QStringLiteral("Added a .nojekyll file so GitHub serves every folder as-is.")));
    EXPECT_TRUE(logged.contains(QStringLiteral("GitHub Pages is now enabled.")));
    // Two reads say building, yet the line is logged once, so a long build doesn't fill the log
    // with repeats.
    EXPECT_EQ(logged.count(QStringLiteral("Still building…")), 1);
    EXPECT_EQ(logged.last(), QStringLiteral("GitHub finished building. The site is live."));

    // Again: the repository is there, the marker is left alone, Pages already serves main.
    api.setReply("GET", "/repos/Hazel/bakery/pages",
                 TestHttpReply::json(200, QJsonObject{{u"source"_qs, QJsonObject{{u"branch"_qs, u"main"_qs}}}, {u"status"_qs, u"built"_qs}}));
    // The next read raises this to 3, so the second publish sees a finished build at its first
    // look.
    buildReads = 2;
    // Without this, the marker line of the first publish would still be in the log and the check
    // for its absence would fail.
    log.clear();
    // A full clone address names the same repository as the bare name did, with its .git ending
    // dropped.
    publish(QStringLiteral("https://github.com/Hazel/bakery.git"));
    EXPECT_FALSE(lines().contains(QStringLiteral("Added a .nojekyll file so GitHub serves every folder as-is.")));
    EXPECT_TRUE(lines().contains(QStringLiteral("GitHub Pages is already serving the main branch.")));
}

TEST_F(GitHubPages, RefusalsBecomeTheirSentences)
{
    EXPECT_EQ(publishFailure(QStringLiteral("   ")), QStringLiteral("Enter a repository name before publishing."));
    // A blank target is refused before the network is touched. This check has to stay ahead of the
    // cases below, whose requests would fill the list.
    EXPECT_TRUE(api.requests().isEmpty());

    // The owner isn't the signed-in account, so a 404 ends the publish here instead of leading to
    // an attempt to create the repository.
    api.setReply("GET", "/repos/acme/site", TestHttpReply::json(404, QJsonObject{}));
    EXPECT_EQ(publishFailure(QStringLiteral("acme/site")),
              QStringLiteral("The repository acme/site doesn't exist, and Tamvel can only create repositories under your own "
                             "account (Hazel). Create it on GitHub first, then publish."));
    api.setReply("GET", "/repos/hazel/site", TestHttpReply::json(404, QJsonObject{}));
    // Lower-case hazel matches the login Hazel, so creation is tried. A 404 on reading together
    // with a 422 on creating means the repository exists but is hidden from this token; the odd
    // capitals show that the message is matched without regard to case.
    api.setReply("POST", "/user/repos", TestHttpReply::json(422, QJsonObject{{u"message"_qs, u"name ALREADY EXISTS on this account"_qs}}));
    EXPECT_EQ(publishFailure(QStringLiteral("hazel/site")),
              QStringLiteral("hazel/site already exists, but this token can't see it. Give the token access to that repository, "
                             "or pick a different name."));
    // Replaces the reply from SetUp. It comes last because the cases before it need a sign-in that
    // works.
    api.setReply("GET", "/user", TestHttpReply::json(401, QJsonObject{}));
    EXPECT_EQ(publishFailure(QStringLiteral("site")),
              QStringLiteral("GitHub rejected the token. Sign in again from the GitHub panel, or paste a token with repo and Pages access."));
}

// Calls enableGitHubPages() directly, without a push, and walks it through the server's possible
// answers. No note back means Pages is on; a note is the sentence for the person whose files are
// pushed but whose site isn't served.
TEST_F(GitHubPages, SwitchingPagesOnSaysWhyItCannot)
{
    const QString settings = QStringLiteral("https://github.com/hazel/bakery/settings/pages");
    struct Case
    {
        const char *name;
        int postStatus;
        QJsonObject postBody;
        int putStatus;
        bool isPrivate;
        // Holds one of three expectations: nullopt for no note, an empty string for a note whose
        // wording is checked by fragments in the loop, and other text for an exact match.
        std::optional<QString> note;
    };
    const Case cases[] = {
        {"created", 201, {}, 0, false, std::nullopt},
        {"already on, pointed at the branch", 409, {}, 200, false, std::nullopt},
        {"private", 403, {{u"message"_qs, u"Forbidden"_qs}}, 0, true, QString()},
        {"token without Pages", 403, {{u"message"_qs, u"Resource NOT ACCESSIBLE BY personal access token"_qs}}, 0, false, QString()},
        {"server error", 500, {{u"message"_qs, u"Oops"_qs}}, 0, false,
         QStringLiteral("Your files were pushed successfully, but enabling GitHub Pages failed (HTTP 500). Oops You can turn it on at ")
             + settings + u'.'},
    };
    for (const Case &c : cases) {
        // Main and main are different branches to git, so Pages doesn't count as serving the right
        // one and the POST is made. In the 409 row the PUT then moves it to main.
        api.setReply("GET", "/repos/hazel/bakery/pages",
                     TestHttpReply::json(200, QJsonObject{{u"source"_qs, QJsonObject{{u"branch"_qs, u"Main"_qs}}}}));
        api.setReply("POST", "/repos/hazel/bakery/pages", TestHttpReply::json(c.postStatus, c.postBody));
        api.setReply("PUT", "/repos/hazel/bakery/pages", TestHttpReply::json(c.putStatus, QJsonObject{}));
        // The 403 of the private row says only Forbidden, so this flag is the one place from which
        // the reason can be learnt.
        api.setReply("GET", "/repos/hazel/bakery", TestHttpReply::json(200, QJsonObject{{u"private"_qs, c.isPrivate}}));
        const std::optional<QString> note = awaitTask(enableGitHubPages(u"hazel"_qs, u"bakery"_qs, u"main"_qs, u"t"_qs, run));
        // Has to stop the test on a mismatch, since the lines below dereference note.
        ASSERT_EQ(note.has_value(), c.note.has_value()) << c.name;
        if (c.note && !c.note->isEmpty()) {
            EXPECT_EQ(*note, *c.note) << c.name;
        }
        // name is a plain character pointer, so comparing it with a literal directly would compare
        // addresses and not text.
        if (QByteArray(c.name) == "private") {
            EXPECT_TRUE(note->contains(u"is private and GitHub only runs Pages"_qs));
        }
        if (QByteArray(c.name) == "token without Pages") {
            EXPECT_TRUE(note->contains(u"set Repository access to include bakery"_qs) && note->contains(u"pick the main branch"_qs));
        }
    }
    // The log isn't cleared between the rows, so the line left by the 409 row is still there after
    // the loop.
    EXPECT_TRUE(lines().contains(QStringLiteral("GitHub Pages was already on; pointed it at main.")));
}

// Only the latest build of the commit pushed says whether the site is live:
// one of an earlier commit, "built" or not, is waited past, and a rate limit
// waited out for as long as it asks.
TEST_F(GitHubPages, TheBuildWaitIsForTheCommitPushed)
{
    const auto build = [](const char *status, const char *commit) {
        return TestHttpReply::json(200, QJsonObject{{u"status"_qs, QString::fromLatin1(status)}, {u"commit"_qs, QString::fromLatin1(commit)}});
    };
    const struct
    {
        const char *name;
        QList<TestHttpReply> replies; // in turn; the last one again and again
        BuildOutcome::Kind outcome;
        // One pause comes before each look at the build: a failure seen at the first look costs 1,
        // a success at the third costs 3, and a build that never finishes is given up after 30 as
        // still building.
        int pauses;
        QStringList saidLines;
    } cases[] = {
        {"still building", {build("building", "c0ffee")}, BuildOutcome::Kind::stillBuilding, 30, {}},
        {"failed", {build("errored", "c0ffee")}, BuildOutcome::Kind::failed, 1, {}},
        {"the previous commit's build", {build("built", "beef00")}, BuildOutcome::Kind::stillBuilding, 30,
         {u"GitHub's latest build is of an earlier commit; waiting for the one just pushed…"_qs}},
        {"then this commit's", {build("built", "beef00"), build("building", "c0ffee"), build("built", "c0ffee")},
         BuildOutcome::Kind::built, 3, {u"GitHub's latest build is of an earlier commit; waiting for the one just pushed…"_qs}},
        {"a rate limit, then built",
         {TestHttpReply{429, {{"Retry-After", "7"}}, {{"{}"}}}, build("built", "c0ffee")}, BuildOutcome::Kind::built, 2, {}},
    };
    for (const auto &c : cases) {
        int served = 0;
        api.setHandler("GET", "/repos/h/b/pages/builds/latest", [&](const TestHttpRequest &) {
            // Walks through the replies and then stays on the last: with two replies, the requests
            // get items 0, 1, 1 and so on.
            return c.replies.at(std::min<qsizetype>(served++, c.replies.size() - 1));
        });
        // Assigned in place, because run.clock keeps pointing at this same object. A count left
        // over from the row before would spoil the comparison.
        pauses = InstantPauses();
        log.clear();
        EXPECT_EQ(awaitTask(pollGitHubPagesBuild(u"h"_qs, u"b"_qs, u"c0ffee"_qs, u"t"_qs, run)).kind, c.outcome) << c.name;
        EXPECT_EQ(pauses.count, c.pauses) << c.name;
        for (const QString &line : c.saidLines)
            EXPECT_TRUE(lines().contains(line)) << c.name;
        if (c.replies.first().status == 429) {
            // Pause 0 is the ordinary one before the first look; pause 1 follows the 429 and takes
            // its length from Retry-After, 7 seconds being 7000 ms.
            EXPECT_EQ(pauses.durations.value(1), std::chrono::milliseconds(7000)) << "the wait GitHub asked for";
        }
    }
    // On failure the outcome's own detail ends the sentence, and the branch isn't named.
    EXPECT_EQ(gitHubPagesSummary(1, u"main"_qs, BuildOutcome{BuildOutcome::Kind::failed, QStringLiteral("Check the build log at https://github.com/h/b/actions")}),
              QStringLiteral("Pushed 1 files, but GitHub's Pages build failed. Check the build log at https://github.com/h/b/actions"));
}

TEST_F(GitHubPages, TargetsTokensAddressesAndTheRepositoryList)
{
    EXPECT_EQ(describeGitHubToken(u"github_pat_x"_qs), u"a fine-grained personal access token"_qs);
    // The prefix is matched with its case: ghp_ is a classic token, GHP_ is not recognised.
    EXPECT_EQ(describeGitHubToken(u"GHP_x"_qs), u"an unrecognised GitHub token"_qs);
    // A repository named after its owner's github.io host is served from the root, and the names
    // are compared without case. Other repositories get a folder that keeps their capitals, while
    // the host is in lower case.
    EXPECT_EQ(defaultGitHubPagesSiteURL(u"Hazel"_qs, u"Hazel.GitHub.io"_qs), QUrl(u"https://hazel.github.io/"_qs));
    EXPECT_EQ(defaultGitHubPagesSiteURL(u"Hazel"_qs, u"Bakery"_qs), QUrl(u"https://hazel.github.io/Bakery/"_qs));

    api.setReply("GET", "/user/repos",
                 TestHttpReply::json(200, QJsonArray{QJsonObject{{u"full_name"_qs, u"h/a"_qs}, {u"has_pages"_qs, true}, {u"private"_qs, true}},
                                                     QJsonObject{{u"full_name"_qs, u"h/b"_qs}, {u"private"_qs, true}},
                                                     QJsonObject{{u"name"_qs, u"nameless"_qs}},
                                                     QJsonObject{{u"full_name"_qs, u"h/c"_qs}}}));
    const QList<HostingSite> sites = awaitTask(listGitHubRepositories(u"t"_qs));
    EXPECT_EQ(api.lastRequest().query, "per_page=100&sort=updated&affiliation=owner");
    // Four elements come in and three go out: the one without full_name is skipped. The test must
    // stop if the count is off, as the lines below index the list.
    ASSERT_EQ(sites.size(), 3);
    // This repository is private as well, but Pages being on already is what gets said.
    EXPECT_EQ(sites[0].detail, u"Pages is already on"_qs);
    EXPECT_EQ(sites[1].detail, u"Private — Pages needs a paid plan"_qs);
    EXPECT_EQ(sites[2], (HostingSite{u"h/c"_qs, u"h/c"_qs, std::nullopt}));
    // An element that isn't an object makes the whole reply unreadable, so even the sound h/a is
    // dropped, unlike the nameless object above, which costs only itself.
    api.setReply("GET", "/user/repos", TestHttpReply::json(200, QJsonArray{QJsonObject{{u"full_name"_qs, u"h/a"_qs}}, 3}));
    EXPECT_TRUE(awaitTask(listGitHubRepositories(u"t"_qs)).isEmpty());
}
