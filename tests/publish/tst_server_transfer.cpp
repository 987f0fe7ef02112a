// Project push and pull over real servers on loopback: FTP against
// pyftpdlib, SFTP against sshd with a user of the test's own (as root).
#include "support/AwaitTask.h"
#include "support/ServerPeers.h"

#include "publish/server/ServerTransfer.h"

#include <QDirIterator>

#include <gtest/gtest.h>

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file and folder below root, folders with a trailing "/", sorted.
QStringList tree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        entries << QDir(root).relativeFilePath(path) + (QFileInfo(path).isDir() ? QStringLiteral("/") : QString());
    }
    entries.sort();
    return entries;
}

// A project folder named "site" with what a real one holds.
QString makeProject(const QTemporaryDir &parent)
{
    const QString root = QDir(parent.path()).filePath(QStringLiteral("site"));
    write(root + QStringLiteral("/index.html"), "<h1>Home</h1>");
    write(root + QStringLiteral("/css/site.css"), "h1{}");
    write(root + QStringLiteral("/assets/site.zip"), "inner zip");
    write(root + QStringLiteral("/site.zip"), "the project's own export");
    write(root + QStringLiteral("/.tamvel/chats/a.json"), "{}");
    write(root + QStringLiteral("/.git/config"), "[core]");
    write(root + QStringLiteral("/css/.DS_Store"), "x");
    QDir().mkpath(root + QStringLiteral("/empty"));
    return root;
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



} // namespace

TEST(TransferPaths, RemotePathsAndTheProjectWalk)
{
    const struct
    {
        const char *in, *out;
    } cases[] = {{"  /site/  ", "site"}, {"/", ""}, {"", ""}, {"a/b/", "a/b"}, {"//a//b//", "a//b"}, {"\t\n/www\n\t", "www"}};
    for (const auto &c : cases)
        EXPECT_EQ(normalizeRemotePath(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    // The folder's own path is taken off the front once, not wherever it recurs.
    EXPECT_EQ(projectRelativePath(QStringLiteral("/p/site"), QStringLiteral("/p/site/p/site/x.html")), QStringLiteral("p/site/x.html"));

    QTemporaryDir parent;
    const QString root = makeProject(parent);
    QFile::link(root + QStringLiteral("/css"), root + QStringLiteral("/linked"));
    const std::optional<QStringList> walked = enumerateProjectFolder(root);
    ASSERT_TRUE(walked);
    QStringList relative;
    for (const QString &entry : *walked)
        relative << projectRelativePath(root, entry);
    // Each folder before its contents; a link is listed and not entered.
    EXPECT_LT(relative.indexOf(QStringLiteral("css")), relative.indexOf(QStringLiteral("css/site.css")));
    relative.sort();
    EXPECT_EQ(relative, (QStringList{"assets", "assets/site.zip", "css", "css/site.css", "empty", "index.html", "linked", "site.zip"}));
    EXPECT_FALSE(enumerateProjectFolder(parent.filePath(QStringLiteral("missing"))));
}

class FtpTransfer : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    FTPCredentials credentials(const QString &remotePath) const
    {
        return {QStringLiteral("127.0.0.1"), server.port, peers::FtpServer::user, peers::FtpServer::password, remotePath};
    }
    peers::FtpServer server;
    QTemporaryDir local;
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

    // Only hidden entries, to the login folder: nothing but the closing line.
    QTemporaryDir hiddenOnly;
    write(hiddenOnly.filePath(QStringLiteral(".tamvel/model-lock.json")), "{}");
    Log quiet;
    awaitTask(pushProjectOverFTP(credentials(QStringLiteral("/")), hiddenOnly.path(), quiet.sink()));
    EXPECT_EQ(quiet.lines, QStringList{QStringLiteral("Push complete.")});
}

TEST_F(FtpTransfer, AFailedUploadEndsThePushWithItsError)
{
    QTemporaryDir project;
    QFile::link(project.filePath(QStringLiteral("gone.html")), project.filePath(QStringLiteral("broken.html")));
    Log log;
    try {
        awaitTask(pushProjectOverFTP(credentials(QStringLiteral("up")), project.path(), log.sink()));
        FAIL() << "pushed";
    } catch (const FTPError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Transfer failed: Couldn't read \"broken.html\" from disk."));
    }
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("Uploading broken.html") + ellipsis});

    Log none;
    try {
        awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), server.port, peers::FtpServer::user, QStringLiteral("wrong"), {}},
                                     project.path(), none.sink()));
        FAIL() << "signed in";
    } catch (const FTPError &error) {
        EXPECT_EQ(error.kind(), FTPError::Kind::authenticationFailed);
    }
    EXPECT_TRUE(none.lines.isEmpty());
}

TEST_F(FtpTransfer, PullCopiesAServerFolderRecursively)
{
    write(server.path(QStringLiteral("www/index.html")), "<h1>Remote</h1>");
    write(server.path(QStringLiteral("www/css/site.css")), "p{}");
    write(server.path(QStringLiteral("www/css/fonts/a.woff")), "font");
    QDir().mkpath(server.path(QStringLiteral("www/empty")));
    const QString into = local.filePath(QStringLiteral("pulled"));
    write(into + QStringLiteral("/index.html"), "local, replaced");
    write(into + QStringLiteral("/notes.txt"), "local, kept");

    FTPClient client;
    awaitTask(client.connect(credentials(QStringLiteral("www"))));
    Log log;
    awaitTask(downloadFolderOverFTP(client, QStringLiteral("www"), into, log.sink()));
    client.disconnect();
    EXPECT_EQ(tree(into), (QStringList{"css/", "css/fonts/", "css/fonts/a.woff", "css/site.css", "empty/", "index.html", "notes.txt"}));
    EXPECT_EQ(read(into + QStringLiteral("/index.html")), "<h1>Remote</h1>");
    EXPECT_EQ(read(into + QStringLiteral("/notes.txt")), "local, kept");
    EXPECT_LT(log.lines.indexOf(QStringLiteral("Entering css/") + ellipsis), log.lines.indexOf(QStringLiteral("Downloading site.css") + ellipsis));
    EXPECT_TRUE(log.lines.contains(QStringLiteral("Downloading a.woff") + ellipsis));

    // The login folder itself (an empty root lists ".").
    FTPClient top;
    awaitTask(top.connect(credentials(QStringLiteral("/"))));
    const QString whole = local.filePath(QStringLiteral("whole"));
    Log quiet;
    awaitTask(downloadFolderOverFTP(top, QString(), whole, quiet.sink()));
    EXPECT_EQ(read(whole + QStringLiteral("/www/css/site.css")), "p{}");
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
    try {
        awaitTask(client.connectSFTP({QStringLiteral("127.0.0.1"), silent.serverPort(), QStringLiteral("u"), QStringLiteral("p"), {}}));
        FAIL() << "connected";
    } catch (const SFTPError &error) {
        EXPECT_EQ(error.kind(), SFTPError::Kind::connectionFailed);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Couldn't connect over SFTP: ")));
    }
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
        remoteRoot = QStringLiteral("tamvel-test-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        prompt = std::make_shared<CountingPrompt>();
    }
    void TearDown() override
    {
        if (!remoteRoot.isEmpty() && !server.home.isEmpty())
            QDir(QDir(server.home).filePath(remoteRoot)).removeRecursively();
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
    SFTPCredentials credentials(const QString &password = peers::SshServer::password) const
    {
        return {QStringLiteral("127.0.0.1"), server.port, peers::SshServer::user, password, remoteRoot};
    }
    QString remote(const QString &relative) const { return QDir(server.home).filePath(remoteRoot + u'/' + relative); }

    template<typename F>
    static std::optional<SFTPError> failure(F &&run)
    {
        try {
            run();
        } catch (const SFTPError &error) {
            return error;
        }
        return std::nullopt;
    }

    peers::SshServer server;
    QTemporaryDir local;
    QString remoteRoot;
    std::shared_ptr<CountingPrompt> prompt;
};

TEST_F(SftpTransfer, ClientOperationsHostKeysAndErrors)
{
    SFTPClient early(options());
    const std::optional<SFTPError> before = failure([&] { awaitTask(early.listDirectory(QStringLiteral("."))); });
    ASSERT_TRUE(before);
    EXPECT_EQ(before->kind(), SFTPError::Kind::notAvailable);

    // First meeting: the fingerprint is asked about, then remembered.
    SFTPClient client(options());
    awaitTask(client.connectSFTP(credentials()));
    ASSERT_EQ(prompt->asked.size(), 1);
    EXPECT_TRUE(prompt->asked.first().startsWith(QStringLiteral("127.0.0.1:%1 SHA256:").arg(server.port))) << prompt->asked.first().toStdString();
    EXPECT_TRUE(client.hasConnection() && client.hasChannel());

    awaitTask(client.makeDirectory(remoteRoot));
    awaitTask(client.makeDirectory(remoteRoot)); // exists: swallowed
    write(local.filePath(QStringLiteral("long.txt")), QByteArray(100, 'x'));
    write(local.filePath(QStringLiteral("short.txt")), "0123456789");
    QByteArray big;
    for (int i = 0; i < 200000; ++i)
        big.append(char(i * 13));
    write(local.filePath(QStringLiteral("big.bin")), big);
    awaitTask(client.uploadFile(local.filePath(QStringLiteral("long.txt")), remoteRoot + QStringLiteral("/a.txt")));
    awaitTask(client.uploadFile(local.filePath(QStringLiteral("short.txt")), remoteRoot + QStringLiteral("/a.txt")));
    awaitTask(client.uploadFile(local.filePath(QStringLiteral("big.bin")), remoteRoot + QStringLiteral("/big.bin")));
    EXPECT_EQ(read(remote(QStringLiteral("a.txt"))), "0123456789");
    EXPECT_EQ(read(remote(QStringLiteral("big.bin"))), big);
    awaitTask(client.makeDirectory(remoteRoot + QStringLiteral("/css")));

    QList<FTPEntry> entries = awaitTask(client.listDirectory(remoteRoot));
    std::sort(entries.begin(), entries.end(), [](const FTPEntry &a, const FTPEntry &b) { return a.name < b.name; });
    EXPECT_EQ(entries, (QList<FTPEntry>{{QStringLiteral("a.txt"), false}, {QStringLiteral("big.bin"), false}, {QStringLiteral("css"), true}}));

    const QString target = local.filePath(QStringLiteral("down/deeper/big.bin"));
    awaitTask(client.downloadFile(remoteRoot + QStringLiteral("/big.bin"), target));
    EXPECT_EQ(read(target), big);

    const std::optional<SFTPError> missing = failure([&] {
        awaitTask(client.downloadFile(remoteRoot + QStringLiteral("/nope"), local.filePath(QStringLiteral("nope"))));
    });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), SFTPError::Kind::transferFailed);
    EXPECT_TRUE(missing->description().startsWith(QStringLiteral("SFTP transfer failed: "))) << missing->description().toStdString();
    EXPECT_FALSE(QFile::exists(local.filePath(QStringLiteral("nope"))));
    const std::optional<SFTPError> unreadable = failure([&] {
        awaitTask(client.uploadFile(local.filePath(QStringLiteral("absent.css")), remoteRoot + QStringLiteral("/x.css")));
    });
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(unreadable->description(), QStringLiteral("SFTP transfer failed: Couldn't read \"absent.css\" from disk."));

    client.closeSFTP();
    EXPECT_FALSE(client.hasConnection() || client.hasChannel());
    const std::optional<SFTPError> after = failure([&] { awaitTask(client.makeDirectory(QStringLiteral("x"))); });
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
    const std::optional<SFTPError> denied = failure([&] { awaitTask(wrong.connectSFTP(credentials(QStringLiteral("nope")))); });
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->kind(), SFTPError::Kind::connectionFailed);
    EXPECT_TRUE(denied->description().startsWith(QStringLiteral("Couldn't connect over SFTP: "))) << denied->description().toStdString();
    EXPECT_FALSE(wrong.hasConnection() || wrong.hasChannel());

    // The same host and port with another key: refused before the password goes out.
    ASSERT_TRUE(server.startWithNewKey());
    const int passwordLinesBefore = int(server.log().count(QStringLiteral("password for")));
    ASSERT_GE(passwordLinesBefore, 1) << "the server logs each password it is sent";
    SFTPClient changed(options());
    const std::optional<SFTPError> refused = failure([&] { awaitTask(changed.connectSFTP(credentials())); });
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->description().startsWith(QStringLiteral("Couldn't connect over SFTP: The server's host key has changed")))
        << refused->description().toStdString();
    EXPECT_EQ(prompt->asked.size(), 1) << "a changed key is not asked about";
    QTest::qWait(300);
    EXPECT_EQ(int(server.log().count(QStringLiteral("password for"))), passwordLinesBefore) << server.log().toStdString();

    // A new key the user declines: no password either.
    SFTPClient::Options fresh = options();
    fresh.knownHostsFile = local.filePath(QStringLiteral("other_known_hosts.json"));
    prompt->answer = false;
    SFTPClient declined(fresh);
    const std::optional<SFTPError> notTrusted = failure([&] { awaitTask(declined.connectSFTP(credentials())); });
    ASSERT_TRUE(notTrusted);
    EXPECT_EQ(notTrusted->kind(), SFTPError::Kind::connectionFailed);
    EXPECT_FALSE(QFile::exists(fresh.knownHostsFile));
    QTest::qWait(300);
    EXPECT_EQ(int(server.log().count(QStringLiteral("password for"))), passwordLinesBefore);

    // A port nobody listens on.
    SFTPClient nobody(options());
    const std::optional<SFTPError> closed = failure([&] {
        awaitTask(nobody.connectSFTP({QStringLiteral("127.0.0.1"), peers::freePort(), peers::SshServer::user, peers::SshServer::password, {}}));
    });
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->kind(), SFTPError::Kind::connectionFailed);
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
