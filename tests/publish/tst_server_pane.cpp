// The server pane: saved connections in the settings and the real keyring,
// the form's rules, and push and pull from the pane against a real FTP
// server on loopback, offscreen.
#include "support/FolderTree.h"
#include "support/HostileFtpServer.h"
#include "support/LockedKeyring.h"
#include "support/LogCapture.h"
#include "support/Screenshots.h"
#include "support/ServerPeers.h"

#include "platform/KeyringAccounts.h"
#include "platform/AppNotifications.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "publish/server/FTPConnectionController.h"
#include "platform/ui/Theme.h"
#include "publish/ui/FTPConnectionWindow.h"
#include "workspace/ProjectContext.h"
#include "support/LastResort.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTcpServer>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

namespace {

// Every entry gets a fresh id, so two calls with the same host give two separate entries. The name
// and the remember flag keep the struct's own defaults, and the tests set them where they matter.
// The protocol is plain text, as it is stored, so a test can pass a spelling the form doesn't
// know.
SavedFTPConnection entry(const QString &host, quint16 port = 21, const QString &protocol = QStringLiteral("FTP"))
{
    SavedFTPConnection c;
    c.id = QUuid::createUuid();
    c.host = host;
    c.port = port;
    c.username = QStringLiteral("ann");
    c.remotePath = QStringLiteral("/");
    c.protocolName = protocol;
    return c;
}

// Answers the controller's questions from plain fields instead of windows. As built, it cancels
// the folder panel and declines the question about a folder with files; a test sets folder,
// replace or hold to change that, and reads the counters to see what was asked.
struct Panels : ServerTransferPanels
{
    // With hold off, nothing here suspends, so the answer is ready by the time the call returns
    // and a test can look at the result on its next line. With hold on, the coroutine stops
    // between the two counters until the answer object is renamed.
    QCoro::Task<std::optional<QString>> chooseDownloadFolder() override
    {
        ++asked;
        // Held: the folder panel stays up until the test answers it.
        if (hold)
            co_await qCoro(&answer, &QObject::objectNameChanged);
        // Counted after the wait, so asked == 1 with answered == 0 means the panel is still up.
        // Tests wait on this counter to know that the answer has been given.
        ++answered;
        co_return std::optional<QString>(folder); // a copy: co_return moves from what it is given
    }
    QCoro::Task<bool> confirmPullIntoFolderWithFiles(QString holding) override
    {
        confirmed << holding;
        co_return bool(replace);
    }
    // No value stands for a cancelled panel.
    std::optional<QString> folder;
    bool hold = false;
    // Qt emits objectNameChanged only when the name really changes, so each answer needs a name
    // different from the last: "answered" the first time, "answered again" the second. Repeating a
    // name would leave the panel held.
    QObject answer; // renamed: the held panel answers
    int asked = 0;
    int answered = 0;
    // The folders asked about, in order, so its size is also the number of times the question came
    // up.
    QStringList confirmed;
    bool replace = false;
};

// Starts each test with no saved connections and clears them away afterwards, passwords included,
// since the settings and the keyring outlast a single test.
struct PaneTest : ::testing::Test
{
    void SetUp() override
    {
        Settings::remove(savedFTPConnectionsKey);
    }
    void TearDown() override
    {
        // The entries go one by one before the settings key does, because deleting an entry also
        // removes its keyring item. With the key gone first, the loop would find no ids and the
        // passwords would stay in the keyring.
        for (const SavedFTPConnection &c : loadSavedFTPConnections())
            deleteSavedFTPConnection(c.id);
        // Still needed after the loop: a stored value that doesn't read loads as an empty list, so
        // the loop deletes nothing and the raw bytes would carry over into the next test.
        Settings::remove(savedFTPConnectionsKey);
    }

    // Belongs to the fixture, so it outlives the panes and controllers that the test bodies build
    // on it. Each test gets a new one, with no project open.
    ProjectContext projectContext;
};

} // namespace

// One list carried through saving, saving again, forgetting a password, merging and deleting. Each
// step starts from what the one before it left, in the settings and in the keyring, so the steps
// can't be reordered on their own.
TEST_F(PaneTest, SavedConnectionsAndTheirKeyringItems)
{
    EXPECT_TRUE(loadSavedFTPConnections().isEmpty());
    SavedFTPConnection first = entry(QStringLiteral("one.example"));
    first.rememberInKeychain = true;
    saveFTPConnection(first, QString());
    ASSERT_EQ(loadSavedFTPConnections(), QList<SavedFTPConnection>{first});
    const QString account = KeyringAccounts::savedServerPassword(first.id);
    // Pins the account's exact form: "ftp:" and then the id without braces, in capitals, so an id
    // of {1a2b...} gives "ftp:1A2B...". With any other spelling, passwords stored earlier would no
    // longer be found.
    EXPECT_EQ(account, QStringLiteral("ftp:") + first.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(readKeychainSecret(account), QString()) << "an empty password is stored too";

    // The password never reaches the settings.
    saveFTPConnection(first, QStringLiteral("hunter2-secret"));
    Settings::sync();
    EXPECT_FALSE(Settings::value(savedFTPConnectionsKey).toByteArray().contains("hunter2"));
    EXPECT_EQ(readKeychainSecret(account), QStringLiteral("hunter2-secret"));

    SavedFTPConnection second = entry(QStringLiteral("two.example"));
    saveFTPConnection(second, QStringLiteral("x"));
    // The list runs newest first: second was saved last, so it stands in front.
    EXPECT_EQ(loadSavedFTPConnections(), (QList<SavedFTPConnection>{second, first}));
    // The same id saved again changes its entry in place of adding one, and moves it to the front:
    // {second, first} becomes {first, second}. With the remember flag off, the password passed
    // along is dropped and the item stored before is removed.
    first.name = QStringLiteral("Renamed");
    first.rememberInKeychain = false;
    saveFTPConnection(first, QStringLiteral("ignored"));
    EXPECT_EQ(loadSavedFTPConnections(), (QList<SavedFTPConnection>{first, second}));
    EXPECT_EQ(readKeychainSecret(account), std::nullopt) << "forgetting the password removes its item";

    // One destination saved three times before (its host and path written three ways): one row, the newest,
    // and the next save leaves one entry and takes the others' passwords with them.
    SavedFTPConnection newest = entry(QStringLiteral("Site.Example"));
    // "Site.Example" with "/www/" and "site.example" with "www" count as one destination: the
    // host's case and the slashes around the path make no difference. "/blog" on the same host is
    // another destination and keeps its own row.
    newest.remotePath = QStringLiteral("/www/");
    SavedFTPConnection older = entry(QStringLiteral("site.example"));
    older.remotePath = QStringLiteral("www");
    older.rememberInKeychain = true;
    SavedFTPConnection otherPath = entry(QStringLiteral("site.example"));
    otherPath.remotePath = QStringLiteral("/blog");
    // Writes the five entries as they are, duplicate included, which saving one at a time would
    // not leave behind. The older entry's password is then put into the keyring by hand, so there
    // is something for the merge to clear away.
    writeSavedFTPConnections({newest, older, otherPath, first, second});
    saveKeychainSecret(QStringLiteral("old"), KeyringAccounts::savedServerPassword(older.id));
    // Five entries are stored and four come back. Of the two for the same destination the first in
    // the list stays, which is the newest; the others keep their order.
    EXPECT_EQ(loadSavedFTPConnections(), (QList<SavedFTPConnection>{newest, otherPath, first, second}));
    saveFTPConnection(second, QStringLiteral("x"));
    // Decodes the stored bytes directly, because loading merges duplicates and would hide one
    // still on disk. Saving second moved it to the front and wrote the merged list back without
    // the older entry.
    EXPECT_EQ(decodeSavedFTPConnections(Settings::value(savedFTPConnectionsKey).toByteArray()),
              (QList<SavedFTPConnection>{second, newest, otherPath, first}));
    EXPECT_EQ(readKeychainSecret(KeyringAccounts::savedServerPassword(older.id)), std::nullopt);
    deleteSavedFTPConnection(newest.id);
    deleteSavedFTPConnection(otherPath.id);
    EXPECT_EQ(loadSavedFTPConnections(), (QList<SavedFTPConnection>{second, first}));

    // Planted by hand, so the deletion has an item to remove whatever the saves above did with the
    // password.
    saveKeychainSecret(QStringLiteral("left behind"), KeyringAccounts::savedServerPassword(second.id));
    deleteSavedFTPConnection(second.id);
    EXPECT_EQ(loadSavedFTPConnections(), QList<SavedFTPConnection>{first});
    EXPECT_EQ(readKeychainSecret(KeyringAccounts::savedServerPassword(second.id)), std::nullopt);
    // An id that isn't in the list changes nothing.
    deleteSavedFTPConnection(QUuid::createUuid());
    EXPECT_EQ(loadSavedFTPConnections(), QList<SavedFTPConnection>{first});
}

// Sets raw JSON in the settings and loads it, to fix which stored forms are accepted. An entry may
// lack its id or its protocol, and unknown keys are passed over.
TEST_F(PaneTest, StoredFormReadingAndAValueThatDoesNotRead)
{
    const QByteArray stored = encodeSavedFTPConnections({entry(QStringLiteral("a.example"))});
    EXPECT_FALSE(stored.contains('\n'));
    EXPECT_TRUE(stored.contains("\"protocolName\":\"FTP\""));

    const struct
    {
        const char *json;
        qsizetype count;
        // What the first entry's protocol reads as. A missing one becomes "FTP", while "sftp"
        // stays in lower case as stored: loading doesn't tidy the spelling, and what it means is
        // decided when the form uses the entry.
        const char *protocol;
    } cases[] = {
        {R"([{"name":"","host":"h","port":21,"username":"u","remotePath":"/","rememberInKeychain":false}])", 1, "FTP"},
        {R"([{"name":"","host":"h","port":22,"username":"u","remotePath":"/","rememberInKeychain":false,"protocolName":"sftp","extra":1}])", 1, "sftp"},
        {R"([{"name":"","port":21,"username":"u","remotePath":"/","rememberInKeychain":false}])", 0, ""},
        {R"([{"name":"","host":"h","port":70000,"username":"u","remotePath":"/","rememberInKeychain":false}])", 0, ""},
        {R"([{"id":"not-a-uuid","name":"","host":"h","port":1,"username":"u","remotePath":"/","rememberInKeychain":false}])", 0, ""},
        {R"({"name":"x"})", 0, ""},
    };
    for (const auto &c : cases) {
        // Each row replaces the whole stored value. The rows expecting 0 lack a host, have a port
        // above 65535, have an id that is no UUID, or hold an object where the list should be.
        Settings::setValue(savedFTPConnectionsKey, QByteArray(c.json));
        const QList<SavedFTPConnection> loaded = loadSavedFTPConnections();
        ASSERT_EQ(loaded.size(), c.count) << c.json;
        if (c.count) {
            EXPECT_EQ(loaded.first().protocolName, QString::fromUtf8(c.protocol));
        }
    }

    // What can't be read stays as it is: a save doesn't replace it.
    const QByteArray unreadable = R"([{"name":"mine","port":21}])";
    // This entry has no host or username, so the list loads as empty. A save that took that for a
    // list with nothing in it would write b.example over the person's own entries, so the bytes
    // must come back unchanged.
    Settings::setValue(savedFTPConnectionsKey, unreadable);
    saveFTPConnection(entry(QStringLiteral("b.example")), QString());
    EXPECT_EQ(Settings::value(savedFTPConnectionsKey).toByteArray(), unreadable);
}

// Tests the controller without a window: reading the port, when a transfer may start, how the port
// follows the protocol, and what a saved entry does to the form. The form is carried from one part
// to the next, so later checks depend on the values set earlier.
TEST_F(PaneTest, FormRules)
{
    const struct
    {
        const char *text;
        // No value means the text is refused. A sign and leading zeros are accepted, so "+21" and
        // "021" give 21 and "-0" gives 0. A trailing space, full-width digits and anything outside
        // 0 to 65535 are refused, 65535 being the last port taken.
        std::optional<quint16> port;
    } ports[] = {{"21", 21}, {"", std::nullopt}, {"21 ", std::nullopt}, {"+", std::nullopt}, {"65536", std::nullopt},
                 {"+21", 21}, {"021", 21}, {"-0", 0}, {"-1", std::nullopt}, {"0", 0}, {"65535", 65535}, {"２１", std::nullopt}};
    for (const auto &p : ports)
        EXPECT_EQ(FTPConnectionController::parsePort(QString::fromUtf8(p.text)), p.port) << p.text;

    Panels panels;
    // The null is the host key prompt. The form can go without one here because no transfer is
    // started in this test.
    FTPConnectionController form(&panels, nullptr, projectContext);
    EXPECT_FALSE(form.canStartTransfer());
    form.setHost(QStringLiteral("   "));
    form.setUsername(QStringLiteral("ann"));
    EXPECT_FALSE(form.canStartTransfer()) << "a host of spaces";
    form.setHost(QStringLiteral(" ftp.example.com"));
    // A space before a real host is no obstacle, and no password has been set yet: a host, a
    // username and a readable port are enough to start.
    EXPECT_TRUE(form.canStartTransfer());

    // The port follows the protocol only from one default to the other.
    form.setTransferProtocol(ServerTransferProtocol::sftp);
    EXPECT_EQ(form.port(), QStringLiteral("22"));
    form.setTransferProtocol(ServerTransferProtocol::ftp);
    EXPECT_EQ(form.port(), QStringLiteral("21"));
    // The port is compared as text with the old protocol's default. " 21" would be the same number
    // but isn't "21", so going to SFTP and back leaves it alone, just like "2121" and an empty
    // field.
    for (const char *kept : {"2121", " 21", ""}) {
        form.setPort(QString::fromUtf8(kept));
        form.setTransferProtocol(ServerTransferProtocol::sftp);
        form.setTransferProtocol(ServerTransferProtocol::ftp);
        EXPECT_EQ(form.port(), QString::fromUtf8(kept));
    }

    // Use: the form takes the entry; the remembered password comes from the keyring.
    SavedFTPConnection sftp = entry(QStringLiteral("s.example"), 22, QStringLiteral("SFTP"));
    sftp.rememberInKeychain = true;
    // Puts the password in the keyring under this entry's id, where the form has to find it: the
    // entry itself carries none.
    saveFTPConnection(sftp, QStringLiteral("kept-in-keyring"));
    form.useSavedConnection(sftp);
    EXPECT_EQ(form.transferProtocol(), ServerTransferProtocol::sftp);
    EXPECT_EQ(form.port(), QStringLiteral("22"));
    // The password comes from the keyring off the main thread; no transfer starts meanwhile.
    EXPECT_TRUE(form.isReadingPassword());
    EXPECT_FALSE(form.canStartTransfer());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isReadingPassword(); }, kLastResortWaitMs));
    EXPECT_EQ(form.password(), QStringLiteral("kept-in-keyring"));
    EXPECT_TRUE(form.canStartTransfer());
    // A password typed before the keyring answers is the one kept.
    form.useSavedConnection(sftp);
    form.setPassword(QStringLiteral("typed over"));
    // A fixed wait, because the check is that nothing changes and there is no event to wait for.
    // It gives the keyring's answer time to arrive, which must not replace the typed text.
    QTest::qWait(200);
    EXPECT_EQ(form.password(), QStringLiteral("typed over"));
    // The protocol text differs from "SFTP" in case, so the form falls back to FTP. The saved port
    // 22 is SFTP's default and comes out as 21, in line with the switch from default to default
    // above.
    SavedFTPConnection ftpOn22 = entry(QStringLiteral("f.example"), 22, QStringLiteral("sftp"));
    form.setPassword(QStringLiteral("typed"));
    form.useSavedConnection(ftpOn22);
    EXPECT_EQ(form.transferProtocol(), ServerTransferProtocol::ftp) << "only \"SFTP\" exactly is SFTP";
    EXPECT_EQ(form.port(), QStringLiteral("21"));
    EXPECT_EQ(form.password(), QString()) << "not remembered: the typed password goes";

    // Recording: an empty remote path is "/", and the same server is one entry.
    form.setRemotePath(QString());
    // The port is passed in as a number and the rest comes from the form. The second call finds
    // the same destination and replaces the first one's entry, so the list holds two: this one, in
    // front, and s.example from above.
    form.recordCurrentConnection(21);
    form.recordCurrentConnection(21);
    const QList<SavedFTPConnection> saved = loadSavedFTPConnections();
    ASSERT_EQ(saved.size(), 2);
    EXPECT_EQ(saved.first().host, QStringLiteral("f.example"));
    EXPECT_EQ(saved.first().remotePath, QStringLiteral("/"));
    // The form's own copy of the list must match the stored one after a recording, since the
    // pane's rows come from the form.
    EXPECT_EQ(form.savedConnections(), saved);
}

// Goes through the real widgets: keys typed into the fields must reach the form, and the form and
// the project context must switch the buttons without anything else being called.
TEST_F(PaneTest, PaneButtonsFollowTheFormAndTheProject)
{
    QTemporaryDir project;
    FTPConnectionWindow pane(projectContext);
    pane.resize(580, 900);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, kLastResortWaitMs));
    // With nothing saved and nothing logged, both cards stay out of the pane instead of showing
    // empty.
    EXPECT_FALSE(pane.findChild<QWidget *>(QStringLiteral("savedConnectionsCard"))->isVisible());
    EXPECT_FALSE(pane.findChild<QWidget *>(QStringLiteral("activityCard"))->isVisible());
    EXPECT_FALSE(pane.pushButton()->isEnabled());
    EXPECT_FALSE(pane.pullButton()->isEnabled());

    // Finds a field by its accessible name, so the test also fails if a field loses the name that
    // screen readers use.
    auto field = [&](const char *caption) {
        for (QLineEdit *edit : pane.findChildren<QLineEdit *>())
            if (edit->accessibleName() == QString::fromUtf8(caption))
                return edit;
        // The cast gives both returns the same type. A bare nullptr has a type of its own, and the
        // lambda's return type could not be deduced.
        return static_cast<QLineEdit *>(nullptr);
    };
    EXPECT_EQ(field("Port")->text(), QStringLiteral("21"));
    EXPECT_EQ(field("Remote Path")->text(), QStringLiteral("/"));
    QTest::keyClicks(field("Host"), QStringLiteral("127.0.0.1"));
    QTest::keyClicks(field("Username"), QStringLiteral("ann"));
    EXPECT_FALSE(pane.pushButton()->isEnabled()) << "no project open";
    // Pull needs no open project, since it asks for a folder of its own. Push has nothing to send
    // until a project is set, which happens on the next line.
    EXPECT_TRUE(pane.pullButton()->isEnabled());
    projectContext.setProjectRootURL(QUrl::fromLocalFile(project.path()));
    EXPECT_TRUE(pane.pushButton()->isEnabled());
    // The space makes the port unreadable, as "21 " is in FormRules, and that stops both
    // directions, though the host, the username and the project are still there.
    QTest::keyClick(field("Port"), Qt::Key_Space);
    EXPECT_FALSE(pane.pushButton()->isEnabled());
    EXPECT_FALSE(pane.pullButton()->isEnabled());
}

// Adds a running FTP server, an open project of two files, and a record of the folders that a pull
// asks the app to open.
class PaneTransfers : public PaneTest
{
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest leave out the test body, so no test goes on
        // against a server that isn't there. The base SetUp has run before this, so the saved list
        // is already empty.
        ASSERT_TRUE(server.start());
        writeFileWithFolders(project.filePath(QStringLiteral("index.html")), "<h1>Pushed</h1>");
        writeFileWithFolders(project.filePath(QStringLiteral("css/site.css")), "h1{}");
        projectContext.setProjectRootURL(QUrl::fromLocalFile(project.path()));
        // A finished pull posts this notification with its folder's URL. Here it is just
        // collected, so a test can check that a success posts once and a failure not at all.
        NotificationCenter::defaultCenter().observe(AppNotifications::tamvelOpenProjectAtURL, &context,
                                                    [this](const QVariant &url) { opened << url.toUrl(); });
    }
    // The password is a parameter so that a test can sign in wrongly. The port comes from the
    // running server, so a test that wants another port has to set it after this call, not before.
    void fill(FTPConnectionController &form, const QString &password)
    {
        form.setHost(QStringLiteral("127.0.0.1"));
        form.setPort(QString::number(server.port));
        form.setUsername(server.user);
        form.setPassword(password);
        form.setRemotePath(QStringLiteral("/www"));
    }

    peers::FtpServer server;
    QTemporaryDir project;
    QObject context;
    QList<QUrl> opened;
};

TEST_F(PaneTransfers, PushFromThePaneShowsProgressAndEndsEnabled)
{
    FTPConnectionWindow pane(projectContext);
    Theme::applyDarkAppearance(&pane);
    pane.resize(580, 1000);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, kLastResortWaitMs));
    fill(pane.controller(), QStringLiteral("wrong"));

    // A wrong password: the sign-in text in red, the buttons usable again.
    QTest::mouseClick(pane.pushButton(), Qt::LeftButton);
    // The transfer is marked busy before the click returns, so both buttons are already off and a
    // second click can't start another push.
    EXPECT_TRUE(pane.controller().activity().isBusy());
    EXPECT_FALSE(pane.pushButton()->isEnabled());
    EXPECT_FALSE(pane.pullButton()->isEnabled());
    for (QPushButton *button : {pane.pushButton(), pane.pullButton()})
        EXPECT_TRUE(button->findChild<QWidget *>(QStringLiteral("busyIndicator"))->isVisible()) << "both show the spinner";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.controller().activity().isBusy(); }, kLastResortWaitMs));
    EXPECT_FALSE(pane.pushButton()->findChild<QWidget *>(QStringLiteral("busyIndicator"))->isVisible());
    auto *error = pane.findChild<QLabel *>(QStringLiteral("transferError"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Sign-in failed: Authentication failed. Check the username and password, and what "
                                            "the server says, then try again."));
    EXPECT_TRUE(pane.pushButton()->isEnabled());
    EXPECT_TRUE(loadSavedFTPConnections().isEmpty()) << "a refused sign-in saves nothing";
    EXPECT_TRUE(pane.pullButton()->isEnabled());

    // Starts catching log output before the push that uses the right password, so that the check
    // below can tell whether any line carried it.
    LogCapture log;
    pane.controller().setPassword(server.password);
    QTest::mouseClick(pane.pushButton(), Qt::LeftButton);
    EXPECT_FALSE(error->isVisible()) << "a new transfer clears the old failure";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.controller().activity().isBusy(); }, kLastResortWaitMs));
    EXPECT_EQ(pane.controller().activity().errorMessage(), std::nullopt);
    EXPECT_EQ(pane.controller().activity().logLines().last(), QStringLiteral("Push complete."));
    EXPECT_TRUE(log.linesContaining(server.password).isEmpty());
    Settings::sync();
    EXPECT_FALSE(Settings::value(savedFTPConnectionsKey).toByteArray().contains(server.password.toUtf8()));
    // The list shows one row for each line of the activity's log, so the two counts must agree.
    EXPECT_EQ(pane.logView()->model()->rowCount(), pane.controller().activity().logLines().size());
    QFile pushed(server.path(QStringLiteral("www/css/site.css")));
    ASSERT_TRUE(pushed.open(QIODevice::ReadOnly));
    EXPECT_EQ(pushed.readAll(), "h1{}");
    // Two transfers to the same server: one saved entry, shown in the pane.
    EXPECT_EQ(loadSavedFTPConnections().size(), 1);
    EXPECT_TRUE(pane.findChild<QWidget *>(QStringLiteral("savedConnectionsCard"))->isVisible());
    // Saves a picture only when the environment names a folder for it; the test's result doesn't
    // depend on it.
    if (const QByteArray folder = qgetenv("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty()) {
        QDir().mkpath(QString::fromUtf8(folder));
        pane.grab().save(QString::fromUtf8(folder) + QStringLiteral("/server-pane-offscreen.png"));
    }
}

// The keyring asks for its password when the push remembers the server's:
// the push goes on without waiting for the answer, and when the prompt is
// cancelled the pane says the password wasn't kept, and the row doesn't
// promise it.
TEST_F(PaneTransfers, APasswordTheKeyringDoesntTakeNeitherHoldsUpThePushNorGoesUnsaid)
{
    peers::LockedKeyring keyring;
    ASSERT_TRUE(keyring.isReady());
    FTPConnectionWindow pane(projectContext);
    Theme::applyDarkAppearance(&pane);
    pane.resize(580, 1000);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, kLastResortWaitMs));
    fill(pane.controller(), server.password);
    pane.controller().setRememberInKeychain(true);

    QTest::mouseClick(pane.pushButton(), Qt::LeftButton);
    // Nobody has answered the keyring's prompt yet, so a push that waited for the answer would run
    // into the time limit here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.controller().activity().isBusy(); }, kLastResortWaitMs));
    EXPECT_EQ(pane.controller().activity().logLines().last(), QStringLiteral("Push complete."));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring.prompts() == 1; }, kLastResortWaitMs));
    EXPECT_EQ(pane.controller().keyringNotice(), std::nullopt) << "the keyring hasn't answered yet";
    // The entry is saved with the flag on while the answer is still out. Once the prompt is
    // dismissed the flag is cleared, as checked below, so that the row doesn't promise a password
    // the keyring doesn't hold.
    EXPECT_TRUE(loadSavedFTPConnections().value(0).rememberInKeychain);

    keyring.dismissPrompt();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane.controller().keyringNotice().has_value(); }, kLastResortWaitMs));
    auto *notice = pane.findChild<QLabel *>(QStringLiteral("keyringNotice"));
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), *pane.controller().keyringNotice());
    const QList<SavedFTPConnection> saved = loadSavedFTPConnections();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_FALSE(saved.first().rememberInKeychain);
    saveScreenshot(&pane, QStringLiteral("server-pane-password-not-kept"));

    // Using the row fills the form at once, without a password and without asking the keyring.
    pane.controller().setPassword(QString());
    // With the flag off, the form has no reason to read the keyring, so it isn't waiting for a
    // password even right after the call.
    pane.controller().useSavedConnection(saved.first());
    EXPECT_FALSE(pane.controller().isReadingPassword());
    EXPECT_TRUE(pane.controller().password().isEmpty());
    EXPECT_FALSE(pane.controller().rememberInKeychain());
    // The next transfer starts without the old notice.
    pane.controller().setPassword(server.password);
    QTest::mouseClick(pane.pushButton(), Qt::LeftButton);
    EXPECT_FALSE(notice->isVisible());
    // Lets this push end before the pane, and then the server, are destroyed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.controller().activity().isBusy(); }, kLastResortWaitMs));
}

// A saved list that doesn't read is neither replaced nor passed over in
// silence: the push goes on, and the pane says the connection wasn't saved.
TEST_F(PaneTransfers, ASavedListThatDoesNotReadIsKeptAndTheSaveThatFailedIsTold)
{
    const QByteArray unreadable = R"([{"name":"mine","port":21}])";
    // Both ways of saving run into the unreadable list. The notice speaks of the password only
    // when one was to be kept, so the check below goes both ways: the word is there with remember
    // on and absent with it off.
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember ? "remembering the password" : "without the password");
        Settings::setValue(savedFTPConnectionsKey, unreadable);
        FTPConnectionWindow pane(projectContext);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, kLastResortWaitMs));
        fill(pane.controller(), server.password);
        pane.controller().setRememberInKeychain(remember);

        QTest::mouseClick(pane.pushButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.controller().activity().isBusy(); }, kLastResortWaitMs));
        EXPECT_EQ(pane.controller().activity().logLines().last(), QStringLiteral("Push complete."));
        // Waited for separately, because the outcome of the save may come after the push itself
        // has ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return pane.controller().keyringNotice().has_value(); }, kLastResortWaitMs));
        const QString notice = *pane.controller().keyringNotice();
        EXPECT_TRUE(notice.contains(QStringLiteral("can't read its list of saved connections"))) << notice.toStdString();
        EXPECT_EQ(notice.contains(QStringLiteral("password")), remember) << notice.toStdString();
        EXPECT_TRUE(pane.findChild<QLabel *>(QStringLiteral("keyringNotice"))->isVisible());
        EXPECT_EQ(Settings::value(savedFTPConnectionsKey).toByteArray(), unreadable) << "the list on disk is kept";
        EXPECT_TRUE(pane.controller().savedConnections().isEmpty());
    }
}

TEST_F(PaneTransfers, PullPostsTheFolderAndACancelledPanelDoesNothing)
{
    writeFileWithFolders(server.path(QStringLiteral("www/index.html")), "<h1>From the server</h1>");
    writeFileWithFolders(server.path(QStringLiteral("www/css/site.css")), "p{}");
    Panels panels;
    FTPConnectionController form(&panels, nullptr, projectContext);
    fill(form, server.password);

    // The panel has no folder to give, which counts as cancelled. It answers without suspending,
    // so the call has run its course by the next line and there is nothing to wait for.
    form.pullIntoNewProject();
    EXPECT_EQ(panels.asked, 1);
    EXPECT_FALSE(form.activity().isBusy());
    EXPECT_TRUE(loadSavedFTPConnections().isEmpty()) << "a cancelled panel records nothing";

    QTemporaryDir into;
    // This folder doesn't exist yet: the pull has to make it, and there are no files in it to ask
    // about.
    panels.folder = into.filePath(QStringLiteral("new project"));
    form.pullIntoNewProject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.activity().isBusy(); }, kLastResortWaitMs));
    EXPECT_EQ(form.activity().errorMessage(), std::nullopt);
    EXPECT_EQ(form.activity().logLines().last(), QStringLiteral("Pull complete."));
    // Compares the whole list, so the folder must be posted exactly once and be the one chosen.
    ASSERT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(*panels.folder)});
    QFile pulled(*panels.folder + QStringLiteral("/css/site.css"));
    ASSERT_TRUE(pulled.open(QIODevice::ReadOnly));
    EXPECT_EQ(pulled.readAll(), "p{}");
    EXPECT_TRUE(panels.confirmed.isEmpty()) << "a new folder holds nothing to replace";
}

// The folder panel is awaited: the form stays usable meanwhile, a second
// Pull asks nothing more, and the answer is taken for the form as it is then.
TEST_F(PaneTransfers, APullWaitsForItsFolderPanelAndGoesByTheFormAsItIsThen)
{
    writeFileWithFolders(server.path(QStringLiteral("www/index.html")), "<h1>From the server</h1>");
    Panels panels;
    panels.hold = true;
    FTPConnectionController form(&panels, nullptr, projectContext);
    fill(form, server.password);
    QTemporaryDir into;
    panels.folder = into.filePath(QStringLiteral("new project"));

    form.pullIntoNewProject();
    form.pullIntoNewProject();
    EXPECT_EQ(panels.asked, 1) << "a second Pull while the panel is up asks again";
    EXPECT_FALSE(form.activity().isBusy());
    // Changes the form while the panel is up. The host was there when Pull was pressed but is gone
    // when the answer comes, and the controller has to check again at that point.
    form.setHost(QString());
    panels.answer.setObjectName(QStringLiteral("answered"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels.answered == 1; }, kLastResortWaitMs));
    EXPECT_FALSE(form.activity().isBusy()) << "a form emptied while the panel was up starts no pull";
    // The chosen folder must not be created before the form has been checked.
    EXPECT_FALSE(QFileInfo::exists(*panels.folder));

    // Asked again with the form whole, the answer starts the pull.
    fill(form, server.password);
    form.pullIntoNewProject();
    EXPECT_EQ(panels.asked, 2);
    panels.answer.setObjectName(QStringLiteral("answered again"));
    // Waits for the answer first. The form isn't busy before the pull begins, so the second wait
    // alone could pass too early.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panels.answered == 2; }, kLastResortWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.activity().isBusy(); }, kLastResortWaitMs));
    EXPECT_EQ(form.activity().errorMessage(), std::nullopt);
    EXPECT_EQ(form.activity().logLines().last(), QStringLiteral("Pull complete."));
}

TEST_F(PaneTransfers, APullIntoAFolderWithFilesAsksFirst)
{
    writeFileWithFolders(server.path(QStringLiteral("www/index.html")), "<h1>From the server</h1>");
    Panels panels;
    FTPConnectionController form(&panels, nullptr, projectContext);
    fill(form, server.password);
    QTemporaryDir into;
    writeFileWithFolders(into.filePath(QStringLiteral("index.html")), "<h1>Mine</h1>");
    panels.folder = into.path();

    // Declined: nothing starts, nothing is recorded, the file stays.
    form.pullIntoNewProject();
    // The question names the chosen folder by its path. Panels declines by default, so this first
    // pull ends here.
    EXPECT_EQ(panels.confirmed, QStringList{into.path()});
    EXPECT_FALSE(form.activity().isBusy());
    EXPECT_TRUE(loadSavedFTPConnections().isEmpty());
    QFile mine(into.filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "<h1>Mine</h1>");
    // Closed so that the same object can be opened again below and read what the pull wrote.
    mine.close();

    // A hidden file counts too; accepted, the pull writes into the folder.
    QFile::remove(into.filePath(QStringLiteral("index.html")));
    writeFileWithFolders(into.filePath(QStringLiteral(".htaccess")), "Options -Indexes");
    panels.replace = true;
    form.pullIntoNewProject();
    // One question for the declined pull and one for this.
    EXPECT_EQ(panels.confirmed.size(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.activity().isBusy(); }, kLastResortWaitMs));
    EXPECT_EQ(form.activity().errorMessage(), std::nullopt);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "<h1>From the server</h1>");
}

// Checks with the pane's real windows what the test above checks with Panels: the folder dialog,
// then the question, answered as a person would.
TEST_F(PaneTransfers, ThePaneAsksBeforePullingIntoAFolderWithFiles)
{
    QTemporaryDir into;
    writeFileWithFolders(into.filePath(QStringLiteral("index.html")), "<h1>Mine</h1>");
    FTPConnectionWindow pane(projectContext);
    Theme::applyDarkAppearance(&pane);
    pane.resize(580, 900);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, kLastResortWaitMs));
    fill(pane.controller(), server.password);

    // The folder panel gets the folder; the question is looked at and declined.
    QString question;
    // The windows open after the click, while the test is waiting, so a timer looks for them every
    // 50 ms. It runs in whichever event loop is active, including a dialog's own.
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto *files = qobject_cast<QFileDialog *>(widget)) {
                // These are the object names inside Qt's own file dialog, which is the one in use
                // offscreen. Its first button accepts the typed path.
                auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                name->setText(into.path());
                files->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))->buttons().value(0)->click();
            } else if (auto *box = qobject_cast<QMessageBox *>(widget)) {
                // The words are copied before Escape is pressed, since the box may be gone
                // afterwards.
                question = box->windowTitle() + u'\n' + box->text() + u'\n' + box->informativeText();
                if (const QByteArray folder = qgetenv("TAMVEL_SCREENSHOT_DIR"); !folder.isEmpty()) {
                    QDir().mkpath(QString::fromUtf8(folder));
                    box->grab().save(QString::fromUtf8(folder) + QStringLiteral("/server-pane-pull-question.png"));
                }
                QTest::keyClick(box, Qt::Key_Escape);
                // Stopping the timer also tells the wait below that the question was seen. If it
                // never comes up, the timer keeps running and that wait fails.
                answer.stop();
            }
        }
    });
    answer.start();
    QTest::mouseClick(pane.pullButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.isActive(); }, kLastResortWaitMs));
    EXPECT_TRUE(question.contains(QFileInfo(into.path()).fileName() + QStringLiteral("\u201D already holds files."))) << question.toStdString();
    EXPECT_FALSE(pane.controller().activity().isBusy());
    EXPECT_TRUE(pane.controller().activity().logLines().isEmpty());
    EXPECT_TRUE(loadSavedFTPConnections().isEmpty()) << "a declined pull records nothing";
}

// Two ways a server can fail to answer, with one form: a push to a port that refuses, then a pull
// from one that accepts and says nothing. The form must be ready again after both.
TEST_F(PaneTransfers, RefusedPortAndSilentServerEndTheTransfer)
{
    Panels panels;
    QTemporaryDir into;
    panels.folder = into.path();
    ServerTransferSetup setup;
    // Short limits, so that the silent server is given up on soon.
    setup.ftpLimits = {std::chrono::milliseconds(2000), std::chrono::milliseconds(300)};
    FTPConnectionController form(&panels, nullptr, projectContext, setup);
    fill(form, server.password);

    // The refusal expected below depends on nothing listening on this port.
    form.setPort(QString::number(peers::freePort()));
    form.pushProject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.activity().isBusy(); }, kLastResortWaitMs));
    EXPECT_EQ(form.activity().errorMessage(), FTPError(FTPError::Kind::connectionRefused, QStringLiteral("Connection refused")).description());
    EXPECT_TRUE(loadSavedFTPConnections().isEmpty()) << "a server that never answered is no saved connection";

    // The system completes the connection for a listening socket, but no greeting is ever sent.
    // Connecting therefore works, and the transfer can end only by its time limit.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    form.setPort(QString::number(silent.serverPort()));
    form.pullIntoNewProject();
    // The chosen folder exists but is empty, so no question comes first and the pull is under way
    // when the call returns.
    EXPECT_TRUE(form.activity().isBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.activity().isBusy(); }, kLastResortWaitMs));
    EXPECT_EQ(form.activity().errorMessage(), FTPError(FTPError::Kind::timedOut).description());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(form.canStartTransfer());
}

TEST_F(PaneTransfers, APullFromAServerThatNeverStopsTalkingEndsWithASentence)
{
    using Flood = peers::HostileFtpServer::Flood;
    for (const Flood flood : {Flood::listing, Flood::line, Flood::reply}) {
        peers::HostileFtpServer hostile(flood);
        Panels panels;
        QTemporaryDir into;
        panels.folder = into.path();
        FTPConnectionController form(&panels, nullptr, projectContext);
        fill(form, server.password);
        // Set after fill, which puts in the port of the fixture's ordinary server.
        form.setPort(QString::number(hostile.port()));
        form.pullIntoNewProject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.activity().isBusy(); }, kLastResortWaitMs)) << int(flood);
        const QString sentence = form.activity().errorMessage().value_or(QString());
        // The three floods may be worded differently, but each failure must say that something was
        // longer than a limit. An empty sentence, from a pull that reported no error, fails here
        // too.
        EXPECT_TRUE(sentence.contains(QStringLiteral("longer than"))) << sentence.toStdString();
        EXPECT_TRUE(QDir(into.path()).isEmpty()) << int(flood);
        EXPECT_TRUE(opened.isEmpty()) << "a pull that failed opens nothing";
        EXPECT_TRUE(form.canStartTransfer());
    }
}

TEST_F(PaneTest, ALongLogIsOneListOfUnselectableRows)
{
    FTPConnectionWindow pane(projectContext);
    pane.resize(580, 900);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, kLastResortWaitMs));
    // Counted once the pane is shown, as the baseline for checking that 10,000 lines add rows to a
    // model and not widgets to the window.
    const int widgetsBefore = int(pane.findChildren<QWidget *>().size());
    for (int i = 0; i < 10000; ++i)
        pane.controller().activity().append(QStringLiteral("Uploading page-%1.html").arg(i) + QChar(0x2026));
    // Lets the event loop deliver updates that the appends left pending before the view is looked
    // at.
    QTest::qWait(50);
    EXPECT_TRUE(pane.findChild<QWidget *>(QStringLiteral("activityCard"))->isVisible());
    EXPECT_EQ(pane.logView()->model()->rowCount(), 10000);
    EXPECT_EQ(int(pane.findChildren<QWidget *>().size()), widgetsBefore) << "no widget per line";
    const QModelIndex last = pane.logView()->model()->index(9999, 0);
    EXPECT_FALSE(pane.logView()->model()->flags(last) & Qt::ItemIsSelectable);
    // The list keeps a bounded height and scrolls, so a long log doesn't push the rest of the pane
    // away.
    EXPECT_LE(pane.logView()->height(), 160);
}

TEST_F(PaneTest, SftpFromThePaneAsksAboutANewHostKeyFirst)
{
    if (const std::optional<QString> reason = peers::SshServer::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    peers::SshServer server;
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    QTemporaryDir project;
    writeFileWithFolders(project.filePath(QStringLiteral("index.html")), "<h1>Over SFTP</h1>");
    projectContext.setProjectRootURL(QUrl::fromLocalFile(project.path()));
    // A relative path, which the server takes from the account's home: the pushed file is looked
    // for in the "site" folder there.
    const QString remoteRoot = QStringLiteral("site");

    ServerTransferSetup setup;
    QTemporaryDir data;
    // A new file in a temporary folder holds no known keys, so the question has to come up, and
    // the person's own list of trusted hosts isn't touched.
    setup.knownHostsFile = data.filePath(QStringLiteral("known_hosts.json"));
    FTPConnectionWindow pane(projectContext, setup);
    pane.resize(580, 900);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane, kLastResortWaitMs));
    QTest::mouseClick(pane.findChild<QPushButton *>(QStringLiteral("protocol-SFTP")), Qt::LeftButton);
    FTPConnectionController &form = pane.controller();
    EXPECT_EQ(form.port(), QStringLiteral("22"));
    form.setHost(QStringLiteral("127.0.0.1"));
    form.setPort(QString::number(server.port));
    form.setUsername(server.user);
    form.setPassword(server.password);
    form.setRemotePath(remoteRoot);

    // The question names the key's SHA-256 fingerprint; the sshd log shows no password before the answer.
    QString question;
    // Starts at -1 so that "never asked" differs from 0, which means that the question came before
    // any password reached the server.
    int passwordLinesWhenAsked = -1;
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(widget);
            if (!box || !box->isVisible())
                continue;
            question = box->text() + u'\n' + box->informativeText();
            // Counted while the question is still open. After the click the sign-in adds its own
            // line and the count would prove nothing.
            passwordLinesWhenAsked = int(server.log().count(QStringLiteral("password for")));
            for (QAbstractButton *button : box->buttons())
                if (button->text() == QStringLiteral("Trust and Connect"))
                    button->click();
            answer.stop();
        }
    });
    answer.start();
    QTest::mouseClick(pane.pushButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.activity().isBusy(); }, kLastResortWaitMs));
    EXPECT_EQ(form.activity().errorMessage(), std::nullopt);
    EXPECT_TRUE(question.contains(QStringLiteral("SHA256:"))) << question.toStdString();
    EXPECT_EQ(passwordLinesWhenAsked, 0);
    EXPECT_EQ(form.activity().logLines().last(), QStringLiteral("Push complete."));
    QFile pushed(QDir(server.home).filePath(remoteRoot + QStringLiteral("/index.html")));
    ASSERT_TRUE(pushed.open(QIODevice::ReadOnly));
    EXPECT_EQ(pushed.readAll(), "<h1>Over SFTP</h1>");
    // The spelling matters: as FormRules shows, only "SFTP" exactly is taken as SFTP when the row
    // is used again.
    EXPECT_EQ(loadSavedFTPConnections().value(0).protocolName, QStringLiteral("SFTP"));
}

// Whatever the failure, a push ends: here the host key question itself
// breaks with an exception no client knows.
TEST_F(PaneTest, AnUnexpectedFailureEndsThePushWithASentenceAndTheButtonsBack)
{
    if (const std::optional<QString> reason = peers::SshServer::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    peers::SshServer server;
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    QTemporaryDir project, data;
    writeFileWithFolders(project.filePath(QStringLiteral("index.html")), "<h1>Site</h1>");
    projectContext.setProjectRootURL(QUrl::fromLocalFile(project.path()));
    // Fails at the moment the push asks about the key. The known hosts file below is new, so the
    // server's key is unknown and the question is reached.
    struct BrokenPrompt : HostKeyPrompt
    {
        QCoro::Task<bool> trustNewHostKey(QString, quint16, QString) override
        {
            throw std::runtime_error("the question's window went away");
            // Never reached, but its presence makes this function a coroutine. The exception is
            // then kept in the task and comes out where the task is awaited; without this line it
            // would be thrown straight out of the call.
            co_return false;
        }
    };
    Panels panels;
    ServerTransferSetup setup;
    setup.knownHostsFile = data.filePath(QStringLiteral("known_hosts.json"));
    FTPConnectionController form(&panels, std::make_shared<BrokenPrompt>(), projectContext, setup);
    form.setTransferProtocol(ServerTransferProtocol::sftp);
    form.setHost(QStringLiteral("127.0.0.1"));
    form.setPort(QString::number(server.port));
    form.setUsername(server.user);
    form.setPassword(server.password);

    form.pushProject();
    // If the exception were lost in a task that nobody looks at, the form would stay busy and this
    // wait would run out.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.activity().isBusy(); }, kLastResortWaitMs)) << "the push never ended";
    // The exception's own text stands in the parentheses, so an error no client knows still says
    // what happened.
    EXPECT_EQ(form.activity().errorMessage(), QStringLiteral("Something unexpected stopped this (the question's window went away). Try again."));
    EXPECT_TRUE(form.activity().failure()->as<std::runtime_error>().has_value()) << "the error itself reaches the pane";
    EXPECT_TRUE(form.canStartTransfer());
    EXPECT_TRUE(loadSavedFTPConnections().isEmpty());
}
