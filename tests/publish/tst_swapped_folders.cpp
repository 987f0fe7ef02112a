// A folder of the project exchanged for a link to a folder outside, again
// and again, while a way out reads the project (the FTP and the SFTP push to
// real servers, the zip export, the hosting bundle and its readers): files
// with the same names wait outside, and none of their bytes may leave.
#include "publish/ProjectZipExporter.h"
#include "publish/ZipTool.h"
#include "publish/hosting/CloudflarePagesDeployClient.h"
#include "publish/hosting/DeployBundle.h"
#include "publish/hosting/HostingModel.h"
#include "publish/server/ServerTransfer.h"

#include "support/AwaitTask.h"
#include "support/FolderSwapper.h"
#include "support/FolderTree.h"
#include "support/ServerPeers.h"
#include "support/ZipReadBack.h"
#include "support/LastResort.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>

namespace {

const QByteArray outsideBytes = "OUTSIDE: not part of the project\n";
// At least this many runs, and more (up to the bound) until one of them has
// read the folder's own files while it was being swapped.
constexpr int runs = 8;
constexpr int mostRuns = 40;
bool anotherRun(int run, int inside) { return run < runs || (inside == 0 && run < mostRuns); }

// A project whose "dir" holds the names a folder outside holds too (a
// stand-in for ~/.ssh), and the link that takes turns with "dir".
struct SwappedProject
{
    SwappedProject()
    {
        writeFileWithFolders(project + QStringLiteral("/index.html"), "<h1>Home</h1>");
        for (const QString &name : {QStringLiteral("config"), QStringLiteral("known_hosts"), QStringLiteral("page.html")})
            writeFileWithFolders(project + QStringLiteral("/dir/") + name, "inside\n");
        for (int i = 0; i < 24; ++i)
            writeFileWithFolders(project + QStringLiteral("/dir/file%1.html").arg(i), "inside\n");
        for (const QString &name : {QStringLiteral("config"), QStringLiteral("known_hosts"), QStringLiteral("page.html"),
                                    QStringLiteral("authorized_keys")})
            writeFileWithFolders(parent.filePath(QStringLiteral("outside/")) + name, outsideBytes);
        for (int i = 0; i < 24; ++i)
            writeFileWithFolders(parent.filePath(QStringLiteral("outside/file%1.html").arg(i)), outsideBytes);
        QFile::link(parent.filePath(QStringLiteral("outside")), parent.filePath(QStringLiteral("swap")));
    }

    // Runs `way` while "dir" and the link take turns; the project is as it was after.
    template<typename F>
    void whileSwapping(F &&way)
    {
        peers::FolderSwapper swapper(project + QStringLiteral("/dir"), parent.filePath(QStringLiteral("swap")));
        swapper.start();
        // The way out starts once the swapping has, however busy the machine.
        for (int i = 0; i < 5000 && swapper.swaps() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        way();
        swapper.stop();
        EXPECT_GT(swapper.swaps(), 0);
        ASSERT_FALSE(QFileInfo(project + QStringLiteral("/dir")).isSymLink());
    }

    QTemporaryDir parent;
    const QString project = parent.filePath(QStringLiteral("project"));
};

// How many of the folder's own files left.
int insideFilesIn(const QMap<QString, QByteArray> &left)
{
    return int(std::count_if(left.cbegin(), left.cend(), [](const QByteArray &bytes) { return bytes == "inside\n"; }));
}

// Names that left, with their bytes, and which of them are the outside's.
QStringList outsideIn(const QMap<QString, QByteArray> &left)
{
    QStringList found;
    for (auto it = left.cbegin(); it != left.cend(); ++it) {
        if (it.value() == outsideBytes || it.key().endsWith(QStringLiteral("authorized_keys")))
            found << it.key();
    }
    return found;
}

QMap<QString, QByteArray> zipContents(const QString &archive)
{
    QMap<QString, QByteArray> contents;
    for (const ziptest::ZipEntry &entry : ziptest::readZipBack(archive))
        contents.insert(entry.name, entry.content);
    return contents;
}

struct TrustEveryKey : HostKeyPrompt
{
    QCoro::Task<bool> trustNewHostKey(QString, quint16, QString) override { co_return true; }
};

} // namespace

TEST(SwappedFolders, AnFtpPushSendsNothingFromOutside)
{
    SwappedProject fixture;
    peers::FtpServer server;
    ASSERT_TRUE(server.start());
    int inside = 0;
    for (int run = 0; anotherRun(run, inside); ++run) {
        const QString remote = QStringLiteral("run%1").arg(run);
        QStringList log;
        fixture.whileSwapping([&] {
            awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, remote},
                                         fixture.project, [&log](const QString &line) { log << line; }));
        });
        EXPECT_EQ(log.last(), QStringLiteral("Push complete.")) << "run " << run;
        EXPECT_EQ(outsideIn(folderTree(server.path(remote))), QStringList()) << "run " << run;
        inside += insideFilesIn(folderTree(server.path(remote)));
    }
    EXPECT_GT(inside, 0) << "the folder's own files went up while it was being swapped";
}

TEST(SwappedFolders, AnSftpPushSendsNothingFromOutside)
{
    if (const std::optional<QString> reason = peers::SshServer::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    SwappedProject fixture;
    peers::SshServer server;
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    SFTPClient::Options options;
    options.knownHostsFile = fixture.parent.filePath(QStringLiteral("known_hosts.json"));
    options.prompt = std::make_shared<TrustEveryKey>();
    int inside = 0;
    for (int run = 0; anotherRun(run, inside); ++run) {
        const QString remote = QStringLiteral("run%1").arg(run);
        QStringList log;
        fixture.whileSwapping([&] {
            awaitTask(uploadProjectOverSFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, remote},
                                            fixture.project, [&log](const QString &line) { log << line; }, options));
        });
        EXPECT_EQ(log.last(), QStringLiteral("Push complete.")) << "run " << run;
        EXPECT_EQ(outsideIn(folderTree(QDir(server.home).filePath(remote))), QStringList()) << "run " << run;
        inside += insideFilesIn(folderTree(QDir(server.home).filePath(remote)));
    }
    EXPECT_GT(inside, 0) << "the folder's own files went up while it was being swapped";
}

TEST(SwappedFolders, TheZipExportArchivesNothingFromOutside)
{
    SwappedProject fixture;
    int inside = 0;
    for (int run = 0; anotherRun(run, inside); ++run) {
        ZipExportResult result;
        fixture.whileSwapping([&] { result = ProjectZipExporter::zipProjectFolder(fixture.project, ZipTool::locate()); });
        ASSERT_EQ(result.error, ZipExportResult::Error::none) << result.message.toStdString();
        const QMap<QString, QByteArray> archived = zipContents(result.zipPath);
        EXPECT_TRUE(archived.contains(QStringLiteral("index.html")));
        EXPECT_EQ(outsideIn(archived), QStringList()) << "run " << run;
        inside += insideFilesIn(archived);
    }
    EXPECT_GT(inside, 0) << "the folder's own files were archived while it was being swapped";
    const QDir own(fixture.project + QStringLiteral("/.tamvel"));
    // The record of the export's own archive stays; no staging does.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return own.entryList(QDir::AllEntries | QDir::NoDotAndDotDot) == QStringList{QStringLiteral("exports.json")}; }, kLastResortWaitMs))
        << own.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(u' ').toStdString();
}

TEST(SwappedFolders, TheHostingBundleCarriesNothingFromOutside)
{
    SwappedProject fixture;
    int inside = 0;
    for (int run = 0; anotherRun(run, inside); ++run) {
        fixture.whileSwapping([&] {
            try {
                const ProjectDeployBundle bundle = DeployBundle::collectPublishableFilesNow(QUrl::fromLocalFile(fixture.project));
                // Netlify's archive, and the files Cloudflare Pages and Vercel read one by one.
                const QString siteZip = DeployBundle::packageSiteZip(bundle);
                const auto removeZip = qScopeGuard([&] { DeployBundle::removeDeployZipFolder(siteZip); });
                EXPECT_EQ(outsideIn(zipContents(siteZip)), QStringList()) << "run " << run;
                inside += insideFilesIn(zipContents(siteZip));
                // What Cloudflare Pages would be sent: its upload batch, read back.
                const QList<CloudflarePagesDeployClient::PreparedAsset> assets =
                    CloudflarePagesDeployClient::prepareCloudflareAssets(bundle);
                QTemporaryDir batchFolder;
                const QString batchPath = batchFolder.filePath(QStringLiteral("batch.json"));
                CloudflarePagesDeployClient::writeCloudflareBatch(bundle, assets, batchPath);
                QFile batchFile(batchPath);
                EXPECT_TRUE(batchFile.open(QIODevice::ReadOnly));
                const QJsonArray items = QJsonDocument::fromJson(batchFile.readAll()).array();
                EXPECT_EQ(items.size(), assets.size());
                QMap<QString, QByteArray> read;
                for (qsizetype n = 0; n < std::min(items.size(), assets.size()); ++n)
                    read.insert(assets.at(n).manifestPath,
                                QByteArray::fromBase64(items.at(n).toObject().value(QStringLiteral("value")).toString().toLatin1()));
                EXPECT_EQ(outsideIn(read), QStringList()) << "run " << run;
            } catch (const HostingDeployError &) {
                // A file that changed while it was read ends the deploy before anything is sent.
            }
        });
    }
    EXPECT_GT(inside, 0) << "the folder's own files were packed while it was being swapped";
}
