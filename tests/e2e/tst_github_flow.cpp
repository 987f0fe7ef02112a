// The GitHub destination as a person uses it: File › Export…, the GitHub
// tile, a pasted token, Push This Project to a repository that already has a
// README (a local bare repository behind git http-backend that insists on
// the token), then Pull Into New Project, which opens the clone as the project.
#include "AppDriver.h"

#include "publish/git/GitHubConnectionModel.h"
#include "publish/git/GitHubHosts.h"
#include "publish/ui/ExportWindowView.h"
#include "publish/ui/GitHubConnectionWindow.h"
#include "support/GitTestRepos.h"

#include <QDirIterator>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QScrollArea>

using namespace e2e;

namespace {

class GitHubFlow : public AppFixture
{
protected:
    // Clicks into the pane's field and types, as a person pastes.
    void typeInto(GitHubConnectionWindow *pane, const char *field, const QString &text)
    {
        auto *edit = pane->findChild<QLineEdit *>(QString::fromLatin1(field));
        ASSERT_TRUE(edit);
        click(edit);
        QTest::keyClicks(edit, text);
    }
};

} // namespace

TEST_F(GitHubFlow, PushTheProjectAndPullItBackIntoANewFolder)
{
    gittest::GitEnvironment git;
    TestHttpServer gitServer;
    QTemporaryDir remotes, parent;
    // The server stands in for GitHub's web address, the only place git sends the token.
    const gittest::GitHubAddresses addresses(gitServer.url(), QUrl());
    const QString bare = gittest::makeBareRepository(remotes.path(), QStringLiteral("hazel/bakery.git"));
    gittest::seedWithReadme(bare, "# Hazel's Bakery\n");
    gittest::GitHttpBackend backend(gitServer, remotes.path(), "Basic " + QByteArray("hazel:ghp_PastedToken42").toBase64());
    backend.serve(QStringLiteral("hazel/bakery.git"));

    expectModelDiscoveryAnswered();
    gittest::writeFile(projectPath(QStringLiteral("index.html")), "<!doctype html><html><body><h1>Hazel's Bakery</h1></body></html>");
    gittest::writeFile(projectPath(QStringLiteral("css/site.css")), "h1 { color: rgb(120, 60, 20); }");
    openFolderFromWelcome(project.path());

    // File › Export…, then the GitHub tile: the repository pane, no stand-in text.
    ExportWindowView *view = openExportWindow();
    ASSERT_TRUE(view);
    click(view->tile(ExportDestination::gitHub()));
    GitHubConnectionWindow *pane = nullptr;
    ASSERT_TRUE(waitFor([&] {
        pane = exportWindow()->findChild<GitHubConnectionWindow *>();
        return pane && pane->isVisible();
    }));
    for (QLabel *label : exportWindow()->findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(QStringLiteral("isn't available"))) << label->text().toStdString();
    exportScreenshot(QStringLiteral("github-pane-opened"));

    // The repository, the user name and a pasted token; then Push This Project.
    typeInto(pane, "repositoryURL", gitServer.url(QStringLiteral("/hazel/bakery.git")).toString());
    typeInto(pane, "username", QStringLiteral("hazel"));
    typeInto(pane, "personalAccessToken", QStringLiteral("ghp_PastedToken42"));
    click(visibleButton(pane, QStringLiteral("Remember this connection in the keyring")));
    EXPECT_TRUE(pane->model()->rememberInKeychain());
    QAbstractButton *push = visibleButton(pane, QStringLiteral("Push This Project"));
    ASSERT_TRUE(push && push->isEnabled());
    click(push);
    EXPECT_FALSE(push->isEnabled()) << "the button is busy while the push runs";
    ASSERT_TRUE(waitFor([&] { return !pane->model()->activity().isBusy(); }));
    EXPECT_EQ(pane->model()->activity().errorMessage(), std::nullopt);
    auto *log = pane->findChild<QListView *>(QStringLiteral("gitHubLog"));
    ASSERT_TRUE(log && log->isVisible());
    QStringList shown;
    for (int row = 0; row < log->model()->rowCount(); ++row)
        shown << log->model()->index(row, 0).data().toString();
    EXPECT_EQ(shown, (QStringList{"Preparing this folder as a Git repository…", "Staging changes…", "Committing…",
                                  "Pushing to GitHub…", "Combining with what's already on GitHub…",
                                  // What stayed, named: the application's own folder, which every project holds.
                                  "Tamvel kept 1 folder out: .tamvel/ (Tamvel's own folder).", "Push complete."}));
    EXPECT_EQ(gittest::filesAt(bare), (QStringList{"README.md", "css/site.css", "index.html"}));
    EXPECT_EQ(backend.refused, 0);
    EXPECT_GT(backend.authorized, 0);
    exportScreenshot(QStringLiteral("github-pane-pushed"), QStringLiteral("activityCard"));

    // Pull Into New Project: a parent folder is chosen and the clone opens as the project.
    chooseFolderWhenAsked(parent.path());
    click(visibleButton(pane, QStringLiteral("Pull Into New Project")));
    const QString clone = QDir(parent.path()).filePath(QStringLiteral("bakery"));
    ASSERT_TRUE(waitFor([&] { return QDir(workspace().projectRootPath()) == QDir(clone); }))
        << workspace().projectRootPath().toStdString();
    EXPECT_TRUE(QFile::exists(QDir(clone).filePath(QStringLiteral("README.md"))));
    EXPECT_TRUE(QFile::exists(QDir(clone).filePath(QStringLiteral("css/site.css"))));
    ASSERT_TRUE(waitFor([&] { return !pane->model()->activity().isBusy(); }));
    EXPECT_EQ(pane->model()->activity().logLines().last(), QStringLiteral("Repository downloaded."));
    EXPECT_EQ(pane->findChildren<QWidget *>(QStringLiteral("savedRepository")).size(), 1) << "a push and a pull of one repository: one row";
    exportScreenshot(QStringLiteral("github-pane-pulled"), QStringLiteral("activityCard"));
    screenshots(QStringLiteral("github-clone-opened"));

    // The token is in the keyring, never in the settings file.
    Settings::sync();
    QDirIterator files(qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("ghp_PastedToken42")) << file.fileName().toStdString();
    }
    QTimer::singleShot(0, exportWindow(), [w = exportWindow()] { w->close(); });
    ASSERT_TRUE(waitFor([&] { return exportWindow() == nullptr; }));
}
