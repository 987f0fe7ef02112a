// Signing in to the account as a person does, from empty settings: File ›
// Account… opens the Account window, its button opens the sign-in page in
// the browser, the browser's callback goes to the scheme's registered
// handler, a second `tamvel`, which hands the address to this one and exits,
// and the window then shows the account; Sign Out brings the sign-in card
// back.
#include "AppDriver.h"

#include "account/AccountServiceFake.h"
#include "account/TamvelAccountStore.h"
#include "account/ui/AccountWindowView.h"
#include "app/ui/WelcomeOverlayView.h"
#include "account/AccountServiceClient.h"
#include "platform/KeychainStore.h"
#include "platform/Settings.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTemporaryDir>

using namespace e2e;

namespace {

class AccountFlow : public AppFixture
{
protected:
    void SetUp() override
    {
        // The hand-off socket lives in the runtime folder: a private one.
        previousRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        AppFixture::SetUp();
        Settings::setValue(TamvelAIClient::serviceBaseURLKey, fake.server.url().toString());
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        qputenv("XDG_RUNTIME_DIR", previousRuntime);
    }

    AccountWindowView *accountWindow() const
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *view = widget->findChild<AccountWindowView *>(); view && view->isVisible())
                return view;
        }
        return nullptr;
    }
    QString label(const char *name) const
    {
        AccountWindowView *view = accountWindow();
        auto *found = view ? view->findChild<QLabel *>(QString::fromLatin1(name)) : nullptr;
        return found && found->isVisible() ? found->text() : QString();
    }
    void accountScreenshot(const QString &name) const
    {
        const QString folder = qEnvironmentVariable("TAMVEL_SCREENSHOT_DIR");
        if (folder.isEmpty() || !accountWindow())
            return;
        QTest::qWait(800);
        QWidget *window = accountWindow()->window();
        const QRect frame = window->frameGeometry();
        const QPixmap picture = QGuiApplication::platformName() == u"xcb"
            ? window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            : window->grab();
        picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    QTemporaryDir runtime;
    QByteArray previousRuntime;
    AccountServiceFake fake;
};

// The display this test made, for the programs it starts: its own when it
// runs on one, else a virtual one of its own, while this lives.
struct OwnDisplay
{
    OwnDisplay()
    {
        if (QGuiApplication::platformName() == u"xcb") {
            name = qEnvironmentVariable("DISPLAY");
            return;
        }
        // The server takes a free number and says which.
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                              QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                              QStringLiteral("640x480x24")});
        QByteArray number;
        while (!number.contains('\n') && server.waitForReadyRead(kLastResortWaitMs))
            number += server.readAllStandardOutput();
        if (!number.trimmed().isEmpty())
            name = u':' + QString::fromLatin1(number.trimmed());
    }
    ~OwnDisplay()
    {
        // Ended, not killed: the server takes its lock and socket files with it.
        server.terminate();
        server.waitForFinished(10000);
    }
    QProcess server;
    QString name;
};

} // namespace

TEST_F(AccountFlow, SignsInThroughTheBrowserCallbackAndSignsOutInTheWindow)
{
    EXPECT_FALSE(services().account.hasTamvelSignIn());
    // Activating a window refreshes the account, which rebuilds the window:
    // buttons are looked up after that has settled.
    const auto settledButton = [this](const QString &name) {
        activate(accountWindow()->window());
        QTest::qWait(300);
        return visibleButton(accountWindow(), name);
    };
    QAction *accountItem = menuItem(QStringLiteral("Account…"));
    ASSERT_TRUE(accountItem);
    accountItem->trigger();
    ASSERT_TRUE(waitFor([&] { return accountWindow() != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return visibleButton(accountWindow(), QStringLiteral("signInButton")) != nullptr; }));

    click(settledButton(QStringLiteral("signInButton")));
    ASSERT_TRUE(waitFor([&] { return !fake.openedPages.isEmpty(); }));
    EXPECT_EQ(fake.openedPages.last().path(), u"/sign-in"_qs);

    // The browser sends the user to the callback: the desktop starts the
    // scheme's handler with it, here the one ./scripts/run registers for the
    // build, reached through xdg-open as a desktop without a launcher of its
    // own reaches it. The handler's second tamvel hands the address over.
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), runtime.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.filePath(QStringLiteral("config")));
    // xdg-open looks for handlers only with a display: the test's own, never another's.
    const OwnDisplay display;
    ASSERT_FALSE(display.name.isEmpty()) << "no display for the second launch";
    environment.insert(QStringLiteral("DISPLAY"), display.name);
    for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "BROWSER"})
        environment.remove(QString::fromLatin1(name));
    QProcess registration;
    registration.setProcessEnvironment(environment);
    registration.start(qEnvironmentVariable("TAMVEL_SOURCE_DIR") + QStringLiteral("/scripts/register-scheme-handler"),
                       {QStringLiteral(TAMVEL_APP_PATH)});
    ASSERT_TRUE(registration.waitForFinished(kLastResortWaitMs));
    ASSERT_EQ(registration.exitCode(), 0) << registration.readAllStandardError().toStdString();
    EXPECT_TRUE(registration.readAllStandardOutput().startsWith("Sign-in callbacks open "));
    second.setProcessEnvironment(environment);
    second.start(QStringLiteral("xdg-open"), {fake.callbackForLastPage().toString(QUrl::FullyEncoded)});

    ASSERT_TRUE(waitFor([&] { return label("accountName") == u"Ada Lovelace"_qs; }));
    EXPECT_TRUE(waitFor([&] { return second.state() == QProcess::NotRunning; }));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(label("walletBalance"), u"$12.00 USD"_qs);
    EXPECT_EQ(label("creditsSummary"), QLocale().toString(250) + u" of "_qs + QLocale().toString(1000)
                                           + u" credits used (25%)"_qs);
    EXPECT_EQ(services().accountClient.currentUserId(), u"user_1"_qs);
    EXPECT_TRUE(readKeychainSecret(AccountServiceClient::clientTokenAccount).has_value());
    accountScreenshot(QStringLiteral("account-window-signed-in"));

    click(settledButton(QStringLiteral("signOutButton")));
    ASSERT_TRUE(waitFor([&] { return visibleButton(accountWindow(), QStringLiteral("signInButton")) != nullptr; }));
    EXPECT_FALSE(services().accountClient.currentUser());
    EXPECT_TRUE(waitFor([&] { return !services().account.account(); }));
    EXPECT_TRUE(waitFor([&] { return fake.clientToken.isEmpty(); })) << "the account service was told";
    EXPECT_EQ(readKeychainSecret(AccountServiceClient::clientTokenAccount), std::nullopt);
    accountScreenshot(QStringLiteral("account-window-signed-out"));
    // The window stays open: quitting with it open must end cleanly.
}
