// The GitHub pane offscreen over a real keyring: the saved repositories and
// their tokens, the sign-in's states against a local server that speaks
// GitHub's device protocol, where the token field's text comes from, and a
// push and a pull through the pane against local bare repositories.
#include "platform/KeyringAccounts.h"
#include "publish/git/GitHubConnectionModel.h"
#include "publish/git/GitHubHosts.h"
#include "publish/git/SavedGitHubConnections.h"
#include "publish/ui/GitHubConnectionWindow.h"

#include "platform/AppNotifications.h"
#include "platform/KeychainStore.h"
#include "platform/NotificationCenter.h"
#include "platform/Settings.h"
#include "platform/ui/Theme.h"
#include "support/AwaitTask.h"
#include "support/DesktopStandIn.h"
#include "support/GitTestRepos.h"
#include "support/LockedKeyring.h"
#include "support/Screenshots.h"
#include "support/TestClock.h"
#include "workspace/ProjectContext.h"
#include "support/LastResort.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

using namespace gittest;

namespace {

// Opens the real GitHub window on a model whose web and API addresses lead to a local server,
// whose waits go through a test clock and whose opened links are caught. The tests drive it by
// clicks and typing, then compare the widgets, the model, the settings and the keyring. Saved
// state outlives a window, so it is cleared around each test. window is declared last and thus
// destroyed first, while the context, clock and server its model uses still exist.
struct Pane : ::testing::Test
{
    void SetUp() override
    {
        // Settings and keyring entries outlive the test that wrote them, so anything left by a run
        // that ended early is removed before a window can read it.
        Settings::remove(SavedGitHubConnections::settingsKey);
        Settings::remove(GitHubConnectionModel::signedInLoginKey);
        deleteKeychainSecret(KeyringAccounts::gitHubDeviceToken);
    }
    void TearDown() override
    {
        // Goes through the store's own delete, which also removes an entry's token from the
        // keyring. Clearing only the settings key would leave those tokens behind.
        for (const SavedGitHubConnection &entry : SavedGitHubConnections::loadSavedGitHubConnections())
            SavedGitHubConnections::deleteSavedGitHubConnection(entry.id);
        deleteKeychainSecret(KeyringAccounts::gitHubDeviceToken);
        Settings::remove(GitHubConnectionModel::signedInLoginKey);
    }

    // Builds a new model along with the window, so calling it again after window.reset() shows
    // what a fresh start reads back from the settings and the keyring.
    void open()
    {
        window = std::make_unique<GitHubConnectionWindow>(
            false, new GitHubConnectionModel(openProject, clock, QStringLiteral("Iv1TamvelTest0000001")));
        Theme::applyDarkAppearance(window.get());
        // Sets the starting size; the push test shortens the window later to make the pane scroll.
        window->resize(560, 1300);
        window->show();
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kLastResortWaitMs));
    }
    GitHubConnectionModel &model() const { return *window->model(); }

    // Finds hidden widgets too and returns null when there is no match, so a test that cares about
    // visibility should use shown().
    template<typename T = QWidget>
    T *find(const char *name) const
    {
        return window->findChild<T *>(QString::fromLatin1(name));
    }
    QAbstractButton *button(const QString &name) const
    {
        // Looks at visible buttons only, by text or by accessible name. Null therefore also means
        // that the button is hidden, which is how the tests check that Clear isn't offered.
        for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
            if (b->isVisible() && (b->text() == name || b->accessibleName() == name))
                return b;
        return nullptr;
    }
    void type(const char *field, const QString &text)
    {
        QLineEdit *edit = find<QLineEdit>(field);
        ASSERT_TRUE(edit);
        // With the old text selected, the first key replaces it. Key events take the same path as
        // a person's typing, so the model treats the text as the user's own.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    bool shown(const char *name) const
    {
        QWidget *w = find(name);
        // isVisible() is also false when a parent is hidden, so a widget inside a hidden card
        // doesn't count as shown.
        return w && w->isVisible();
    }

    TestHttpServer web;
    // Built from the URL of web, which must therefore be declared before it. The web address and
    // the API address both lead to the one server.
    GitHubAddresses addresses{web.url(), web.url()};
    ProjectContext openProject;
    // Records the length of each pause in seconds, which lets the sign-in test read the polling
    // intervals.
    TestClock clock;
    DesktopStandIn desktop;
    // Refers into desktop and so has to follow it. It gathers the addresses that the pane opens
    // over the whole test.
    QList<QUrl> &opened = desktop.opened;
    std::unique_ptr<GitHubConnectionWindow> window;
};

} // namespace

// Uses neither window nor keyring: only the text form is under test.
TEST(SavedGitHubConnectionsStore, StoredFormAndUnreadableLists)
{
    const SavedGitHubConnection entry{QUuid(QStringLiteral("{6f1c2a3b-0000-4000-8000-00000000abcd}")), QString(),
                                      QStringLiteral("https://github.com/hazel/site.git"), QStringLiteral("hazel"), true};
    // Fixes the stored text to the byte: key order, upper-case id without braces, escaped slashes.
    // Lists already in people's settings are in this form, so a change to it has to keep the old
    // one readable.
    EXPECT_EQ(SavedGitHubConnections::encodeSavedGitHubConnections({entry}),
              "[{\"id\":\"6F1C2A3B-0000-4000-8000-00000000ABCD\",\"name\":\"\",\"repositoryURL\":\"https:\\/\\/github.com\\/hazel\\/"
              "site.git\",\"username\":\"hazel\",\"rememberInKeychain\":true}]");
    EXPECT_EQ(SavedGitHubConnections::decodeSavedGitHubConnections(SavedGitHubConnections::encodeSavedGitHubConnections({entry})),
              QList<SavedGitHubConnection>{entry});
    // One element that lacks a key, or has one of another type, makes the whole list unreadable.
    EXPECT_EQ(SavedGitHubConnections::decodeSavedGitHubConnections(
                  "[{\"id\":\"6F1C2A3B-0000-4000-8000-00000000ABCD\",\"name\":\"\",\"repositoryURL\":\"u\",\"username\":\"h\"}]"),
              std::nullopt);
    // Here the key is present but holds a string where a boolean belongs. The result is nullopt
    // rather than an empty list, so a caller can tell an unreadable list from one with no entries.
    EXPECT_EQ(SavedGitHubConnections::decodeSavedGitHubConnections(
                  "[{\"id\":\"6F1C2A3B-0000-4000-8000-00000000ABCD\",\"name\":\"\",\"repositoryURL\":\"u\",\"username\":\"h\","
                  "\"rememberInKeychain\":\"yes\"}]"),
              std::nullopt);
}

TEST_F(Pane, SavedRepositoriesKeepTheirTokensOnlyWhenAskedTo)
{
    using namespace SavedGitHubConnections;
    const SavedGitHubConnection a{QUuid::createUuid(), QStringLiteral("Site"), QStringLiteral("https://github.com/h/a.git"), "h", true};
    const SavedGitHubConnection b{QUuid::createUuid(), QString(), QStringLiteral("https://github.com/h/b.git"), "h", false};
    // The newest save goes to the front, which is why a, saved first, comes second in the list
    // below.
    saveGitHubConnection(a, QStringLiteral("ghp_A"));
    saveGitHubConnection(b, QStringLiteral("ghp_B"));
    EXPECT_EQ(loadSavedGitHubConnections(), (QList<SavedGitHubConnection>{b, a}));
    EXPECT_EQ(readKeychainSecret(KeyringAccounts::savedRepositoryToken(a.id)), QStringLiteral("ghp_A"));
    // A token was passed in for b as well, but with rememberInKeychain off it isn't stored.
    EXPECT_EQ(readKeychainSecret(KeyringAccounts::savedRepositoryToken(b.id)), std::nullopt);
    // Both tokens begin with ghp_, so this one search shows that neither was written to the
    // settings in plain text.
    EXPECT_FALSE(Settings::value(settingsKey).toString().contains(QStringLiteral("ghp_")));

    // The same id again: replaced and moved to the front; not remembered any more, so its token goes.
    SavedGitHubConnection changed = a;
    changed.rememberInKeychain = false;
    // The token is passed again, yet the keyring entry goes: the flag decides, not whether a token
    // was given.
    saveGitHubConnection(changed, QStringLiteral("ghp_A"));
    EXPECT_EQ(loadSavedGitHubConnections(), (QList<SavedGitHubConnection>{changed, b}));
    EXPECT_EQ(readKeychainSecret(KeyringAccounts::savedRepositoryToken(a.id)), std::nullopt);

    // An id that isn't in the list changes nothing.
    deleteSavedGitHubConnection(QUuid::createUuid());
    EXPECT_EQ(loadSavedGitHubConnections().size(), 2);
    deleteSavedGitHubConnection(b.id);
    EXPECT_EQ(loadSavedGitHubConnections(), QList<SavedGitHubConnection>{changed});

    // One repository saved three times before, its address written three ways: one row, the newest.
    const SavedGitHubConnection newest{QUuid::createUuid(), QString(), QStringLiteral("https://github.com/H/Site/"), "h", false};
    const SavedGitHubConnection older{QUuid::createUuid(), QString(), QStringLiteral("https://github.com/h/site.git"), "h", true};
    const SavedGitHubConnection oldest{QUuid::createUuid(), QString(), QStringLiteral(" https://github.com/h/site"), "h", false};
    // Written straight into the settings, because saving through the store would merge the three
    // spellings. They differ in capitals, a closing slash, the .git ending and a leading blank.
    Settings::setValue(settingsKey, QString::fromUtf8(encodeSavedGitHubConnections({newest, b, older, oldest})));
    saveKeychainSecret(QStringLiteral("ghp_Older"), KeyringAccounts::savedRepositoryToken(older.id));
    // Four stored entries give two rows: the first of the three spellings stands for them all, and
    // b keeps its place after it.
    EXPECT_EQ(loadSavedGitHubConnections(), (QList<SavedGitHubConnection>{newest, b}));
    // Deleting the row takes the older entries with it; saved again, it is one entry and the old tokens are gone.
    deleteSavedGitHubConnection(newest.id);
    EXPECT_EQ(loadSavedGitHubConnections(), QList<SavedGitHubConnection>{b});
    // The token belonged to an entry that was never shown as a row, so deleting the row has to
    // clear the keyring for the merged entries too.
    EXPECT_EQ(readKeychainSecret(KeyringAccounts::savedRepositoryToken(older.id)), std::nullopt);
    Settings::setValue(settingsKey, QString::fromUtf8(encodeSavedGitHubConnections({b, older, oldest})));
    saveKeychainSecret(QStringLiteral("ghp_Older"), KeyringAccounts::savedRepositoryToken(older.id));
    const SavedGitHubConnection again{QUuid::createUuid(), QString(), QStringLiteral("https://github.com/h/site"), "h", false};
    // again has an id of its own, so only its address can match it to older and oldest.
    saveGitHubConnection(again, QString());
    EXPECT_EQ(loadSavedGitHubConnections(), (QList<SavedGitHubConnection>{again, b}));
    // Reads the stored text itself. Loading merges duplicates, so it would show two rows even if
    // the old entries were still stored.
    EXPECT_EQ(decodeSavedGitHubConnections(Settings::value(settingsKey).toString().toUtf8())->size(), 2);
    EXPECT_EQ(readKeychainSecret(KeyringAccounts::savedRepositoryToken(older.id)), std::nullopt);

    // An unreadable list shows as none, and the next save starts a new one.
    Settings::setValue(settingsKey, QStringLiteral("[{\"id\":42}]"));
    EXPECT_TRUE(loadSavedGitHubConnections().isEmpty());
    // Replaces the unreadable text, after which b is the only entry.
    saveGitHubConnection(b, QString());
    EXPECT_EQ(loadSavedGitHubConnections(), QList<SavedGitHubConnection>{b});
}

TEST_F(Pane, AStoredSignInIsRestoredOnlyWithItsToken)
{
    Settings::setValue(GitHubConnectionModel::signedInLoginKey, QStringLiteral("hazel"));
    // A login in the settings with an empty token in the keyring doesn't count as a sign-in.
    saveKeychainSecret(QString(), KeyringAccounts::gitHubDeviceToken);
    open();
    // Without this wait the checks below could pass merely because the keyring hasn't answered
    // yet.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isReadingToken(); }, kLastResortWaitMs));
    EXPECT_EQ(model().signedInAs(), std::nullopt);
    EXPECT_FALSE(find("signedInAs")->isVisible());
    // The first window has to go before the token is written, so that the second open() starts a
    // new read.
    window.reset();

    saveKeychainSecret(QStringLiteral("gho_Stored"), KeyringAccounts::gitHubDeviceToken);
    open();
    // The keyring is read off the main thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isReadingToken(); }, kLastResortWaitMs));
    EXPECT_EQ(model().signedInAs(), QStringLiteral("hazel"));
    EXPECT_EQ(find<QLabel>("signedInAs")->text(), QStringLiteral("Signed in as hazel"));
    EXPECT_EQ(find<QLineEdit>("username")->text(), QStringLiteral("hazel"));
    EXPECT_EQ(find<QLineEdit>("personalAccessToken")->text(), QStringLiteral("gho_Stored"));
    // The token is filled in for use but masked on screen.
    EXPECT_EQ(find<QLineEdit>("personalAccessToken")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(shown("tokenSourceNote"));
    EXPECT_FALSE(shown("savedRepositoriesCard"));
    EXPECT_FALSE(shown("activityCard"));
    saveScreenshot(window.get(), QStringLiteral("github-pane-signed-in"));

    // Typing one character makes the token the user's own; Sign Out keeps the repository.
    type("repositoryURL", QStringLiteral("https://github.com/hazel/site.git"));
    // Moves the cursor to the end, so the typed x is appended and gives gho_Storedx instead of
    // landing elsewhere.
    QTest::keyClick(find<QLineEdit>("personalAccessToken"), Qt::Key_End);
    QTest::keyClicks(find<QLineEdit>("personalAccessToken"), QStringLiteral("x"));
    EXPECT_EQ(model().tokenSource(), GitHubTokenSource::none);
    EXPECT_EQ(model().repositoryCredentials()->token, QStringLiteral("gho_Storedx"));
    // Clear is offered for a token that the pane filled in. Once the text is the user's own, the
    // button goes away.
    EXPECT_FALSE(button(QStringLiteral("Clear")));
    QTest::mouseClick(button(QStringLiteral("Sign Out")), Qt::LeftButton);
    EXPECT_EQ(model().signedInAs(), std::nullopt);
    EXPECT_TRUE(model().username().isEmpty());
    // The edited token is cleared too, although its source is no longer the sign-in.
    EXPECT_TRUE(model().personalAccessToken().isEmpty());
    EXPECT_EQ(model().repositoryURL(), QStringLiteral("https://github.com/hazel/site.git"));
    EXPECT_EQ(model().commitMessage(), QStringLiteral("Update from Tamvel"));
    // Both halves of the stored sign-in go, the token in the keyring and the login in the
    // settings, so the next window has nothing to restore.
    EXPECT_EQ(readKeychainSecret(KeyringAccounts::gitHubDeviceToken), std::nullopt);
    EXPECT_FALSE(Settings::contains(GitHubConnectionModel::signedInLoginKey));
}

// Follows the device flow from start to end: the server hands out a code, the pane shows and
// copies it and opens the browser, polls until access is approved, then asks for the login that
// belongs to the new token.
TEST_F(Pane, SignInWithADeviceCode)
{
    web.setReply("POST", "/login/device/code",
                 TestHttpReply::json(200, QJsonObject{{"device_code", "dev-9"}, {"user_code", "WDJB-MJHT"},
                                                      {"verification_uri", web.url(QStringLiteral("/login/device")).toString()},
                                                      {"expires_in", 900}, {"interval", 5}}));
    // The code stays pending until the test approves it.
    bool approved = false;
    // Answers by the number of pauses so far: the poll after the second pause gets slow_down, the
    // others get authorization_pending until approved is set.
    web.setHandler("POST", "/login/oauth/access_token", [&](const TestHttpRequest &) {
        return approved ? TestHttpReply::json(200, QJsonObject{{"access_token", "gho_Device"}})
                        : TestHttpReply::json(200, QJsonObject{{"error", clock.pauses.size() == 2 ? "slow_down" : "authorization_pending"}});
    });
    web.setReply("GET", "/user", TestHttpReply::json(200, QJsonObject{{"login", "hazel"}}));
    open();
    // A saved repository's token in the field is replaced by the sign-in's.
    type("username", QStringLiteral("other"));
    type("personalAccessToken", QStringLiteral("ghp_Typed"));

    QTest::mouseClick(button(QStringLiteral("Sign In with GitHub")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("userCode"); }, kLastResortWaitMs));
    EXPECT_EQ(find<QLabel>("userCode")->text(), QStringLiteral("Code copied: WDJB-MJHT"));
    // The code is on the clipboard without a further click, ready to paste into the page that was
    // opened.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("WDJB-MJHT"));
    EXPECT_EQ(opened, QList<QUrl>{web.url(QStringLiteral("/login/device"))});
    EXPECT_EQ(find<QLabel>("authStatus")->text(), QStringLiteral("Approve access in your browser to finish signing in."));
    // Disabled while a sign-in is running, so a second one can't be started beside it.
    EXPECT_FALSE(button(QStringLiteral("Sign In with GitHub"))->isEnabled());
    // Approval waits for four pauses; given earlier, it could end the polling before the slower
    // interval shows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pauses.size() >= 4; }, kLastResortWaitMs));
    saveScreenshot(window.get(), QStringLiteral("github-pane-code-shown"));
    approved = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().signedInAs().has_value(); }, kLastResortWaitMs));
    // The server asks for 5 seconds. After slow_down at the second poll the interval grows by 5,
    // as the device flow requires, and stays at 10 from then on.
    EXPECT_EQ(clock.pauses.mid(0, 4), (QList<int>{5, 5, 10, 10}));
    EXPECT_EQ(model().username(), QStringLiteral("hazel"));
    EXPECT_EQ(model().personalAccessToken(), QStringLiteral("gho_Device"));
    // The token typed earlier was the user's own; the sign-in replaces both the text and its
    // source.
    EXPECT_EQ(model().tokenSource(), GitHubTokenSource::signIn);
    EXPECT_FALSE(shown("userCode"));
    EXPECT_EQ(readKeychainSecret(KeyringAccounts::gitHubDeviceToken), QStringLiteral("gho_Device"));
    // The login is kept once the keyring holds the token.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Settings::value(GitHubConnectionModel::signedInLoginKey).toString() == u"hazel"; }, kLastResortWaitMs));
    // The last request is the one for the login, made with the new token.
    EXPECT_EQ(web.requests().last().header("Authorization"), "Bearer gho_Device");
}

// The keyring asks for its password and the person cancels: the sign-in
// holds for this session and says so, and a saved repository doesn't promise
// a token the keyring never took. Neither waits on the window's thread.
TEST_F(Pane, WhatTheKeyringDoesntTakeIsSaidAndNotPromised)
{
    web.setReply("POST", "/login/device/code",
                 TestHttpReply::json(200, QJsonObject{{"device_code", "dev-9"}, {"user_code", "WDJB-MJHT"},
                                                      {"verification_uri", web.url(QStringLiteral("/login/device")).toString()},
                                                      {"expires_in", 900}, {"interval", 5}}));
    web.setReply("POST", "/login/oauth/access_token", TestHttpReply::json(200, QJsonObject{{"access_token", "gho_Device"}}));
    web.setReply("GET", "/user", TestHttpReply::json(200, QJsonObject{{"login", "hazel"}}));
    // Has to be in place before the window opens, so that the pane's keyring calls meet the locked
    // keyring.
    peers::LockedKeyring keyring;
    ASSERT_TRUE(keyring.isReady());
    open();
    QTest::mouseClick(button(QStringLiteral("Sign In with GitHub")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().signedInAs().has_value(); }, kLastResortWaitMs));
    // signedInAs is set while the prompt is still open, so signing in doesn't depend on the
    // keyring's answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring.prompts() >= 1; }, kLastResortWaitMs));
    EXPECT_EQ(model().authStatusMessage(), std::nullopt) << "the keyring hasn't answered yet";

    using namespace SavedGitHubConnections;
    const SavedGitHubConnection entry{QUuid::createUuid(), QStringLiteral("Bakery"), QStringLiteral("https://github.com/h/bakery.git"),
                                      QStringLiteral("baker"), true};
    // The task is kept and awaited only after the prompt is dismissed. Awaiting it here would
    // block the test on a prompt that nobody has answered.
    QCoro::Task<bool> saving = saveGitHubConnection(entry, QStringLiteral("ghp_Kept"));
    EXPECT_EQ(loadSavedGitHubConnections(), QList<SavedGitHubConnection>{entry}) << "the list is written at once";

    keyring.dismissPrompt();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().authStatusMessage().has_value(); }, kLastResortWaitMs));
    EXPECT_EQ(model().authStatusMessage(), QStringLiteral("Signed in for this session, but Tamvel couldn't save this to the "
                                                          "keyring, so you'll need to sign in again next launch."));
    EXPECT_EQ(model().signedInAs(), QStringLiteral("hazel"));
    // With no token in the keyring, a stored login would promise a sign-in that the next start
    // couldn't restore.
    EXPECT_FALSE(Settings::contains(GitHubConnectionModel::signedInLoginKey));
    // The task's result tells whether the token was kept. By then the entry, written at first with
    // rememberInKeychain on, has been corrected to off.
    EXPECT_FALSE(awaitTask(std::move(saving)));
    EXPECT_FALSE(loadSavedGitHubConnections().value(0).rememberInKeychain);
}

TEST_F(Pane, AClosedPaneStopsPollingForItsSignIn)
{
    // The code lasts 90000 seconds, which at 5 a poll is 18000 polls, against 180 for the 900
    // seconds in the other tests. That keeps expiry from being what stops the polling.
    web.setReply("POST", "/login/device/code",
                 TestHttpReply::json(200, QJsonObject{{"device_code", "dev-9"}, {"user_code", "WDJB-MJHT"},
                                                      {"verification_uri", web.url(QStringLiteral("/login/device")).toString()},
                                                      {"expires_in", 90000}, {"interval", 5}}));
    int polls = 0;
    web.setHandler("POST", "/login/oauth/access_token", [&](const TestHttpRequest &) {
        ++polls;
        return TestHttpReply::json(200, QJsonObject{{"error", "authorization_pending"}});
    });
    open();
    QTest::mouseClick(button(QStringLiteral("Sign In with GitHub")), Qt::LeftButton);
    // Several polls must have gone by, so that closing the window interrupts a loop known to be
    // running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return polls >= 3; }, kLastResortWaitMs));

    window.reset();
    // The poll in flight may still land; none follows it.
    QTest::qWait(400);
    // Read only after the first wait, so that a poll already on its way counts towards the
    // baseline and not as a new one.
    const int afterClose = polls;
    QTest::qWait(400);
    EXPECT_EQ(polls, afterClose);
    EXPECT_EQ(readKeychainSecret(KeyringAccounts::gitHubDeviceToken), std::nullopt);
}

TEST_F(Pane, ADeclinedSignInShowsWhyAndKeepsTheFields)
{
    // The first poll is turned down, so each round of the loop below ends by itself without an
    // approval.
    web.setReply("POST", "/login/oauth/access_token", TestHttpReply::json(200, QJsonObject{{"error", "access_denied"}}));
    open();
    type("username", QStringLiteral("hazel"));
    type("personalAccessToken", QStringLiteral("ghp_Typed"));
    // Only a web page is opened, whatever the reply names.
    for (const char *address : {"javascript:alert(document.cookie)", "file:///etc/passwd", "smb://files.example.com/share",
                                "http://github.example.com/login/device", "not a url"}) {
        // The reply is replaced for each address; the rest of it stays valid, so the address is
        // the only thing the pane can object to.
        web.setReply("POST", "/login/device/code",
                     TestHttpReply::json(200, QJsonObject{{"device_code", "dev-9"}, {"user_code", "WDJB-MJHT"},
                                                          {"verification_uri", address}, {"expires_in", 900}, {"interval", 5}}));
        // Each round needs the button enabled again after the refusal before, because a click on a
        // disabled button does nothing.
        QTest::mouseClick(button(QStringLiteral("Sign In with GitHub")), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isAuthorizing(); }, kLastResortWaitMs)) << address;
        // The list isn't cleared between rounds, so it has to stay empty through the whole loop.
        EXPECT_TRUE(opened.isEmpty()) << address;
    }
    EXPECT_FALSE(shown("userCode"));
    EXPECT_FALSE(shown("authStatus"));
    // The reason appears as an error in the activity card, while the code and the status line of
    // the ended sign-in are hidden.
    EXPECT_TRUE(shown("activityCard"));
    EXPECT_EQ(find<QLabel>("gitHubError")->text(), QStringLiteral("Sign-in was declined in the browser."));
    EXPECT_EQ(model().username(), QStringLiteral("hazel"));
    EXPECT_EQ(model().personalAccessToken(), QStringLiteral("ghp_Typed"));
    EXPECT_TRUE(button(QStringLiteral("Sign In with GitHub"))->isEnabled());
    saveScreenshot(window.get(), QStringLiteral("github-pane-sign-in-declined"));
}

TEST_F(Pane, WhereTheTokenCameFrom)
{
    using namespace SavedGitHubConnections;
    const SavedGitHubConnection kept{QUuid::createUuid(), QStringLiteral("Bakery"), QStringLiteral("https://github.com/h/bakery.git"),
                                     QStringLiteral("baker"), true};
    // A repository of the longest name GitHub allows, saved without a name of its own.
    const SavedGitHubConnection forgotten{QUuid::createUuid(), QString(),
                                          QStringLiteral("https://github.com/h/notes-") + QString(94, u'n') + QStringLiteral(".git"),
                                          QStringLiteral("noter"), false};
    // The repository name is notes- plus 94 letters, 6 + 94 = 100 characters, and without a name
    // of its own the row has only the address to show.
    saveGitHubConnection(forgotten, QString());
    saveGitHubConnection(kept, QStringLiteral("ghp_Kept"));
    open();
    ASSERT_TRUE(shown("savedRepositoriesCard"));
    // Its row keeps within the pane.
    QWidget *viewport = window->findChild<QScrollArea *>()->viewport();
    // Maps the right edge of each label into the viewport's coordinates, so a label wider than the
    // pane is caught even if a parent clips it.
    for (QLabel *label : find("savedRepositoriesCard")->findChildren<QLabel *>())
        EXPECT_LE(label->mapTo(viewport, QPoint(label->width(), 0)).x(), viewport->width()) << label->toolTip().toStdString();
    // Set before a saved repository is applied, to show that applying one leaves the commit
    // message alone.
    model().setCommitMessage(QStringLiteral("Keep me"));
    model().applySavedGitHubConnection(kept);
    // The token comes from the keyring a little later than the other fields, so the test waits
    // before looking at it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isReadingToken(); }, kLastResortWaitMs));
    EXPECT_EQ(model().personalAccessToken(), QStringLiteral("ghp_Kept"));
    EXPECT_EQ(model().tokenSource(), GitHubTokenSource::savedConnection);
    EXPECT_EQ(model().connectionName(), QStringLiteral("Bakery"));
    EXPECT_TRUE(model().rememberInKeychain());
    EXPECT_EQ(model().commitMessage(), QStringLiteral("Keep me"));
    EXPECT_TRUE(button(QStringLiteral("Clear")));
    saveScreenshot(window.get(), QStringLiteral("github-pane-saved-repository"));

    // Edited back to the same text, the source stays the user's.
    model().personalAccessTokenChanged(QStringLiteral("ghp_Kep"));
    // The text now equals the stored token again, but the source follows the edits and isn't
    // worked out by comparing texts.
    model().personalAccessTokenChanged(QStringLiteral("ghp_Kept"));
    EXPECT_EQ(model().tokenSource(), GitHubTokenSource::none);

    model().applySavedGitHubConnection(forgotten);
    // The token of the repository shown before must not stay in the field, or it would be used
    // with this one. No wait is needed, since nothing is remembered for this entry.
    EXPECT_TRUE(model().personalAccessToken().isEmpty());
    EXPECT_EQ(model().tokenSource(), GitHubTokenSource::none);
    EXPECT_EQ(model().username(), QStringLiteral("noter"));

    // A remembered token missing from the keyring fills nothing.
    deleteKeychainSecret(KeyringAccounts::savedRepositoryToken(kept.id));
    // kept still says that its token is remembered; only the secret has been taken from under it.
    // The field ends up empty and claims no source.
    model().applySavedGitHubConnection(kept);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isReadingToken(); }, kLastResortWaitMs));
    EXPECT_TRUE(model().personalAccessToken().isEmpty());
    EXPECT_EQ(model().tokenSource(), GitHubTokenSource::none);

    model().removeSavedGitHubConnection(kept);
    EXPECT_EQ(model().savedConnections(), QList<SavedGitHubConnection>{forgotten});

    QTest::mouseClick(button(QStringLiteral("Open GitHub Token Settings…")), Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{web.url(QStringLiteral("/settings/tokens"))});
}

// Uses two servers: gitServer speaks git over HTTP and checks the password, while web stays for
// the API. The steps build on each other: a refused push, a push that saves the connection, a
// second push to the same address, then a clone in a new window from what was saved.
TEST_F(Pane, PushAndPullThroughThePane)
{
    GitEnvironment env;
    TestHttpServer gitServer;
    QTemporaryDir remotes, project, parent;
    // The server stands in for GitHub's web address, the only place git sends the token.
    addresses.point(gitServer.url(), QUrl());
    const QString address = gitServer.url(QStringLiteral("/hazel/site.git")).toString();
    // The path below remotes has to match the path in address, since the backend serves that
    // folder.
    const QString bare = makeBareRepository(remotes.path(), QStringLiteral("hazel/site.git"));
    // Only this user and token are accepted, as an HTTP Basic header, so the wrong token typed
    // first is turned down by the server itself.
    GitHttpBackend backend(gitServer, remotes.path(), "Basic " + QByteArray("hazel:ghp_Right").toBase64());
    backend.serve(QStringLiteral("hazel/site.git"));
    writeFile(QDir(project.path()).filePath(QStringLiteral("index.html")), "<h1>Site</h1>\n");
    QList<QVariant> openRequests;
    // The subscription is tied to this object. It is declared after openRequests and so destroyed
    // before it, which keeps the callback from writing to a list that is gone.
    QObject observer;
    NotificationCenter::defaultCenter().observe(AppNotifications::tamvelOpenProjectAtURL, &observer,
                                                [&](const QVariant &object) { openRequests << object; });

    open();
    EXPECT_FALSE(button(QStringLiteral("Push This Project"))->isEnabled());
    EXPECT_TRUE(shown("noProjectNote"));
    // The open window follows the project context: the note disappears without a reopening.
    openProject.setProjectRootURL(QUrl::fromLocalFile(project.path()));
    EXPECT_FALSE(shown("noProjectNote"));
    type("repositoryURL", address);
    type("username", QStringLiteral("hazel"));
    type("personalAccessToken", QStringLiteral("ghp_Wrong"));
    // A click on a disabled button would do nothing and the test would fail further on for no
    // clear reason, so it stops here.
    ASSERT_TRUE(button(QStringLiteral("Push This Project"))->isEnabled());

    // A refused token, in a window too short for the whole pane, the button
    // low in its view: the error shows in view, the token does not.
    window->resize(560, 700);
    auto *scroll = window->findChild<QScrollArea *>();
    // Scrolls just far enough to show the button with a margin of 20 pixels. The short wait after
    // it lets the layout settle before the click.
    scroll->ensureWidgetVisible(button(QStringLiteral("Push This Project")), 0, 20);
    QTest::qWait(50);
    QTest::mouseClick(button(QStringLiteral("Push This Project")), Qt::LeftButton);
    // Busy has to be set within the click itself. If it came later, the waits for the end of a
    // transfer could pass before the transfer had begun.
    ASSERT_TRUE(model().activity().isBusy()) << model().activity().errorMessage().value_or(QString()).toStdString();
    EXPECT_FALSE(button(QStringLiteral("Pull Into New Project"))->isEnabled());
    int turning = 0;
    for (QWidget *indicator : window->findChildren<QWidget *>(QStringLiteral("busyIndicator")))
        turning += indicator->isVisible() ? 1 : 0;
    EXPECT_EQ(turning, 2) << "both transfer buttons show the indicator";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().activity().isBusy(); }, kLastResortWaitMs));
    const QString error = find<QLabel>("gitHubError")->text();
    EXPECT_TRUE(shown("gitHubError"));
    EXPECT_TRUE(error.startsWith(QStringLiteral("GitHub didn't accept the sign-in"))) << error.toStdString();
    QTest::qWait(400); // the hold of the pane released
    QLabel *errorLabel = find<QLabel>("gitHubError");
    // Maps the label's whole rectangle into the viewport, so an error that is partly scrolled off
    // fails as well.
    EXPECT_TRUE(scroll->viewport()->rect().contains(QRect(errorLabel->mapTo(scroll->viewport(), QPoint()), errorLabel->size())))
        << "the failure is out of view";
    EXPECT_FALSE(error.contains(QStringLiteral("ghp_Wrong")));
    EXPECT_TRUE(model().savedConnections().isEmpty()) << "a refused sign-in saves nothing";
    // The failure goes to the error label and not to the log, whose last line is still the step
    // that was under way.
    EXPECT_EQ(model().activity().logLines().last(), QStringLiteral("Pushing to GitHub…"));
    saveScreenshot(window.get(), QStringLiteral("github-pane-push-refused"));

    // The right token, remembered in the keyring. In a shorter window, the
    // saved row the push adds above the button leaves the button in place.
    type("personalAccessToken", QStringLiteral("ghp_Right"));
    QTest::mouseClick(button(QStringLiteral("Remember this connection in the keyring")), Qt::LeftButton);
    EXPECT_TRUE(model().rememberInKeychain());
    scroll->ensureWidgetVisible(button(QStringLiteral("Push This Project")), 0, 20);
    QTest::qWait(50);
    // Measures the button against the viewport, not the content. A row added above moves the
    // button down in the content, so this value holds only if the pane scrolls along by the same
    // amount.
    const auto pushButtonY = [&] { return button(QStringLiteral("Push This Project"))->mapTo(scroll->viewport(), QPoint()).y(); };
    const int buttonY = pushButtonY();
    QTest::mouseClick(button(QStringLiteral("Push This Project")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().activity().isBusy(); }, kLastResortWaitMs));
    QTest::qWait(400);
    EXPECT_TRUE(shown("savedRepositoriesCard"));
    EXPECT_EQ(pushButtonY(), buttonY) << "the pane moved";
    EXPECT_EQ(model().activity().errorMessage(), std::nullopt);
    EXPECT_EQ(model().activity().logLines().last(), QStringLiteral("Push complete."));
    // The list on screen has a row for each line of the model's log.
    EXPECT_EQ(find<QListView>("gitHubLog")->model()->rowCount(), model().activity().logLines().size());
    // A plain push sends the project as it is, without the .nojekyll marker that publishing to
    // Pages adds.
    EXPECT_EQ(filesAt(bare), QStringList{"index.html"});
    saveScreenshot(window.get(), QStringLiteral("github-pane-pushed"));
    // The push that went through is the one entry, and pushing to the same repository again keeps it one.
    QList<SavedGitHubConnection> saved = model().savedConnections();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_TRUE(saved.first().rememberInKeychain);
    // A closing slash doesn't make another repository: the entry is replaced, not doubled, and
    // takes over the newest spelling.
    type("repositoryURL", address + QStringLiteral("/"));
    QTest::mouseClick(button(QStringLiteral("Push This Project")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().activity().isBusy(); }, kLastResortWaitMs));
    EXPECT_EQ(model().activity().errorMessage(), std::nullopt);
    saved = model().savedConnections();
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.first().repositoryURL, address + QStringLiteral("/"));

    // The remembered repository, cloned into a new folder that is then opened.
    window.reset();
    open();
    // The new window has a new model, so the connection comes from the settings and its token from
    // the keyring, not from the fields of the window just closed.
    model().applySavedGitHubConnection(model().savedConnections().first());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().isReadingToken(); }, kLastResortWaitMs));
    EXPECT_EQ(model().personalAccessToken(), QStringLiteral("ghp_Right"));
    model().pullIntoNewProject(parent.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().activity().isBusy(); }, kLastResortWaitMs));
    // The folder is named after the last part of the address, with the slash and .git dropped:
    // /hazel/site.git/ gives site.
    const QString destination = QDir(parent.path()).filePath(QStringLiteral("site"));
    EXPECT_EQ(model().activity().errorMessage(), std::nullopt);
    EXPECT_EQ(model().activity().logLines(), (QStringList{QStringLiteral("Connecting to ") + address + QStringLiteral("/…"), "Repository downloaded."}));
    EXPECT_TRUE(QFile::exists(QDir(destination).filePath(QStringLiteral("index.html"))));
    // openRequests has been collecting since before the first push, so a single entry also shows
    // that the pushes opened nothing.
    EXPECT_EQ(openRequests, QList<QVariant>{QUrl::fromLocalFile(destination)});

    // Once more into the same folder: git refuses, nothing opens.
    model().pullIntoNewProject(parent.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model().activity().isBusy(); }, kLastResortWaitMs));
    EXPECT_TRUE(model().activity().errorMessage().has_value());
    // Still the one request from the first clone.
    EXPECT_EQ(openRequests.size(), 1);
}
