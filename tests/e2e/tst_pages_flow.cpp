// GitHub Pages as a person publishes to it: File › Export…, the GitHub tile,
// its Pages segment, a pasted token, a repository name, Publish to GitHub
// Pages; GitHub's API is a local stand-in (first answering with a script for
// the site's address, which gets no Open) and the push lands in a local bare
// repository.
#include "AppDriver.h"

#include "publish/git/GitHubHosts.h"
#include "publish/PublishActivity.h"
#include "publish/hosting/HostingPaneController.h"
#include "publish/hosting/SiteDeployService.h"
#include "publish/ui/ExportWindowView.h"
#include "publish/ui/HostingDeployPanel.h"
#include "support/DesktopStandIn.h"
#include "support/GitTestRepos.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QScopeGuard>

using namespace e2e;

TEST_F(AppFixture, PublishToGitHubPages)
{
    gittest::GitEnvironment git;
    QTemporaryDir remotes;
    git.redirectGitHubToFolder(remotes.path());
    // The path under the redirected folder has to match the owner and repository typed later,
    // hazel/bakery, or the push would find no repository there.
    const QString bare = gittest::makeBareRepository(remotes.path(), QStringLiteral("hazel/bakery.git"));
    TestHttpServer api;
    const gittest::GitHubAddresses addresses(QUrl(), api.url());
    api.setReply("GET", "/user", TestHttpReply::json(200, QJsonObject{{u"login"_qs, u"hazel"_qs}}));
    api.setReply("GET", "/repos/hazel/bakery", TestHttpReply::json(200, QJsonObject{{u"private"_qs, false}}));
    api.setReply("POST", "/repos/hazel/bakery/pages", TestHttpReply::json(201, QJsonObject{}));
    // Counts the reads of the Pages settings across both rounds. The first read makes it 1 and
    // gets a 404, as for a repository with no Pages site yet. From the second read on the reply is
    // 200 with whatever siteAddress holds at that moment.
    int reads = 0;
    // First a script where the site's address belongs: nothing to open.
    QString siteAddress = u"javascript://hazel.github.io/%0Aalert(document.cookie)"_qs;
    api.setHandler("GET", "/repos/hazel/bakery/pages", [&](const TestHttpRequest &) {
        return ++reads == 1 ? TestHttpReply::json(404, QJsonObject{})
                            : TestHttpReply::json(200, QJsonObject{{u"html_url"_qs, siteAddress}, {u"status"_qs, u"built"_qs}});
    });
    // GitHub builds the commit pushed.
    api.setHandler("GET", "/repos/hazel/bakery/pages/builds/latest", [&](const TestHttpRequest &) {
        // The hash is read from the bare repository's main at each request, since it isn't known
        // until the push has landed. Trimming drops the newline that git prints after it.
        return TestHttpReply::json(200, QJsonObject{{u"status"_qs, u"built"_qs}, {u"commit"_qs, gittest::git(bare, {"rev-parse", "main"}).trimmed()}});
    });
    DesktopStandIn desktop;
    // A reference, not a copy, so the check at the end sees addresses added later.
    QList<QUrl> &opened = desktop.opened;

    expectModelDiscoveryAnswered();
    gittest::writeFile(projectPath(QStringLiteral("index.html")), "<!doctype html><html><body><h1>Hazel's Bakery</h1></body></html>");
    openFolderFromWelcome(project.path());
    ExportWindowView *view = openExportWindow();
    ASSERT_TRUE(view);
    click(view->tile(ExportDestination::gitHub()));
    QPushButton *pagesSegment = nullptr;
    // The segment is looked up again on each poll, because it may not exist until the GitHub
    // tile's pane has been built. The pointer set by the last poll is the one clicked below.
    ASSERT_TRUE(waitFor([&] {
        pagesSegment = exportWindow()->findChild<QPushButton *>(QStringLiteral("segment-pages"));
        return pagesSegment && pagesSegment->isVisible();
    }));
    click(pagesSegment);
    HostingDeployPanel *pane = nullptr;
    ASSERT_TRUE(waitFor([&] {
        pane = exportWindow()->findChild<HostingDeployPanel *>();
        return pane && pane->isVisible();
    }));
    EXPECT_EQ(pane->controller().provider(), HostingProvider::githubPages);

    auto *token = pane->findChild<QLineEdit *>(QStringLiteral("tokenField"));
    click(token);
    QTest::keyClicks(token, QStringLiteral("ghp_PagesToken42"));
    click(pane->findChild<QPushButton *>(QStringLiteral("saveToken")));
    auto *repository = pane->findChild<QLineEdit *>(QStringLiteral("Repository"));
    click(repository);
    QTest::keyClicks(repository, QStringLiteral("https://github.com/hazel/bakery"));
    // The full repository address was typed, yet the prediction needs only its last two parts:
    // hazel becomes the host name and bakery the path.
    EXPECT_EQ(pane->findChild<QLabel *>(QStringLiteral("predictedAddress"))->text(), QStringLiteral("hazel.github.io/bakery/"));
    auto *publish = pane->findChild<QPushButton *>(QStringLiteral("publishButton"));
    ASSERT_TRUE(waitFor([&] { return publish->isEnabled(); }));
    click(publish);
    ASSERT_TRUE(waitFor([&] { return !pane->controller().deployService().isDeploying(); }));
    // An unusable site address doesn't count as a failed deploy. The error stays empty, and only
    // the last log line tells the person about it.
    EXPECT_EQ(pane->controller().activity().errorMessage(), std::nullopt);
    EXPECT_TRUE(pane->controller().activity().logLines().last().startsWith(QStringLiteral("The deploy finished, but GitHub")))
        << pane->controller().activity().logLines().last().toStdString();
    EXPECT_FALSE(pane->findChild<QWidget *>(QStringLiteral("lastPublished"))->isVisible());
    EXPECT_FALSE(pane->findChild<QPushButton *>(QStringLiteral("openSite"))->isVisible());
    exportScreenshot(QStringLiteral("github-pages-no-web-address"), QStringLiteral("activityCard"));

    // GitHub's real address: the site is live, and Open opens it.
    siteAddress = u"https://hazel.github.io/bakery/"_qs;
    // A click on a disabled button does nothing, so the second round waits until the button can be
    // pressed again.
    ASSERT_TRUE(waitFor([&] { return publish->isEnabled(); }));
    click(publish);
    ASSERT_TRUE(waitFor([&] { return !pane->controller().deployService().isDeploying(); }));
    EXPECT_EQ(pane->controller().activity().errorMessage(), std::nullopt);
    EXPECT_EQ(pane->controller().activity().logLines().last(), QStringLiteral("Live at https://hazel.github.io/bakery/"));
    // The test wrote only index.html into the project, so this also checks that .nojekyll was
    // pushed beside it.
    EXPECT_EQ(gittest::filesAt(bare), (QStringList{QStringLiteral(".nojekyll"), QStringLiteral("index.html")}));
    EXPECT_EQ(pane->findChild<QLabel *>(QStringLiteral("lastPublishedTitle"))->text(), QStringLiteral("Your site is live"));
    click(pane->findChild<QPushButton *>(QStringLiteral("openSite")));
    // The list covers both rounds, so one entry also proves that the script address was never
    // handed to the desktop.
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://hazel.github.io/bakery/"))});
    exportScreenshot(QStringLiteral("github-pages-published"), QStringLiteral("activityCard"));
    // The close is queued for the event loop instead of running inside the test body. With the
    // window as context object, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, exportWindow(), [w = exportWindow()] { w->close(); });
}
