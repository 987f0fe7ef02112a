// A push replaces the server's files whole or not at all, against
// pyftpdlib and sshd on loopback: a full disk on the server's side, servers
// that won't rename over a file, files' modes, and files removed while the
// push runs.
#include "ServerTransferTestSupport.h"
#include "support/QStringPrinting.h"

using namespace transfertest;

namespace {

// A push onto a server whose disk fills up: the server's words, and its old
// copy of the file byte for byte, with nothing of the new one beside it, push
// after push. `push` pushes the project into `serverFolder`, on that disk.
template<typename Error, typename Push>
void expectAFullServerDiskKeepsTheOldFile(SmallDisk &disk, const QString &serverFolder, Push &&push)
{
    QTemporaryDir local;
    const QString project = local.filePath(QStringLiteral("site"));
    // The old copy is a byte pattern rather than text. 31 is odd, so i * 31 + 7 runs through all
    // 256 byte values before it repeats: 7, 38, 69 and so on, 255 at i = 8, then 286, which wraps
    // to 30. Line ends and zero bytes are among them, so a transfer that translated or cut the
    // data would show in the comparison.
    QByteArray old(100 * 1000, Qt::Uninitialized);
    for (qsizetype i = 0; i < old.size(); ++i)
        old[i] = char(i * 31 + 7);
    writeFileWithFolders(project + QStringLiteral("/index.html"), "<h1>Home</h1>");
    writeFileWithFolders(project + QStringLiteral("/a.bin"), old);
    Log first;
    push(project, first);
    // The failing pushes below prove something only if the old copy really arrived. ASSERT_ macros
    // return from the function they stand in, which is why this helper returns void and why its
    // callers do nothing after it.
    ASSERT_EQ(read(serverFolder + QStringLiteral("/a.bin")), old);

    // The disk is filled only after the first push, which needs the room. Unfilled, a 1m disk
    // would hold the new 300 000 bytes beside the old 100 000, and the push would succeed.
    ASSERT_TRUE(disk.fillUpTo(50 * 1000));
    // The new file is three times the old one's size and a single repeated byte, so a partial or
    // complete overwrite can't pass for the old pattern.
    writeFileWithFolders(project + QStringLiteral("/a.bin"), QByteArray(300 * 1000, 'n'));
    // The second attempt starts from what the first one left behind. It must fail in the same way,
    // which also shows that a failed upload isn't taken for a finished one and passed over next
    // time.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Log log;
        const std::optional<Error> error = failure<Error>([&] { push(project, log); });
        ASSERT_TRUE(error) << attempt;
        EXPECT_EQ(error->kind(), Error::Kind::transferFailed);
        const QString said = error->description();
        // Only the two ends of the message are fixed: the quoted path, with the server folder in
        // front, and the closing promise. The server's own words come between them and differ
        // between the FTP and SFTP servers that share this helper.
        EXPECT_TRUE(said.contains(QStringLiteral("www/a.bin\"")) && said.endsWith(QStringLiteral("What the server had under that name is unchanged.")))
            << said.toStdString();
        // The last line is still the start of the upload, so the log claims neither a finished
        // file nor a complete push after the failure.
        EXPECT_EQ(log.lines.last(), QStringLiteral("Uploading a.bin") + ellipsis);
        EXPECT_EQ(read(serverFolder + QStringLiteral("/a.bin")), old) << attempt;
        // "filler" is no file of the project: it is what takes up the room on the disk. Any other
        // extra name would be a leftover of the push.
        EXPECT_EQ(tree(serverFolder), (QStringList{"a.bin", "filler", "index.html"})) << "no temporary file is left";
    }
}

} // namespace

TEST(FtpFullDisk, AFailedUploadLeavesTheServersCopyWhole)
{
    if (const std::optional<QString> reason = SmallDisk::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    peers::FtpServer server;
    SmallDisk disk;
    // The disk goes over www before the server starts, so the server only ever sees the small one.
    // It is declared after the server and therefore destroyed before it.
    ASSERT_TRUE(disk.mount("1m", server.path(QStringLiteral("www")))) << std::strerror(errno);
    ASSERT_TRUE(server.start());
    // The lambda reads the port and the login by reference at each push, after start(). The error
    // type is named explicitly because it can't be deduced from the arguments, and it has to match
    // what this push throws.
    expectAFullServerDiskKeepsTheOldFile<FTPError>(disk, server.path(QStringLiteral("www")), [&](const QString &project, Log &log) {
        awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QStringLiteral("www")},
                                     project, log.sink()));
    });
}

TEST(SftpFullDisk, AFailedUploadLeavesTheServersCopyWhole)
{
    if (const std::optional<QString> reason = SmallDisk::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    if (const std::optional<QString> reason = peers::SshServer::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    peers::SshServer server;
    SmallDisk disk;
    // The mount needs this path before start(), so it is put together from the server's temporary
    // folder. The tests further down, which need it only once the server runs, take it from home.
    const QString folder = QDir(server.dir.path()).filePath(QStringLiteral("home/www"));
    ASSERT_TRUE(disk.mount("1m", folder)) << std::strerror(errno);
    ASSERT_TRUE(server.start()) << server.log().toStdString();
    QTemporaryDir known;
    SFTPClient::Options options;
    // The known hosts are kept in a folder of the test's own, so the run neither reads nor changes
    // a user's list, and it starts without an entry for this server. The prompt answers for the
    // key, as nobody is there to ask.
    options.knownHostsFile = known.filePath(QStringLiteral("known_hosts.json"));
    options.prompt = std::make_shared<TrustEveryKey>();
    expectAFullServerDiskKeepsTheOldFile<SFTPError>(disk, folder, [&](const QString &project, Log &log) {
        awaitTask(uploadProjectOverSFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QStringLiteral("www")},
                                        project, log.sink(), options));
    });
}

namespace {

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
    // Only the page changes. The stylesheet stays as it was, and both must be on the server after
    // the second push.
    writeFileWithFolders(project + QStringLiteral("/index.html"), "<h1>Second</h1>");
    Log second;
    push(project, second);
    EXPECT_EQ(second.lines.last(), QStringLiteral("Push complete."));
    EXPECT_EQ(read(serverFolder + QStringLiteral("/index.html")), "<h1>Second</h1>");
    // The tree goes into subfolders, so a temporary file left in css/ would be noticed as well as
    // one beside the page.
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
    // These flags add up to 755: read, write and run for the owner (4 + 2 + 1), read and run for
    // the group and for others (4 + 1). They are set explicitly because a newly written file
    // doesn't get the run bits by itself.
    QFile::setPermissions(project + QStringLiteral("/cgi-bin/hello.cgi"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                              | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                                              | QFile::ExeOther);
    Log log;
    push(project, log);
    QStringList modes;
    // The order matters to the callers: the page's mode comes first and the script's last.
    for (const char *path : {"/index.html", "/cgi-bin/hello.cgi"}) {
        struct stat status;
        // The mask drops the file type from st_mode, so a regular file's 0100755 becomes "755" in
        // octal. A file that never arrived gives "missing", which fails the caller's comparison;
        // an ASSERT_ can't be used here, since the function returns a value.
        modes << (::stat(QFile::encodeName(serverFolder + QLatin1String(path)).constData(), &status) == 0
                      ? QString::number(status.st_mode & 0777, 8)
                      : QStringLiteral("missing"));
    }
    // The filter looks for words from the push's own message. If that wording changes, this text
    // has to change with it, or the list stays empty and the check for no such line passes without
    // proving anything.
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
        // Each round has its own server with an empty www, so the first push creates the files and
        // only the second meets names in use.
        peers::FtpServer server;
        server.renamesOverFiles = renamesOverFiles;
        ASSERT_TRUE(server.start());
        expectARepublishReplacesTheFiles(server.path(QStringLiteral("www")), [&](const QString &project, Log &log) {
            awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QStringLiteral("www")},
                                         project, log.sink()));
        });
    }
    // Skipping here leaves out the SFTP half alone. The FTP rounds have already run, and a failure
    // in them still counts.
    if (const std::optional<QString> reason = peers::SshServer::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    // With -P, OpenSSH's sftp-server refuses the requests named. Without posix-rename only the
    // plain SFTP rename is left, which fails when the target exists, so the push has to get the
    // new file into place another way.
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

// An FTP account that may upload but not rename: the push says the rename
// was refused, not the upload, and the server keeps its copy with nothing
// beside it.
TEST(ServersThatWontRename, SayTheRenameWasRefused)
{
    peers::FtpServer server;
    // The "d" stays in, so the account may still delete; the check at the end that nothing lies
    // beside the page depends on that.
    server.permissions = QStringLiteral("elradmwMT"); // no "f": RNFR and RNTO are refused
    ASSERT_TRUE(server.start());
    // The old page is put straight into the server's folder, because a push from this account
    // could never get it into place.
    writeFileWithFolders(server.path(QStringLiteral("www/index.html")), "<h1>Old</h1>");
    QTemporaryDir local;
    writeFileWithFolders(local.filePath(QStringLiteral("index.html")), "<h1>New</h1>");
    Log log;
    const std::optional<FTPError> error = failure<FTPError>([&] {
        awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QStringLiteral("www")},
                                     local.path(), log.sink()));
    });
    ASSERT_TRUE(error);
    // The whole message is compared, including "Not enough privileges.", which is pyftpdlib's
    // reply and not the push's own wording.
    EXPECT_EQ(error->description(),
              QStringLiteral("Transfer failed: The server took the upload of \"www/index.html\" but refused to rename it into "
                             "place: Not enough privileges. Tamvel sends each file under a temporary name and renames it "
                             "once whole, so the site never shows half a file: if this account may upload but not rename, ask "
                             "whoever runs the server to let it rename files. What the server had under that name is unchanged."));
    EXPECT_EQ(read(server.path(QStringLiteral("www/index.html"))), "<h1>Old</h1>");
    EXPECT_EQ(tree(server.path(QStringLiteral("www"))), QStringList{"index.html"}) << "no temporary file is left";
}

// The same script is pushed to an FTP server that allows changing modes, to one that doesn't, and
// over SFTP. The run bit has to arrive, or the log has to name the file that lost it; a refused
// mode doesn't make the push fail.
TEST(FileModes, AScriptArrivesExecutableOrThePushSaysItDidnt)
{
    const QString said = QStringLiteral("Uploaded \"cgi-bin/hello.cgi\" without its permission to run: the server doesn't let "
                                        "Tamvel set file modes.");
    for (const bool chmod : {true, false}) {
        peers::FtpServer server;
        // This set has the "f" for renaming but not the "M", pyftpdlib's letter for SITE CHMOD, so
        // the upload goes through and only the mode is refused.
        if (!chmod)
            server.permissions = QStringLiteral("elradfmwT");
        ASSERT_TRUE(server.start());
        const auto [modes, lines] = pushAScript(server.path(QStringLiteral("www")), [&](const QString &project, Log &log) {
            awaitTask(pushProjectOverFTP({QStringLiteral("127.0.0.1"), server.port, server.user, server.password, QStringLiteral("www")},
                                         project, log.sink()));
        });
        EXPECT_EQ(modes.first(), QStringLiteral("644")) << chmod;
        EXPECT_EQ(modes.last(), chmod ? QStringLiteral("755") : QStringLiteral("644"));
        // Exactly one line is expected when modes can't be set. The page has no run bit to lose,
        // so it must not be mentioned.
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
        // Each file holds its own path as its contents, so the check at the end can tell that the
        // right data went under the right name.
        for (const QString &file : files)
            writeFileWithFolders(project + u'/' + file, file.toUtf8());
        // Which file goes up first is learned from the log and not assumed, so the test doesn't
        // depend on the order of the push.
        QString first;
        QStringList lines;
        push(project, [&](const QString &line) {
            lines << line;
            // Only the first such line triggers the removal. It happens inside the log call, while
            // the push is under way and after it has found the files.
            if (first.isEmpty() && line.startsWith(QStringLiteral("Uploading "))) {
                // "Uploading " is 10 characters long and the ellipsis at the end is one, so
                // "Uploading css/c.css…" gives "css/c.css". If the wording changed, the name would
                // match none of the files and all three would be removed.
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
        // The skipped lines come in the push's order, the expected ones in that of the list above,
        // which is alphabetical. Sorting makes them comparable: if a.html went first, both hold
        // b.html and then css/c.css.
        skipped.sort();
        EXPECT_EQ(skipped, expected);
        EXPECT_EQ(lines.last(), QStringLiteral("Push complete."));
        EXPECT_EQ(read(serverFolder + u'/' + first), first.toUtf8());
    };
    peers::FtpServer ftp;
    ASSERT_TRUE(ftp.start());
    // The log is passed on by value, but it refers to the lambda's local variables. That holds
    // because awaitTask waits for the push to end before they go out of scope.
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
