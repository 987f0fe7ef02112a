// Project push and pull over SFTP against sshd on loopback, with a user of
// the test's own (as root): the client's operations, host keys, sign-in
// failures and listings past their bounds.
#include "ServerTransferTestSupport.h"
#include "support/LastResort.h"

using namespace transfertest;

// Needs no sshd, so it stands outside the fixture and runs also where the tests below are skipped.
TEST(SftpLimits, AServerThatSaysNothingEndsInConnectionFailed)
{
    QTcpServer silent;
    // Port 0 lets the system choose a free port. The system completes the TCP connection by
    // itself, but nobody ever sends an SSH greeting, so the client is left waiting after a connect
    // that worked.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    SFTPClient::Options options;
    options.knownHostsFile = dir.filePath(QStringLiteral("known_hosts.json"));
    // Half a second, so that the limit and not the patience of the test ends the wait.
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
        // The arguments are taken by value because this is a coroutine: its frame keeps its own
        // copies, whatever becomes of the caller's.
        QCoro::Task<bool> trustNewHostKey(QString host, quint16 port, QString fingerprint) override
        {
            asked << QStringLiteral("%1:%2 %3").arg(host).arg(port).arg(fingerprint);
            co_return answer;
        }
        QStringList asked;
        // A test sets this to false to play a user who declines the key.
        bool answer = true;
    };

    void SetUp() override
    {
        // A skip in SetUp also skips the test's body, so a machine without a usable sshd reports
        // the reason and no failures.
        if (const std::optional<QString> reason = peers::SshServer::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
        ASSERT_TRUE(server.start()) << server.log().toStdString();
        // Shared by the clients of a test, so the count of questions runs across them. That is how
        // a test shows that a later client did not ask again.
        prompt = std::make_shared<CountingPrompt>();
    }

    // Each call names the same known-hosts file and the same prompt. A key one client accepts is
    // therefore known to the next, which the tests of host keys rely on.
    SFTPClient::Options options() const
    {
        SFTPClient::Options result;
        result.knownHostsFile = local.filePath(QStringLiteral("known_hosts.json"));
        result.prompt = prompt;
        return result;
    }
    SFTPCredentials credentials(const QString &remotePath = remoteRoot) const { return credentials(remotePath, server.password); }
    SFTPCredentials credentials(const QString &remotePath, const QString &password) const
    {
        return {QStringLiteral("127.0.0.1"), server.port, server.user, password, remotePath};
    }
    // The place on disk of a path below the remote root. The tests read and write there directly,
    // so what the server holds is checked without the client under test.
    QString remote(const QString &relative) const { return QDir(server.home).filePath(remoteRoot + u'/' + relative); }

    // Static because it is a default argument of credentials(), where C++ allows no ordinary
    // member.
    static inline const QString remoteRoot = QStringLiteral("site");
    peers::SshServer server;
    QTemporaryDir local;
    std::shared_ptr<CountingPrompt> prompt;
};

// One long session, in which later steps use what earlier ones left on the server. The order
// matters: the listing, for one, expects exactly the uploads and the folder made before it.
TEST_F(SftpTransfer, ClientOperationsHostKeysAndErrors)
{
    // A client that never connected has to answer with an error of its own kind and not wait or
    // crash. The same is asked after closeSFTP() further down.
    SFTPClient early(options());
    const std::optional<SFTPError> before = failure<SFTPError>([&] { awaitTask(early.listDirectory(QStringLiteral("."))); });
    ASSERT_TRUE(before);
    EXPECT_EQ(before->kind(), SFTPError::Kind::notAvailable);

    // First meeting: the fingerprint is asked about, then remembered.
    SFTPClient client(options());
    awaitTask(client.connectSFTP(credentials()));
    ASSERT_EQ(prompt->asked.size(), 1);
    // The question names host, port and the SHA256 fingerprint, which is what a person needs to
    // compare the key.
    EXPECT_TRUE(prompt->asked.first().startsWith(QStringLiteral("127.0.0.1:%1 SHA256:").arg(server.port))) << prompt->asked.first().toStdString();
    EXPECT_TRUE(client.hasConnection() && client.hasChannel());

    awaitTask(client.makeDirectory(remoteRoot));
    awaitTask(client.makeDirectory(remoteRoot)); // there already: no failure
    // 100 bytes go to a.txt first and 10 bytes second. If the second upload didn't cut the file,
    // 90 of the old "x" would remain behind the digits.
    writeFileWithFolders(local.filePath(QStringLiteral("long.txt")), QByteArray(100, 'x'));
    writeFileWithFolders(local.filePath(QStringLiteral("short.txt")), "0123456789");
    QByteArray big;
    // The low byte of i * 13 runs through all 256 values, zero and line breaks among them, before
    // it repeats. A transfer that treated the file as text would change it, and 200,000 bytes are
    // more than one small write.
    for (int i = 0; i < 200000; ++i)
        big.append(char(i * 13));
    writeFileWithFolders(local.filePath(QStringLiteral("big.bin")), big);
    awaitTask(client.uploadFile(local.filePath(QStringLiteral("long.txt")), remoteRoot + QStringLiteral("/a.txt")));
    awaitTask(client.uploadFile(local.filePath(QStringLiteral("short.txt")), remoteRoot + QStringLiteral("/a.txt")));
    awaitTask(client.uploadFile(local.filePath(QStringLiteral("big.bin")), remoteRoot + QStringLiteral("/big.bin")));
    EXPECT_EQ(read(remote(QStringLiteral("a.txt"))), "0123456789");
    EXPECT_EQ(read(remote(QStringLiteral("big.bin"))), big);
    awaitTask(client.makeDirectory(remoteRoot + QStringLiteral("/css")));
    // An existing folder is no failure, but an existing file of that name is: the folder that was
    // asked for isn't there.
    const std::optional<SFTPError> notAFolder
        = failure<SFTPError>([&] { awaitTask(client.makeDirectory(remoteRoot + QStringLiteral("/a.txt"))); });
    ASSERT_TRUE(notAFolder);
    EXPECT_TRUE(notAFolder->description().startsWith(QStringLiteral("SFTP transfer failed: Couldn't create the folder \"site/a.txt\": ")))
        << notAFolder->description().toStdString();

    QList<FTPEntry> entries = awaitTask(client.listDirectory(remoteRoot));
    // SFTP promises no order for a listing, so it is sorted by name before it is compared.
    std::sort(entries.begin(), entries.end(), [](const FTPEntry &a, const FTPEntry &b) { return a.name < b.name; });
    // a.txt has 10 bytes, the size of the second upload. "." and ".." are not among the entries,
    // or a recursive pull would go round in circles.
    EXPECT_EQ(entries, (QList<FTPEntry>{{QStringLiteral("a.txt"), false, false, false, 10},
                                        {QStringLiteral("big.bin"), false, false, false, big.size()},
                                        {QStringLiteral("css"), true}}));

    auto opened = PullFolder::open(local.filePath(QStringLiteral("down")));
    ASSERT_TRUE(opened) << opened.error().toStdString();
    const std::unique_ptr<PullFolder> folder = std::move(opened).value();
    auto created = folder->createFile(QStringLiteral("big.bin"), QStringLiteral("big.bin"));
    ASSERT_TRUE(created) << created.error().toStdString();
    std::unique_ptr<PullFile> target = std::move(created).value();
    // The client fills the file it is given but doesn't commit it. That is left to the caller, so
    // a download that fails halfway can be dropped.
    awaitTask(client.downloadFile(remoteRoot + QStringLiteral("/big.bin"), *target));
    ASSERT_TRUE(target->commit());
    EXPECT_EQ(read(local.filePath(QStringLiteral("down/big.bin"))), big);

    std::unique_ptr<PullFile> nope = folder->createFile(QStringLiteral("nope"), QStringLiteral("nope")).value();
    const std::optional<SFTPError> missing
        = failure<SFTPError>([&] { awaitTask(client.downloadFile(remoteRoot + QStringLiteral("/nope"), *nope)); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), SFTPError::Kind::transferFailed);
    EXPECT_TRUE(missing->description().startsWith(QStringLiteral("SFTP transfer failed: "))) << missing->description().toStdString();
    // Dropped without commit(), after a failed download: the folder must hold neither "nope" nor a
    // partial file.
    nope.reset();
    EXPECT_EQ(tree(local.filePath(QStringLiteral("down"))), QStringList{"big.bin"});
    const std::optional<SFTPError> unreadable = failure<SFTPError>([&] {
        awaitTask(client.uploadFile(local.filePath(QStringLiteral("absent.css")), remoteRoot + QStringLiteral("/x.css")));
    });
    ASSERT_TRUE(unreadable);
    // A local fault, told with the bare name of the file and not its path on this machine.
    EXPECT_EQ(unreadable->description(), QStringLiteral("SFTP transfer failed: Couldn't read \"absent.css\" from disk."));

    client.closeSFTP();
    // Both are gone, the channel and the connection below it.
    EXPECT_FALSE(client.hasConnection() || client.hasChannel());
    const std::optional<SFTPError> after = failure<SFTPError>([&] { awaitTask(client.makeDirectory(QStringLiteral("x"))); });
    ASSERT_TRUE(after);
    EXPECT_EQ(after->kind(), SFTPError::Kind::notAvailable);

    // Known now: no second question.
    SFTPClient again(options());
    awaitTask(again.connectSFTP(credentials()));
    // Still the one question from the first meeting: the key came from the known-hosts file.
    EXPECT_EQ(prompt->asked.size(), 1);
    again.closeSFTP();
}

// The steps build on one another: the failed sign-in leaves the key in the known-hosts file, and
// the restart then makes that entry wrong.
TEST_F(SftpTransfer, WrongPasswordAndChangedOrDeclinedKeys)
{
    // The key is checked before the password is sent, so this client asks about it and remembers
    // it although the sign-in fails.
    SFTPClient wrong(options());
    const std::optional<SFTPError> denied
        = failure<SFTPError>([&] { awaitTask(wrong.connectSFTP(credentials(remoteRoot, QStringLiteral("nope")))); });
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->kind(), SFTPError::Kind::authenticationFailed) << denied->text().toStdString();
    // The library's words, then what to do.
    EXPECT_FALSE(denied->text().isEmpty());
    // The library's text may or may not end with a full stop. One is added only where it is
    // missing, so the advice follows after exactly one.
    EXPECT_EQ(denied->description(), QStringLiteral("Couldn't connect over SFTP: ") + denied->text()
                                         + (denied->text().endsWith(u'.') ? QString() : QStringLiteral("."))
                                         + QStringLiteral(" Check the username and password, then try again."));
    EXPECT_FALSE(wrong.hasConnection() || wrong.hasChannel());

    // The same host and port with another key: refused before the password goes out.
    ASSERT_TRUE(server.startWithNewKey());
    // Counted after the restart and before the next client, as the mark to compare with. At least
    // 1 is needed: if the server logged no passwords at all, an unchanged count would prove
    // nothing.
    const int passwordLinesBefore = int(server.log().count(QStringLiteral("password for")));
    ASSERT_GE(passwordLinesBefore, 1) << "the server logs each password it is sent";
    SFTPClient changed(options());
    const std::optional<SFTPError> refused = failure<SFTPError>([&] { awaitTask(changed.connectSFTP(credentials())); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), SFTPError::Kind::hostKeyChanged);
    // For a changed key the error's text is the new fingerprint, and the description below puts it
    // into its sentence.
    EXPECT_TRUE(refused->text().startsWith(QStringLiteral("SHA256:")));
    EXPECT_EQ(refused->description(), QStringLiteral("Couldn't connect over SFTP: The server's host key has changed since Tamvel "
                                                     "last connected (it is now %1), so Tamvel didn't send your password. If "
                                                     "whoever runs the server didn't change its key, someone may be intercepting "
                                                     "the connection.")
                                          .arg(refused->text()));
    // The one question is from the first client. Asking here would let a habitual yes replace the
    // known key.
    EXPECT_EQ(prompt->asked.size(), 1) << "a changed key is not asked about";
    // The server writes its log on its own time. Without the pause, a password line that came a
    // moment late would be missed and the check would pass.
    QTest::qWait(300);
    EXPECT_EQ(int(server.log().count(QStringLiteral("password for"))), passwordLinesBefore) << server.log().toStdString();

    // A new key the user declines: no password either.
    SFTPClient::Options fresh = options();
    // A file that doesn't exist yet, so the server counts as new and the question is asked. With
    // the old file this would be the changed key again.
    fresh.knownHostsFile = local.filePath(QStringLiteral("other_known_hosts.json"));
    prompt->answer = false;
    SFTPClient declined(fresh);
    const std::optional<SFTPError> notTrusted = failure<SFTPError>([&] { awaitTask(declined.connectSFTP(credentials())); });
    ASSERT_TRUE(notTrusted);
    EXPECT_EQ(notTrusted->kind(), SFTPError::Kind::hostKeyNotTrusted);
    EXPECT_TRUE(notTrusted->description().startsWith(QStringLiteral("Couldn't connect over SFTP: The server's host key (")
                                                      + notTrusted->text() + QStringLiteral(") wasn't trusted")))
        << notTrusted->description().toStdString();
    // A declined key leaves no trace, so the next attempt asks again.
    EXPECT_FALSE(QFile::exists(fresh.knownHostsFile));
    QTest::qWait(300);
    EXPECT_EQ(int(server.log().count(QStringLiteral("password for"))), passwordLinesBefore);

    // A port nobody listens on.
    SFTPClient nobody(options());
    // Refused by the system at once, unlike the silent server above, but of the same kind for the
    // caller.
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
    // In the first case sshd accepts the password and then still wants a key, so it is only a part
    // of the sign-in. In the second the sign-in works, but /bin/false runs in place of the SFTP
    // service and ends at once.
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
        // A server for each case, since the settings are read when it starts. The fixture's own
        // server stays as it is.
        peers::SshServer other;
        other.leadingConfig = c.config;
        ASSERT_TRUE(other.start()) << other.log().toStdString();
        SFTPClient client(options());
        const std::optional<SFTPError> error = failure<SFTPError>(
            [&] { awaitTask(client.connectSFTP({QStringLiteral("127.0.0.1"), other.port, other.user, other.password, {}})); });
        ASSERT_TRUE(error) << c.name;
        // The kind decides which advice the user gets, so a right password must not end up as
        // authenticationFailed here.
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
    // The push takes the options and makes its own session from them, while the pull below works
    // on a client that the test connects and closes.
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
    // The list is the same as the one on the server: the pull brings back what the push sent, the
    // empty folder included.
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
    // The settings go to the child over its standard input, one to a line, so the password doesn't
    // appear among its arguments. The empty last item makes the text end with a line break.
    const QByteArray input = QStringList{QStringLiteral("127.0.0.1"), QString::number(server.port), server.user, server.password,
                                         options().knownHostsFile, project, QString()}
                                 .join(u'\n')
                                 .toUtf8();
    // The crash depends on timing between the worker and the exit, so one good run says little.
    // Ten give it more chances to show.
    for (int run = 0; run < 10; ++run) {
        QProcess child;
        child.start(QStringLiteral(SFTP_PUSH_THEN_QUIT), QStringList());
        ASSERT_TRUE(child.waitForStarted());
        child.write(input);
        // Closes the child's input, so that a read to the end comes back.
        child.closeWriteChannel();
        ASSERT_TRUE(child.waitForFinished(kLastResortWaitMs)) << run;
        // Checked apart from the exit code, which means nothing after a crash.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "run " << run << " crashed: " << child.readAllStandardError().toStdString();
        EXPECT_EQ(child.exitCode(), 0) << run << ": " << child.readAllStandardError().toStdString();
        EXPECT_EQ(child.readAllStandardOutput().trimmed(), "pushed") << run;
    }
    // Makes sure the runs did push: a child that quit early without a crash must not count as a
    // success.
    EXPECT_EQ(read(remote(QStringLiteral("css/site.css"))), "h1{}");
}

// A smaller file than over FTP: SFTP reads one piece per round trip.
TEST_F(SftpTransfer, AHundredMegabytePullStreamsToDisk)
{
    SFTPClient client(options());
    awaitTask(client.connectSFTP(credentials()));
    const QString into = local.filePath(QStringLiteral("big"));
    // 100 << 20 is 104,857,600 bytes. The helper is given the file on the server's disk, the place
    // it should arrive at, and the pull itself.
    expectPullInBoundedMemory(remote(QStringLiteral("big/site.bin")), into + QStringLiteral("/site.bin"), 100LL << 20, [&] {
        Log log;
        awaitTask(downloadFolderOverSFTP(client, remoteRoot + QStringLiteral("/big"), into, log.sink()));
    });
    client.closeSFTP();
}

// Three pushes of one project to one server. The last needs the www folder that the first one
// made.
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
    // mid(1) drops the leading slash. With a home of /tmp/h this looks for /tmp/h/tmp/h, which is
    // what a push would make if it took the absolute path for a relative one.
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
    // As over FTP, the remote path comes before the first line of the log, so nothing has been
    // said or uploaded yet.
    EXPECT_TRUE(blocked.lines.isEmpty());
}

// Both sides are awkward here: the served tree has names and links a pull must not take, and the
// chosen folder has links it must not follow.
TEST_F(SftpTransfer, APullOfAHostileTreeStaysInItsFolder)
{
    // The served tree: git's and the application's folders, secrets, names
    // with control characters, and links that lead out of it.
    const QString served = QDir(server.home).filePath(remoteRoot);
    writeFileWithFolders(served + QStringLiteral("/index.html"), "<h1>Served</h1>");
    // git runs the command that fsmonitor names, so a pulled .git/config could start a program as
    // soon as git is used in the folder.
    writeFileWithFolders(served + QStringLiteral("/.git/config"), "[core]\n\tfsmonitor = touch /tmp/pwned\n");
    writeFileWithFolders(served + QStringLiteral("/.tamvel/chats/a.json"), "{}");
    writeFileWithFolders(served + QStringLiteral("/.env"), "API_KEY=secret123");
    writeFileWithFolders(served + QStringLiteral("/evil\nname.html"), "x");
    writeFileWithFolders(served + QStringLiteral("/bell\a.txt"), "x");
    // On Unix this is one file name that contains backslashes. Where a backslash separates folders
    // it would be a path that leads two levels up.
    writeFileWithFolders(served + QStringLiteral("/..\\..\\evil.txt"), "x");
    // This file and the linked folder below have the names of the two links in the chosen folder,
    // so the pull has to decide what to do about each.
    writeFileWithFolders(served + QStringLiteral("/existing.html"), "from the server");
    writeFileWithFolders(served + QStringLiteral("/linked/page.html"), "from the server");
    // One link leads to a file within the tree and is pulled as a file with that content. The
    // other leads to a folder above and is skipped.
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
    // The pull looks at what holds the name and leaves a link in place. PullFolder by itself would
    // replace it on commit, so this check is about the code that calls it.
    EXPECT_TRUE(QFileInfo(into + QStringLiteral("/existing.html")).isSymLink());
    EXPECT_EQ(read(into + QStringLiteral("/home.html")), "<h1>Served</h1>");
    QStringList skipped = log.lines.filter(QStringLiteral("Skipped "));
    skipped.sort();
    // .git, .tamvel and linked have one line each, for the folder and not for what is in it, since
    // the pull doesn't go into them.
    QStringList expected{skippedLine(QStringLiteral(".env"), TransferSkip::privateFile),
                         skippedLine(QStringLiteral("..\\..\\evil.txt"), TransferSkip::backslashName),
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
    // Runs over the whole log and not just the skipped lines: a raw line break could fake a line,
    // and a raw bell would sound in a terminal.
    for (const QString &line : log.lines)
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\a')) << line.toStdString();
}

// A folder that lists more than a listing may hold, by count or by the bytes
// of its names, ends the pull with a sentence before anything is written.
TEST_F(SftpTransfer, AListingPastItsBoundsEndsThePull)
{
    const QString served = QDir(server.home).filePath(remoteRoot);
    // page-00.html to page-29.html: 30 entries with names of 12 bytes, 360 bytes together. The
    // padding to two digits keeps the names equally long.
    for (int i = 0; i < 30; ++i)
        writeFileWithFolders(served + QStringLiteral("/page-%1.html").arg(i, 2, 10, QLatin1Char('0')), "<p>page</p>");
    const struct
    {
        const char *name;
        // Each case goes past one bound and stays far below the other: 30 entries against 20, then
        // 360 bytes of names against 200. So each bound is shown to work by itself.
        qsizetype entries, nameBytes;
    } cases[] = {{"entries", 20, 8'000'000}, {"name bytes", 100'000, 200}};
    for (const auto &c : cases) {
        SFTPClient::Options bounded = options();
        bounded.listingEntries = c.entries;
        bounded.listingNameBytes = c.nameBytes;
        SFTPClient client(bounded);
        awaitTask(client.connectSFTP(credentials()));
        // A folder for each case, so the check for an empty one isn't disturbed by the case
        // before.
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
        // The bound is met while the listing is read, before the first download, so no part of the
        // folder is left that could pass for the whole.
        EXPECT_TRUE(tree(into).isEmpty()) << c.name;
    }
}
