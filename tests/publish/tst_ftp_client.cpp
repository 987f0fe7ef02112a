// The FTP client against a scripted peer (reply reading, sign-in rules, time
// limits) and against a real pyftpdlib server on loopback (files, folders and
// the error texts the user sees).
#include "support/AwaitTask.h"
#include "support/HostileFtpServer.h"
#include "support/ScriptedFtpServer.h"
#include "support/ServerPeers.h"

#include "support/FolderTree.h"
#include "support/QStringPrinting.h"

#include "publish/server/FTPClient.h"
#include "publish/server/FtpListing.h"
#include "publish/server/LocalTransferFiles.h"
#include "publish/server/ServerTransfer.h"
#include "support/LastResort.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// FTPEntry and outside the unnamed one below; moved there, failed comparisons would print raw
// bytes. Flags appear only when set, and a size of 0 still prints as "0 bytes", since the test is
// for a size being there. The raw name bytes aren't printed, so two entries differing just in
// those look alike in a failure.
inline void PrintTo(const FTPEntry &entry, std::ostream *os)
{
    *os << '"' << entry.name.toStdString() << '"' << (entry.isDirectory ? " folder" : "") << (entry.isLink ? " link" : "")
        << (entry.unreadableName ? " unreadable" : "") << (entry.size ? " " + std::to_string(*entry.size) + " bytes" : "");
}

namespace {

// The host is a loopback address in numbers, so no name lookup takes part in these tests. The
// defaults match the scripted peer's expected commands "USER ann" and "PASS pw"; changing them
// breaks those checks.
FTPCredentials credentials(quint16 port, const QString &user = QStringLiteral("ann"), const QString &password = QStringLiteral("pw"))
{
    return FTPCredentials{QStringLiteral("127.0.0.1"), port, user, password, QStringLiteral("/")};
}

// Turns the outcome of a sign-in into a value, so that a table of cases can compare kind and
// description without a try block for each. Exceptions of other types pass through and fail the
// test.
FTPError connectFailure(FTPClient &client, const FTPCredentials &credentials)
{
    try {
        awaitTask(client.connect(credentials));
    } catch (const FTPError &error) {
        return error;
    }
    // A sign-in that works comes back as the kind "cancelled", so a test expecting a real failure
    // fails on the kind. The table of failures below also uses it on purpose: its last row expects
    // a sign-in that succeeds.
    return FTPError(FTPError::Kind::cancelled, QStringLiteral("no failure"));
}

} // namespace

// The port is the fifth number times 256 plus the sixth: 1 and 2 give 1 * 256 + 2 = 258. The first
// four numbers, the address, have no part in the result checked here.
TEST(FtpParsing, PassiveReplies)
{
    // Signs are read as part of a number, so +4 and -1 give 4 * 256 - 1 = 1023. Parts that aren't
    // numbers are passed over: "10,,0,0,x,7,1,2" still leaves six. Five or seven numbers, a
    // missing or reversed bracket, and a number too large to read give no port.
    const struct
    {
        const char *text;
        // Empty when the reply must be turned down. The port has to lie between 1 and 65535: "0,0"
        // gives 0, and "256,0" gives 65536, which would wrap round to 0 in a quint16.
        std::optional<quint16> port;
    } cases[] = {
        {"Entering Passive Mode (10,0,0,7,1,2).", 258},
        {"Entering Passive Mode ( 10, 0, 0, 7, 1, 2 )", 258},
        {"(127,0,0,1,+4,-1)", 1023},
        {"(10,0,0,7,1)", std::nullopt},
        {"(10,0,0,7,1,2,3)", std::nullopt},
        {"(10,0,0,7,1,2", std::nullopt},
        {")10,0,0,7,1,2(", std::nullopt},
        {"(10,0,0,7,0,0)", std::nullopt},
        {"(10,0,0,7,256,0)", std::nullopt},
        {"(10,,0,0,x,7,1,2)", 258},
        {"(1,2,3,4,99999999999999999999,1)", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FTPClient::parsePassiveReply(QString::fromUtf8(c.text)), c.port) << c.text;
}

// Each row gives the bytes of a whole listing and checks two results: the entries read, in the
// listing's order, and the lines that no reading understood. Lines left out on purpose, such as
// the total, "." and "..", and devices, must turn up in neither.
TEST(FtpParsing, ListingsAsServersSendThem)
{
    using FtpListing::readList;
    using FtpListing::readMachineList;
    // The rows fill this by position, so the order of the fields matters; the two with defaults
    // come last so that most rows can leave them out.
    struct Row
    {
        const char *name;
        QByteArray listing;
        // Written as name, folder, link, unreadable name, size, raw name. A size is expected for
        // files only: the 4096 of a folder and the 9 of a link in the first row are dropped.
        QList<FTPEntry> entries;
        // Empty unless a row says otherwise, so a row without it also proves that nothing in its
        // listing was reported as unread. The lines are expected without their line ends.
        QList<QByteArray> unread = {};
        // Chooses the reader: the type and size facts of a machine listing, or the Unix and
        // Windows layouts, which one reader tells apart by itself.
        bool machine = false;
    };
    // One separator stands between the columns and the name, and further spaces belong to the
    // name: two spaces after "09:05" give " lead.html", and eleven after <DIR> give " lead" where
    // ten give "windows-layout". Trimming either end would ask the server for a file it doesn't
    // have. A link's name stops before " -> ", and fact names and values are read without regard
    // to case, as in "Type=Dir".
    const Row rows[] = {
        {"unix, with the total, the folder and its parent",
         "total 12\r\n"
         "drwxr-xr-x   2 ann  staff  4096 Jan  1 10:00 .\r\n"
         "drwxr-xr-x   3 ann  staff  4096 Jan  1 10:00 ..\r\n"
         "-rw-r--r--   1 ann  staff   120 Jan  1 10:00 index.html\r\n"
         "drwxr-xr-x   2 ann  staff  4096 Jan  1  2023 css\r\n"
         "-rw-r--r--   1 ann  staff   120 Jan  1 10:00 my  two   spaces.txt\r\n"
         "lrwxrwxrwx   1 ann  staff     9 Jan  1 10:00 latest -> index.html\n"
         "\n",
         {{"index.html", false, false, false, 120}, {"css", true}, {"my  two   spaces.txt", false, false, false, 120}, {"latest", false, true}}},
        {"names kept to the byte: spaces at either end, options and patterns",
         "-rw-r--r-- 1 1000 1000 5 Mar 09 09:05  lead.html\r\n"
         "-rw-r--r-- 1 1000 1000 5 Mar 09 09:05 trail   \r\n"
         "drwxr-xr-x 2 1000 1000 6 Mar 09 09:05 -R\r\n"
         "drwxr-xr-x 2 1000 1000 6 Mar 09 09:05 *\r\n"
         "-rw-r--r-- 1 1000 1000 5 Mar 09  2024 Jan 1 10:00 x\r\n",
         {{" lead.html", false, false, false, 5}, {"trail   ", false, false, false, 5}, {"-R", true}, {"*", true},
          {"Jan 1 10:00 x", false, false, false, 5}}},
        {"unix without the group, without links and group, ISO dates; devices left out",
         "-rw-r--r-- 1 ann 120 Jan 1 10:00 nogroup.html\r\n"
         "drwxr-xr-x ann 4096 Feb 29 2024 bare\r\n"
         "-rw-r--r--+ 1 ann staff 7 2024-01-31 17:45 iso.html\r\n"
         "crw-rw-rw- 1 root root 1, 3 Jan 1 10:00 null\r\n"
         "prw-r--r-- 1 ann staff 0 Jan 1 10:00 fifo\r\n",
         {{"nogroup.html", false, false, false, 120}, {"bare", true}, {"iso.html", false, false, false, 7}}},
        {"windows",
         "01-01-24  10:00AM       <DIR>          windows-layout\r\n"
         "12-31-2023  11:59PM                  120 index.html\r\n"
         "01-01-24  10:00AM       <DIR>           lead\r\n"
         "01-01-24  10:00AM                    5  spaced.txt\r\n"
         "01-01-24  10:00AM       <DIR>          .\r\n"
         "01-01-24  09:00       <DIR> narrow\r\n",
         {{"windows-layout", true}, {"index.html", false, false, false, 120}, {" lead", true}, {" spaced.txt", false, false, false, 5},
          {"narrow", true}}},
        {"lines no reading understands",
         "-rw-r--r-- 1 ann staff 120 Jan 1 10:00 fine.html\r\n"
         "a b c\n"
         "d e f g h i j k l m\n"
         "-rw-r--r-- 1 ann staff 120 Jan 1 10:00\r\n",
         {{"fine.html", false, false, false, 120}},
         {"a b c", "d e f g h i j k l m", "-rw-r--r-- 1 ann staff 120 Jan 1 10:00"}},
        {"machine listing",
         "type=cdir;sizd=4096;modify=20240101100000; .\r\n"
         "type=pdir;sizd=4096; ..\r\n"
         "type=file;size=120;modify=20240101100000; index.html\r\n"
         "Type=Dir;modify=20240101100000;  lead dir\r\n"
         "type=file;size=3; trail \r\n"
         "type=OS.unix=slink:/srv/x;size=1; latest\r\n"
         "type=OS.unix=chr-1/3; null\r\n"
         "modify=20240101100000; untyped\r\n"
         "no facts here\r\n",
         {{"index.html", false, false, false, 120}, {" lead dir", true}, {"trail ", false, false, false, 3}, {"latest", false, true}},
         {"modify=20240101100000; untyped", "no facts here"},
         true},
    };
    for (const Row &row : rows) {
        // Both readers return the same Parsed type, so one pair of checks serves both formats.
        const FtpListing::Parsed parsed = row.machine ? readMachineList(row.listing) : readList(row.listing);
        EXPECT_EQ(parsed.entries, row.entries) << row.name;
        EXPECT_EQ(parsed.unreadLines, row.unread) << row.name;
    }

    // Each name in its own encoding: one that isn't UTF-8 is marked (shown
    // as Latin-1) and leaves the UTF-8 names around it as they are.
    const QByteArray mixed("-rw-r--r-- 1 ann staff 1 Jan 1 10:00 na\xc3\xafve.html\r\n"
                           "-rw-r--r-- 1 ann staff 1 Jan 1 10:00 caf\xe9.html\r\n"
                           "drwxr-xr-x 2 \xe9lise staff 1 Jan 1 10:00 docs\r\n"
                           "drwxr-xr-x 2 ann staff 1 Jan 1 10:00 bad\xff\r\n"
                           "lrwxrwxrwx 1 ann staff 1 Jan 1 10:00 l\xe9 -> na\xc3\xafve.html\r\n"
                           "-rw-r--r-- 1 ann staff 1 Jan 1 10:00 \xed\xa0\x80.html\r\n"
                           "-rw-r--r-- 1 ann staff 1 Jan 1 10:00 trailing\xc3\r\n");
    // A lone \xe9 or \xff isn't UTF-8, \xed\xa0\x80 would encode half of a surrogate pair, and a
    // \xc3 at the end lacks its second byte, so those names are marked and keep their raw bytes in
    // the last field. Only the name counts: the owner "\xe9lise" leaves "docs" unmarked, and a
    // readable link target doesn't rescue the name "l\xe9".
    EXPECT_EQ(FTPClient::parseFTPListing(mixed),
              (QList<FTPEntry>{{QStringLiteral("na\u00efve.html"), false, false, false, 1},
                               {QStringLiteral("caf\u00e9.html"), false, false, true, 1, "caf\xe9.html"},
                               {QStringLiteral("docs"), true},
                               {QStringLiteral("bad\u00ff"), true, false, true, std::nullopt, "bad\xff"},
                               {QStringLiteral("l\u00e9"), false, true, true, std::nullopt, "l\xe9"},
                               {QStringLiteral("\u00ed\u00a0\u0080.html"), false, false, true, 1, "\xed\xa0\x80.html"},
                               {QStringLiteral("trailing\u00c3"), false, false, true, 1, "trailing\xc3"}}));
}

// The folder is the first quoted text of the reply, wherever it stands in the line, and a quote
// inside it is sent doubled. So "/with ""quotes"" in it" is read to its last quote, with each pair
// turned into one.
TEST(FtpParsing, DirectoryReplies)
{
    const struct
    {
        const char *text;
        // Empty when there is no folder to use: no quotes, a quote never closed, or nothing
        // between the quotes. An empty path must not pass for a folder.
        std::optional<QString> folder;
    } cases[] = {
        {R"("/home/ann" is the current directory)", QStringLiteral("/home/ann")},
        {R"("/with ""quotes"" in it" is current)", QStringLiteral("/with \"quotes\" in it")},
        {R"(Current directory is "/")", QStringLiteral("/")},
        {R"("" is nothing)", std::nullopt},
        {R"("/unclosed)", std::nullopt},
        {"no quotes at all", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FTPClient::parseDirectoryReply(QString::fromUtf8(c.text)), c.folder) << c.text;
}

// Sign-in runs as greeting, USER, PASS only if asked for, then TYPE I. The first two blocks cover
// how replies are cut out of the stream, and the table covers how a refusal at each step is
// worded.
TEST(FtpReplies, SignInRulesAndReplyReading)
{
    // A greeting of several lines, USER answered with 230 (no PASS), TYPE I refused.
    {
        // A reply of several lines ends at a line with the code of its first line and a space. The
        // unnumbered line and "221-other code" are therefore still part of the greeting, and "220
        // Ready" ends it. Stopping earlier would leave a line behind to be taken as the answer to
        // USER.
        peers::ScriptedFtpServer server("220-Welcome\r\nnot numbered\r\n221-other code\r\n220 Ready\r\n");
        server.answers.insert("USER", "230 Come in\r\n");
        server.answers.insert("TYPE", "504 No\r\n");
        FTPClient client;
        EXPECT_NO_THROW(awaitTask(client.connect(credentials(server.serverPort()))));
        EXPECT_EQ(server.commands, (QStringList{"USER ann", "TYPE I"}));
        EXPECT_TRUE(client.isConnected());
        client.disconnect();
        EXPECT_FALSE(client.isConnected()) << "gone at once, while QUIT is on its way";
        // QUIT travels through the event loop, so the test has to let it run until the third
        // command, after USER and TYPE, reaches the peer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.commands.size() == 3; }, kLastResortWaitMs));
        EXPECT_EQ(server.commands.last(), QStringLiteral("QUIT"));
    }
    // Two replies in one packet: the second is read by the next command.
    {
        peers::ScriptedFtpServer server("220 Hi\r\n");
        server.answers.insert("USER", "331 Password please\r\n230 already here\r\n");
        // PASS is given no text of its own here, so the 230 that completes the sign-in is the one
        // left over from the answer to USER. A client that emptied its buffer before each command
        // would wait here in vain.
        server.answers.insert("PASS", "");
        FTPClient client;
        EXPECT_NO_THROW(awaitTask(client.connect(credentials(server.serverPort()))));
        // Only the first two commands are compared, as this block is about the reply that was left
        // over and not about what follows sign-in.
        EXPECT_EQ(server.commands.mid(0, 2), (QStringList{"USER ann", "PASS pw"}));
    }
    // The server's own words, each refusal's, then what to do: for now when it is a 4xx reply.
    const QString later = QStringLiteral(" The server turned the connection away for now: wait a moment, then try again.");
    // Both pieces of advice begin with a space because they are joined straight onto the server's
    // sentence in the table.
    const QString check = QStringLiteral(" Check the username and password, and what the server says, then try again.");
    // The step that failed sets the kind and the code of the reply sets the advice: a 421 to PASS
    // is still authenticationFailed, but the user is told to wait. A reply without text gets a
    // sentence of our own, different for USER and PASS, and the lines of a longer reply are joined
    // with a line break.
    const struct
    {
        const char *greeting;
        // Null means that the row scripts no answer for this command, usually because the exchange
        // ends before it is sent.
        QByteArray user, pass;
        FTPError::Kind kind;
        QString description;
    } failures[] = {
        {"421\r\n", {}, {}, FTPError::Kind::connectionFailed, "Couldn't connect to the server: Unexpected server greeting." + later},
        {"421 Too many users\r\n", {}, {}, FTPError::Kind::connectionFailed, "Couldn't connect to the server: Too many users." + later},
        {"220 Hi\r\n", "530\r\n", {}, FTPError::Kind::authenticationFailed, "Sign-in failed: The server rejected this username." + check},
        {"220 Hi\r\n", "331 ok\r\n", "530\r\n", FTPError::Kind::authenticationFailed, "Sign-in failed: Incorrect username or password." + check},
        {"220 Hi\r\n", "331 ok\r\n", "530-Nope\r\n530 Try again\r\n", FTPError::Kind::authenticationFailed,
         "Sign-in failed: Nope\nTry again." + check},
        {"220 Hi\r\n", "331 ok\r\n", "530 Sorry, the maximum number of clients (3) from your host are already connected.\r\n",
         FTPError::Kind::authenticationFailed,
         "Sign-in failed: Sorry, the maximum number of clients (3) from your host are already connected." + check},
        {"220 Hi\r\n", "331 ok\r\n", "421 Too many connections, closing.\r\n", FTPError::Kind::authenticationFailed,
         "Sign-in failed: Too many connections, closing." + later},
        {"220-Hi\r\n220-still", {}, {}, FTPError::Kind::connectionFailed,
         "Couldn't connect to the server: The server closed the connection unexpectedly. Check the host and the port, then try "
         "again."},
        {"\xff\xfe\r\n220 Fine\r\n", "230 in\r\n", {}, FTPError::Kind::cancelled, "Cancelled."},
    };
    // Every row gets a peer and a client of its own, so nothing left in a buffer by one failure
    // reaches the next.
    for (const auto &f : failures) {
        peers::ScriptedFtpServer server(f.greeting);
        // The test is for null and not for empty, since an empty answer is a script of its own, as
        // the block with two replies in one packet shows.
        if (!f.user.isNull())
            server.answers.insert("USER", f.user);
        if (!f.pass.isNull())
            server.answers.insert("PASS", f.pass);
        // Picks the row whose greeting never ends: "220-still" has no line end, let alone a
        // closing "220 ". Without the hang-up the client would go on waiting for the rest, and the
        // row would end in a time limit instead.
        if (QByteArray(f.greeting).endsWith("still"))
            QObject::connect(&server, &QTcpServer::newConnection, &server, [&server] {
                // QTcpServer makes the sockets it accepts its children, which is how they are
                // reached here without help from the peer class.
                for (QTcpSocket *socket : server.findChildren<QTcpSocket *>())
                    QTimer::singleShot(50, socket, [socket] { socket->disconnectFromHost(); });
            });
        FTPClient client;
        // In the last row a line of unreadable bytes comes before "220 Fine". It is passed over,
        // the sign-in works, and connectFailure returns its "cancelled" value, described as
        // "Cancelled."
        const FTPError error = connectFailure(client, credentials(server.serverPort()));
        EXPECT_EQ(error.kind(), f.kind) << f.greeting;
        EXPECT_EQ(error.description(), f.description) << f.greeting;
    }
}

// A line break in a name would end the command and start another, here a DELE of index.html. The
// name must be turned down before anything of it is sent, as a protocolError.
TEST(FtpReplies, CommandsAreOneLine)
{
    peers::ScriptedFtpServer server("220 Hi\r\n");
    server.answers.insert("USER", "230 in\r\n");
    server.answers.insert("TYPE", "200 ok\r\n");
    FTPClient client;
    awaitTask(client.connect(credentials(server.serverPort())));
    try {
        awaitTask(client.makeDirectory(QStringLiteral("a\r\nDELE index.html")));
        // FAIL returns from the test and throws nothing, so the catch below can't mistake it for
        // the expected error.
        FAIL() << "sent";
    } catch (const FTPError &error) {
        EXPECT_EQ(error.kind(), FTPError::Kind::protocolError);
    }
    // The commands are joined into one text, so DELE would be found both as a command of its own
    // and as part of the MKD line.
    EXPECT_FALSE(server.commands.join(u'|').contains(QStringLiteral("DELE")));
    // A client that was never connected must answer a command with an error at once, not wait for
    // a reply that can't come.
    FTPClient never;
    try {
        awaitTask(never.listDirectory(QStringLiteral(".")));
        FAIL() << "listed";
    } catch (const FTPError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("Couldn't connect to the server: Not connected. Check the host and the "
                                                      "port, then try again."));
    }
}

// An MKD refusal doesn't say whether the folder exists, so the client finds out: PWD notes where
// it is, CWD tries the folder, and a second CWD goes back. If the folder can't be entered, the
// error carries the words of the MKD refusal.
TEST(FtpReplies, AFolderThatCantBeMadeIsTheFailureWithTheServersWords)
{
    const struct
    {
        const char *name;
        // A null cwd stands for the row in which MKD succeeds; neither CWD nor PWD is asked then.
        QByteArray cwd, pwd;
        QStringList commands;
        const char *failure; // none when the folder counts as there
    } cases[] = {
        {"made", {}, {}, {"MKD www"}, nullptr},
        {"there already", "250 Okay\r\n", "257 \"/home/ann\" is current\r\n", {"MKD www", "PWD", "CWD www", "CWD /home/ann"}, nullptr},
        {"refused", "550 No such folder\r\n", "257 \"/home/ann\"\r\n", {"MKD www", "PWD", "CWD www"},
         "Transfer failed: Couldn't create the folder \"www\": Permission denied here"},
        // No way back from a change of folder: the folder is taken as there.
        {"no PWD", "250 Okay\r\n", "502 Not implemented\r\n", {"MKD www", "PWD"}, nullptr},
    };
    for (const auto &c : cases) {
        peers::ScriptedFtpServer server("220 Hi\r\n");
        server.answers.insert("USER", "230 in\r\n");
        server.answers.insert("TYPE", "200 ok\r\n");
        // The refusal of MKD is worded unlike that of CWD, "No such folder", so the expected
        // failure shows which of the two replies reached the user.
        server.answers.insert("MKD", c.cwd.isNull() ? "257 \"www\" created\r\n" : "550 Permission denied here\r\n");
        server.answers.insert("CWD", c.cwd);
        server.answers.insert("PWD", c.pwd);
        FTPClient client;
        awaitTask(client.connect(credentials(server.serverPort())));
        std::optional<QString> failure;
        try {
            awaitTask(client.makeDirectory(QStringLiteral("www")));
        } catch (const FTPError &error) {
            EXPECT_EQ(error.kind(), FTPError::Kind::transferFailed) << c.name;
            failure = error.description();
        }
        // A null pointer must become an empty optional here, because "no failure" differs from a
        // failure with an empty text.
        EXPECT_EQ(failure, c.failure ? std::optional<QString>(QString::fromUtf8(c.failure)) : std::nullopt) << c.name;
        // Skips USER and TYPE, the two commands that every sign-in to this peer sends.
        EXPECT_EQ(server.commands.mid(2), c.commands) << c.name;
    }
}

// Two ways to get no answer that need different advice: a refused port fails with the system's
// word at once, while a silent server can only be noticed by a time limit.
TEST(FtpReplies, RefusedPortAndSilentServerEndInTheirOwnKinds)
{
    FTPClient refused;
    const FTPError closed = connectFailure(refused, credentials(peers::freePort()));
    EXPECT_EQ(closed.kind(), FTPError::Kind::connectionRefused);
    // text() is the bare reason, and description() is the sentence for the user, with the reason
    // and the advice around it.
    EXPECT_EQ(closed.text(), QStringLiteral("Connection refused"));
    EXPECT_TRUE(closed.description().startsWith(QStringLiteral("Couldn't connect to the server: Connection refused. Nothing "
                                                               "answered on that port of the server. Check the host and the port")))
        << closed.description().toStdString();

    // Accepts the connection and says nothing: the injected limit ends the wait.
    peers::ScriptedFtpServer silent{QByteArray()};
    // Two seconds and 300 milliseconds replace the default limits, so the test doesn't have to sit
    // through the waits a user would get.
    FTPClient client(FTPLimits{std::chrono::milliseconds(2000), std::chrono::milliseconds(300)});
    const FTPError error = connectFailure(client, credentials(silent.serverPort()));
    EXPECT_EQ(error.kind(), FTPError::Kind::timedOut);
    EXPECT_EQ(error.description(),
              QStringLiteral("The server stopped answering. Check the host, the port and your internet connection, then try again."));
}

// GoogleTest builds a new fixture for each test, so every test has its own server process, server
// folder and local folder, and none sees the files of another.
class FtpServerTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so a machine without pyftpdlib
    // gets this one message and not a string of failed connections.
    void SetUp() override { ASSERT_TRUE(server.start()) << "pyftpdlib did not start"; }

    FTPCredentials signIn() const
    {
        return credentials(server.port, server.user, server.password);
    }

    // A file that can't be opened reads as "<missing>", which keeps it apart from an empty one.
    // The check on empty.txt, which expects no bytes, depends on that.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Makes the folders on the way first, so it can place a file deep in the server's tree behind
    // the client's back. A failed ASSERT leaves only this helper; the test that called it goes on.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Catches FTPError alone, and an empty result means that run() finished. Callers assert that
    // there is a result before they look into it, since reading an empty optional is undefined.
    template<typename F>
    static std::optional<FTPError> failure(F &&run)
    {
        try {
            run();
        } catch (const FTPError &error) {
            return error;
        }
        return std::nullopt;
    }

    peers::FtpServer server;
    QTemporaryDir local;
};

// Follows one connection through folders, uploads, a listing and downloads, checking the bytes on
// the server's disk directly. Running it all on one client also shows that each command leaves the
// connection ready for the next.
TEST_F(FtpServerTest, FilesAndFoldersOverARealServer)
{
    FTPClient client;
    awaitTask(client.connect(signIn()));

    awaitTask(client.makeDirectory(QStringLiteral("site")));
    awaitTask(client.makeDirectory(QStringLiteral("site"))); // exists already: no failure
    EXPECT_TRUE(QFileInfo(server.path(QStringLiteral("site"))).isDir());

    // Upload: binary bytes unchanged, an empty file, a long file replaced by a short one.
    QByteArray binary;
    // 7 is odd, so i * 7 runs through all 256 byte values every 256 steps: i = 38 gives 266, which
    // is a line feed, and i = 75 gives 525, a carriage return. A transfer in text mode that
    // rewrote line ends would change the result, and 300000 bytes is more than fits in one small
    // read.
    for (int i = 0; i < 300000; ++i)
        binary.append(char(i * 7));
    write(local.filePath(QStringLiteral("blob.bin")), binary);
    write(local.filePath(QStringLiteral("empty.txt")), {});
    awaitTask(client.uploadFile(local.filePath(QStringLiteral("blob.bin")), QStringLiteral("site/blob.bin")));
    awaitTask(client.uploadFile(local.filePath(QStringLiteral("empty.txt")), QStringLiteral("site/empty.txt")));
    EXPECT_EQ(read(server.path(QStringLiteral("site/blob.bin"))), binary);
    EXPECT_EQ(read(server.path(QStringLiteral("site/empty.txt"))), QByteArray());
    write(local.filePath(QStringLiteral("short.txt")), "0123456789");
    awaitTask(client.uploadFile(local.filePath(QStringLiteral("short.txt")), QStringLiteral("site/blob.bin")));
    // Ten bytes and no more: had the new file been written over the start of the old one, the rest
    // of the 300000 bytes would still follow.
    EXPECT_EQ(read(server.path(QStringLiteral("site/blob.bin"))), "0123456789");

    const QList<FTPEntry> entries = awaitTask(client.listDirectory(QStringLiteral("site")));
    QStringList names;
    for (const FTPEntry &entry : entries)
        names << entry.name + (entry.isDirectory ? QStringLiteral("/") : QString());
    // The order in which the server lists its files isn't part of what is tested.
    names.sort();
    // Exactly these two names, so the three uploads also left no file behind under a temporary
    // name.
    EXPECT_EQ(names, (QStringList{"blob.bin", "empty.txt"}));

    // Download into a file that takes the place of one of that name once complete.
    write(server.path(QStringLiteral("site/deep/page.html")), "<p>from the server</p>");
    const QString target = local.filePath(QStringLiteral("into/page.html"));
    write(target, "old");
    // A download has three steps: open the folder, create a file in it, then commit once the bytes
    // are in. Until the commit the bytes are kept apart from the target, so a broken download
    // can't damage what was there.
    const std::unique_ptr<PullFolder> folder = PullFolder::open(local.filePath(QStringLiteral("into"))).value();
    std::unique_ptr<PullFile> file = folder->createFile(QStringLiteral("page.html"), QStringLiteral("page.html")).value();
    awaitTask(client.downloadFile(QStringLiteral("site/deep/page.html"), *file));
    // The download is complete, but the old content stays until commit() below.
    EXPECT_EQ(read(target), "old");
    ASSERT_TRUE(file->commit());
    EXPECT_EQ(read(target), "<p>from the server</p>");

    // The error texts the user sees.
    std::unique_ptr<PullFile> nope = folder->createFile(QStringLiteral("nope.txt"), QStringLiteral("nope.txt")).value();
    // Refused before any byte came, and the file created for it is never committed.
    const std::optional<FTPError> missing = failure([&] { awaitTask(client.downloadFile(QStringLiteral("site/nope.txt"), *nope)); });
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), FTPError::Kind::transferFailed);
    // Only the start is compared; after the colon come the server's own words.
    EXPECT_TRUE(missing->description().startsWith(QStringLiteral("Transfer failed: Server refused to send \"site/nope.txt\": ")))
        << missing->description().toStdString();
    // Letting go of the file without a commit must leave nothing under its name in the folder.
    nope.reset();
    EXPECT_FALSE(QFile::exists(local.filePath(QStringLiteral("into/nope.txt"))));
}

// Each part uses a client of its own, so a refusal in one can't influence the next. Only the last
// part goes on using a connection after a failure, because that is what it tests.
TEST_F(FtpServerTest, ErrorTextsOfRefusedCommands)
{
    FTPClient client;
    awaitTask(client.connect(signIn()));
    const std::optional<FTPError> unreadable = failure([&] {
        awaitTask(client.uploadFile(local.filePath(QStringLiteral("absent.css")), QStringLiteral("absent.css")));
    });
    ASSERT_TRUE(unreadable);
    // The whole sentence can be compared, as it is ours: the local file is missing, so the server
    // has no words in it.
    EXPECT_EQ(unreadable->description(), QStringLiteral("Transfer failed: Couldn't read \"absent.css\" from disk."));

    FTPClient lister;
    awaitTask(lister.connect(signIn()));
    const std::optional<FTPError> list = failure([&] { awaitTask(lister.listDirectory(QStringLiteral("no/such/folder"))); });
    ASSERT_TRUE(list);
    // A listing that fails is a protocolError, while a refused upload or download is a
    // transferFailed.
    EXPECT_EQ(list->kind(), FTPError::Kind::protocolError);
    // Both openings are accepted, since a server may refuse the listing outright or start it and
    // report the failure at the end.
    EXPECT_TRUE(list->description().startsWith(QStringLiteral("Couldn't list \"no/such/folder\": "))
                || list->description().startsWith(QStringLiteral("Listing of \"no/such/folder\" did not complete: ")))
        << list->description().toStdString();

    FTPClient uploader;
    awaitTask(uploader.connect(signIn()));
    write(local.filePath(QStringLiteral("a.txt")), "a");
    const std::optional<FTPError> stor = failure([&] {
        awaitTask(uploader.uploadFile(local.filePath(QStringLiteral("a.txt")), QStringLiteral("no/such/folder/a.txt")));
    });
    ASSERT_TRUE(stor);
    EXPECT_TRUE(stor->description().startsWith(QStringLiteral("Transfer failed: Server refused to upload \"no/such/folder/a.txt\": ")))
        << stor->description().toStdString();

    // A write that fails on our side ends the download with its sentence;
    // the connection stays in step for the next command.
    struct FullDisk : DownloadSink
    {
        // Fails on the first block and on any other, as a full disk would, and counts how often it
        // was asked.
        Result<void, DownloadError> write(const char *, qsizetype) override
        {
            ++calls;
            return Unexpected(DownloadError{describeWriteFailure(ENOSPC, QStringLiteral("page.html"))});
        }
        int calls = 0;
    } full;
    // 4 << 20 is 4194304 bytes, far more than arrives in one piece, so a client that carried on
    // after the failed write would call the sink again.
    write(server.path(QStringLiteral("page.html")), QByteArray(4 << 20, 'p'));
    FTPClient downloader;
    awaitTask(downloader.connect(signIn()));
    const std::optional<FTPError> disk = failure([&] { awaitTask(downloader.downloadFile(QStringLiteral("page.html"), full)); });
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->kind(), FTPError::Kind::fileSystem);
    EXPECT_EQ(disk->description(), QStringLiteral("The disk is full: \"page.html\" couldn't be saved."));
    // After the first failure the sink isn't offered another block.
    EXPECT_EQ(full.calls, 1);
    // Uses the same connection on purpose. If the final reply of the broken download were still
    // unread, the listing would take it for its own answer and go wrong.
    const QList<FTPEntry> after = awaitTask(downloader.listDirectory(QStringLiteral(".")));
    // Compares the whole entry, with the size as the server lists it, 4194304 bytes.
    EXPECT_TRUE(after.contains(FTPEntry{QStringLiteral("page.html"), false, false, false, 4 << 20}));
}

// The reason must be the server's reply to PASS and not our fallback sentence, "Incorrect username
// or password", which is kept for a reply without text.
TEST_F(FtpServerTest, WrongPasswordKeepsTheServersWords)
{
    FTPClient client;
    const FTPError error = connectFailure(client, credentials(server.port, server.user, QStringLiteral("wrong")));
    EXPECT_EQ(error.kind(), FTPError::Kind::authenticationFailed);
    EXPECT_EQ(error.text(), QStringLiteral("Authentication failed."));
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("Sign-in failed: Authentication failed. Check the username")))
        << error.description().toStdString();
}

// Every row signs in normally and then lists a folder, and that answer never ends. The client has
// to stop by itself, by size or by time, with a sentence that fits, and without having piled up
// what it was sent.
TEST(FtpReplies, AServerThatNeverStopsTalkingIsCutOffWithinItsBounds)
{
    using Flood = peers::HostileFtpServer::Flood;
    // The default limits, used both for the clients and for the bounds in the table, so the two
    // stay together if a default changes.
    const FTPLimits limits;
    const QString notFtp = QStringLiteral(" Check that the host and the port are those of an FTP server, then try again.");
    const struct
    {
        const char *name;
        Flood flood;
        FTPError::Kind kind;
        QString description;
        // Each bound is the limit for that kind of data plus 65536 bytes of leeway for what was
        // read before the limit was noticed. The endless reply has more room: twice the limit for
        // a reply, and one line.
        qsizetype held; // the most the client may hold of it
    } cases[] = {
        {"endless listing", Flood::listing, FTPError::Kind::protocolError,
         u"The listing of \".\" is longer than Tamvel reads from a server, so it stopped. Choose a smaller folder as the remote "
         "path, then try again."_qs,
         limits.listingBytes + 65536},
        {"endless line", Flood::line, FTPError::Kind::protocolError,
         "The server sent a line far longer than an FTP reply, so Tamvel stopped reading." + notFtp, limits.lineBytes + 65536},
        {"endless reply", Flood::reply, FTPError::Kind::protocolError,
         "The server's answer ran on far longer than an FTP reply, so Tamvel stopped reading." + notFtp,
         2 * limits.replyBytes + limits.lineBytes + 65536},
        {"trickled reply", Flood::trickle, FTPError::Kind::timedOut,
         u"The server kept sending without finishing its answer. Check the host, the port and your internet connection, then "
         "try again."_qs,
         limits.lineBytes + 65536},
    };
    for (const auto &c : cases) {
        peers::HostileFtpServer server(c.flood);
        FTPLimits bounded = limits;
        // Trickled data never reaches a size limit, so time has to end it. The limit covers the
        // exchange as a whole: one restarted by every arriving byte would never run out. It is
        // shortened here to keep the test quick.
        if (c.flood == Flood::trickle)
            bounded.exchange = std::chrono::milliseconds(1500);
        FTPClient client(bounded);
        awaitTask(client.connect(credentials(server.port())));
        std::optional<FTPError> failure;
        try {
            awaitTask(client.listDirectory(QStringLiteral(".")));
        } catch (const FTPError &error) {
            failure = error;
        }
        // Must come before the two checks below, which read the optional.
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->kind(), c.kind) << c.name;
        EXPECT_EQ(failure->description(), c.description) << c.name;
        EXPECT_LE(client.peakHeldBytes(), c.held) << c.name;
        // Shows that the bound was put to the test: a flood smaller than what the client held
        // would prove nothing. A trickle is left out because it sends so little.
        if (c.flood != Flood::trickle) {
            EXPECT_GT(server.sent(), client.peakHeldBytes()) << c.name << ": the server sent more than was kept";
        }
    }
}

// The listing holds names that climb out of the folder, names that are private or unprintable, and
// names already taken by links. The test looks at three things: what the log says, what the server
// was asked for, and what changed on disk.
TEST(FtpReplies, APullFromALyingServerStaysInsideItsFolder)
{
    peers::ScriptedFtpServer server("220 Hi\r\n");
    server.serveData();
    server.answers.insert("USER", "230 in\r\n");
    server.answers.insert("TYPE", "200 ok\r\n");
    // Start and end of the transfer are sent in one answer, so the client must keep the 226 until
    // the data has arrived.
    server.answers.insert("LIST", "150 Here it comes\r\n226 Done\r\n");
    server.answers.insert("RETR", "150 Sending\r\n226 Done\r\n");
    server.tracksFolders = true;
    // The line ".." is dropped while the listing is read, so it has no line in the log below. The
    // other bad names are read as entries and skipped by the pull, each with its reason.
    server.dataFor.insert("LIST .", "-rw-r--r-- 1 a a 5 Jan 1 10:00 ../../escape.txt\r\n"
                                    "-rw-r--r-- 1 a a 5 Jan 1 10:00 ..\\..\\evil.txt\r\n"
                                    "-rw-r--r-- 1 a a 5 Jan 1 10:00 /abs.txt\r\n"
                                    "drwxr-xr-x 2 a a 4096 Jan 1 10:00 ..\r\n"
                                    "drwxr-xr-x 2 a a 4096 Jan 1 10:00 .git\r\n"
                                    "-rw-r--r-- 1 a a 5 Jan 1 10:00 .env\r\n"
                                    "-rw-r--r-- 1 a a 5 Jan 1 10:00 esc\x1b[2Jname.txt\r\n"
                                    "-rw-r--r-- 1 a a 5 Jan 1 10:00 ok.txt\r\n"
                                    "lrwxrwxrwx 1 a a 6 Jan 1 10:00 latest -> ok.txt\r\n"
                                    "-rw-r--r-- 1 a a 5 Jan 1 10:00 existing.html\r\n"
                                    "drwxr-xr-x 2 a a 4096 Jan 1 10:00 linked\r\n"
                                    "drwxr-xr-x 2 a a 4096 Jan 1 10:00 sub\r\n");
    // Names are checked again in every subfolder: this one climbs one level more, as it starts one
    // level further down.
    server.dataFor.insert("LIST sub", "-rw-r--r-- 1 a a 5 Jan 1 10:00 ../../../escape2.txt\r\n"
                                      "-rw-r--r-- 1 a a 4 Jan 1 10:00 page.html\r\n");
    server.dataFor.insert("RETR ok.txt", "fine!");
    // A link on the server is fetched by its name like a file and must end up as a plain file with
    // this content.
    server.dataFor.insert("RETR latest", "linked");
    server.dataFor.insert("RETR sub/page.html", "page");

    // The chosen folder already holds links to a canary folder beside it.
    QTemporaryDir parent;
    const QString canary = parent.filePath(QStringLiteral("canary"));
    QDir().mkpath(canary);
    QFile victim(canary + QStringLiteral("/victim.html"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("untouched");
    victim.close();
    const QString into = parent.filePath(QStringLiteral("into"));
    QDir().mkpath(into);
    // Following this link while writing would overwrite the victim file outside the chosen folder,
    // and the folder link below would let files be put beside it.
    QFile::link(canary + QStringLiteral("/victim.html"), into + QStringLiteral("/existing.html"));
    QFile::link(canary, into + QStringLiteral("/linked"));
    // Taken once the links are in place and before the pull, so that everything the pull adds or
    // changes shows up as a difference.
    const QMap<QString, QByteArray> before = folderTree(parent.path());

    FTPClient client;
    awaitTask(client.connect(credentials(server.serverPort())));
    QStringList log;
    // With an empty remote path the pull lists ".", which is why the data above is filed under
    // "LIST .".
    awaitTask(downloadFolderOverFTP(client, QString(), into, [&](const QString &line) { log << line; }));
    const QChar ellipsis(0x2026);
    // The lines follow the order of the listing, and what is in sub comes after "Entering sub/". A
    // skipped entry is named with its path from the top, while a download gives the bare name.
    EXPECT_EQ(log, (QStringList{skippedLine(QStringLiteral("../../escape.txt"), TransferSkip::unusableName),
                                skippedLine(QStringLiteral("..\\..\\evil.txt"), TransferSkip::backslashName),
                                skippedLine(QStringLiteral("/abs.txt"), TransferSkip::unusableName),
                                skippedLine(QStringLiteral(".git"), TransferSkip::privateFile),
                                skippedLine(QStringLiteral(".env"), TransferSkip::privateFile),
                                skippedLine(QStringLiteral("esc\x1b[2Jname.txt"), TransferSkip::controlCharacter),
                                QStringLiteral("Downloading ok.txt") + ellipsis,
                                QStringLiteral("Downloading latest") + ellipsis,
                                skippedLine(QStringLiteral("existing.html"), TransferSkip::linkInPlace),
                                skippedLine(QStringLiteral("linked"), TransferSkip::linkInPlace),
                                QStringLiteral("Entering sub/") + ellipsis,
                                skippedLine(QStringLiteral("sub/../../../escape2.txt"), TransferSkip::unusableName),
                                QStringLiteral("Downloading page.html") + ellipsis}));
    // The listing contained a real escape character, and a line that passed it on could clear or
    // repaint a terminal showing the log.
    EXPECT_EQ(log.filter(QChar(0x1b)), QStringList()) << "names are escaped";
    const QString commands = server.commands.join(u'|');
    // Skipping has to happen before the request: none of these names may appear in a command, not
    // even in one whose result is thrown away.
    for (const char *never : {"escape", "evil", "abs.txt", ".git", ".env", "esc", "existing", "linked"})
        EXPECT_FALSE(commands.contains(QString::fromUtf8(never))) << never;

    // Outside the folder nothing changed; inside, the links are as they were.
    QMap<QString, QByteArray> after = folderTree(parent.path());
    // remove() returns how many entries it took out, so this checks that each pulled file is there
    // and also clears it away. What is left must then equal the picture taken before the pull, the
    // canary folder included.
    for (const QString &pulled : {QStringLiteral("into/ok.txt"), QStringLiteral("into/latest"), QStringLiteral("into/sub"),
                                  QStringLiteral("into/sub/page.html")})
        EXPECT_TRUE(after.remove(pulled)) << pulled.toStdString();
    EXPECT_EQ(after, before);
    EXPECT_EQ(folderTree(into).value(QStringLiteral("latest")), "linked");
}

// A server that ends a file early and says it went well: the listing's size
// (a Unix LIST, an MLSD size fact) shows the file cut short, and nothing is
// written in its place.
TEST(FtpReplies, AFileCutShortOfItsListedSizeIsNotKept)
{
    // The same story is told twice, once for each listing format, because the size reaches the
    // check through two different readers.
    for (const bool machine : {false, true}) {
        peers::ScriptedFtpServer server("220 Hi\r\n");
        server.serveData();
        server.answers.insert("USER", "230 in\r\n");
        server.answers.insert("TYPE", "200 ok\r\n");
        server.answers.insert(machine ? "MLSD" : "LIST", "150 Here it comes\r\n226 Done\r\n");
        // The answer to FEAT decides how folders are listed: with MLST among the features the
        // client sends MLSD, and after a 502 it falls back to LIST.
        server.answers.insert("FEAT", machine ? "211-Features\r\n MLST size*;type*;\r\n211 End\r\n" : "502 No\r\n");
        server.answers.insert("RETR", "150 Sending\r\n226 Done\r\n");
        server.tracksFolders = true;
        // Both files are listed at 10 bytes, and the complete one comes first, so it is already
        // saved when the second one fails.
        server.dataFor.insert(machine ? "MLSD ." : "LIST .",
                              machine ? "type=file;size=10; whole.txt\r\ntype=file;size=10; cut.txt\r\n"
                                      : "-rw-r--r-- 1 a a 10 Jan 1 10:00 whole.txt\r\n-rw-r--r-- 1 a a 10 Jan 1 10:00 cut.txt\r\n");
        server.dataFor.insert("RETR whole.txt", "0123456789");
        // Five bytes, followed by the same 226 as for a complete file: the reply alone gives no
        // sign that half is missing.
        server.dataFor.insert("RETR cut.txt", "01234");
        FTPClient client;
        awaitTask(client.connect(credentials(server.serverPort())));
        QTemporaryDir into;
        // The earlier copy that a shortened download must not replace.
        writeFileWithFolders(into.filePath(QStringLiteral("cut.txt")), "the old one");
        std::optional<FTPError> failure;
        try {
            awaitTask(downloadFolderOverFTP(client, QString(), into.path(), [](const QString &) {}));
        } catch (const FTPError &error) {
            failure = error;
        }
        ASSERT_TRUE(failure) << machine;
        EXPECT_EQ(failure->description(), QStringLiteral("Transfer failed: Download of \"cut.txt\" did not complete: the server listed "
                                                         "it at 10 bytes, but 5 arrived. Nothing was written in its place; try again."));
        const QMap<QString, QByteArray> files = folderTree(into.path());
        // A failure later in the pull doesn't take back a file that had arrived complete.
        EXPECT_EQ(files.value(QStringLiteral("whole.txt")), "0123456789");
        EXPECT_EQ(files.value(QStringLiteral("cut.txt")), "the old one");
        // Two files and nothing else, so the five bytes that did arrive aren't left lying under a
        // temporary name.
        EXPECT_EQ(files.size(), 2);
    }
}

// Signed in, the upload started (150), then the server hangs up: said as a
// connection broken off, not as a wrong host or port.
TEST(FtpReplies, AControlConnectionClosedMidTransferIsSaidAsBrokenOff)
{
    peers::ScriptedFtpServer server("220 Hi\r\n");
    server.serveData();
    server.answers.insert("USER", "230 in\r\n");
    server.answers.insert("TYPE", "200 ok\r\n");
    // The transfer is announced but never confirmed, as no 226 follows. The client must not count
    // the upload as done because all its bytes were sent.
    server.answers.insert("STOR", "150 Go ahead\r\n");
    server.closeAfter.insert("STOR");
    QTemporaryDir local;
    writeFileWithFolders(local.filePath(QStringLiteral("index.html")), "<h1>Home</h1>");
    FTPClient client;
    awaitTask(client.connect(credentials(server.serverPort())));
    try {
        awaitTask(client.uploadFile(local.filePath(QStringLiteral("index.html")), QStringLiteral("index.html")));
        FAIL() << "uploaded";
    } catch (const FTPError &error) {
        // The same hang-up during the greeting is a connectionFailed with advice about host and
        // port. After a successful sign-in that advice would mislead, hence a kind of its own.
        EXPECT_EQ(error.kind(), FTPError::Kind::connectionLost);
        // What the server holds is said: its copy unchanged, the half upload gone at the next push.
        const QString said = error.description();
        // The start and the end are compared apart because the part of the temporary name between
        // ".tamvel-" and ".part" isn't fixed.
        EXPECT_TRUE(said.startsWith(QStringLiteral("The server broke off the connection: The server closed the connection "
                                                   "unexpectedly. It broke off while the new \"index.html\" was being sent "
                                                   "under \"index.html.tamvel-")))
            << said.toStdString();
        EXPECT_TRUE(said.endsWith(QStringLiteral(".part\": the server's copy of \"index.html\" is unchanged, and the next push "
                                                 "removes what arrived of the new one. Signing in had worked, so the host, the "
                                                 "port and the password are right: try again, and if it keeps happening, ask "
                                                 "whoever runs the server.")))
            << said.toStdString();
    }
    // RNFR opens a rename on the server. An upload goes to the temporary name first and is renamed
    // once it is complete, so without this command the old index.html can't have been replaced.
    EXPECT_FALSE(server.commands.join(u'|').contains(QStringLiteral("RNFR"))) << "nothing is renamed into place";
}

// A server whose every folder holds one more: the pull stops at a depth no
// site reaches, with a sentence, long before the folders held open run out.
TEST(FtpReplies, APullIntoFoldersWithoutEndStopsAtItsDepth)
{
    peers::HostileFtpServer server(peers::HostileFtpServer::Flood::depth);
    FTPClient client;
    awaitTask(client.connect(credentials(server.port())));
    QTemporaryDir into;
    QStringList log;
    std::optional<FTPError> failure;
    try {
        // The starting folder "site" is level 0, and every listing offers one more folder named
        // "deeper" to go into.
        awaitTask(downloadFolderOverFTP(client, QStringLiteral("site"), into.path(), [&](const QString &line) { log << line; }));
    } catch (const FTPError &error) {
        failure = error;
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), FTPError::Kind::transferFailed);
    EXPECT_EQ(failure->description(), QStringLiteral("Transfer failed: The folders on the server go more than 100 deep, so Tamvel "
                                                     "stopped: a site doesn't nest that far, a loop on the server does. Check the "
                                                     "remote path, then try again."));
    // With the 100 of the sentence above, that is 101 listings: the starting folder and the 100
    // levels below it. The folder found in the last listing is turned down without being listed
    // itself.
    EXPECT_EQ(server.listings(), deepestPulledFolder + 1);
    // One line for each folder entered; the starting folder has none, and neither does the one
    // that was too deep.
    EXPECT_EQ(log.size(), deepestPulledFolder);
    const QString deepest = into.path() + QStringLiteral("/deeper").repeated(deepestPulledFolder);
    EXPECT_TRUE(QFileInfo(deepest).isDir());
    // The deepest folder was made but is empty, so the limit is checked before the next local
    // folder is created.
    EXPECT_TRUE(QDir(deepest).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}
