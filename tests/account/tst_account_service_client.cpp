/*
 * Checks the account service client without a service: how its configuration comes from the bundle
 * identifier and a setting, how user and session change together, and which addresses may replace
 * the built-in one. Overrides go through the settings, which these tests share, so a test that
 * writes a key removes it again. The last test compares the desktop entry with the scheme that the
 * client expects its callback on.
 */
#include "account/AccountServiceClient.h"
#include "platform/ServiceEndpoints.h"
#include "platform/Settings.h"

#include "support/LogCapture.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Lets the test stand in for a sign-in.
class SignedInClient : public AccountServiceClient
{
public:
    using AccountServiceClient::setCurrentUser;
};

} // namespace

TEST(AccountServiceClient, ConfiguresOnceFromTheBundleAndTheSettings)
{
    const auto configuration = AccountServiceClient::Configuration::forBundle(AccountServiceClient::bundleIdentifier);
    EXPECT_EQ(configuration, (AccountServiceClient::Configuration{
                                 QStringLiteral("pk_live_Vb7QmTz2KpLw9XrNc4HdJ8e"), QStringLiteral("com.kelvoran.Tamvel"),
                                 QStringLiteral("com.kelvoran.Tamvel://callback"), QStringLiteral("com.kelvoran.Tamvel")}));
    EXPECT_EQ(configuration.publishableKey.size(), 31);
    // With an empty identifier just the fixed suffix is left, which shows that the redirect is the
    // identifier followed by that suffix.
    EXPECT_EQ(AccountServiceClient::Configuration::forBundle(QString()).redirectUrl, QStringLiteral("://callback"));

    Settings::setValue(AccountServiceClient::publishableKeySetting, QStringLiteral("pk_test_ABCDEFGHIJKLMNOPQRSTUVW"));
    EXPECT_EQ(AccountServiceClient::Configuration::forBundle(QStringLiteral("b")).publishableKey,
              QStringLiteral("pk_test_ABCDEFGHIJKLMNOPQRSTUVW"));
    {
        LogCapture log;
        // A value with a secret key's prefix is not taken: the built-in key comes back, and the
        // refused value must not be written to the log.
        Settings::setValue(AccountServiceClient::publishableKeySetting, QStringLiteral("sk_live_secret"));
        EXPECT_EQ(AccountServiceClient::Configuration::forBundle(QStringLiteral("b")).publishableKey,
                  AccountServiceClient::defaultPublishableKey);
        EXPECT_TRUE(log.linesContaining(QStringLiteral("sk_live_secret")).isEmpty());
    }
    Settings::remove(AccountServiceClient::publishableKeySetting);

    AccountServiceClient client;
    QSignalSpy configured(&client, &AccountServiceClient::configuredChanged);
    EXPECT_TRUE(client.configure(configuration));
    AccountServiceClient::Configuration other = configuration;
    other.callbackScheme = QStringLiteral("other");
    // A client takes one configuration. The second call returns false, changes nothing and sends
    // no signal, even though its values differ.
    EXPECT_FALSE(client.configure(other));
    EXPECT_EQ(client.configuration(), configuration);
    EXPECT_EQ(configured.count(), 1);
}

TEST(AccountServiceClient, NoUserNoSessionNoTokenAndSignOutClears)
{
    SignedInClient client;
    EXPECT_EQ(client.currentUser(), std::nullopt);
    EXPECT_TRUE(client.currentUserId().isEmpty());
    EXPECT_FALSE(client.hasSession());
    EXPECT_EQ(QCoro::waitFor(client.sessionToken()), std::nullopt);

    // Both spies start before the first change, so setting the user and signing out together
    // account for a count of two on each signal.
    QSignalSpy userChanged(&client, &AccountServiceClient::currentUserChanged);
    QSignalSpy sessionChanged(&client, &AccountServiceClient::sessionChanged);
    client.setCurrentUser(AccountServiceClient::User{QStringLiteral("user_1"), QStringLiteral("a@b.c"), QStringLiteral("A")});
    EXPECT_EQ(client.currentUserId(), QStringLiteral("user_1"));
    QCoro::waitFor(client.signOut());
    EXPECT_EQ(client.currentUser(), std::nullopt);
    EXPECT_EQ(userChanged.count(), 2);
    EXPECT_EQ(sessionChanged.count(), 2);
    // With no user left there is nothing to change, so a repeated sign-out doesn't announce the
    // user again.
    QCoro::waitFor(client.signOut());
    EXPECT_EQ(userChanged.count(), 2);
}

TEST(AccountServiceClient, ServiceAddressMovesOnlyToLoopback)
{
    // The address with no override set. The cases compare against it, so the key has to be absent
    // at this point.
    const QUrl built = ServiceEndpoints::accountServiceBaseURL();
    EXPECT_EQ(built.scheme(), u"https"_qs);
    struct Case
    {
        const char *address;
        bool taken;
    };
    // Plain http to a loopback name or address is taken. Another host, a private network address,
    // another scheme, or a user and password in front of a loopback host leave the built-in
    // address in force.
    const Case cases[] = {
        {"http://127.0.0.1:8123/", true},
        {"http://localhost:8123/", true},
        {"http://[::1]:8123/", true},
        {"https://accounts.example.com/", false},
        {"http://10.0.0.1/", false},
        {"http://user:pw@127.0.0.1/", false},
        {"ftp://127.0.0.1/", false},
    };
    for (const Case &c : cases) {
        Settings::setValue(ServiceEndpoints::accountServiceURLKey, QString::fromLatin1(c.address));
        // The setting is read on each call, so an override applies, and stops applying, without a
        // restart.
        EXPECT_EQ(ServiceEndpoints::accountServiceBaseURL() != built, c.taken) << c.address;
        if (c.taken) {
            EXPECT_EQ(ServiceEndpoints::accountServiceBaseURL(), QUrl(QString::fromLatin1(c.address)));
        }
        Settings::remove(ServiceEndpoints::accountServiceURLKey);
    }
    EXPECT_EQ(ServiceEndpoints::accountServiceBaseURL(), built);
}

TEST(AccountServiceClient, DesktopEntryHandsTheSchemeToTheProgram)
{
    // The path starts at the source tree, so the test environment has to set this variable.
    QFile entry(qEnvironmentVariable("TAMVEL_SOURCE_DIR") + QStringLiteral("/Tamvel/app/desktop/com.kelvoran.Tamvel.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(u'\n');
    EXPECT_TRUE(lines.contains(u"MimeType=x-scheme-handler/"_qs + AccountServiceClient::urlScheme + u';'));
    EXPECT_TRUE(lines.contains(u"Exec=tamvel %u"_qs)) << "the callback address reaches the program";
    // URL schemes ignore case and are compared in lower case, so the redirect's part before the
    // colon, com.kelvoran.Tamvel, has to become com.kelvoran.tamvel to match the desktop entry.
    EXPECT_EQ(AccountServiceClient::Configuration::forBundle(AccountServiceClient::bundleIdentifier)
                  .redirectUrl.section(u':', 0, 0)
                  .toLower(),
              AccountServiceClient::urlScheme);
}
