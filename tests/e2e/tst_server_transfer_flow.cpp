// A site taken to the user's own FTP server and brought back, through the
// real windows: the welcome screen's connect menu opens the server pane,
// which pulls a site from a loopback pyftpdlib server into a new folder that
// opens as the project; then File › Export… › FTP / SFTP fills the form from
// the saved connection, pushes the open project and pulls it into another
// folder, which opens in turn; a folder that holds files is asked about
// with Cancel first, which Escape presses.
#include "ServerPaneFlow.h"
#include "support/ServerPeers.h"

#include "publish/ui/ExportWindowView.h"
#include "support/LastResort.h"

#include <QCheckBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>

using namespace e2e;

namespace {

class ServerTransfer : public ServerPaneFlow
{
protected:
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    bool waitForProject(const QString &folder, const QString &file)
    {
        return waitFor([&] {
            if (QDir(workspace().projectRootPath()) != QDir(folder))
                return false;
            for (const TarnProjectFile &f : workspace().projectFiles())
                if (f.path == file)
                    return true;
            return false;
        });
    }

    peers::FtpServer ftp;
    QTemporaryDir folders;
};

} // namespace

TEST_F(ServerTransfer, PullFromTheWelcomeMenuThenPushAndPullFromTheExportWindow)
{
    ASSERT_TRUE(ftp.start()) << "pyftpdlib did not start";
    write(ftp.path(QStringLiteral("seed/index.html")), "<!doctype html><html><body><h1>Hazel's Bakery</h1></body></html>");
    write(ftp.path(QStringLiteral("seed/css/site.css")), "h1 { color: rgb(120, 60, 20); }");
    expectModelDiscoveryAnswered();

    // Welcome screen › connect menu › "Connect via FTP or SFTP…".
    ASSERT_TRUE(welcome());
    click(visibleButton(welcome(), QStringLiteral("connectMenuButton")));
    QMenu *menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = visibleTopLevel<QMenu>()) != nullptr; }));
    QAction *connectServer = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == QStringLiteral("Connect via FTP or SFTP…"))
            connectServer = action;
    ASSERT_TRUE(connectServer);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(connectServer).center());
    ASSERT_TRUE(waitFor([&] { return pane() && pane()->isVisible(); })) << "the server pane did not open";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(exportWindow(), kLastResortWaitMs));
    for (QLabel *label : exportWindow()->findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("isn't available"))) << label->text().toStdString();

    // No project yet: only the pull can start.
    type(QStringLiteral("Connection Name (optional)"), QStringLiteral("Bakery server"));
    type(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    type(QStringLiteral("Port"), QString::number(ftp.port));
    type(QStringLiteral("Username"), ftp.user);
    type(QStringLiteral("Password"), ftp.password);
    type(QStringLiteral("Remote Path"), QStringLiteral("/seed"));
    click(pane()->findChild<QCheckBox *>());
    EXPECT_FALSE(pane()->pushButton()->isEnabled());
    EXPECT_TRUE(pane()->pullButton()->isEnabled());
    exportScreenshot(QStringLiteral("server-pane-filled"));

    const QString first = folders.filePath(QStringLiteral("bakery"));
    QDir().mkpath(first);
    chooseFolderWhenAsked(first);
    click(pane()->pullButton());
    ASSERT_TRUE(waitForProject(first, QStringLiteral("css/site.css"))) << workspace().projectRootPath().toStdString();
    ASSERT_TRUE(waitFor([&] { return logLines().value(logLines().size() - 1) == QStringLiteral("Pull complete."); }));
    EXPECT_TRUE(logLines().contains(QStringLiteral("Entering css/") + QChar(0x2026)));
    EXPECT_TRUE(pane()->pushButton()->isEnabled()) << "the pulled folder is the open project now";
    EXPECT_FALSE(welcome());
    exportScreenshot(QStringLiteral("server-pane-after-pull"));

    // The window closes; File › Export… › FTP / SFTP, the saved connection fills the form.
    QTimer::singleShot(0, exportWindow(), [w = exportWindow()] { w->close(); });
    ASSERT_TRUE(waitFor([&] { return exportWindow() == nullptr; }));
    QAction *exportItem = menuItem(QStringLiteral("File"), QStringLiteral("Export…"));
    ASSERT_TRUE(exportItem);
    exportItem->trigger();
    ASSERT_TRUE(waitFor([&] { return exportWindow() != nullptr; }));
    auto *view = exportWindow()->findChild<ExportWindowView *>();
    if (QAbstractButton *back = visibleButton(exportWindow(), QStringLiteral("backButton")))
        click(back);
    ASSERT_TRUE(waitFor([&] { return view->tile(ExportDestination::serverTransfer()) && view->tile(ExportDestination::serverTransfer())->isVisible(); }));
    click(view->tile(ExportDestination::serverTransfer()));
    ASSERT_TRUE(waitFor([&] { return pane() && pane()->isVisible(); }));
    QAbstractButton *use = nullptr;
    ASSERT_TRUE(waitFor([&] { return (use = visibleButton(pane(), QStringLiteral("useSavedConnection"))) != nullptr; }))
        << "the pull was remembered";
    click(use);
    EXPECT_TRUE(waitFor([&] { return field(QStringLiteral("Password"))->text() == ftp.password; })) << "remembered in the keyring";
    type(QStringLiteral("Remote Path"), QStringLiteral("/published"));

    // Push the open project: both buttons busy, then the log and the files on the server.
    write(QDir(first).filePath(QStringLiteral(".tamvel/private.json")), "{}");
    write(QDir(first).filePath(QStringLiteral("bakery.zip")), "the export");
    click(pane()->pushButton());
    EXPECT_FALSE(pane()->pullButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return logLines().value(logLines().size() - 1) == QStringLiteral("Push complete."); }))
        << logLines().join(u'|').toStdString() << " / " << pane()->controller().activity().errorMessage().value_or(QString()).toStdString();
    EXPECT_TRUE(waitFor([&] { return pane()->pullButton()->isEnabled() && pane()->pushButton()->isEnabled(); }));
    EXPECT_TRUE(logLines().contains(QStringLiteral("Uploading css/site.css") + QChar(0x2026)));
    EXPECT_EQ(read(ftp.path(QStringLiteral("published/css/site.css"))), "h1 { color: rgb(120, 60, 20); }");
    EXPECT_FALSE(QFile::exists(ftp.path(QStringLiteral("published/.tamvel"))));
    EXPECT_FALSE(QFile::exists(ftp.path(QStringLiteral("published/bakery.zip"))));
    exportScreenshot(QStringLiteral("server-pane-after-push"));

    // A folder that holds files: the question starts on Cancel, which Escape presses, and nothing is pulled.
    const QString notes = folders.filePath(QStringLiteral("notes"));
    write(QDir(notes).filePath(QStringLiteral("todo.txt")), "mine");
    OfferedKeys offered;
    escapeWhenShown([] { return static_cast<QWidget *>(messageBoxNamed(QStringLiteral("pullIntoFolderWithFiles"))); },
                    &offered, QStringLiteral("pull-into-folder-with-files"));
    chooseFolderWhenAsked(notes);
    click(pane()->pullButton());
    ASSERT_TRUE(waitFor([&] { return offered.shown; })) << "no question about the folder's files";
    EXPECT_EQ(offered.defaultButton, QStringLiteral("Cancel"));
    EXPECT_EQ(offered.firstFocus, QStringLiteral("Cancel"));
    QTest::qWait(500);
    EXPECT_EQ(QDir(notes).entryList(QDir::Files), QStringList{QStringLiteral("todo.txt")});
    EXPECT_FALSE(pane()->controller().activity().isBusy());

    // And back into a new folder, which opens.
    const QString second = folders.filePath(QStringLiteral("from-server"));
    QDir().mkpath(second);
    chooseFolderWhenAsked(second);
    click(pane()->pullButton());
    ASSERT_TRUE(waitForProject(second, QStringLiteral("index.html")));
    EXPECT_EQ(read(QDir(second).filePath(QStringLiteral("index.html"))),
              "<!doctype html><html><body><h1>Hazel's Bakery</h1></body></html>");
    EXPECT_TRUE(waitForPreviewContaining(QStringLiteral("Hazel's Bakery")));
    screenshots(QStringLiteral("server-pulled-project"));

    // A wrong password: what happened and what to do in red, the buttons usable again.
    type(QStringLiteral("Password"), QStringLiteral("not-it"));
    click(pane()->pushButton());
    ASSERT_TRUE(waitFor([&] { return pane()->pushButton()->isEnabled(); }));
    auto *error = pane()->findChild<QLabel *>(QStringLiteral("transferError"));
    ASSERT_TRUE(error && error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Sign-in failed: Authentication failed. Check the username and password, and what the "
                                            "server says, then try again."));
    exportScreenshot(QStringLiteral("server-pane-sign-in-failed"));
}
