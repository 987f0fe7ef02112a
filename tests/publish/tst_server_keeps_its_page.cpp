// A server never loses its page: on pyftpdlib that won't rename over a file,
// the connection is cut at every step of moving the old page aside and the
// new one in; the push says what the server holds under which names, and the
// next push puts the page back and leaves none of its own files behind. A
// server whose names are short takes a long one, and a pull never brings a
// push's own files in, nor a push the app's own unfinished writes out. sshd
// gets the same tidying by the next push. A pull writes what was listed: a
// file that grows or goes meanwhile is skipped, and what a killed one left
// is tidied by the next open.
#include "ServerTransferTestSupport.h"
#include "support/QStringPrinting.h"

#include "platform/ProjectPathSafety.h"
#include "workspace/FileChangeSetCommit.h"
#include "workspace/OpenDirectory.h"

using namespace transfertest;

namespace {

QString www(const peers::FtpServer &server, const char *name = "")
{
    return server.path(QStringLiteral("www/") + QString::fromUtf8(name));
}

void pushOverFTP(const peers::FtpServer &server, const QString &project, Log &log)
{
    awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QStringLiteral("www")},
                                 project, log.sink()));
}

QStringList leftovers(const QString &folder)
{
    QStringList found = tree(folder);
    found.removeIf([](const QString &name) { return !pushLeftoverOf(QFileInfo(name).fileName()); });
    return found;
}

} // namespace

TEST(AServerKeepsItsPage, ACutAtEveryStepOfTheRenameLeavesThePageOrTheNextPushPutsItBack)
{
    struct Row
    {
        const char *cut;
        bool pageStays; // index.html is on the server right after the cut push
    };
    // On a server that won't rename over a file: RNTO 1 is refused (the name
    // is taken), RNTO 2 moves the old page aside, RNTO 3 renames the new one
    // in, DELE 1 removes the old copy. A STOR cut leaves a half upload.
    const Row rows[] = {
        {"STOR:1:after", true},  {"RNTO:1:before", true}, {"RNTO:2:before", true}, {"RNTO:2:after", false},
        {"RNTO:3:before", false}, {"RNTO:3:after", true}, {"DELE:1:before", true}, {"DELE:1:after", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.cut);
        peers::FtpServer server;
        server.renamesOverFiles = false;
        server.cutAt = QString::fromUtf8(row.cut);
        ASSERT_TRUE(server.start());
        writeFileWithFolders(www(server, "index.html"), "<h1>Old</h1>");
        QTemporaryDir local;
        writeFileWithFolders(local.filePath(QStringLiteral("index.html")), "<h1>New</h1>");

        Log cut;
        const std::optional<FTPError> error = failure<FTPError>([&] { pushOverFTP(server, local.path(), cut); });
        const bool saysNames = QByteArray(row.cut) != "DELE:1:after";
        if (QByteArray(row.cut) != "DELE:1:after") {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), FTPError::Kind::connectionLost) << error->description().toStdString();
        }
        EXPECT_EQ(QFileInfo::exists(www(server, "index.html")), row.pageStays);
        // Every name the server holds is said, the old copy's where it went.
        if (error && saysNames) {
            const QString said = error->description();
            for (const QString &name : leftovers(www(server))) {
                EXPECT_TRUE(said.contains(QStringLiteral("www/") + name)) << name.toStdString() << ": " << said.toStdString();
            }
            if (!row.pageStays) {
                EXPECT_TRUE(said.contains(QStringLiteral("The next push puts \"www/index.html\" back in place"))) << said.toStdString();
            }
        }

        // The next push, whole: the page is the new one, and nothing of the pushes' own is left.
        server.cutAt.clear();
        Log next;
        pushOverFTP(server, local.path(), next);
        EXPECT_EQ(next.lines.last(), QStringLiteral("Push complete."));
        EXPECT_EQ(read(www(server, "index.html")), "<h1>New</h1>");
        EXPECT_EQ(tree(www(server)), QStringList{"index.html"}) << next.lines.join(u'\n').toStdString();
        if (!row.pageStays) {
            EXPECT_TRUE(next.lines.join(u'\n').contains(QStringLiteral("Put \"index.html\" back on the server")))
                << next.lines.join(u'\n').toStdString();
        }
    }
}

// A server whose names are at most 64 bytes: a 50-character name with the
// upload's suffix is longer, so the upload and the old copy take short names,
// and every file after it still goes up.
TEST(AServerKeepsItsPage, AShortNameLimitTakesALongName)
{
    const QString longName = QString(46, u'n') + QStringLiteral(".htm");
    for (const bool renamesOverFiles : {true, false}) {
        SCOPED_TRACE(renamesOverFiles ? "renames over a file" : "won't rename over a file");
        peers::FtpServer server;
        server.nameLimit = 64;
        server.renamesOverFiles = renamesOverFiles;
        ASSERT_TRUE(server.start());
        writeFileWithFolders(www(server) + longName, "old");
        QTemporaryDir local;
        writeFileWithFolders(local.filePath(longName), "new");
        writeFileWithFolders(local.filePath(QStringLiteral("z.html")), "<h1>After</h1>");
        Log log;
        pushOverFTP(server, local.path(), log);
        EXPECT_EQ(log.lines.last(), QStringLiteral("Push complete."));
        EXPECT_EQ(read(www(server) + longName), "new");
        EXPECT_EQ(read(www(server, "z.html")), "<h1>After</h1>");
        EXPECT_EQ(tree(www(server)), (QStringList{longName, QStringLiteral("z.html")}));
    }
}

// A push broke off in a folder whose pages have since moved on into a folder
// inside it: the next push, with nothing to upload there, still tidies it.
TEST(AServerKeepsItsPage, TheNextPushTidiesAFolderItUploadsNothingInto)
{
    peers::FtpServer server;
    ASSERT_TRUE(server.start());
    writeFileWithFolders(www(server, "blog/post.html.tamvel-0badf00d.part"), "<h1>Ha");
    writeFileWithFolders(www(server, "blog/notes.tamvel-2024.part"), "the person's own");
    QTemporaryDir local;
    writeFileWithFolders(local.filePath(QStringLiteral("index.html")), "<h1>Home</h1>");
    writeFileWithFolders(local.filePath(QStringLiteral("blog/2024/post.html")), "<h1>Post</h1>");
    Log log;
    pushOverFTP(server, local.path(), log);
    EXPECT_EQ(log.lines.last(), QStringLiteral("Push complete."));
    EXPECT_EQ(tree(www(server)), (QStringList{"blog/", "blog/2024/", "blog/2024/post.html", "blog/notes.tamvel-2024.part", "index.html"}))
        << log.lines.join(u'\n').toStdString();
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Removed \"blog/post.html.tamvel-0badf00d.part\", which an earlier push left on the server when it broke off.")))
        << log.lines.join(u'\n').toStdString();
}

// What pushes leave under names of their own never comes into a project.
TEST(AServerKeepsItsPage, APullLeavesAPushsOwnFilesOnTheServer)
{
    peers::FtpServer server;
    ASSERT_TRUE(server.start());
    writeFileWithFolders(www(server, "index.html"), "<h1>Home</h1>");
    writeFileWithFolders(www(server, "index.html.tamvel-0badf00d.part"), "<h1>Half");
    writeFileWithFolders(www(server, "about.html.tamvel-old-12345678.part"), "<h1>About, old</h1>");
    writeFileWithFolders(www(server, "notes.tamvel-2024.part"), "the person's own");
    QTemporaryDir local;
    Log log;
    FTPClient client;
    awaitTask(client.connect({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QString()}));
    awaitTask(downloadFolderOverFTP(client, QStringLiteral("www"), local.path(), log.sink()));
    EXPECT_EQ(tree(local.path()), (QStringList{"index.html", "notes.tamvel-2024.part"}));
    EXPECT_TRUE(log.lines.contains(skippedLine(QStringLiteral("index.html.tamvel-0badf00d.part"), TransferSkip::pushLeftover)))
        << log.lines.join(u'\n').toStdString();
}

// What Tamvel keeps beside a file while writing it (a save's or a pull's
// text before it is whole, a change set's old and new texts left by a crash)
// never goes up with the site.
TEST(AServerKeepsItsPage, APushLeavesTamvelsOwnUnfinishedWritesHere)
{
    peers::FtpServer server;
    ASSERT_TRUE(server.start());
    QTemporaryDir local;
    writeFileWithFolders(local.filePath(QStringLiteral("index.html")), "<h1>Home</h1>");
    const QStringList own{ProjectPathSafety::newTemporaryName(), QStringLiteral("about/") + ProjectPathSafety::newChangeSetFileName()};
    for (const QString &name : own)
        writeFileWithFolders(local.filePath(name), "<h1>Half");
    writeFileWithFolders(local.filePath(QStringLiteral("about/index.html")), "<h1>About</h1>");
    writeFileWithFolders(local.filePath(QStringLiteral(".tamvel-notes.tmp")), "the person's own");
    Log log;
    pushOverFTP(server, local.path(), log);
    EXPECT_EQ(log.lines.last(), QStringLiteral("Push complete."));
    EXPECT_EQ(tree(www(server)), (QStringList{".tamvel-notes.tmp", "about/", "about/index.html", "index.html"}))
        << log.lines.join(u'\n').toStdString();
}

// A pull killed while a file arrives leaves its part under the name of a
// write under way: never a file of the project, left by a tidy while the
// pull still writes it, and removed by the next open of the folder.
TEST(APullWritesWhatWasListed, WhatAKilledPullLeftIsTidiedByTheNextOpen)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    writeFileWithFolders(root + QStringLiteral("/index.html"), "<h1>Home</h1>");
    const auto temporaries = [&] {
        const std::optional<OpenDirectoryResult> opened = openProjectDirectory(root);
        EXPECT_TRUE(opened);
        QStringList files;
        for (const TarnProjectFile &file : opened ? opened->files : QList<TarnProjectFile>())
            files << file.path;
        EXPECT_EQ(files, QStringList{"index.html"});
        return opened ? opened->leftoverTemporaries : QStringList();
    };
    QString writing;
    {
        Result<std::unique_ptr<PullFolder>, QString> folder = PullFolder::open(root);
        ASSERT_TRUE(folder) << folder.error().toStdString();
        Result<std::unique_ptr<PullFile>, QString> arriving = (*folder)->createFile(QStringLiteral("about.html"), QStringLiteral("about.html"));
        ASSERT_TRUE(arriving);
        ASSERT_TRUE((*arriving)->write("<h1>Ab", 6));
        const QStringList found = temporaries();
        ASSERT_EQ(found.size(), 1);
        writing = found[0];
        EXPECT_EQ(removeLeftoverTemporaries(root, found), 0) << "still being written";
        EXPECT_TRUE(QFileInfo::exists(root + u'/' + writing));
    }
    // Killed, the pull leaves that file under that name, and its lock goes with the process.
    writeFileWithFolders(root + u'/' + writing, "<h1>Ab");
    const QStringList left = temporaries();
    EXPECT_EQ(left, QStringList{writing});
    EXPECT_EQ(removeLeftoverTemporaries(root, left), 1);
    EXPECT_EQ(tree(root), QStringList{"index.html"});
}

// sshd: an old page an earlier push set aside goes back where nothing took
// its name, and every half upload and spent old copy goes, by the next push.
TEST(AServerKeepsItsPage, TheNextSftpPushPutsBackWhatAnEarlierOneLeft)
{
    if (const std::optional<QString> reason = peers::SshServer::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    peers::SshServer server;
    server.sftpOptions = QStringLiteral("-P posix-rename");
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    const QString folder = QDir(server.home).filePath(QStringLiteral("www"));
    // As a push cut between moving about.html aside and renaming the new one in leaves it.
    writeFileWithFolders(folder + QStringLiteral("/about.html.tamvel-old-1a2b3c4d.part"), "<h1>About, old</h1>");
    writeFileWithFolders(folder + QStringLiteral("/about.html.tamvel-5e6f7a8b.part"), "<h1>About, new</h1>");
    writeFileWithFolders(folder + QStringLiteral("/index.html"), "<h1>Home, new</h1>");
    writeFileWithFolders(folder + QStringLiteral("/index.html.tamvel-old-9c0d1e2f.part"), "<h1>Home, old</h1>");
    QTemporaryDir local;
    writeFileWithFolders(local.filePath(QStringLiteral("index.html")), "<h1>Home, newer</h1>");
    QTemporaryDir known;
    SFTPClient::Options options;
    options.knownHostsFile = known.filePath(QStringLiteral("known_hosts.json"));
    options.prompt = std::make_shared<TrustEveryKey>();
    Log log;
    awaitTask(uploadProjectOverSFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QStringLiteral("www")},
                                    local.path(), log.sink(), options));
    EXPECT_EQ(log.lines.last(), QStringLiteral("Push complete."));
    EXPECT_EQ(tree(folder), (QStringList{"about.html", "index.html"}));
    EXPECT_EQ(read(folder + QStringLiteral("/about.html")), "<h1>About, old</h1>") << "the page the server had, back in place";
    EXPECT_EQ(read(folder + QStringLiteral("/index.html")), "<h1>Home, newer</h1>");
}

namespace {

// A pull into an empty folder in which, as each file's download begins,
// another program on the server grows one file far past its listed size and
// removes another, and the person makes a file of a third's name here: the
// rest arrives, those three are skipped and named, and the person's file stays.
template<typename Pull>
void expectAPullToWriteWhatWasListed(const QString &serverFolder, Pull &&pull)
{
    writeFileWithFolders(serverFolder + QStringLiteral("/a.html"), "<h1>A</h1>");
    writeFileWithFolders(serverFolder + QStringLiteral("/b-grows.log"), QByteArray(100, 'b'));
    writeFileWithFolders(serverFolder + QStringLiteral("/c-goes.html"), "<h1>C</h1>");
    writeFileWithFolders(serverFolder + QStringLiteral("/d.html"), "<h1>D</h1>");
    QTemporaryDir local;
    Log log;
    TransferLog meanwhile = [&](const QString &line) {
        log.lines << line;
        // Sparse: the server sends 200 MB of nothing that the disk never holds.
        if (line == QStringLiteral("Downloading b-grows.log") + ellipsis) {
            ASSERT_EQ(::truncate(QFile::encodeName(serverFolder + QStringLiteral("/b-grows.log")).constData(), 200LL << 20), 0);
        }
        if (line == QStringLiteral("Downloading c-goes.html") + ellipsis) {
            ASSERT_TRUE(QFile::remove(serverFolder + QStringLiteral("/c-goes.html")));
        }
        // The folder was empty: a file the person makes in it meanwhile is theirs.
        if (line == QStringLiteral("Downloading a.html") + ellipsis)
            writeFileWithFolders(local.filePath(QStringLiteral("a.html")), "the person's own");
    };
    pull(local.path(), meanwhile);
    EXPECT_EQ(tree(local.path()), (QStringList{"a.html", "d.html"})) << log.lines.join(u'\n').toStdString();
    EXPECT_EQ(read(local.filePath(QStringLiteral("d.html"))), "<h1>D</h1>");
    EXPECT_EQ(read(local.filePath(QStringLiteral("a.html"))), "the person's own");
    const QString said = log.lines.join(u'\n');
    EXPECT_TRUE(said.contains(QStringLiteral("Skipped \"b-grows.log\": it changed on the server while Tamvel pulled (listed at "
                                             "100 bytes, it went on past that).")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Skipped \"c-goes.html\": it was removed from the server while Tamvel pulled.")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Skipped \"a.html\": a file of that name was made or changed in the folder while "
                                             "Tamvel pulled, so it stays as it is.")))
        << said.toStdString();
}

} // namespace

TEST(APullWritesWhatWasListed, AFileThatGrowsOrGoesIsSkippedAndTheRestComes)
{
    {
        SCOPED_TRACE("FTP");
        peers::FtpServer server;
        ASSERT_TRUE(server.start());
        expectAPullToWriteWhatWasListed(www(server), [&](const QString &into, TransferLog log) {
            FTPClient client;
            awaitTask(client.connect({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QString()}));
            awaitTask(downloadFolderOverFTP(client, QStringLiteral("www"), into, log));
        });
    }
    if (const std::optional<QString> reason = peers::SshServer::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    SCOPED_TRACE("SFTP");
    peers::SshServer server;
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    QTemporaryDir known;
    SFTPClient::Options options;
    options.knownHostsFile = known.filePath(QStringLiteral("known_hosts.json"));
    options.prompt = std::make_shared<TrustEveryKey>();
    expectAPullToWriteWhatWasListed(QDir(server.home).filePath(QStringLiteral("www")), [&](const QString &into, TransferLog log) {
        SFTPClient client(options);
        awaitTask(client.connectSFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QString()}));
        awaitTask(downloadFolderOverSFTP(client, QStringLiteral("www"), into, log));
    });
}
