#include "platform/KeychainStore.h"
#include "support/AwaitTask.h"
#include "support/LogCapture.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The keyring's own view of an account: one entry per stored item, each
// entry the item's object path.
QStringList keyringItemPaths(const QString &account)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("user"), account,
                QStringLiteral("server"), keychainServiceName});
    tool.waitForFinished(10000);
    QStringList paths;
    const QString output = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('[')))
            paths << line;
    }
    return paths;
}

} // namespace

TEST(KeychainStore, MissingItemsAreSilentlyAbsent)
{
    LogCapture log;
    EXPECT_EQ(readKeychainSecret(QStringLiteral("never-saved")), std::nullopt);
    deleteKeychainSecret(QStringLiteral("never-saved"));
    EXPECT_EQ(readKeychainSecret(QStringLiteral("never-saved")), std::nullopt);
    EXPECT_TRUE(log.linesContaining(QStringLiteral("Keychain")).isEmpty()) << log.lines().join('\n').toStdString();
}

TEST(KeychainStore, SaveReplacesTheItemInPlace)
{
    LogCapture log;
    const QString account = QStringLiteral("cloud-api-key-anthropic");
    ASSERT_TRUE(saveKeychainSecret(QStringLiteral("sk-first-secret"), account));
    const QStringList before = keyringItemPaths(account);
    ASSERT_EQ(before.size(), 1);

    ASSERT_TRUE(saveKeychainSecret(QStringLiteral("sk-second-secret"), account));
    EXPECT_EQ(readKeychainSecret(account), QStringLiteral("sk-second-secret"));
    EXPECT_EQ(keyringItemPaths(account), before); // same item, never deleted and added anew

    deleteKeychainSecret(account);
    EXPECT_EQ(readKeychainSecret(account), std::nullopt);
    EXPECT_TRUE(keyringItemPaths(account).isEmpty());
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
}

TEST(KeychainStore, ValuesComeBackUnchanged)
{
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("empty"), QString()},
        {QStringLiteral("ftp:0F8C2D9E-1111-4A2B-9C3D-ABCDEF012345"), QStringLiteral("pässwörd ✓ 鍵 🔑")},
        {QStringLiteral("figma-oauth-tokens"), QStringLiteral("{\"accessToken\":\"a\",\n\"refreshToken\":\"b\"}")},
    };
    for (const auto &[account, value] : cases) {
        ASSERT_TRUE(saveKeychainSecret(value, account)) << account.toStdString();
        const std::optional<QString> read = readKeychainSecret(account);
        ASSERT_TRUE(read.has_value()) << account.toStdString();
        EXPECT_EQ(*read, value) << account.toStdString();
    }
    // Accounts are kept apart.
    EXPECT_EQ(readKeychainSecret(QStringLiteral("empty")), QString());
}

TEST(KeychainStore, CoroutineFormsShareTheStore)
{
    const QString account = QStringLiteral("github-device-token");
    const auto roundTrip = [&]() -> QCoro::Task<QStringList> {
        QStringList seen;
        seen << (co_await saveKeychainSecretAsync(QStringLiteral("gho_token"), account) ? "saved" : "failed");
        seen << (co_await readKeychainSecretAsync(account)).value_or(QStringLiteral("none"));
        co_await deleteKeychainSecretAsync(account);
        seen << (co_await readKeychainSecretAsync(account)).value_or(QStringLiteral("none"));
        co_return seen;
    };
    EXPECT_EQ(awaitTask(roundTrip()), (QStringList{"saved", "gho_token", "none"}));
}
