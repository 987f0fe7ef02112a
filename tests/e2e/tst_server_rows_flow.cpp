// The server pane telling the truth and keeping its place, through the real
// windows: a push to a server that isn't there and a refused sign-in end in
// sentences a person can act on and save nothing; two pushes to the same
// place are one saved row that shows its path; through every push the Push
// button stays where it was on the screen while the log follows its end to
// "Push complete.", and a push that fails brings its sentence into view. At
// the window's own size a remote path far wider than the pane keeps every
// field, row and button inside it. An SFTP server never seen before is asked
// about with Cancel first, which Escape presses.
#include "ServerPaneFlow.h"
#include "support/ServerPeers.h"

#include "publish/ui/ExportWindowView.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

using namespace e2e;

namespace {

class ServerRows : public ServerPaneFlow
{
protected:
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QScrollArea *scrollArea() const { return pane()->findChild<QScrollArea *>(); }
    // Where the Push button is in the pane's view.
    int pushButtonY() const { return pane()->pushButton()->mapTo(scrollArea()->viewport(), QPoint(0, 0)).y(); }
    QLabel *error() const { return pane()->findChild<QLabel *>(QStringLiteral("transferError")); }
    QList<QWidget *> savedRows() const
    {
        QList<QWidget *> rows;
        for (QWidget *row : pane()->findChildren<QWidget *>(QStringLiteral("savedConnection")))
            if (row->isVisible())
                rows << row;
        return rows;
    }
    // A push from the Push button; the button holds its place on the screen
    // all along, in every picture of the pane that is drawn while it runs.
    // Afterwards a failure's sentence is in view, and a success leaves the
    // button where it was.
    void pushInPlace()
    {
        const int before = pushButtonY();
        int furthest = 0;
        PaintWatch watch(scrollArea()->widget(), [&] {
            if (pane()->controller().activity().isBusy())
                furthest = std::max(furthest, std::abs(pushButtonY() - before));
        });
        click(pane()->pushButton());
        ASSERT_TRUE(waitFor([&] { return !pane()->controller().activity().isBusy(); }));
        QTest::qWait(600); // the rows a run's end adds, laid out, and the hold released
        EXPECT_EQ(furthest, 0) << "the pane jumped during the push";
        if (error()->isVisible()) {
            const QRect shown(error()->mapTo(scrollArea()->viewport(), QPoint(0, 0)), error()->size());
            EXPECT_TRUE(scrollArea()->viewport()->rect().contains(shown)) << "the failure is out of view";
        } else {
            EXPECT_EQ(pushButtonY(), before) << "the pane moved";
        }
    }
    // Nothing of the pane's runs past the right edge of its view.
    void expectWithinWidth()
    {
        QWidget *viewport = scrollArea()->viewport();
        EXPECT_LE(scrollArea()->widget()->width(), viewport->width());
        for (QWidget *part : pane()->findChildren<QWidget *>()) {
            if (!part->isVisible() || !(qobject_cast<QLineEdit *>(part) || qobject_cast<QAbstractButton *>(part)
                                        || qobject_cast<QLabel *>(part)))
                continue;
            const int right = part->mapTo(viewport, QPoint(part->width(), 0)).x();
            EXPECT_LE(right, viewport->width()) << part->objectName().toStdString() << " " << part->metaObject()->className();
        }
    }

    // Calls back each time the widget is painted.
    class PaintWatch : public QObject
    {
    public:
        PaintWatch(QWidget *widget, std::function<void()> painted)
            : m_painted(std::move(painted))
        {
            widget->installEventFilter(this);
        }
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                m_painted();
            return false;
        }

    private:
        std::function<void()> m_painted;
    };

    peers::FtpServer ftp;
};

} // namespace

TEST_F(ServerRows, HumanSentencesNothingSavedForAFailedSignInAndOneRowPerPlace)
{
    ASSERT_TRUE(ftp.start()) << "pyftpdlib did not start";
    expectModelDiscoveryAnswered();
    write(projectPath(QStringLiteral("index.html")), "<!doctype html><html><body><h1>Hazel's Bakery</h1></body></html>");
    write(projectPath(QStringLiteral("css/site.css")), "h1 { color: brown; }");
    for (int i = 0; i < 40; ++i)
        write(projectPath(QStringLiteral("pages/page-%1.html").arg(i)), "<p>page</p>");
    openFolderFromWelcome(project.path());

    ExportWindowView *view = openExportWindow(QSize(620, 760));
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitFor([&] { return view->tile(ExportDestination::serverTransfer()) && view->tile(ExportDestination::serverTransfer())->isVisible(); }));
    click(view->tile(ExportDestination::serverTransfer()));
    ASSERT_TRUE(waitFor([&] { return pane() && pane()->isVisible(); }));

    // A server that isn't there: nothing listens on the port.
    type(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
    type(QStringLiteral("Port"), QString::number(peers::freePort()));
    type(QStringLiteral("Username"), ftp.user);
    type(QStringLiteral("Password"), ftp.password);
    type(QStringLiteral("Remote Path"), QStringLiteral("/bakery"));
    // Scrolled so that the Push button sits low in the view, as after filling in the form.
    scrollArea()->ensureWidgetVisible(pane()->pushButton(), 0, 20);
    QTest::qWait(100);
    pushInPlace();
    ASSERT_TRUE(error()->isVisible());
    EXPECT_EQ(error()->text(), QStringLiteral("Couldn't connect to the server: Connection refused. Nothing answered on that port "
                                              "of the server. Check the host and the port (FTP usually uses 21, SFTP 22) and that "
                                              "the server is running."));
    EXPECT_TRUE(savedRows().isEmpty()) << "a server that never answered is no saved connection";
    exportScreenshot(QStringLiteral("server-pane-missing-server"));

    // The server, with a wrong password: refused, and still nothing saved.
    type(QStringLiteral("Port"), QString::number(ftp.port));
    type(QStringLiteral("Password"), QStringLiteral("not-it"));
    pushInPlace();
    EXPECT_EQ(error()->text(), QStringLiteral("Sign-in failed: Authentication failed. Check the username and password, and what "
                                              "the server says, then try again."));
    EXPECT_TRUE(savedRows().isEmpty()) << "a refused sign-in saves nothing";

    // The right password: the push goes through, its row appears above the button, which stays put.
    type(QStringLiteral("Password"), ftp.password);
    pushInPlace();
    EXPECT_FALSE(error()->isVisible());
    ASSERT_EQ(logLines().value(logLines().size() - 1), QStringLiteral("Push complete.")) << logLines().join(u'|').toStdString();
    ASSERT_EQ(savedRows().size(), 1);
    auto *detail = savedRows().first()->findChild<QLabel *>(QStringLiteral("savedConnectionDetail"));
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->text().endsWith(QStringLiteral("/bakery"))) << detail->text().toStdString();
    // The log shows its end.
    QListView *log = pane()->logView();
    EXPECT_EQ(log->verticalScrollBar()->value(), log->verticalScrollBar()->maximum());
    EXPECT_GT(log->verticalScrollBar()->maximum(), 0) << "a log long enough to scroll";
    EXPECT_TRUE(log->viewport()->rect().intersects(log->visualRect(log->model()->index(log->model()->rowCount() - 1, 0))));
    exportScreenshot(QStringLiteral("server-pane-pushed"));

    // The same place again, its path written another way: still one row.
    type(QStringLiteral("Remote Path"), QStringLiteral("bakery/"));
    pushInPlace();
    EXPECT_EQ(logLines().value(logLines().size() - 1), QStringLiteral("Push complete."));
    EXPECT_EQ(savedRows().size(), 1);
    EXPECT_EQ(QFileInfo(ftp.path(QStringLiteral("bakery/css/site.css"))).size(), qint64(strlen("h1 { color: brown; }")));
    exportScreenshot(QStringLiteral("server-pane-one-row"), QStringLiteral("savedConnectionsCard"));

    // The window at its own size and a remote path far wider than the pane: a push there saves
    // a row for it, then a push to a server that isn't there shows why, in view.
    exportWindow()->resize(QSize(580, 680));
    QStringList deep;
    for (int i = 0; i < 12; ++i)
        deep << QStringLiteral("a-rather-long-folder-name-%1").arg(i);
    type(QStringLiteral("Remote Path"), u'/' + deep.join(u'/'));
    scrollArea()->ensureWidgetVisible(pane()->pushButton(), 0, 20);
    pushInPlace();
    ASSERT_EQ(logLines().value(logLines().size() - 1), QStringLiteral("Push complete.")) << logLines().join(u'|').toStdString();
    EXPECT_TRUE(QFileInfo(ftp.path(deep.join(u'/') + QStringLiteral("/css/site.css"))).isFile());
    EXPECT_EQ(savedRows().size(), 2);
    expectWithinWidth();
    exportScreenshot(QStringLiteral("server-pane-long-path-row"), QStringLiteral("savedConnectionsCard"));
    type(QStringLiteral("Port"), QString::number(peers::freePort()));
    scrollArea()->ensureWidgetVisible(pane()->pushButton(), 0, 20);
    pushInPlace();
    ASSERT_TRUE(error()->isVisible());
    EXPECT_TRUE(error()->text().startsWith(QStringLiteral("Couldn't connect to the server: Connection refused."))) << error()->text().toStdString();
    expectWithinWidth();
    exportScreenshot(QStringLiteral("server-pane-long-path-failed"), QString());

    // An SFTP server never seen before: its question starts on Cancel, which Escape presses; nothing is sent or saved.
    if (const std::optional<QString> reason = peers::SshServer::unavailableReason()) {
        std::fprintf(stderr, "The unknown SFTP server is not asked about here: %s\n", qPrintable(*reason));
    } else {
        peers::SshServer ssh;
        ASSERT_TRUE(ssh.start()) << ssh.log().toStdString();
        click(pane()->findChild<QAbstractButton *>(QStringLiteral("protocol-SFTP")));
        type(QStringLiteral("Port"), QString::number(ssh.port));
        type(QStringLiteral("Username"), ssh.user);
        type(QStringLiteral("Password"), ssh.password);
        OfferedKeys offered;
        escapeWhenShown([] { return static_cast<QWidget *>(messageBoxNamed(QStringLiteral("unknownServerQuestion"))); },
                        &offered, QStringLiteral("unknown-server"));
        scrollArea()->ensureWidgetVisible(pane()->pushButton(), 0, 20);
        click(pane()->pushButton());
        ASSERT_TRUE(waitFor([&] { return offered.shown && !pane()->controller().activity().isBusy(); }));
        EXPECT_EQ(offered.defaultButton, QStringLiteral("Cancel"));
        EXPECT_EQ(offered.firstFocus, QStringLiteral("Cancel"));
        EXPECT_TRUE(QDir(ssh.home).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot)) << "something was sent";
        EXPECT_EQ(savedRows().size(), 2);
    }
    QTimer::singleShot(0, exportWindow(), [w = exportWindow()] { w->close(); });
}
