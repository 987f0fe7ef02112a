// Project push and pull over real servers on loopback: FTP against
// pyftpdlib, SFTP against sshd with a user of the test's own (as root).
#include "support/AwaitTask.h"
#include "support/FolderTree.h"
#include "support/ServerPeers.h"

#include "publish/server/LocalTransferFiles.h"
#include "publish/server/ServerTransfer.h"

#include <QDirIterator>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file and folder below root, folders (not links to them) with a trailing "/", sorted.
QStringList tree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        entries << QDir(root).relativeFilePath(path) + (info.isDir() && !info.isSymLink() ? QStringLiteral("/") : QString());
    }
    entries.sort();
    return entries;
}

// A project folder named "site" with what a real one holds.
QString makeProject(const QTemporaryDir &parent)
{
    const QString root = QDir(parent.path()).filePath(QStringLiteral("site"));
    writeFileWithFolders(root + QStringLiteral("/index.html"), "<h1>Home</h1>");
    writeFileWithFolders(root + QStringLiteral("/css/site.css"), "h1{}");
    writeFileWithFolders(root + QStringLiteral("/assets/site.zip"), "inner zip");
    writeFileWithFolders(root + QStringLiteral("/site.zip"), "the project's own export");
    writeFileWithFolders(root + QStringLiteral("/.tamvel/chats/a.json"), "{}");
    writeFileWithFolders(root + QStringLiteral("/.git/config"), "[core]");
    writeFileWithFolders(root + QStringLiteral("/css/.DS_Store"), "x");
    QDir().mkpath(root + QStringLiteral("/empty"));
    return root;
}

const QByteArray privateKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n";

// A project that holds what must never leave the machine: secrets by name
// and by content, the application's and git's folders, and links out of the
// project and to a folder in it. Beside it, a key outside the project.
QString makeHostileProject(const QTemporaryDir &parent)
{
    const QString root = QDir(parent.path()).filePath(QStringLiteral("project"));
    writeFileWithFolders(root + QStringLiteral("/index.html"), "<h1>Home</h1>");
    writeFileWithFolders(root + QStringLiteral("/.env"), "API_KEY=secret123");
    writeFileWithFolders(root + QStringLiteral("/.env.staging"), "API_KEY=staging");
    writeFileWithFolders(root + QStringLiteral("/sub/.env"), "API_KEY=sub");
    writeFileWithFolders(root + QStringLiteral("/sub/page.html"), "<p>sub</p>");
    writeFileWithFolders(root + QStringLiteral("/.git-credentials"), "https://user:token@example.com");
    writeFileWithFolders(root + QStringLiteral("/id_ed25519"), privateKey);
    writeFileWithFolders(root + QStringLiteral("/notes/server.txt"), privateKey);
    writeFileWithFolders(root + QStringLiteral("/.tamvel/chats/a.json"), "{}");
    writeFileWithFolders(root + QStringLiteral("/.well-known/x"), "x");
    writeFileWithFolders(QDir(parent.path()).filePath(QStringLiteral("outside/id_ed25519")), privateKey);
    QDir().mkpath(root + QStringLiteral("/assets"));
    QFile::link(QStringLiteral("../../outside/id_ed25519"), root + QStringLiteral("/assets/logo.png"));
    QFile::link(QStringLiteral("sub"), root + QStringLiteral("/latest"));
    QFile::link(QStringLiteral("index.html"), root + QStringLiteral("/home.html"));
    return root;
}

// What the hostile project puts on a server, and the lines that say what it left out.
void expectHostileProjectPushed(const QString &serverFolder, const QStringList &log)
{
    EXPECT_EQ(tree(serverFolder), (QStringList{"assets/", "home.html", "index.html", "latest/", "latest/page.html", "notes/",
                                               "sub/", "sub/page.html"}));
    EXPECT_EQ(read(serverFolder + QStringLiteral("/home.html")), "<h1>Home</h1>");
    for (const QString &line : {skippedLine(QStringLiteral("assets/logo.png"), TransferSkip::linkOutside),
                                skippedLine(QStringLiteral("id_ed25519"), TransferSkip::privateFile),
                                skippedLine(QStringLiteral("notes/server.txt"), TransferSkip::privateFile)})
        EXPECT_TRUE(log.contains(line)) << line.toStdString() << "\n" << log.join(u'\n').toStdString();
    EXPECT_EQ(log.last(), QStringLiteral("Push complete."));
}

// A file and a folder (with a file in it) whose names aren't UTF-8:
// "caf\xe9.html" and "bad\xff/inside.html".
bool writeNamesThatArentUtf8(const QString &folder)
{
    const QByteArray raw = QFile::encodeName(folder);
    if (::mkdir((raw + "/bad\xff").constData(), 0755) != 0)
        return false;
    for (const QByteArray &name : {QByteArray("/caf\xe9.html"), QByteArray("/bad\xff/inside.html")}) {
        const int fd = ::open((raw + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool written = fd >= 0 && ::write(fd, "x", 1) == 1;
        if (fd >= 0)
            ::close(fd);
        if (!written)
            return false;
    }
    return true;
}

const QChar ellipsis(0x2026);

struct Log
{
    QStringList lines;
    TransferLog sink()
    {
        return [this](const QString &line) { lines << line; };
    }
};

template<typename Error, typename F>
std::optional<Error> failure(F &&run)
{
    try {
        run();
    } catch (const Error &error) {
        return error;
    }
    return std::nullopt;
}

// The process's resident memory figures, in KiB: its peak since the last
// reset, and now.
long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}
bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Serves a file of `size` bytes (sparse: only its last four bytes take room),
// runs the pull, and checks what arrived and that the process's peak memory
// grew by far less than the file.
template<typename Pull>
void expectPullInBoundedMemory(const QString &servedFile, const QString &pulledFile, qint64 size, Pull &&pull)
{
    QDir().mkpath(QFileInfo(servedFile).absolutePath());
    QFile served(servedFile);
    ASSERT_TRUE(served.open(QIODevice::WriteOnly) && served.seek(size - 4));
    served.write("tail");
    served.close();
    ASSERT_TRUE(resetPeakMemory()) << "the peak of resident memory can't be reset here";
    const long before = statusKiB("VmHWM:");
    pull();
    const long grown = statusKiB("VmHWM:") - before;
    EXPECT_LT(grown, 32 * 1024) << "peak resident memory grew by " << grown << " KiB";
    QFile pulled(pulledFile);
    ASSERT_TRUE(pulled.open(QIODevice::ReadOnly));
    EXPECT_EQ(pulled.size(), size);
    pulled.seek(size - 4);
    EXPECT_EQ(pulled.read(4), "tail");
}

} // namespace

TEST(TransferPaths, RemotePathsNamesAndLogLines)
{
    const struct
    {
        const char *in, *out, *sftp; // an SFTP path that begins with "/" stays absolute
    } cases[] = {{"  /site/  ", "site", "/site"}, {"/", "", ""},          {"", "", ""},
                 {"a/b/", "a/b", "a/b"},         {"//a//b//", "a//b", "/a//b"}, {"\t\n/www\n\t", "www", "/www"},
                 {"/srv/site", "srv/site", "/srv/site"}, {"///", "", ""}};
    for (const auto &c : cases) {
        EXPECT_EQ(normalizeRemotePath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
        EXPECT_EQ(normalizeRemotePath(QString::fromUtf8(c.in), ServerTransferProtocol::sftp), QString::fromUtf8(c.sftp)) << c.in;
    }

    const struct
    {
        const char16_t *name;
        const char *shown;
    } names[] = {
        {u"index.html", R"("index.html")"},
        {u"evil\nname", R"("evil\nname")"},
        {u"a\rb\tc", R"("a\rb\tc")"},
        {u"esc\x1b[31m", R"("esc\x1b[31m")"},
        {u"del\x7f c1\x85", R"("del\x7f c1\x85")"},
        {u"bidi\u202Etxt.exe", R"("bidi\u202etxt.exe")"},
        {u"line\u2028sep", R"("line\u2028sep")"},
        {u"quote\" back\\", R"("quote\" back\\")"},
        {u"café", R"("café")"},
    };
    for (const auto &n : names)
        EXPECT_EQ(escapedName(QString::fromUtf16(n.name)), QString::fromUtf8(n.shown)) << n.shown;
    // A name's bytes: UTF-8 as text, escaped as above; every byte that isn't as its value.
    const std::pair<QByteArray, const char *> bytes[] = {
        {"caf\xc3\xa9.html", R"("café.html")"},
        {"caf\xe9.html", R"("caf\xe9.html")"},
        {"\xc0\xaf overlong", R"("\xc0\xaf overlong")"},
        {"\xed\xa0\x80 surrogate", R"("\xed\xa0\x80 surrogate")"},
        {"new\nline\xff", R"("new\nline\xff")"},
        {"cut\xe2\x82", R"("cut\xe2\x82")"},
    };
    for (const auto &[name, shown] : bytes)
        EXPECT_EQ(escapedName(name), QString::fromUtf8(shown)) << shown;
    EXPECT_EQ(skippedLine(QStringLiteral("a\nb"), TransferSkip::controlCharacter),
              QStringLiteral(R"(Skipped "a\nb": its name holds a control character.)"));
}

TEST(TransferPaths, TheProjectWalkFollowsOnlyLinksThatStayInside)
{
    QTemporaryDir parent;
    const QString root = makeHostileProject(parent);
    QFile::link(QStringLiteral("."), root + QStringLiteral("/sub/loop"));
    QFile::link(QStringLiteral("../latest"), root + QStringLiteral("/sub/back"));
    QFile::link(QStringLiteral("gone.html"), root + QStringLiteral("/dangling.html"));
    QFile::link(QStringLiteral(".env"), root + QStringLiteral("/config.txt"));
    QFile::link(QStringLiteral(".well-known"), root + QStringLiteral("/wk"));
    QFile::link(parent.path() + QStringLiteral("/outside"), root + QStringLiteral("/keys"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe")).constData(), 0600), 0);
    writeFileWithFolders(root + QStringLiteral("/bad\nname.html"), "x");

    const std::optional<QList<ProjectEntry>> walked = enumerateProjectFolder(root);
    ASSERT_TRUE(walked);
    QStringList lines;
    QHash<QString, qsizetype> order;
    for (const ProjectEntry &entry : *walked) {
        order.insert(entry.relativePath, lines.size());
        switch (entry.kind) {
        case ProjectEntry::Kind::folder: lines << entry.relativePath + u'/'; break;
        case ProjectEntry::Kind::file:
            lines << entry.relativePath + QStringLiteral(" <- ") + entry.sourcePath;
            break;
        case ProjectEntry::Kind::skipped: lines << skippedLine(entry.relativePath, entry.skip); break;
        }
    }
    // Each folder before its contents, also one reached through a link.
    EXPECT_LT(order.value(QStringLiteral("sub")), order.value(QStringLiteral("sub/page.html")));
    EXPECT_LT(order.value(QStringLiteral("latest")), order.value(QStringLiteral("latest/page.html")));
    lines.sort();
    QStringList expected{
        "assets/",
        "home.html <- index.html",
        "index.html <- index.html",
        "latest/",
        "latest/page.html <- sub/page.html",
        "notes/",
        "sub/",
        "sub/page.html <- sub/page.html",
        skippedLine(QStringLiteral("assets/logo.png"), TransferSkip::linkOutside),
        skippedLine(QStringLiteral("bad\nname.html"), TransferSkip::controlCharacter),
        skippedLine(QStringLiteral("config.txt"), TransferSkip::linkToUnpublished),
        skippedLine(QStringLiteral("dangling.html"), TransferSkip::linkOutside),
        skippedLine(QStringLiteral("id_ed25519"), TransferSkip::privateFile),
        skippedLine(QStringLiteral("keys"), TransferSkip::linkOutside),
        skippedLine(QStringLiteral("latest/back"), TransferSkip::linkLoop),
        skippedLine(QStringLiteral("latest/loop"), TransferSkip::linkLoop),
        skippedLine(QStringLiteral("notes/server.txt"), TransferSkip::privateFile),
        skippedLine(QStringLiteral("pipe"), TransferSkip::specialFile),
        skippedLine(QStringLiteral("sub/back"), TransferSkip::linkLoop),
        skippedLine(QStringLiteral("sub/loop"), TransferSkip::linkLoop),
        skippedLine(QStringLiteral("wk"), TransferSkip::linkToUnpublished),
    };
    expected.sort();
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(enumerateProjectFolder(parent.filePath(QStringLiteral("missing"))));
}

TEST(PullFolderTest, WritesOnlyBelowTheFolderAndNeverThroughALink)
{
    QTemporaryDir parent;
    const QString outside = parent.filePath(QStringLiteral("outside"));
    writeFileWithFolders(outside + QStringLiteral("/victim.html"), "untouched");
    const QString into = parent.filePath(QStringLiteral("into"));
    QDir().mkpath(into);
    QFile::link(outside + QStringLiteral("/victim.html"), into + QStringLiteral("/existing.html"));
    QFile::link(outside, into + QStringLiteral("/linked"));
    writeFileWithFolders(into + QStringLiteral("/plain"), "a file");
    const QMap<QString, QByteArray> canary = folderTree(outside);

    QString error;
    const std::unique_ptr<PullFolder> folder = PullFolder::open(into, &error);
    ASSERT_TRUE(folder) << error.toStdString();
    EXPECT_EQ(folder->occupant(QStringLiteral("existing.html")), PullFolder::Occupant::link);
    EXPECT_EQ(folder->occupant(QStringLiteral("linked")), PullFolder::Occupant::link);
    EXPECT_EQ(folder->occupant(QStringLiteral("plain")), PullFolder::Occupant::file);
    EXPECT_EQ(folder->occupant(QStringLiteral("new")), PullFolder::Occupant::nothing);
    EXPECT_FALSE(folder->child(QStringLiteral("linked"), QStringLiteral("linked"), &error)) << "a link is never entered";
    EXPECT_FALSE(folder->child(QStringLiteral("plain"), QStringLiteral("plain"), &error));
    EXPECT_EQ(error, QStringLiteral("Couldn't create the folder \"plain\": something else has that name."));

    // A file committed over a link replaces the link; the target keeps its bytes.
    std::unique_ptr<PullFile> file = folder->createFile(QStringLiteral("existing.html"), QStringLiteral("existing.html"), &error);
    ASSERT_TRUE(file) << error.toStdString();
    ASSERT_FALSE(file->write("pulled", 6));
    ASSERT_FALSE(file->commit());
    EXPECT_FALSE(QFileInfo(into + QStringLiteral("/existing.html")).isSymLink());
    EXPECT_EQ(read(into + QStringLiteral("/existing.html")), "pulled");

    // An uncommitted file leaves nothing behind, and what held the name stays.
    std::unique_ptr<PullFile> dropped = folder->createFile(QStringLiteral("plain"), QStringLiteral("plain"), &error);
    ASSERT_TRUE(dropped);
    ASSERT_FALSE(dropped->write("half", 4));
    dropped.reset();
    EXPECT_EQ(tree(into), (QStringList{"existing.html", "linked", "plain"}));
    EXPECT_EQ(read(into + QStringLiteral("/plain")), "a file");
    EXPECT_EQ(folderTree(outside), canary);

    const struct
    {
        int error;
        const char *sentence;
    } failures[] = {
        {ENOSPC, "The disk is full: \"css/site.css\" couldn't be saved."},
        {EDQUOT, "Your disk quota is used up: \"css/site.css\" couldn't be saved."},
        {EACCES, "Couldn't save \"css/site.css\": Permission denied."},
    };
    for (const auto &f : failures)
        EXPECT_EQ(describeWriteFailure(f.error, QStringLiteral("css/site.css")), QString::fromUtf8(f.sentence));
}

class FtpTransfer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    FTPCredentials credentials(const QString &remotePath) const
    {
        return {QStringLiteral("127.0.0.1"), server.port, server.user, server.password, remotePath};
    }
    FTPClient &connected()
    {
        clients.push_back(std::make_unique<FTPClient>());
        awaitTask(clients.back()->connect(credentials(QStringLiteral("/"))));
        return *clients.back();
    }
    peers::FtpServer server;
    QTemporaryDir local;
    std::vector<std::unique_ptr<FTPClient>> clients;
};

TEST_F(FtpTransfer, PushLeavesOutHiddenEntriesAndTheProjectsOwnZip)
{
    const QString project = makeProject(local);
    Log log;
    awaitTask(pushProjectOverFTP(credentials(QStringLiteral(" /www/ ")), project, log.sink()));
    EXPECT_EQ(tree(server.path(QStringLiteral("www"))),
              (QStringList{"assets/", "assets/site.zip", "css/", "css/site.css", "empty/", "index.html"}));
    EXPECT_EQ(read(server.path(QStringLiteral("www/index.html"))), "<h1>Home</h1>");
    EXPECT_EQ(log.lines.last(), QStringLiteral("Push complete."));
    QStringList sorted = log.lines;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("Creating folder assets") + ellipsis, QStringLiteral("Creating folder css") + ellipsis,
                                   QStringLiteral("Creating folder empty") + ellipsis, QStringLiteral("Push complete."),
                                   QStringLiteral("Uploading assets/site.zip") + ellipsis,
                                   QStringLiteral("Uploading css/site.css") + ellipsis,
                                   QStringLiteral("Uploading index.html") + ellipsis}));
    EXPECT_LT(log.lines.indexOf(QStringLiteral("Creating folder css") + ellipsis),
              log.lines.indexOf(QStringLiteral("Uploading css/site.css") + ellipsis));

    // Again over what is there now: existing folders are no failure.
    Log again;
    awaitTask(pushProjectOverFTP(credentials(QStringLiteral("www")), project, again.sink()));
    EXPECT_EQ(again.lines, log.lines);

    // Only hidden entries, to the login folder: nothing but the closing line.
    QTemporaryDir hiddenOnly;
    writeFileWithFolders(hiddenOnly.filePath(QStringLiteral(".tamvel/model-lock.json")), "{}");
    Log quiet;
    awaitTask(pushProjectOverFTP(credentials(QStringLiteral("/")), hiddenOnly.path(), quiet.sink()));
    EXPECT_EQ(quiet.lines, QStringList{QStringLiteral("Push complete.")});
}

TEST_F(FtpTransfer, PushKeepsPrivateFilesAndLinksOutOfTheProjectOffTheServer)
{
    const QString project = makeHostileProject(local);
    Log log;
    awaitTask(pushProjectOverFTP(credentials(QStringLiteral("site")), project, log.sink()));
    expectHostileProjectPushed(server.path(QStringLiteral("site")), log.lines);
}

TEST_F(FtpTransfer, PushMakesEveryFolderOfTheRemotePathOrSaysWhichItCouldNot)
{
    QTemporaryDir project;
    writeFileWithFolders(project.filePath(QStringLiteral("index.html")), "<h1>Deep</h1>");
    Log log;
    awaitTask(pushProjectOverFTP(credentials(QStringLiteral("/www/new/deeper/site")), project.path(), log.sink()));
    EXPECT_EQ(read(server.path(QStringLiteral("www/new/deeper/site/index.html"))), "<h1>Deep</h1>");

    // A file where a folder of the path should be: the server's words, nothing uploaded.
    writeFileWithFolders(server.path(QStringLiteral("www/blocked")), "a file");
    Log blocked;
    const std::optional<FTPError> error = failure<FTPError>(
        [&] { awaitTask(pushProjectOverFTP(credentials(QStringLiteral("www/blocked/site")), project.path(), blocked.sink())); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), FTPError::Kind::transferFailed);
    const QString start = QStringLiteral("Transfer failed: Couldn't create the folder \"www/blocked\": ");
    EXPECT_TRUE(error->description().startsWith(start) && error->description().size() > start.size())
        << error->description().toStdString();
    EXPECT_TRUE(blocked.lines.isEmpty());

    // A folder of the project that can't be made ends the push at its line.
    writeFileWithFolders(server.path(QStringLiteral("up/css")), "a file");
    writeFileWithFolders(project.filePath(QStringLiteral("css/site.css")), "h1{}");
    Log inner;
    const std::optional<FTPError> innerError = failure<FTPError>(
        [&] { awaitTask(pushProjectOverFTP(credentials(QStringLiteral("up")), project.path(), inner.sink())); });
    ASSERT_TRUE(innerError);
    EXPECT_TRUE(innerError->description().startsWith(QStringLiteral("Transfer failed: Couldn't create the folder \"up/css\": ")))
        << innerError->description().toStdString();
    EXPECT_FALSE(inner.lines.contains(QStringLiteral("Uploading css/site.css") + ellipsis));
    EXPECT_FALSE(inner.lines.contains(QStringLiteral("Push complete.")));
}

TEST_F(FtpTransfer, AFailedUploadEndsThePushWithItsError)
{
    QTemporaryDir project;
    writeFileWithFolders(project.filePath(QStringLiteral("index.html")), "x");
    QDir().mkpath(server.path(QStringLiteral("up/index.html")));
    Log log;
    const std::optional<FTPError> error = failure<FTPError>(
        [&] { awaitTask(pushProjectOverFTP(credentials(QStringLiteral("up")), project.path(), log.sink())); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("Transfer failed: Server refused to upload \"up/index.html\": ")))
        << error->description().toStdString();
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("Uploading index.html") + ellipsis});

    Log none;
    const std::optional<FTPError> denied = failure<FTPError>([&] {
        awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), server.port, server.user, QStringLiteral("wrong"), {}},
                                     project.path(), none.sink()));
    });
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->kind(), FTPError::Kind::authenticationFailed);
    EXPECT_TRUE(none.lines.isEmpty());
}

TEST_F(FtpTransfer, PullCopiesAServerFolderRecursively)
{
    writeFileWithFolders(server.path(QStringLiteral("www/index.html")), "<h1>Remote</h1>");
    writeFileWithFolders(server.path(QStringLiteral("www/css/site.css")), "p{}");
    writeFileWithFolders(server.path(QStringLiteral("www/css/fonts/a.woff")), "font");
    writeFileWithFolders(server.path(QStringLiteral("www/.htaccess")), "Options -Indexes");
    QDir().mkpath(server.path(QStringLiteral("www/empty")));
    const QString into = local.filePath(QStringLiteral("pulled"));
    writeFileWithFolders(into + QStringLiteral("/index.html"), "local, replaced");
    writeFileWithFolders(into + QStringLiteral("/notes.txt"), "local, kept");

    Log log;
    awaitTask(downloadFolderOverFTP(connected(), QStringLiteral("www"), into, log.sink()));
    EXPECT_EQ(tree(into), (QStringList{".htaccess", "css/", "css/fonts/", "css/fonts/a.woff", "css/site.css", "empty/", "index.html",
                                       "notes.txt"}));
    EXPECT_EQ(read(into + QStringLiteral("/index.html")), "<h1>Remote</h1>");
    EXPECT_EQ(read(into + QStringLiteral("/notes.txt")), "local, kept");
    EXPECT_LT(log.lines.indexOf(QStringLiteral("Entering css/") + ellipsis), log.lines.indexOf(QStringLiteral("Downloading site.css") + ellipsis));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Downloading a.woff") + ellipsis));

    // The login folder itself (an empty root lists ".").
    const QString whole = local.filePath(QStringLiteral("whole"));
    Log quiet;
    awaitTask(downloadFolderOverFTP(connected(), QString(), whole, quiet.sink()));
    EXPECT_EQ(read(whole + QStringLiteral("/www/css/site.css")), "p{}");
}

TEST_F(FtpTransfer, PullLeavesPrivateNamesOfAnyLetterCaseOnTheServer)
{
    for (const char *path : {"www/index.html", "www/.ENV", "www/.Env.local", "www/.vscode/sftp.json", "www/.vscode/settings.json",
                             "www/keys/deploy.PPK", "www/.AWS/credentials"})
        writeFileWithFolders(server.path(QString::fromLatin1(path)), "x");
    const QString into = local.filePath(QStringLiteral("pulled"));
    Log log;
    awaitTask(downloadFolderOverFTP(connected(), QStringLiteral("www"), into, log.sink()));
    EXPECT_EQ(tree(into), (QStringList{".vscode/", ".vscode/settings.json", "index.html", "keys/"}));
    QStringList skipped = log.lines.filter(QStringLiteral("Skipped "));
    skipped.sort();
    EXPECT_EQ(skipped, (QStringList{skippedLine(QStringLiteral(".AWS"), TransferSkip::privateFile),
                                    skippedLine(QStringLiteral(".ENV"), TransferSkip::privateFile),
                                    skippedLine(QStringLiteral(".Env.local"), TransferSkip::privateFile),
                                    skippedLine(QStringLiteral(".vscode/sftp.json"), TransferSkip::privateFile),
                                    skippedLine(QStringLiteral("keys/deploy.PPK"), TransferSkip::privateFile)}));
}

TEST_F(FtpTransfer, AThreeHundredMegabytePullStreamsToDisk)
{
    FTPClient &client = connected();
    const QString into = local.filePath(QStringLiteral("big"));
    expectPullInBoundedMemory(server.path(QStringLiteral("big/site.bin")), into + QStringLiteral("/site.bin"), 300LL << 20, [&] {
        Log log;
        awaitTask(downloadFolderOverFTP(client, QStringLiteral("big"), into, log.sink()));
    });
}

// A small file system of the test's own for a full disk: mounted in a mount
// namespace of this thread's own, which nothing else sees and which goes
// with the process, however it ends.
class SmallDisk
{
public:
    static std::optional<QString> unavailableReason()
    {
        if (geteuid() != 0)
            return QStringLiteral("a full disk is made with a small tmpfs, which needs root");
        return std::nullopt;
    }
    // At `at`, or at the disk's own folder; a server started afterwards from
    // this thread sees it too.
    bool mount(const char *size, const QString &at = {})
    {
        path = at.isEmpty() ? dir.path() : at;
        if (!QDir().mkpath(path) || ::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        mounted = ::mount("tamvel-test-disk", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          (QByteArray("size=") + size).constData())
                  == 0;
        return mounted;
    }
    // Fills the disk up to `room` bytes left.
    bool fillUpTo(qint64 room)
    {
        struct statvfs space;
        if (::statvfs(QFile::encodeName(path).constData(), &space) != 0)
            return false;
        const qint64 free = qint64(space.f_bavail) * qint64(space.f_frsize);
        QFile filler(QDir(path).filePath(QStringLiteral("filler")));
        return free > room && filler.open(QIODevice::WriteOnly) && filler.write(QByteArray(free - room, 'f')) == free - room;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    QTemporaryDir dir;
    QString path;
    bool mounted = false;
};

// A push onto a server whose disk fills up: the server's words, and its old
// copy of the file byte for byte, with nothing of the new one beside it, push
// after push. `push` pushes the project into `serverFolder`, on that disk.
template<typename Error, typename Push>
void expectAFullServerDiskKeepsTheOldFile(SmallDisk &disk, const QString &serverFolder, Push &&push)
{
    QTemporaryDir local;
    const QString project = local.filePath(QStringLiteral("site"));
    QByteArray old(100 * 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < old.size(); ++i)
        old[i] = char(i * 31 + 7);
    writeFileWithFolders(project + QStringLiteral("/index.html"), "<h1>Home</h1>");
    writeFileWithFolders(project + QStringLiteral("/a.bin"), old);
    Log first;
    push(project, first);
    ASSERT_EQ(read(serverFolder + QStringLiteral("/a.bin")), old);

    ASSERT_TRUE(disk.fillUpTo(50 * 1000));
    writeFileWithFolders(project + QStringLiteral("/a.bin"), QByteArray(300 * 1000, 'n'));
    for (int attempt = 0; attempt < 2; ++attempt) {
        Log log;
        const std::optional<Error> error = failure<Error>([&] { push(project, log); });
        ASSERT_TRUE(error) << attempt;
        EXPECT_EQ(error->kind(), Error::Kind::transferFailed);
        const QString said = error->description();
        EXPECT_TRUE(said.contains(QStringLiteral("www/a.bin\"")) && said.endsWith(QStringLiteral("What the server had under that name is unchanged.")))
            << said.toStdString();
        EXPECT_EQ(log.lines.last(), QStringLiteral("Uploading a.bin") + ellipsis);
        EXPECT_EQ(read(serverFolder + QStringLiteral("/a.bin")), old) << attempt;
        EXPECT_EQ(tree(serverFolder), (QStringList{"a.bin", "filler", "index.html"})) << "no temporary file is left";
    }
}

TEST_F(FtpTransfer, AFullDiskSaysSoAndKeepsTheOldFile)
{
    if (const std::optional<QString> reason = SmallDisk::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    SmallDisk disk;
    ASSERT_TRUE(disk.mount("1m")) << std::strerror(errno);
    writeFileWithFolders(server.path(QStringLiteral("site/a.html")), "small");
    writeFileWithFolders(server.path(QStringLiteral("site/b.bin")), QByteArray(3 << 20, 'b'));
    const QString into = disk.dir.filePath(QStringLiteral("site"));
    writeFileWithFolders(into + QStringLiteral("/b.bin"), "the old bytes");

    Log log;
    const std::optional<FTPError> error
        = failure<FTPError>([&] { awaitTask(downloadFolderOverFTP(connected(), QStringLiteral("site"), into, log.sink())); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), FTPError::Kind::fileSystem);
    EXPECT_EQ(error->description(), QStringLiteral("The disk is full: \"b.bin\" couldn't be saved."));
    // The pull goes in the server's listing order, its folder's order of entries: a.html may come after.
    QStringList left = tree(into);
    if (left.removeAll(QStringLiteral("a.html")) > 0) {
        EXPECT_EQ(read(into + QStringLiteral("/a.html")), "small");
    }
    EXPECT_EQ(left, QStringList{"b.bin"}) << "no partial file is left";
    EXPECT_EQ(read(into + QStringLiteral("/b.bin")), "the old bytes");
}

TEST(FtpFullDisk, AFailedUploadLeavesTheServersCopyWhole)
{
    if (const std::optional<QString> reason = SmallDisk::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    peers::FtpServer server;
    SmallDisk disk;
    ASSERT_TRUE(disk.mount("1m", server.path(QStringLiteral("www")))) << std::strerror(errno);
    ASSERT_TRUE(server.start());
    expectAFullServerDiskKeepsTheOldFile<FTPError>(disk, server.path(QStringLiteral("www")), [&](const QString &project, Log &log) {
        awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QStringLiteral("www")},
                                     project, log.sink()));
    });
}

TEST_F(FtpTransfer, APullGoesOnPastNamesThatArentUtf8)
{
    // UTF-8 names beside names that aren't; below, a folder whose only
    // names beyond ASCII aren't UTF-8.
    writeFileWithFolders(server.path(QStringLiteral("www/index.html")), "<h1>Remote</h1>");
    writeFileWithFolders(server.path(QStringLiteral("www/na\u00efve.html")), "utf-8");
    writeFileWithFolders(server.path(QStringLiteral("www/\u00fcber/page.html")), "inside");
    ASSERT_TRUE(writeNamesThatArentUtf8(server.path(QStringLiteral("www"))));
    ASSERT_TRUE(writeNamesThatArentUtf8(server.path(QStringLiteral("www/\u00fcber"))));

    const QString into = local.filePath(QStringLiteral("pulled"));
    Log log;
    awaitTask(downloadFolderOverFTP(connected(), QStringLiteral("www"), into, log.sink()));
    EXPECT_EQ(tree(into), (QStringList{"index.html", "na\u00efve.html", "\u00fcber/", "\u00fcber/page.html"}));
    EXPECT_EQ(read(into + QStringLiteral("/na\u00efve.html")), "utf-8");
    QStringList skipped = log.lines.filter(QStringLiteral("Skipped "));
    skipped.sort();
    // Each said with its own bytes, not as the characters another encoding would make of them.
    EXPECT_EQ(skipped, (QStringList{skippedLine(QByteArray("bad\xff"), TransferSkip::unreadableName),
                                    skippedLine(QByteArray("caf\xe9.html"), TransferSkip::unreadableName),
                                    skippedLine(QByteArray("\xc3\xbc" "ber/bad\xff"), TransferSkip::unreadableName),
                                    skippedLine(QByteArray("\xc3\xbc" "ber/caf\xe9.html"), TransferSkip::unreadableName)}));
    EXPECT_EQ(skipped.first(), QStringLiteral("Skipped \"bad\\xff\": its name isn't valid UTF-8."));
}

TEST(SftpLimits, AServerThatSaysNothingEndsInConnectionFailed)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    SFTPClient::Options options;
    options.knownHostsFile = dir.filePath(QStringLiteral("known_hosts.json"));
    options.connect = std::chrono::milliseconds(500);
    SFTPClient client(options);
    const std::optional<SFTPError> error = failure<SFTPError>(
        [&] { awaitTask(client.connectSFTP({QStringLiteral("127.0.0.1"), silent.serverPort(), QStringLiteral("u"), QStringLiteral("p"), {}})); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), SFTPError::Kind::connectionFailed);
    EXPECT_FALSE(error->text().isEmpty()) << "the library's words stay with the error";
}

class SftpTransfer : public ::testing::Test
{
protected:
    // Trusts every new key and counts the questions.
    struct CountingPrompt : HostKeyPrompt
    {
        QCoro::Task<bool> trustNewHostKey(QString host, quint16 port, QString fingerprint) override
        {
            asked << QStringLiteral("%1:%2 %3").arg(host).arg(port).arg(fingerprint);
            co_return answer;
        }
        QStringList asked;
        bool answer = true;
    };

    void SetUp() override
    {
        if (const std::optional<QString> reason = peers::SshServer::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
        ASSERT_TRUE(server.start()) << server.log().toStdString();
        prompt = std::make_shared<CountingPrompt>();
    }

    SFTPClient::Options options() const
    {
        SFTPClient::Options result;
        result.knownHostsFile = local.filePath(QStringLiteral("known_hosts.json"));
        result.prompt = prompt;
        result.connect = std::chrono::milliseconds(5000);
        result.reply = std::chrono::milliseconds(10000);
        return result;
    }
    SFTPCredentials credentials(const QString &remotePath = remoteRoot) const { return credentials(remotePath, server.password); }
    SFTPCredentials credentials(const QString &remotePath, const QString &password) const
    {
        return {QStringLiteral("127.0.0.1"), server.port, server.user, password, remotePath};
    }
    QString remote(const QString &relative) const { return QDir(server.home).filePath(remoteRoot + u'/' + relative); }

    static inline const QString remoteRoot = QStringLiteral("site");
    peers::SshServer server;
    QTemporaryDir local;
    std::shared_ptr<CountingPrompt> prompt;
};

TEST_F(SftpTransfer, ClientOperationsHostKeysAndErrors)
{
    SFTPClient early(options());
    const std::optional<SFTPError> before = failure<SFTPError>([&] { awaitTask(early.listDirectory(QStringLiteral("."))); });
    ASSERT_TRUE(before);
    EXPECT_EQ(before->kind(), SFTPError::Kind::notAvailable);

    // First meeting: the fingerprint is asked about, then remembered.
    SFTPClient client(options());
    awaitTask(client.connectSFTP(credentials()));
    ASSERT_EQ(prompt->asked.size(), 1);
    EXPECT_TRUE(prompt->asked.first().startsWith(QStringLiteral("127.0.0.1:%1 SHA256:").arg(server.port))) << prompt->asked.first().toStdString();
    EXPECT_TRUE(client.hasConnection() && client.hasChannel());

    awaitTask(client.makeDirectory(remoteRoot));
    awaitTask(client.makeDirectory(remoteRoot)); // there already: no failure
    writeFileWithFolders(local.filePath(QStringLiteral("long.txt")), QByteArray(100, 'x'));
    writeFileWithFolders(local.filePath(QStringLiteral("short.txt")), "0123456789");
    QByteArray big;
    for (int i = 0; i < 200000; ++i)
        big.append(char(i * 13));
    writeFileWithFolders(local.filePath(QStringLiteral("big.bin")), big);
    awaitTask(client.uploadFile(local.filePath(QStringLiteral("long.txt")), remoteRoot + QStringLiteral("/a.txt")));
    awaitTask(client.uploadFile(local.filePath(QStringLiteral("short.txt")), remoteRoot + QStringLiteral("/a.txt")));
    awaitTask(client.uploadFile(local.filePath(QStringLiteral("big.bin")), remoteRoot + QStringLiteral("/big.bin")));
    EXPECT_EQ(read(remote(QStringLiteral("a.txt"))), "0123456789");
    EXPECT_EQ(read(remote(QStringLiteral("big.bin"))), big);
    awaitTask(client.makeDirectory(remoteRoot + QStringLiteral("/css")));
    const std::optional<SFTPError> notAFolder
        = failure<SFTPError>([&] { awaitTask(client.makeDirectory(remoteRoot + QStringLiteral("/a.txt"))); });
    ASSERT_TRUE(notAFolder);
    EXPECT_TRUE(notAFolder->description().startsWith(QStringLiteral("SFTP transfer failed: Couldn't create the folder \"site/a.txt\": ")))
        << notAFolder->description().toStdString();

    QList<FTPEntry> entries = awaitTask(client.listDirectory(remoteRoot));
    std::sort(entries.begin(), entries.end(), [](const FTPEntry &a, const FTPEntry &b) { return a.name < b.name; });
    EXPECT_EQ(entries, (QList<FTPEntry>{{QStringLiteral("a.txt"), false, false, false, 10},
                                        {QStringLiteral("big.bin"), false, false, false, big.size()},
                                        {QStringLiteral("css"), true}}));

    QString error;
    const std::unique_ptr<PullFolder> folder = PullFolder::open(local.filePath(QStringLiteral("down")), &error);
    ASSERT_TRUE(folder);
    std::unique_ptr<PullFile> target = folder->createFile(QStringLiteral("big.bin"), QStringLiteral("big.bin"), &error);
    ASSERT_TRUE(target);
    awaitTask(client.downloadFile(remoteRoot + QStringLiteral("/big.bin"), *target));
    ASSERT_FALSE(target->commit());
    EXPECT_EQ(read(local.filePath(QStringLiteral("down/big.bin"))), big);

    std::unique_ptr<PullFile> nope = folder->createFile(QStringLiteral("nope"), QStringLiteral("nope"), &error);
    const std::optional<SFTPError> missing
        = failure<SFTPError>([&] { awaitTask(client.downloadFile(remoteRoot + QStringLiteral("/nope"), *nope)); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), SFTPError::Kind::transferFailed);
    EXPECT_TRUE(missing->description().startsWith(QStringLiteral("SFTP transfer failed: "))) << missing->description().toStdString();
    nope.reset();
    EXPECT_EQ(tree(local.filePath(QStringLiteral("down"))), QStringList{"big.bin"});
    const std::optional<SFTPError> unreadable = failure<SFTPError>([&] {
        awaitTask(client.uploadFile(local.filePath(QStringLiteral("absent.css")), remoteRoot + QStringLiteral("/x.css")));
    });
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->description(), QStringLiteral("SFTP transfer failed: Couldn't read \"absent.css\" from disk."));

    client.closeSFTP();
    EXPECT_FALSE(client.hasConnection() || client.hasChannel());
    const std::optional<SFTPError> after = failure<SFTPError>([&] { awaitTask(client.makeDirectory(QStringLiteral("x"))); });
    ASSERT_TRUE(after);
    EXPECT_EQ(after->kind(), SFTPError::Kind::notAvailable);

    // Known now: no second question.
    SFTPClient again(options());
    awaitTask(again.connectSFTP(credentials()));
    EXPECT_EQ(prompt->asked.size(), 1);
    again.closeSFTP();
}

TEST_F(SftpTransfer, WrongPasswordAndChangedOrDeclinedKeys)
{
    SFTPClient wrong(options());
    const std::optional<SFTPError> denied
        = failure<SFTPError>([&] { awaitTask(wrong.connectSFTP(credentials(remoteRoot, QStringLiteral("nope")))); });
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->kind(), SFTPError::Kind::authenticationFailed) << denied->text().toStdString();
    // The library's words, then what to do.
    EXPECT_FALSE(denied->text().isEmpty());
    EXPECT_EQ(denied->description(), QStringLiteral("Couldn't connect over SFTP: ") + denied->text()
                                         + (denied->text().endsWith(u'.') ? QString() : QStringLiteral("."))
                                         + QStringLiteral(" Check the username and password, then try again."));
    EXPECT_FALSE(wrong.hasConnection() || wrong.hasChannel());

    // The same host and port with another key: refused before the password goes out.
    ASSERT_TRUE(server.startWithNewKey());
    const int passwordLinesBefore = int(server.log().count(QStringLiteral("password for")));
    ASSERT_GE(passwordLinesBefore, 1) << "the server logs each password it is sent";
    SFTPClient changed(options());
    const std::optional<SFTPError> refused = failure<SFTPError>([&] { awaitTask(changed.connectSFTP(credentials())); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), SFTPError::Kind::hostKeyChanged);
    EXPECT_TRUE(refused->text().startsWith(QStringLiteral("SHA256:")));
    EXPECT_EQ(refused->description(), QStringLiteral("Couldn't connect over SFTP: The server's host key has changed since Tamvel "
                                                     "last connected (it is now %1), so Tamvel didn't send your password. If "
                                                     "whoever runs the server didn't change its key, someone may be intercepting "
                                                     "the connection.")
                                          .arg(refused->text()));
    EXPECT_EQ(prompt->asked.size(), 1) << "a changed key is not asked about";
    QTest::qWait(300);
    EXPECT_EQ(int(server.log().count(QStringLiteral("password for"))), passwordLinesBefore) << server.log().toStdString();

    // A new key the user declines: no password either.
    SFTPClient::Options fresh = options();
    fresh.knownHostsFile = local.filePath(QStringLiteral("other_known_hosts.json"));
    prompt->answer = false;
    SFTPClient declined(fresh);
    const std::optional<SFTPError> notTrusted = failure<SFTPError>([&] { awaitTask(declined.connectSFTP(credentials())); });
    ASSERT_TRUE(notTrusted);
    EXPECT_EQ(notTrusted->kind(), SFTPError::Kind::hostKeyNotTrusted);
    EXPECT_TRUE(notTrusted->description().startsWith(QStringLiteral("Couldn't connect over SFTP: The server's host key (")
                                                      + notTrusted->text() + QStringLiteral(") wasn't trusted")))
        << notTrusted->description().toStdString();
    EXPECT_FALSE(QFile::exists(fresh.knownHostsFile));
    QTest::qWait(300);
    EXPECT_EQ(int(server.log().count(QStringLiteral("password for"))), passwordLinesBefore);

    // A port nobody listens on.
    SFTPClient nobody(options());
    const std::optional<SFTPError> closed = failure<SFTPError>([&] {
        awaitTask(nobody.connectSFTP({QStringLiteral("127.0.0.1"), peers::freePort(), server.user, server.password, {}}));
    });
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->kind(), SFTPError::Kind::connectionFailed);
    EXPECT_TRUE(closed->description().startsWith(QStringLiteral("Couldn't connect over SFTP: ") + closed->text()))
        << closed->description().toStdString();
}

// A server that wants more than the password, and one that signs in but
// serves no SFTP: each says so in its own words, not as a wrong password or
// a wrong port.
TEST_F(SftpTransfer, ASecondSignInStepAndAMissingSftpServiceKeepTheirOwnWords)
{
    const struct
    {
        const char *name;
        QByteArray config;
        SFTPError::Kind kind;
        const char *whatToDo;
    } cases[] = {
        {"second step", "AuthenticationMethods password,publickey\nPubkeyAuthentication yes\n", SFTPError::Kind::secondFactor,
         "asks for a second step of sign-in"},
        {"no SFTP", "ForceCommand /bin/false\n", SFTPError::Kind::channelFailed, "Ask whoever runs the server to turn SFTP on"},
    };
    for (const auto &c : cases) {
        peers::SshServer other;
        other.leadingConfig = c.config;
        ASSERT_TRUE(other.start()) << other.log().toStdString();
        SFTPClient client(options());
        const std::optional<SFTPError> error = failure<SFTPError>(
            [&] { awaitTask(client.connectSFTP({QStringLiteral("127.0.0.1"), other.port, other.user, other.password, {}})); });
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name << ": " << error->text().toStdString();
        EXPECT_FALSE(error->text().isEmpty()) << c.name;
        EXPECT_TRUE(error->description().startsWith(QStringLiteral("Couldn't connect over SFTP: ") + error->text())) << c.name;
        EXPECT_TRUE(error->description().contains(QString::fromUtf8(c.whatToDo))) << error->description().toStdString();
        client.closeSFTP();
    }
}

TEST_F(SftpTransfer, PushAndPullAProject)
{
    const QString project = makeProject(local);
    Log log;
    awaitTask(uploadProjectOverSFTP(credentials(), project, log.sink(), options()));
    EXPECT_EQ(tree(QDir(server.home).filePath(remoteRoot)),
              (QStringList{"assets/", "assets/site.zip", "css/", "css/site.css", "empty/", "index.html"}));
    EXPECT_EQ(log.lines.last(), QStringLiteral("Push complete."));

    SFTPClient client(options());
    awaitTask(client.connectSFTP(credentials()));
    const QString into = local.filePath(QStringLiteral("pulled"));
    Log pulled;
    awaitTask(downloadFolderOverSFTP(client, remoteRoot, into, pulled.sink()));
    client.closeSFTP();
    EXPECT_EQ(tree(into), (QStringList{"assets/", "assets/site.zip", "css/", "css/site.css", "empty/", "index.html"}));
    EXPECT_EQ(read(into + QStringLiteral("/css/site.css")), "h1{}");
    EXPECT_LT(pulled.lines.indexOf(QStringLiteral("Entering css/") + ellipsis), pulled.lines.indexOf(QStringLiteral("Downloading site.css") + ellipsis));
}

// The person quits the moment a push has returned: the worker still
// closing the session is waited for before the SSH library goes.
TEST_F(SftpTransfer, QuittingRightAfterAPushNeverCrashes)
{
    const QString project = makeProject(local);
    // The server's key is known, as after a first push.
    SFTPClient first(options());
    awaitTask(first.connectSFTP(credentials()));
    first.closeSFTP();
    const QByteArray input = QStringList{QStringLiteral("127.0.0.1"), QString::number(server.port), server.user, server.password,
                                         options().knownHostsFile, project, QString()}
                                 .join(u'\n')
                                 .toUtf8();
    for (int run = 0; run < 10; ++run) {
        QProcess child;
        child.start(QStringLiteral(SFTP_PUSH_THEN_QUIT), QStringList());
        ASSERT_TRUE(child.waitForStarted());
        child.write(input);
        child.closeWriteChannel();
        ASSERT_TRUE(child.waitForFinished(60000)) << run;
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "run " << run << " crashed: " << child.readAllStandardError().toStdString();
        EXPECT_EQ(child.exitCode(), 0) << run << ": " << child.readAllStandardError().toStdString();
        EXPECT_EQ(child.readAllStandardOutput().trimmed(), "pushed") << run;
    }
    EXPECT_EQ(read(remote(QStringLiteral("css/site.css"))), "h1{}");
}

// A smaller file than over FTP: SFTP reads one piece per round trip.
TEST_F(SftpTransfer, AHundredMegabytePullStreamsToDisk)
{
    SFTPClient client(options());
    awaitTask(client.connectSFTP(credentials()));
    const QString into = local.filePath(QStringLiteral("big"));
    expectPullInBoundedMemory(remote(QStringLiteral("big/site.bin")), into + QStringLiteral("/site.bin"), 100LL << 20, [&] {
        Log log;
        awaitTask(downloadFolderOverSFTP(client, remoteRoot + QStringLiteral("/big"), into, log.sink()));
    });
    client.closeSFTP();
}

TEST_F(SftpTransfer, PushKeepsPrivateFilesOffAndMakesTheRemotePath)
{
    QTemporaryDir parent;
    const QString project = makeHostileProject(parent);
    Log log;
    awaitTask(uploadProjectOverSFTP(credentials(QStringLiteral("www/new/deeper/site")), project, log.sink(), options()));
    expectHostileProjectPushed(QDir(server.home).filePath(QStringLiteral("www/new/deeper/site")), log.lines);

    // An absolute remote path is that folder, not one of that name in the home folder.
    const QString absolute = QDir(server.home).filePath(QStringLiteral("srv/site"));
    Log absoluteLog;
    awaitTask(uploadProjectOverSFTP(credentials(absolute), project, absoluteLog.sink(), options()));
    EXPECT_EQ(read(absolute + QStringLiteral("/index.html")), "<h1>Home</h1>");
    EXPECT_FALSE(QFileInfo::exists(QDir(server.home).filePath(server.home.mid(1)))) << "nothing under the home folder's own path";

    writeFileWithFolders(QDir(server.home).filePath(QStringLiteral("www/blocked")), "a file");
    Log blocked;
    const std::optional<SFTPError> error = failure<SFTPError>(
        [&] { awaitTask(uploadProjectOverSFTP(credentials(QStringLiteral("www/blocked/site")), project, blocked.sink(), options())); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), SFTPError::Kind::transferFailed);
    const QString start = QStringLiteral("SFTP transfer failed: Couldn't create the folder \"www/blocked\": ");
    EXPECT_TRUE(error->description().startsWith(start) && error->description().size() > start.size())
        << error->description().toStdString();
    EXPECT_TRUE(blocked.lines.isEmpty());
}

TEST_F(SftpTransfer, APullOfAHostileTreeStaysInItsFolder)
{
    // The served tree: git's and the application's folders, secrets, names
    // with control characters, and links that lead out of it.
    const QString served = QDir(server.home).filePath(remoteRoot);
    writeFileWithFolders(served + QStringLiteral("/index.html"), "<h1>Served</h1>");
    writeFileWithFolders(served + QStringLiteral("/.git/config"), "[core]\n\tfsmonitor = touch /tmp/pwned\n");
    writeFileWithFolders(served + QStringLiteral("/.tamvel/chats/a.json"), "{}");
    writeFileWithFolders(served + QStringLiteral("/.env"), "API_KEY=secret123");
    writeFileWithFolders(served + QStringLiteral("/evil\nname.html"), "x");
    writeFileWithFolders(served + QStringLiteral("/bell\a.txt"), "x");
    writeFileWithFolders(served + QStringLiteral("/existing.html"), "from the server");
    writeFileWithFolders(served + QStringLiteral("/linked/page.html"), "from the server");
    QFile::link(QStringLiteral("index.html"), served + QStringLiteral("/home.html"));
    QFile::link(server.dir.path(), served + QStringLiteral("/up"));
    ASSERT_TRUE(writeNamesThatArentUtf8(served));

    // The chosen folder holds links out to a canary folder beside it.
    const QString canary = local.filePath(QStringLiteral("canary"));
    writeFileWithFolders(canary + QStringLiteral("/victim.html"), "untouched");
    const QString into = local.filePath(QStringLiteral("into"));
    QDir().mkpath(into);
    QFile::link(canary + QStringLiteral("/victim.html"), into + QStringLiteral("/existing.html"));
    QFile::link(canary, into + QStringLiteral("/linked"));
    const QMap<QString, QByteArray> before = folderTree(canary);

    SFTPClient client(options());
    awaitTask(client.connectSFTP(credentials()));
    Log log;
    awaitTask(downloadFolderOverSFTP(client, remoteRoot, into, log.sink()));
    client.closeSFTP();

    EXPECT_EQ(folderTree(canary), before);
    EXPECT_EQ(tree(into), (QStringList{"existing.html", "home.html", "index.html", "linked"}));
    EXPECT_TRUE(QFileInfo(into + QStringLiteral("/existing.html")).isSymLink());
    EXPECT_EQ(read(into + QStringLiteral("/home.html")), "<h1>Served</h1>");
    QStringList skipped = log.lines.filter(QStringLiteral("Skipped "));
    skipped.sort();
    QStringList expected{skippedLine(QStringLiteral(".env"), TransferSkip::privateFile),
                         skippedLine(QStringLiteral(".git"), TransferSkip::privateFile),
                         skippedLine(QStringLiteral(".tamvel"), TransferSkip::privateFile),
                         skippedLine(QStringLiteral("bell\a.txt"), TransferSkip::controlCharacter),
                         skippedLine(QStringLiteral("evil\nname.html"), TransferSkip::controlCharacter),
                         skippedLine(QStringLiteral("existing.html"), TransferSkip::linkInPlace),
                         skippedLine(QStringLiteral("linked"), TransferSkip::linkInPlace),
                         skippedLine(QStringLiteral("up"), TransferSkip::linkToServerFolder),
                         skippedLine(QByteArray("bad\xff"), TransferSkip::unreadableName),
                         skippedLine(QByteArray("caf\xe9.html"), TransferSkip::unreadableName)};
    expected.sort();
    EXPECT_EQ(skipped, expected);
    for (const QString &line : log.lines)
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\a')) << line.toStdString();
}

// A folder that lists more than a listing may hold, by count or by the bytes
// of its names, ends the pull with a sentence before anything is written.
TEST_F(SftpTransfer, AListingPastItsBoundsEndsThePull)
{
    const QString served = QDir(server.home).filePath(remoteRoot);
    for (int i = 0; i < 30; ++i)
        writeFileWithFolders(served + QStringLiteral("/page-%1.html").arg(i, 2, 10, QLatin1Char('0')), "<p>page</p>");
    const struct
    {
        const char *name;
        qsizetype entries, nameBytes;
    } cases[] = {{"entries", 20, 8'000'000}, {"name bytes", 100'000, 200}};
    for (const auto &c : cases) {
        SFTPClient::Options bounded = options();
        bounded.listingEntries = c.entries;
        bounded.listingNameBytes = c.nameBytes;
        SFTPClient client(bounded);
        awaitTask(client.connectSFTP(credentials()));
        const QString into = local.filePath(QString::fromLatin1(c.name));
        Log log;
        const std::optional<SFTPError> error
            = failure<SFTPError>([&] { awaitTask(downloadFolderOverSFTP(client, remoteRoot, into, log.sink())); });
        client.closeSFTP();
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->description(), QStringLiteral("SFTP transfer failed: The listing of \"site\" is longer than Tamvel reads "
                                                       "from a server, so it stopped. Choose a smaller folder as the remote path, "
                                                       "then try again."))
            << c.name;
        EXPECT_TRUE(tree(into).isEmpty()) << c.name;
    }
}

TEST(SftpFullDisk, AFailedUploadLeavesTheServersCopyWhole)
{
    if (const std::optional<QString> reason = SmallDisk::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    if (const std::optional<QString> reason = peers::SshServer::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    peers::SshServer server;
    SmallDisk disk;
    const QString folder = QDir(server.dir.path()).filePath(QStringLiteral("home/www"));
    ASSERT_TRUE(disk.mount("1m", folder)) << std::strerror(errno);
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    QTemporaryDir known;
    SFTPClient::Options options;
    options.knownHostsFile = known.filePath(QStringLiteral("known_hosts.json"));
    struct Trust : HostKeyPrompt
    {
        QCoro::Task<bool> trustNewHostKey(QString, quint16, QString) override { co_return true; }
    };
    options.prompt = std::make_shared<Trust>();
    expectAFullServerDiskKeepsTheOldFile<SFTPError>(disk, folder, [&](const QString &project, Log &log) {
        awaitTask(uploadProjectOverSFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QStringLiteral("www")},
                                        project, log.sink(), options));
    });
}

namespace {

struct TrustEveryKey : HostKeyPrompt
{
    QCoro::Task<bool> trustNewHostKey(QString, quint16, QString) override { co_return true; }
};

// Pushes a site twice, changed in between; the second time over the files the first one put there.
template<typename Push>
void expectARepublishReplacesTheFiles(const QString &serverFolder, Push &&push)
{
    QTemporaryDir local;
    const QString project = local.filePath(QStringLiteral("site"));
    writeFileWithFolders(project + QStringLiteral("/index.html"), "<h1>First</h1>");
    writeFileWithFolders(project + QStringLiteral("/css/site.css"), "h1{color:red}");
    Log first;
    push(project, first);
    writeFileWithFolders(project + QStringLiteral("/index.html"), "<h1>Second</h1>");
    Log second;
    push(project, second);
    EXPECT_EQ(second.lines.last(), QStringLiteral("Push complete."));
    EXPECT_EQ(read(serverFolder + QStringLiteral("/index.html")), "<h1>Second</h1>");
    EXPECT_EQ(tree(serverFolder), (QStringList{"css/", "css/site.css", "index.html"})) << "nothing left beside them";
}

// A script that runs here, and a page, pushed: the modes they arrive with on
// the server, and the lines the push wrote.
template<typename Push>
std::pair<QStringList, QStringList> pushAScript(const QString &serverFolder, Push &&push)
{
    QTemporaryDir local;
    const QString project = local.filePath(QStringLiteral("site"));
    writeFileWithFolders(project + QStringLiteral("/index.html"), "<h1>Home</h1>");
    writeFileWithFolders(project + QStringLiteral("/cgi-bin/hello.cgi"), "#!/bin/sh\necho hello\n");
    QFile::setPermissions(project + QStringLiteral("/cgi-bin/hello.cgi"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                              | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                                              | QFile::ExeOther);
    Log log;
    push(project, log);
    QStringList modes;
    for (const char *path : {"/index.html", "/cgi-bin/hello.cgi"}) {
        struct stat status;
        modes << (::stat(QFile::encodeName(serverFolder + QLatin1String(path)).constData(), &status) == 0
                      ? QString::number(status.st_mode & 0777, 8)
                      : QStringLiteral("missing"));
    }
    return {modes, log.lines.filter(QStringLiteral("permission to run"))};
}

} // namespace

// Servers that rename over a file, and servers that won't (an FTP server that
// refuses RNTO onto a name in use, an SSH server without the one-step rename):
// a second push replaces the files either way.
TEST(ServersThatWontRenameOverAFile, StillGetTheNewFiles)
{
    for (const bool renamesOverFiles : {true, false}) {
        SCOPED_TRACE(renamesOverFiles ? "FTP, RNTO over a file" : "FTP, no RNTO over a file");
        peers::FtpServer server;
        server.renamesOverFiles = renamesOverFiles;
        ASSERT_TRUE(server.start());
        expectARepublishReplacesTheFiles(server.path(QStringLiteral("www")), [&](const QString &project, Log &log) {
            awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QStringLiteral("www")},
                                         project, log.sink()));
        });
    }
    if (const std::optional<QString> reason = peers::SshServer::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    for (const QString &sftpOptions : {QString(), QStringLiteral("-P posix-rename")}) {
        SCOPED_TRACE(sftpOptions.toStdString());
        peers::SshServer server;
        server.sftpOptions = sftpOptions;
        ASSERT_TRUE(server.start()) << server.log().toStdString();
        QTemporaryDir known;
        SFTPClient::Options options;
        options.knownHostsFile = known.filePath(QStringLiteral("known_hosts.json"));
        options.prompt = std::make_shared<TrustEveryKey>();
        expectARepublishReplacesTheFiles(QDir(server.home).filePath(QStringLiteral("www")), [&](const QString &project, Log &log) {
            awaitTask(uploadProjectOverSFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password,
                                             QStringLiteral("www")},
                                            project, log.sink(), options));
        });
    }
}

TEST(FileModes, AScriptArrivesExecutableOrThePushSaysItDidnt)
{
    const QString said = QStringLiteral("Uploaded \"cgi-bin/hello.cgi\" without its permission to run: the server doesn't let "
                                        "Tamvel set file modes.");
    for (const bool chmod : {true, false}) {
        peers::FtpServer server;
        if (!chmod)
            server.permissions = QStringLiteral("elradfmwT");
        ASSERT_TRUE(server.start());
        const auto [modes, lines] = pushAScript(server.path(QStringLiteral("www")), [&](const QString &project, Log &log) {
            awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QStringLiteral("www")},
                                         project, log.sink()));
        });
        EXPECT_EQ(modes.first(), QStringLiteral("644")) << chmod;
        EXPECT_EQ(modes.last(), chmod ? QStringLiteral("755") : QStringLiteral("644"));
        EXPECT_EQ(lines, chmod ? QStringList() : QStringList{said});
    }
    if (const std::optional<QString> reason = peers::SshServer::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    peers::SshServer server;
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    QTemporaryDir known;
    SFTPClient::Options options;
    options.knownHostsFile = known.filePath(QStringLiteral("known_hosts.json"));
    options.prompt = std::make_shared<TrustEveryKey>();
    const auto [modes, lines] = pushAScript(QDir(server.home).filePath(QStringLiteral("www")), [&](const QString &project, Log &log) {
        awaitTask(uploadProjectOverSFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QStringLiteral("www")},
                                        project, log.sink(), options));
    });
    EXPECT_EQ(modes, (QStringList{"644", "755"}));
    EXPECT_TRUE(lines.isEmpty());
}

// Files removed while a push runs (all but the first to go up, the moment it
// goes): each is said, and the rest of the push goes on to its end.
TEST(FilesGoneMeanwhile, AreSkippedAndSaidAndThePushGoesOn)
{
    const auto expectSkipped = [](const QString &serverFolder, auto &&push) {
        QTemporaryDir local;
        const QString project = local.filePath(QStringLiteral("site"));
        const QStringList files{QStringLiteral("a.html"), QStringLiteral("b.html"), QStringLiteral("css/c.css")};
        for (const QString &file : files)
            writeFileWithFolders(project + u'/' + file, file.toUtf8());
        QString first;
        QStringList lines;
        push(project, [&](const QString &line) {
            lines << line;
            if (first.isEmpty() && line.startsWith(QStringLiteral("Uploading "))) {
                first = line.mid(10).chopped(1);
                for (const QString &file : files)
                    if (file != first)
                        QFile::remove(project + u'/' + file);
            }
        });
        ASSERT_FALSE(first.isEmpty());
        QStringList skipped = lines.filter(QStringLiteral("Skipped "));
        QStringList expected;
        for (const QString &file : files)
            if (file != first)
                expected << skippedLine(file, TransferSkip::goneMeanwhile);
        skipped.sort();
        EXPECT_EQ(skipped, expected);
        EXPECT_EQ(lines.last(), QStringLiteral("Push complete."));
        EXPECT_EQ(read(serverFolder + u'/' + first), first.toUtf8());
    };
    peers::FtpServer ftp;
    ASSERT_TRUE(ftp.start());
    expectSkipped(ftp.path(QStringLiteral("www")), [&](const QString &project, TransferLog log) {
        awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), ftp.port, ftp.user, ftp.password, QStringLiteral("www")}, project, log));
    });
    if (const std::optional<QString> reason = peers::SshServer::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    peers::SshServer ssh;
    ASSERT_TRUE(ssh.start()) << ssh.log().toStdString();
    QTemporaryDir known;
    SFTPClient::Options options;
    options.knownHostsFile = known.filePath(QStringLiteral("known_hosts.json"));
    options.prompt = std::make_shared<TrustEveryKey>();
    expectSkipped(QDir(ssh.home).filePath(QStringLiteral("www")), [&](const QString &project, TransferLog log) {
        awaitTask(uploadProjectOverSFTP({QStringLiteral("127.0.0.1"), ssh.port, ssh.user, ssh.password, QStringLiteral("www")}, project,
                                        log, options));
    });
}
