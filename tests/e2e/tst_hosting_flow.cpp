// Publishing to a hosting provider as a person does it: File › Export…, the
// Netlify tile, a pasted token, Publish to Netlify against a local server
// that speaks Netlify's API, the live address with Open and Copy, a publish
// stopped halfway, and the warning before replacing another project's site.
#include "AppDriver.h"

#include "platform/Settings.h"
#include "publish/hosting/HostingSiteSettings.h"
#include "publish/PublishActivity.h"
#include "publish/hosting/HostingPaneController.h"
#include "publish/hosting/SiteDeployService.h"
#include "publish/ui/ExportWindowView.h"
#include "publish/ui/HostingDeployPanel.h"
#include "support/DesktopStandIn.h"

#include <QClipboard>
#include <QDirIterator>
#include <QToolButton>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QScrollArea>

using namespace e2e;

namespace {

// Drives the Export window's hosting pane through two publishes and a warning, against a local
// HTTP server whose replies decide each run's course. The first run finds an empty list of sites,
// creates one and goes through to a live address; the second finds the site and is stopped while
// its upload hangs. The steps build on each other: the API address is set before the window opens,
// the token must be saved before publishing is possible, and the second run needs the first one's
// finished publish.
class HostingFlow : public AppFixture
{
protected:
    // Reads the rows from the list's model rather than from what is painted, so lines scrolled out
    // of view count too. A pane without the list gives an empty result.
    QStringList logShown(HostingDeployPanel *pane) const
    {
        auto *log = pane->findChild<QListView *>(QStringLiteral("deployLog"));
        QStringList shown;
        for (int row = 0; log && row < log->model()->rowCount(); ++row)
            shown << log->model()->index(row, 0).data().toString();
        return shown;
    }

    // Gives null when no label has that object name, and the callers use the result unchecked, so
    // the names must match those the panel sets.
    QLabel *label(HostingDeployPanel *pane, const char *name) const { return pane->findChild<QLabel *>(QString::fromLatin1(name)); }
};

// Makes the parent folders first, since opening a QFile for writing doesn't create them. An
// existing file is replaced.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

} // namespace

TEST_F(HostingFlow, PublishToNetlifyWithAPastedToken)
{
    TestHttpServer netlify;
    Settings::setValue(QStringLiteral("TamvelHostingNetlifyAPIURL"), netlify.url(QStringLiteral("/api/v1/")).toString());
    // With no sites listed, the first publish has to take the path that creates one through the
    // POST below.
    netlify.setReply("GET", "/api/v1/sites", TestHttpReply::json(200, QJsonArray{}));
    netlify.setReply("POST", "/api/v1/sites",
                     TestHttpReply::json(201, QJsonObject{{u"id"_qs, u"site-7"_qs}, {u"name"_qs, u"hazels-bakery"_qs},
                                                          {u"ssl_url"_qs, u"https://hazels-bakery.netlify.app"_qs}}));
    // The handler captures this by reference, so setting it later makes the next upload hang
    // without registering the handler again.
    bool holdUpload = false;
    netlify.setHandler("POST", "/api/v1/sites/site-7/deploys", [&](const TestHttpRequest &request) {
        EXPECT_EQ(request.header("Authorization"), "Bearer nfp_PastedToken42");
        if (holdUpload)
            return TestHttpReply::stalled();
        return TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d1"_qs}});
    });
    // The deploy is ready at the first question. Its own address differs from the site's, which
    // lets the test tell which of the two the pane shows as live.
    netlify.setReply("GET", "/api/v1/deploys/d1",
                     TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"d1"_qs}, {u"state"_qs, u"ready"_qs},
                                                          {u"deploy_ssl_url"_qs, u"https://0a1b2c--hazels-bakery.netlify.app"_qs}}));
    DesktopStandIn desktop;
    QList<QUrl> &opened = desktop.opened;

    expectModelDiscoveryAnswered();
    writeFile(projectPath(QStringLiteral("index.html")), "<!doctype html><html><body><h1>Hazel's Bakery</h1></body></html>");
    writeFile(projectPath(QStringLiteral(".env")), "API_KEY=secret");
    openFolderFromWelcome(project.path());

    ExportWindowView *view = openExportWindow();
    ASSERT_TRUE(view);
    click(view->tile(ExportDestination::hosting(HostingProvider::netlify)));
    HostingDeployPanel *pane = nullptr;
    // The pane is looked up afresh on each try, and the pointer is set by the condition itself, so
    // it is not null once the wait succeeds.
    ASSERT_TRUE(waitFor([&] {
        pane = exportWindow()->findChild<HostingDeployPanel *>();
        return pane && pane->isVisible();
    }));
    auto *publish = pane->findChild<QPushButton *>(QStringLiteral("publishButton"));
    ASSERT_TRUE(publish);
    EXPECT_FALSE(publish->isEnabled()) << "not connected yet";
    EXPECT_EQ(label(pane, "publishHint")->text(), QStringLiteral("Connect your Netlify account above to publish."));
    EXPECT_EQ(pane->controller().settings().projectName, QFileInfo(project.path()).fileName().toLower());
    exportScreenshot(QStringLiteral("hosting-netlify-not-connected"));

    // The site name as typed, and a token pasted and saved with Return.
    auto *siteName = pane->findChild<QLineEdit *>(QStringLiteral("Site Name"));
    ASSERT_TRUE(siteName);
    click(siteName);
    // Typing would otherwise add to the name already in the field, which starts from the folder's.
    siteName->selectAll();
    QTest::keyClicks(siteName, QStringLiteral("Hazel's Bakery"));
    // The capitals become small, and the apostrophe and the space each become a hyphen: "Hazel's
    // Bakery" gives hazel-s-bakery.
    EXPECT_EQ(label(pane, "predictedAddress")->text(), QStringLiteral("hazel-s-bakery.netlify.app"));
    siteName->selectAll();
    QTest::keyClicks(siteName, QStringLiteral("hazels-bakery"));
    auto *token = pane->findChild<QLineEdit *>(QStringLiteral("tokenField"));
    click(token);
    // The spaces around the token are typed on purpose: the upload handler expects the header
    // without them.
    QTest::keyClicks(token, QStringLiteral("  nfp_PastedToken42 "));
    QTest::keyClick(token, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return pane->controller().isConnected(); }));
    EXPECT_EQ(label(pane, "connectionTitle")->text(), QStringLiteral("Connected to Netlify"));
    EXPECT_TRUE(publish->isEnabled());
    exportScreenshot(QStringLiteral("hosting-netlify-connected"));

    click(publish);
    // This relies on the deploy having begun by the time the click returns; otherwise the
    // condition would hold at once.
    ASSERT_TRUE(waitFor([&] { return !pane->controller().deployService().isDeploying(); }));
    EXPECT_EQ(pane->controller().activity().errorMessage(), std::nullopt);
    const QStringList log = logShown(pane);
    EXPECT_EQ(log.first(), QStringLiteral("Collecting files from %1…").arg(QFileInfo(project.path()).fileName()));
    // Only index.html is counted. Its 64 bytes are shown as 1 KB, not 0.
    EXPECT_TRUE(log.contains(QStringLiteral("Found 1 files (1 KB)."))) << ".env never leaves the computer";
    // Before its last words, the deploy names what it kept out and why.
    const QStringList kept = log.filter(QStringLiteral("Tamvel kept "));
    ASSERT_EQ(kept.size(), 1) << log.join(u'\n').toStdString();
    EXPECT_TRUE(kept.first().contains(QStringLiteral(".env (a credential file)"))) << kept.first().toStdString();
    // A missing "creating it" line would give index -1 and let this comparison pass, so the next
    // check makes sure that the line is there.
    EXPECT_GT(log.indexOf(kept.first()), log.indexOf(QStringLiteral("No site named hazels-bakery yet — creating it…")));
    EXPECT_TRUE(log.contains(QStringLiteral("No site named hazels-bakery yet — creating it…")));
    // This is the site's ssl_url from the creation reply, not the deploy's 0a1b2c address.
    EXPECT_EQ(log.last(), QStringLiteral("Live at https://hazels-bakery.netlify.app"));
    EXPECT_EQ(label(pane, "lastPublishedTitle")->text(), QStringLiteral("Your site is live"));
    exportScreenshot(QStringLiteral("hosting-netlify-published"), QStringLiteral("activityCard"));

    click(pane->findChild<QPushButton *>(QStringLiteral("openSite")));
    EXPECT_EQ(opened.last(), QUrl(QStringLiteral("https://hazels-bakery.netlify.app")));
    click(pane->findChild<QToolButton *>(QStringLiteral("copySiteURL")));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://hazels-bakery.netlify.app"));

    // Stop while the upload hangs: the run ends as stopped, the button is ready again.
    holdUpload = true;
    // The site is now found by its address, with the same id, so the second run skips creation and
    // uploads to the handler that stalls.
    netlify.setReply("GET", "/api/v1/sites/hazels-bakery.netlify.app",
                     TestHttpReply::json(200, QJsonObject{{u"id"_qs, u"site-7"_qs}, {u"name"_qs, u"hazels-bakery"_qs}}));
    ASSERT_TRUE(waitFor([&] { return publish->isEnabled(); }));
    click(publish);
    auto *stop = pane->findChild<QPushButton *>(QStringLiteral("stopButton"));
    // Waiting for the log line as well as the button makes the stop come after the site lookup,
    // not before it.
    ASSERT_TRUE(waitFor([&] { return stop->isVisible() && logShown(pane).contains(QStringLiteral("Found the existing site.")); }));
    exportScreenshot(QStringLiteral("hosting-netlify-publishing"), QStringLiteral("activityCard"));
    click(stop);
    // Checked without a wait: the stop has to take effect within the click.
    EXPECT_FALSE(pane->controller().deployService().isDeploying());
    EXPECT_EQ(logShown(pane).last(), QStringLiteral("Cancelled."));
    EXPECT_FALSE(label(pane, "deployError")->isVisible());
    EXPECT_TRUE(publish->isEnabled());
    // The stopped run leaves the earlier publish on record; only the title changes from "Your site
    // is live".
    EXPECT_EQ(label(pane, "lastPublishedTitle")->text(), QStringLiteral("Last published to"));

    // Another project published to this site last: the panel warns first.
    services().hosting.sites.recordSiteOwner(QStringLiteral("Hazels-Bakery "), HostingProvider::netlify,
                                             QUrl::fromLocalFile(QStringLiteral("/home/someone/Old Bakery")));
    // The owner was recorded as "Hazels-Bakery " with capitals and a trailing space, so the
    // warning appears only if names are compared without regard to either.
    ASSERT_TRUE(waitFor([&] { return pane->findChild<QWidget *>(QStringLiteral("replaceWarning"))->isVisible(); }));
    exportScreenshot(QStringLiteral("hosting-netlify-replace-warning"));

    // The token is in the keyring, never in the settings file.
    Settings::sync();
    // Walks the whole configuration folder. The sync before it matters, since a value still held
    // in memory would not be found on disk.
    QDirIterator files(qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(file.readAll().contains("nfp_PastedToken42")) << file.fileName().toStdString();
        }
    }
    // The close is queued for the event loop with the window as its context, so it is dropped if
    // the window is destroyed first.
    QTimer::singleShot(0, exportWindow(), [w = exportWindow()] { w->close(); });
}
