// Project push and pull over real servers on loopback: the walk of the
// project, the local folder a pull writes into, and FTP against pyftpdlib.
#include "ServerTransferTestSupport.h"

using namespace transfertest;

// Table tests without a server or a folder on disk. A failing row is named by the text streamed
// after its check, so a new case needs no more than a new row.
TEST(TransferPaths, RemotePathsNamesAndLogLines)
{
    const struct
    {
        // `out` is the result without a protocol, `sftp` the one for SFTP. For "//a//b//" the
        // outer slashes go and the inner pair stays: "a//b", and over SFTP one slash comes back in
        // front, "/a//b". A path of slashes alone is empty for both, so "/" means the login folder
        // and not the server's root.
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
    // Covers line breaks, tabs, escape codes, DEL and C1 controls, the right-to-left override and
    // the Unicode line separator. The é of "café" has to pass through as it is: text beyond ASCII
    // is not escaped for that alone.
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
    // This overload takes raw bytes and has to decode strictly. "\xc0\xaf" is an overlong "/",
    // "\xed\xa0\x80" a lone surrogate, and "\xe2\x82" the first two bytes of a three-byte
    // character; a lenient decoder would show them as something they aren't.
    for (const auto &[name, shown] : bytes)
        EXPECT_EQ(escapedName(name), QString::fromUtf8(shown)) << shown;
    // The line carries the escaped name, so a line break inside a name can't start a second line
    // in the log.
    EXPECT_EQ(skippedLine(QStringLiteral("a\nb"), TransferSkip::controlCharacter),
              QStringLiteral(R"(Skipped "a\nb": its name holds a control character.)"));
}

// Adds links and odd entries to the shared hostile project, turns each entry of the walk into one
// line of text, and compares the sorted lines with the complete list. An entry too many fails the
// test just as a missing one does.
TEST(TransferPaths, TheProjectWalkFollowsOnlyLinksThatStayInside)
{
    QTemporaryDir parent;
    const QString root = makeHostileProject(parent);
    // A relative target counts from the link's own folder, so this one leads from sub back to sub.
    // Following it would give sub/loop/loop and so on without end.
    QFile::link(QStringLiteral("."), root + QStringLiteral("/sub/loop"));
    // A loop in two steps: sub/back leads to latest, and latest shows the contents of sub again.
    QFile::link(QStringLiteral("../latest"), root + QStringLiteral("/sub/back"));
    QFile::link(QStringLiteral("gone.html"), root + QStringLiteral("/dangling.html"));
    // A harmless name for a credential file. The walk has to judge the link by its target, or .env
    // would be published as config.txt.
    QFile::link(QStringLiteral(".env"), root + QStringLiteral("/config.txt"));
    // A link to a folder that is itself published, though its name begins with a dot. Its contents
    // are expected twice, under .well-known and under wk.
    QFile::link(QStringLiteral(".well-known"), root + QStringLiteral("/wk"));
    QFile::link(parent.path() + QStringLiteral("/outside"), root + QStringLiteral("/keys"));
    // Opening a FIFO for reading normally blocks until a writer comes, so the walk has to tell the
    // kind of an entry without opening it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe")).constData(), 0600), 0);
    writeFileWithFolders(root + QStringLiteral("/bad\nname.html"), "x");

    const Result<QList<ProjectEntry>, QString> walked = enumerateProjectFolder(root);
    ASSERT_TRUE(walked);
    QStringList lines;
    // The position of each path in the walk's own order, kept because the lines are sorted further
    // down.
    QHash<QString, qsizetype> order;
    for (const ProjectEntry &entry : *walked) {
        // Taken before the line is appended, so the size is the index that line is about to get: 0
        // for the first entry.
        order.insert(entry.relativePath, lines.size());
        switch (entry.kind) {
        case ProjectEntry::Kind::folder: lines << entry.relativePath + u'/'; break;
        case ProjectEntry::Kind::file:
            // Left the path on the server, right the file it is read from. They differ behind a
            // link, as in "home.html <- index.html".
            lines << entry.relativePath + QStringLiteral(" <- ") + entry.sourcePath;
            break;
        case ProjectEntry::Kind::skipped: lines << skippedLine(entry.relativePath, entry.skip); break;
        case ProjectEntry::Kind::keptOut:
            // The slash marks a whole folder kept out. Such a folder gives one line, and nothing
            // below it is listed.
            lines << QStringLiteral("kept ") + entry.relativePath + (entry.keptFolder ? QStringLiteral("/") : QString())
                    + QStringLiteral(": ") + WaysOut::reason(entry.why);
            break;
        }
    }
    // Each folder before its contents, also one reached through a link.
    EXPECT_LT(order.value(QStringLiteral("sub")), order.value(QStringLiteral("sub/page.html")));
    // value() gives 0 for a path that isn't in the hash, so it is the comparison of the whole list
    // below that proves these entries exist.
    EXPECT_LT(order.value(QStringLiteral("latest")), order.value(QStringLiteral("latest/page.html")));
    // A folder's entries come in no fixed order, so both lists are sorted before they are
    // compared.
    lines.sort();
    // What sub holds shows up again under latest, its kept file and its loops included, since the
    // walk reports by the path it came through. notes/server.txt is kept out as a private key
    // although its name says nothing of one.
    QStringList expected{
        ".well-known/",
        ".well-known/x <- .well-known/x",
        "kept .env: a credential file",
        "kept .env.staging: a credential file",
        "kept .git-credentials: a credential file",
        "kept .tamvel/: Tamvel's own folder",
        "kept id_ed25519: a private key",
        "kept latest/.env: a credential file",
        "kept notes/server.txt: a private key",
        "kept sub/.env: a credential file",
        "wk/",
        "wk/x <- .well-known/x",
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
        skippedLine(QStringLiteral("keys"), TransferSkip::linkOutside),
        skippedLine(QStringLiteral("latest/back"), TransferSkip::linkLoop),
        skippedLine(QStringLiteral("latest/loop"), TransferSkip::linkLoop),
        skippedLine(QStringLiteral("pipe"), TransferSkip::specialFile),
        skippedLine(QStringLiteral("sub/back"), TransferSkip::linkLoop),
        skippedLine(QStringLiteral("sub/loop"), TransferSkip::linkLoop),
    };
    expected.sort();
    EXPECT_EQ(lines, expected);
    // A project folder that isn't there has to be an error. An empty list would look like a
    // project with nothing to push.
    EXPECT_FALSE(enumerateProjectFolder(parent.filePath(QStringLiteral("missing"))));
}

// Uses the local side of a pull alone, without a server: first what holds a name, then a committed
// file, a dropped one, and the sentences for failed writes.
TEST(PullFolderTest, WritesOnlyBelowTheFolderAndNeverThroughALink)
{
    QTemporaryDir parent;
    const QString outside = parent.filePath(QStringLiteral("outside"));
    writeFileWithFolders(outside + QStringLiteral("/victim.html"), "untouched");
    const QString into = parent.filePath(QStringLiteral("into"));
    QDir().mkpath(into);
    // Both kinds of link lie in the chosen folder before the pull, one to a file and one to a
    // folder. Writing through either would change something outside.
    QFile::link(outside + QStringLiteral("/victim.html"), into + QStringLiteral("/existing.html"));
    QFile::link(outside, into + QStringLiteral("/linked"));
    writeFileWithFolders(into + QStringLiteral("/plain"), "a file");
    // The outside folder as it was before the first write. The comparison with it comes after the
    // refused folder, the commit and the dropped file, so it covers them together.
    const QMap<QString, QByteArray> canary = folderTree(outside);

    auto opened = PullFolder::open(into);
    ASSERT_TRUE(opened) << opened.error().toStdString();
    const std::unique_ptr<PullFolder> folder = std::move(opened).value();
    // The answer is about the entry itself and not its target: a link to a file and a link to a
    // folder both count as a link.
    EXPECT_EQ(folder->occupant(QStringLiteral("existing.html")), PullFolder::Occupant::link);
    EXPECT_EQ(folder->occupant(QStringLiteral("linked")), PullFolder::Occupant::link);
    EXPECT_EQ(folder->occupant(QStringLiteral("plain")), PullFolder::Occupant::file);
    EXPECT_EQ(folder->occupant(QStringLiteral("new")), PullFolder::Occupant::nothing);
    EXPECT_FALSE(folder->child(QStringLiteral("linked"), QStringLiteral("linked"))) << "a link is never entered";
    const auto plain = folder->child(QStringLiteral("plain"), QStringLiteral("plain"));
    // Fatal on purpose, since the next line reads the error, which is there only if the call
    // failed.
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), QStringLiteral("Couldn't create the folder \"plain\": something else has that name."));

    // A file committed over a link replaces the link; the target keeps its bytes.
    auto created = folder->createFile(QStringLiteral("existing.html"), QStringLiteral("existing.html"));
    ASSERT_TRUE(created) << created.error().toStdString();
    std::unique_ptr<PullFile> file = std::move(created).value();
    // The 6 is the length of "pulled"; write() takes the bytes and their count.
    ASSERT_TRUE(file->write("pulled", 6));
    ASSERT_TRUE(file->commit());
    // Looks at the entry and not through it. Reading the bytes alone couldn't tell a new file from
    // a write through the link.
    EXPECT_FALSE(QFileInfo(into + QStringLiteral("/existing.html")).isSymLink());
    EXPECT_EQ(read(into + QStringLiteral("/existing.html")), "pulled");

    // An uncommitted file leaves nothing behind, and what held the name stays.
    auto droppedMade = folder->createFile(QStringLiteral("plain"), QStringLiteral("plain"));
    ASSERT_TRUE(droppedMade);
    std::unique_ptr<PullFile> dropped = std::move(droppedMade).value();
    ASSERT_TRUE(dropped->write("half", 4));
    // Destroying the file without commit() is how a pull gives one up. The 4 bytes written must
    // not reach "plain".
    dropped.reset();
    // The tree lists names that begin with a dot too, so a leftover temporary file would show here
    // whatever its name. "linked" has no slash and nothing below it, as links aren't entered.
    EXPECT_EQ(tree(into), (QStringList{"existing.html", "linked", "plain"}));
    EXPECT_EQ(read(into + QStringLiteral("/plain")), "a file");
    EXPECT_EQ(folderTree(outside), canary);

    // A full disk and a used-up quota have sentences of their own. Other errors, such as EACCES
    // here, get the general one that ends in the system's words for the error.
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

// GoogleTest builds a new fixture for each test, so each has a server, a local folder and clients
// of its own, and nothing carries over.
class FtpTransfer : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test's body from running, so no test goes on against a
    // port where nothing answers.
    void SetUp() override { ASSERT_TRUE(server.start()); }
    FTPCredentials credentials(const QString &remotePath) const
    {
        return {QStringLiteral("127.0.0.1"), server.port, server.user, server.password, remotePath};
    }
    // Signs in a new client at each call. The fixture owns it, and because the vector holds
    // pointers, a reference given out earlier stays valid when the vector grows.
    FTPClient &connected()
    {
        clients.push_back(std::make_unique<FTPClient>());
        awaitTask(clients.back()->connect(credentials(QStringLiteral("/"))));
        return *clients.back();
    }
    peers::FtpServer server;
    QTemporaryDir local;
    // Declared last and so destroyed first: the clients are gone before the server they talk to.
    std::vector<std::unique_ptr<FTPClient>> clients;
};

TEST_F(FtpTransfer, PushNamesWhatItKeepsOutAndLeavesTheProjectsOwnZip)
{
    const QString project = makeProject(local);
    Log log;
    // The spaces and slashes around the remote path are dropped, so this push goes to www in the
    // login folder.
    awaitTask(pushProjectOverFTP(credentials(QStringLiteral(" /www/ ")), project, log.sink()));
    EXPECT_EQ(tree(server.path(QStringLiteral("www"))),
              (QStringList{"assets/", "assets/site.zip", "css/", "css/site.css", "empty/", "index.html"}));
    EXPECT_EQ(read(server.path(QStringLiteral("www/index.html"))), "<h1>Home</h1>");
    EXPECT_EQ(log.lines.last(), QStringLiteral("Push complete."));
    // The uploads follow the walk, whose order depends on the disk. The sorted copy is for the
    // full comparison; the original is kept for the checks of order.
    QStringList sorted = log.lines;
    sorted.sort();
    // The summary counts .git and .tamvel as the 2 folders and css/.DS_Store as the 1 file. What
    // lies inside the two folders isn't counted.
    EXPECT_EQ(sorted, (QStringList{QStringLiteral("Creating folder assets") + ellipsis, QStringLiteral("Creating folder css") + ellipsis,
                                   QStringLiteral("Creating folder empty") + ellipsis, QStringLiteral("Push complete."),
                                   QStringLiteral("Tamvel kept 1 file and 2 folders out: .git/ (git's own folder), .tamvel/ "
                                                  "(Tamvel's own folder), css/.DS_Store (an editor's or the system's clutter)."),
                                   QStringLiteral("Uploading assets/site.zip") + ellipsis,
                                   QStringLiteral("Uploading css/site.css") + ellipsis,
                                   QStringLiteral("Uploading index.html") + ellipsis}));
    EXPECT_LT(log.lines.indexOf(QStringLiteral("Creating folder css") + ellipsis),
              log.lines.indexOf(QStringLiteral("Uploading css/site.css") + ellipsis));

    // Again over what is there now: existing folders are no failure.
    Log again;
    // "www" names the same folder as " /www/ " above. The lines have to match unsorted, so
    // "Creating folder" is logged for folders that exist already as well.
    awaitTask(pushProjectOverFTP(credentials(QStringLiteral("www")), project, again.sink()));
    EXPECT_EQ(again.lines, log.lines);

    // Only the application's folder, to the login folder: nothing but what stayed, and the closing line.
    QTemporaryDir hiddenOnly;
    // The project holds one file, but it lies in the kept folder, so the line below says 1 folder
    // and no file.
    writeFileWithFolders(hiddenOnly.filePath(QStringLiteral(".tamvel/model-lock.json")), "{}");
    Log quiet;
    awaitTask(pushProjectOverFTP(credentials(QStringLiteral("/")), hiddenOnly.path(), quiet.sink()));
    EXPECT_EQ(quiet.lines, (QStringList{QStringLiteral("Tamvel kept 1 folder out: .tamvel/ (Tamvel's own folder)."),
                                        QStringLiteral("Push complete.")}));
}

TEST_F(FtpTransfer, PushKeepsPrivateFilesAndLinksOutOfTheProjectOffTheServer)
{
    const QString project = makeHostileProject(local);
    Log log;
    awaitTask(pushProjectOverFTP(credentials(QStringLiteral("site")), project, log.sink()));
    // The SFTP push is held to the same helper, so a change to what is published has to hold for
    // both protocols.
    expectHostileProjectPushed(server.path(QStringLiteral("site")), log.lines);
}

TEST_F(FtpTransfer, PushMakesEveryFolderOfTheRemotePathOrSaysWhichItCouldNot)
{
    QTemporaryDir project;
    writeFileWithFolders(project.filePath(QStringLiteral("index.html")), "<h1>Deep</h1>");
    Log log;
    // Four levels below the login folder: www, www/new, www/new/deeper and the site itself. FTP's
    // MKD makes one folder at a time, so the push has to go down the path step by step.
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
    // The server's words vary, so only the start is compared. The check of the size makes sure
    // that something follows it.
    EXPECT_TRUE(error->description().startsWith(start) && error->description().size() > start.size())
        << error->description().toStdString();
    // The folders of the remote path are made before the first line is logged, so a failure there
    // leaves the log empty.
    EXPECT_TRUE(blocked.lines.isEmpty());

    // A folder of the project that can't be made ends the push at its line.
    writeFileWithFolders(server.path(QStringLiteral("up/css")), "a file");
    // Here "up" exists as a folder and only "up/css" is blocked: the remote path can be made, and
    // the failure comes from within the project.
    writeFileWithFolders(project.filePath(QStringLiteral("css/site.css")), "h1{}");
    Log inner;
    const std::optional<FTPError> innerError = failure<FTPError>(
        [&] { awaitTask(pushProjectOverFTP(credentials(QStringLiteral("up")), project.path(), inner.sink())); });
    ASSERT_TRUE(innerError);
    EXPECT_TRUE(innerError->description().startsWith(QStringLiteral("Transfer failed: Couldn't create the folder \"up/css\": ")))
        << innerError->description().toStdString();
    // index.html isn't checked, because the walk may reach it before or after css. What can't
    // appear is a file below css or the closing line.
    EXPECT_FALSE(inner.lines.contains(QStringLiteral("Uploading css/site.css") + ellipsis));
    EXPECT_FALSE(inner.lines.contains(QStringLiteral("Push complete.")));
}

TEST_F(FtpTransfer, AFailedUploadEndsThePushWithItsError)
{
    QTemporaryDir project;
    writeFileWithFolders(project.filePath(QStringLiteral("index.html")), "x");
    // A folder holds the name of the file to upload, so the server has to refuse it.
    QDir().mkpath(server.path(QStringLiteral("up/index.html")));
    Log log;
    const std::optional<FTPError> error = failure<FTPError>(
        [&] { awaitTask(pushProjectOverFTP(credentials(QStringLiteral("up")), project.path(), log.sink())); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->description().startsWith(QStringLiteral("Transfer failed: Server refused to upload \"up/index.html\": ")))
        << error->description().toStdString();
    // The line is logged before the upload starts, so it is there although the upload fails. The
    // closing line is not.
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("Uploading index.html") + ellipsis});

    Log none;
    const std::optional<FTPError> denied = failure<FTPError>([&] {
        // Only the password is wrong. The sign-in fails before any file is touched, hence the
        // empty log below.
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
    // The target exists already. A file the server has as well is replaced, and one it lacks
    // stays: a pull doesn't remove local files.
    writeFileWithFolders(into + QStringLiteral("/index.html"), "local, replaced");
    writeFileWithFolders(into + QStringLiteral("/notes.txt"), "local, kept");

    Log log;
    awaitTask(downloadFolderOverFTP(connected(), QStringLiteral("www"), into, log.sink()));
    EXPECT_EQ(tree(into), (QStringList{".htaccess", "css/", "css/fonts/", "css/fonts/a.woff", "css/site.css", "empty/", "index.html",
                                       "notes.txt"}));
    EXPECT_EQ(read(into + QStringLiteral("/index.html")), "<h1>Remote</h1>");
    EXPECT_EQ(read(into + QStringLiteral("/notes.txt")), "local, kept");
    // "Downloading" gives the bare file name, so the "Entering" line before it tells which folder
    // is meant.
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
    // Privacy goes by entry: .vscode is pulled without its sftp.json, and keys is made although
    // its one file stays behind.
    EXPECT_EQ(tree(into), (QStringList{".vscode/", ".vscode/settings.json", "index.html", "keys/"}));
    QStringList skipped = log.lines.filter(QStringLiteral("Skipped "));
    skipped.sort();
    // Skipped lines give the path below the pulled folder. .AWS has one line for the whole folder
    // and none for the file in it.
    EXPECT_EQ(skipped, (QStringList{skippedLine(QStringLiteral(".AWS"), TransferSkip::privateFile),
                                    skippedLine(QStringLiteral(".ENV"), TransferSkip::privateFile),
                                    skippedLine(QStringLiteral(".Env.local"), TransferSkip::privateFile),
                                    skippedLine(QStringLiteral(".vscode/sftp.json"), TransferSkip::privateFile),
                                    skippedLine(QStringLiteral("keys/deploy.PPK"), TransferSkip::privateFile)}));
}

TEST_F(FtpTransfer, AThreeHundredMegabytePullStreamsToDisk)
{
    // Signed in beforehand, so that connecting is not part of the pull handed to the helper.
    FTPClient &client = connected();
    const QString into = local.filePath(QStringLiteral("big"));
    // 300 << 20 is 314,572,800 bytes. A pull that held the whole file in memory before writing it
    // would go past the helper's bound.
    expectPullInBoundedMemory(server.path(QStringLiteral("big/site.bin")), into + QStringLiteral("/site.bin"), 300LL << 20, [&] {
        Log log;
        awaitTask(downloadFolderOverFTP(client, QStringLiteral("big"), into, log.sink()));
    });
}

TEST_F(FtpTransfer, AFullDiskSaysSoAndKeepsTheOldFile)
{
    // Mounting a disk isn't possible everywhere. The test is then skipped with the reason and
    // doesn't fail.
    if (const std::optional<QString> reason = SmallDisk::unavailableReason())
        GTEST_SKIP() << reason->toStdString();
    SmallDisk disk;
    ASSERT_TRUE(disk.mount("1m")) << std::strerror(errno);
    writeFileWithFolders(server.path(QStringLiteral("site/a.html")), "small");
    // 3 << 20 is 3,145,728 bytes, three times what the disk of 1 MiB can hold, so the write fails
    // partway. a.html is small enough to fit.
    writeFileWithFolders(server.path(QStringLiteral("site/b.bin")), QByteArray(3 << 20, 'b'));
    const QString into = disk.dir.filePath(QStringLiteral("site"));
    writeFileWithFolders(into + QStringLiteral("/b.bin"), "the old bytes");

    Log log;
    const std::optional<FTPError> error
        = failure<FTPError>([&] { awaitTask(downloadFolderOverFTP(connected(), QStringLiteral("site"), into, log.sink())); });
    ASSERT_TRUE(error);
    // The fault lies with the local disk, so it has a kind of its own and its sentence doesn't
    // begin with "Transfer failed".
    EXPECT_EQ(error->kind(), FTPError::Kind::fileSystem);
    EXPECT_EQ(error->description(), QStringLiteral("The disk is full: \"b.bin\" couldn't be saved."));
    // The pull goes in the server's listing order, its folder's order of entries: a.html may come after.
    QStringList left = tree(into);
    // Takes a.html out of the list if it got there and checks its bytes then. What remains has to
    // be the same in either order.
    if (left.removeAll(QStringLiteral("a.html")) > 0) {
        EXPECT_EQ(read(into + QStringLiteral("/a.html")), "small");
    }
    EXPECT_EQ(left, QStringList{"b.bin"}) << "no partial file is left";
    EXPECT_EQ(read(into + QStringLiteral("/b.bin")), "the old bytes");
}

TEST_F(FtpTransfer, APullGoesOnPastNamesThatArentUtf8)
{
    // UTF-8 names beside names that aren't; below, a folder whose only
    // names beyond ASCII aren't UTF-8.
    writeFileWithFolders(server.path(QStringLiteral("www/index.html")), "<h1>Remote</h1>");
    writeFileWithFolders(server.path(QStringLiteral("www/na\u00efve.html")), "utf-8");
    writeFileWithFolders(server.path(QStringLiteral("www/\u00fcber/page.html")), "inside");
    ASSERT_TRUE(writeNamesThatArentUtf8(server.path(QStringLiteral("www"))));
    // The same names one level down, so that going on past them is tested inside a subfolder as
    // well.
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
