// The servers the person trusts, as the SFTP client keeps them.
#include "publish/server/SFTPClient.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

// The servers the person trusts are theirs to know, whatever the umask.
TEST(KnownServerHosts, AreKeptInAPrivateFile)
{
    const mode_t umask = ::umask(022);
    const auto umaskBack = qScopeGuard([umask] { ::umask(umask); });
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("known_hosts.json"));
    KnownServerHosts hosts(file);
    ASSERT_TRUE(hosts.remember(QStringLiteral("example.org"), 22, QStringLiteral("SHA256:abc")));
    ASSERT_TRUE(hosts.remember(QStringLiteral("example.net"), 2222, QStringLiteral("SHA256:def")));
    EXPECT_EQ(hosts.fingerprint(QStringLiteral("example.org"), 22), QStringLiteral("SHA256:abc"));
    EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
}
