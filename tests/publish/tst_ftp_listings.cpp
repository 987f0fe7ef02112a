// Folder listings as FTP servers send them, through a pull: a real server
// (pyftpdlib, with MLSD and without) taking back what a push put up under
// awkward names, and a scripted stand-in speaking the layouts others use,
// or one no reading understands.
#include "support/AwaitTask.h"
#include "support/FolderTree.h"
#include "support/QStringPrinting.h"
#include "support/ScriptedFtpServer.h"
#include "support/ServerPeers.h"

#include "publish/server/FTPClient.h"
#include "publish/server/ServerTransfer.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

std::optional<FTPError> pullFailure(FTPClient &client, const QString &remote, const QString &into, QStringList *log)
{
    try {
        awaitTask(downloadFolderOverFTP(client, remote, into, [log](const QString &line) { *log << line; }));
    } catch (const FTPError &error) {
        return error;
    }
    return std::nullopt;
}

FTPCredentials signIn(quint16 port, const QString &user = QStringLiteral("ann"), const QString &password = QStringLiteral("pw"))
{
    return {QStringLiteral("127.0.0.1"), port, user, password, QStringLiteral("/")};
}

// A stand-in that lists the way `listing` says, in folders it keeps track of.
struct StandIn
{
    StandIn()
    {
        server.serveData();
        server.tracksFolders = true;
        server.answers.insert("USER", "230 in\r\n");
        server.answers.insert("TYPE", "200 ok\r\n");
        server.answers.insert("LIST", "150 Here it comes\r\n226 Done\r\n");
        server.answers.insert("MLSD", "150 Here it comes\r\n226 Done\r\n");
        server.answers.insert("RETR", "150 Sending\r\n226 Done\r\n");
    }
    QStringList listings() const { return server.commands.filter(QRegularExpression(QStringLiteral("^(LIST|MLSD)"))); }
    // The remote folder pulled whole into a local one, as a signed-in client does.
    std::optional<FTPError> pullInto(const QString &folder)
    {
        FTPClient client;
        awaitTask(client.connect(signIn(server.serverPort())));
        QStringList log;
        return pullFailure(client, QString(), folder, &log);
    }

    peers::ScriptedFtpServer server{"220 Hi\r\n"};
};

} // namespace

// What the app's own push put on the server comes back by the same names,
// byte for byte: spaces at either end, a folder named "*" (a pattern to a
// LIST) and one named "-R" (an option to it).
TEST(FtpListings, APushedSiteComesBackUnderItsOwnNames)
{
    const std::pair<const char *, bool> servers[] = {{"MLSD", true}, {"LIST only", false}};
    for (const auto &[kind, machineListing] : servers) {
        SCOPED_TRACE(kind);
        peers::FtpServer server;
        server.machineListing = machineListing;
        ASSERT_TRUE(server.start());
        QTemporaryDir local;
        const QString project = local.filePath(QStringLiteral("project"));
        const QMap<QString, QByteArray> files{{QStringLiteral("index.html"), "<h1>Home</h1>"},
                                              {QStringLiteral(" lead.html"), "lead"},
                                              {QStringLiteral("trail   "), "trail"},
                                              {QStringLiteral("*/inside.html"), "inside"},
                                              {QStringLiteral("-R/-R/deep.html"), "deep"},
                                              {QStringLiteral("a  b/c .html"), "spaced"}};
        for (auto it = files.cbegin(); it != files.cend(); ++it)
            writeFileWithFolders(project + u'/' + it.key(), it.value());

        const FTPCredentials credentials{QStringLiteral("127.0.0.1"), server.port, server.user, server.password,
                                         QStringLiteral("site")};
        QStringList log;
        awaitTask(pushProjectOverFTP(credentials, project, [&](const QString &line) { log << line; }));
        ASSERT_EQ(log.last(), QStringLiteral("Push complete."));
        EXPECT_EQ(folderTree(server.path(QStringLiteral("site"))), folderTree(project));

        FTPClient client;
        awaitTask(client.connect(credentials));
        const QString pulled = local.filePath(QStringLiteral("pulled"));
        log.clear();
        const std::optional<FTPError> failed = pullFailure(client, QStringLiteral("site"), pulled, &log);
        EXPECT_FALSE(failed) << failed->description().toStdString();
        EXPECT_EQ(folderTree(pulled), folderTree(project)) << log.join(u'\n').toStdString();
        client.disconnect();
    }
}

TEST(FtpListings, WindowsAndGrouplessListingsArePulledAndNoNameFollowsList)
{
    StandIn standIn;
    peers::ScriptedFtpServer &server = standIn.server;
    server.dataFor.insert("LIST .", "01-01-24  10:00AM       <DIR>          css\r\n"
                                    "01-01-24  10:00AM       <DIR>          -R\r\n"
                                    "01-01-24  10:00AM       <DIR>          *\r\n"
                                    "01-01-24  10:00AM                   13 index.html\r\n"
                                    "-rw-r--r-- 1 ann 5 Jan 1 10:00 about.html\r\n");
    server.dataFor.insert("LIST css", "12-31-2023  11:59PM                    3  site.css\r\n");
    server.dataFor.insert("LIST -R", "-rw-r--r-- 1 ann staff 2 Jan 1 10:00 r.html\r\n");
    server.dataFor.insert("LIST *", "-rw-r--r-- 1 ann staff 4 Jan 1 10:00 star.html\r\n");
    server.dataFor.insert("RETR index.html", "<h1>Home</h1>");
    server.dataFor.insert("RETR about.html", "about");
    server.dataFor.insert("RETR css/ site.css", "p{}");
    server.dataFor.insert("RETR -R/r.html", "-R");
    server.dataFor.insert("RETR */star.html", "star");
    QTemporaryDir into;
    const std::optional<FTPError> failed = standIn.pullInto(into.path());
    ASSERT_FALSE(failed) << failed->description().toStdString();
    EXPECT_EQ(folderTree(into.path()), (QMap<QString, QByteArray>{{QStringLiteral("-R"), "dir"},
                                                                 {QStringLiteral("-R/r.html"), "-R"},
                                                                 {QStringLiteral("*"), "dir"},
                                                                 {QStringLiteral("*/star.html"), "star"},
                                                                 {QStringLiteral("about.html"), "about"},
                                                                 {QStringLiteral("css"), "dir"},
                                                                 {QStringLiteral("css/ site.css"), "p{}"},
                                                                 {QStringLiteral("index.html"), "<h1>Home</h1>"}}));
    EXPECT_EQ(standIn.listings(), QStringList(4, QStringLiteral("LIST"))) << "every listing is a bare LIST in its folder";
    EXPECT_TRUE(server.commands.contains(QStringLiteral("CWD -R")));
    EXPECT_TRUE(server.commands.contains(QStringLiteral("CWD *")));
}

TEST(FtpListings, AServerOfferingMlsdIsListedByItAndKeepsLeadingSpaces)
{
    StandIn standIn;
    peers::ScriptedFtpServer &server = standIn.server;
    server.answers.insert("FEAT", "211-Features:\r\n UTF8\r\n MLST type*;size*;modify*;\r\n211 End\r\n");
    server.dataFor.insert("MLSD .", "type=cdir; .\r\ntype=dir;modify=20240101100000;  lead\r\n");
    server.dataFor.insert("MLSD  lead", "type=file;size=4; trail \r\n");
    server.dataFor.insert("RETR  lead/trail ", "both");
    QTemporaryDir into;
    const std::optional<FTPError> failed = standIn.pullInto(into.path());
    ASSERT_FALSE(failed) << failed->description().toStdString();
    EXPECT_EQ(folderTree(into.path()), (QMap<QString, QByteArray>{{QStringLiteral(" lead"), "dir"}, {QStringLiteral(" lead/trail "), "both"}}));
    EXPECT_EQ(standIn.listings(), QStringList(2, QStringLiteral("MLSD")));
}

// A listing in a layout no reading understands is said, not taken for an
// empty folder: the pull ends with a sentence, and nothing of it is written.
TEST(FtpListings, AListingThatCantBeReadEndsThePullWithASentence)
{
    const struct
    {
        const char *name;
        QByteArray root, inner;
        const char *folder;
        QMap<QString, QByteArray> pulled;
    } cases[] = {
        {"the remote folder", "total 0\r\n<html><body>Index of /</body></html>\r\n", {}, "the remote folder", {}},
        {"a folder inside", "drwxr-xr-x 2 a a 6 Jan 1 10:00 docs\r\n",
         "-rw-r--r-- 1 a a 5 Jan 1 10:00 fine.html\r\nFri Jan  1 10:00:00 2024 odd.html\r\n", "\"docs\"",
         {{QStringLiteral("docs"), "dir"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StandIn standIn;
        standIn.server.dataFor.insert("LIST .", c.root);
        standIn.server.dataFor.insert("LIST docs", c.inner);
        QTemporaryDir into;
        const std::optional<FTPError> failed = standIn.pullInto(into.path());
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->kind(), FTPError::Kind::protocolError);
        EXPECT_TRUE(failed->description().startsWith(QStringLiteral("The server listed %1 in a way Tamvel can't read").arg(QString::fromUtf8(c.folder))))
            << failed->description().toStdString();
        EXPECT_EQ(folderTree(into.path()), c.pulled) << "no file of the folder is written";
        EXPECT_FALSE(standIn.server.commands.contains(QStringLiteral("RETR docs/fine.html")));
    }
}
