// The sign-in hand-off between launches: where its socket lives, and that
// only the same user's processes meet on it. Each end runs as its own process
// (single_instance_peer); as root, some run as throwaway users of their own.
#include "platform/SingleInstance.h"
#include "platform/WebAuthSession.h"

#include "support/AwaitTask.h"
#include "support/DesktopStandIn.h"
#include "support/LastResort.h"
#include "support/ThrowawayUsers.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <variant>

namespace {

using Kind = SingleInstance::Error::Kind;

// Tests append this file name to a folder to find the socket, so it has to equal the name the
// peers really listen on.
const QString socketName = QStringLiteral("com.kelvoran.Tamvel");

using Identity = UserIdentity;

// One run of the peer program, as this user or as another.
class Peer
{
public:
    // With another identity the program starts through setpriv, which changes user and group,
    // drops the supplementary groups and then replaces itself with the program. The process
    // handled here is thus the peer itself, and kill() reaches it. Switching users needs root.
    // Nothing waits for the start; callers synchronise by reading the first line.
    Peer(const QString &program, const QStringList &args, const QProcessEnvironment &environment,
         std::optional<Identity> as = std::nullopt)
    {
        m_process.setProcessEnvironment(environment);
        if (as) {
            m_process.start(QStringLiteral("/usr/bin/setpriv"),
                            QStringList{QStringLiteral("--reuid=%1").arg(as->uid),
                                        QStringLiteral("--regid=%1").arg(as->gid), QStringLiteral("--clear-groups"),
                                        program}
                                + args);
        } else {
            m_process.start(program, args);
        }
    }
    // A peer that is still listening ends with its scope, so leaving a block frees the folder for
    // the next step. The wait is limited to five seconds.
    ~Peer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Peer(const Peer &) = delete;
    Peer &operator=(const Peer &) = delete;

    // The next line it prints; empty when none comes in time.
    QString nextLine(int timeoutMs = kLastResortWaitMs)
    {
        // Lines that arrive together are queued, and each call hands out one. If two lines come in
        // one chunk, the first call returns index 0 and the next returns index 1 without waiting.
        // The 50 ms steps let the deadline be checked between reads.
        const QDeadlineTimer deadline(timeoutMs);
        while (m_read >= m_lines.size() && !deadline.hasExpired()) {
            if (!readLines())
                m_process.waitForReadyRead(50);
        }
        return m_read < m_lines.size() ? m_lines.at(m_read++) : QString();
    }

    // Every address it has received so far.
    QStringList received() { return linesAfter(QStringLiteral("received ")); }
    // What followed the prefix on each line so far that starts with it.
    QStringList linesAfter(const QString &prefix)
    {
        // Keeps reading until 100 ms pass without new output, then picks up what is still
        // buffered. The search covers every line since the start and leaves m_read alone, so lines
        // already returned by nextLine() are found again and repeated calls return the earlier
        // matches too.
        while (m_process.waitForReadyRead(100))
            readLines();
        readLines();
        QStringList found;
        for (const QString &line : std::as_const(m_lines))
            if (line.startsWith(prefix))
                found << line.mid(prefix.size());
        return found;
    }

    void crash()
    {
        // kill() gives the peer no chance to clean up, which is how its socket file stays behind.
        // Waiting for the end makes sure nobody is listening any more when the caller goes on.
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    bool readLines()
    {
        bool any = false;
        // Only complete lines are taken; a half-written one stays in the process buffer until its
        // newline arrives.
        while (m_process.canReadLine()) {
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
            any = true;
        }
        return any;
    }

    QProcess m_process;
    QStringList m_lines;
    // Index in m_lines of the line nextLine() returns next; it equals the list's size when
    // everything has been handed out.
    qsizetype m_read = 0;
};

QProcessEnvironment environmentWith(const QList<std::pair<QString, QString>> &values)
{
    // Starts from nothing instead of the test's own environment, so a peer sees no XDG_RUNTIME_DIR
    // or XDG_CACHE_HOME except those a test passes in.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    for (const auto &[name, value] : values)
        environment.insert(name, value);
    return environment;
}

// The last line of a peer that prints one answer and ends.
QString answerOf(const QString &program, const QStringList &args, const QProcessEnvironment &environment,
                 std::optional<Identity> as = std::nullopt)
{
    // The peer is a local, so one that keeps running after its first line, such as a listener that
    // should have been refused, is killed on return.
    Peer peer(program, args, environment, as);
    return peer.nextLine();
}

struct stat statusOf(const QString &path)
{
    // lstat reports on a link itself and not on its target. When it fails, the test is marked
    // failed and the zeroed structure is returned.
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info;
}

void makeFolder(const QString &path, mode_t mode)
{
    // mkdir's mode is cut down by the umask: 01777 under a umask of 022 loses the write bits for
    // group and others. The chmod afterwards sets the exact mode. A failed ASSERT leaves only this
    // function, so a caller that must stop as well wraps the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(::mkdir(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Sets or clears variables of this process for one scope.
class EnvironmentScope
{
public:
    // No value means the variable is unset, which differs from setting it to an empty text.
    void set(const char *name, const std::optional<QString> &value)
    {
        // Only the first change of a name saves the old value; a second one would otherwise save
        // the test's own value as the original.
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    ~EnvironmentScope()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key(), *it.value());
            else
                qunsetenv(it.key());
        }
    }

private:
    // Keyed by the pointer and not by the text, so names should be string literals, which also
    // stay valid until the destructor runs. A missing value records that the variable was not set.
    QHash<const char *, std::optional<QByteArray>> m_saved;
};

const QString peerProgram = QStringLiteral(SINGLE_INSTANCE_PEER);
const QString callback = QStringLiteral("com.kelvoran.tamvel://callback?code=c0de&state=s1");

} // namespace

TEST(SingleInstance, TheSocketLivesInAFolderOnlyThisUserCanOpen)
{
    // One row: a way to set up the session folder, and either the folder the socket must end up in
    // or the kind of error expected.
    struct Case
    {
        const char *name;
        // Prepares the folder under root and returns XDG_RUNTIME_DIR (none: unset).
        std::function<std::optional<QString>(const QString &root)> prepare;
        // The socket's folder below root, or the refusal.
        std::variant<QString, Kind> expected;
    };
    // Relative to the root, because XDG_CACHE_HOME is pointed at root/cache below. It applies when
    // the session folder is unset or is not an absolute path.
    const QString fallback = QStringLiteral("cache/com.kelvoran.Tamvel.runtime");
    const QList<Case> cases = {
        {"the session's own folder",
         [](const QString &root) {
             makeFolder(root + QStringLiteral("/run"), 0700);
             return std::optional(root + QStringLiteral("/run"));
         },
         QStringLiteral("run")},
        {"a session folder others can open",
         [](const QString &root) {
             makeFolder(root + QStringLiteral("/run"), 0755);
             return std::optional(root + QStringLiteral("/run"));
         },
         Kind::notPrivate},
        {"a session folder behind a link",
         [](const QString &root) {
             // The target itself is a proper 0700 folder, so the refusal can only come from the
             // link in front of it.
             makeFolder(root + QStringLiteral("/run"), 0700);
             QFile::link(root + QStringLiteral("/run"), root + QStringLiteral("/link"));
             return std::optional(root + QStringLiteral("/link"));
         },
         Kind::notPrivate},
        {"a session folder that is not there",
         [](const QString &root) { return std::optional(root + QStringLiteral("/missing")); }, Kind::unavailable},
        {"no session folder", [](const QString &) { return std::optional<QString>(); }, fallback},
        {"a relative session folder", [](const QString &) { return std::optional(QStringLiteral("run")); }, fallback},
        {"a fallback folder others can open",
         [](const QString &root) {
             // Only the inner folder is too open. It exists before location() runs, which shows
             // that an existing fallback is checked and not simply accepted.
             QDir().mkpath(root + QStringLiteral("/cache"));
             makeFolder(root + QStringLiteral("/cache/com.kelvoran.Tamvel.runtime"), 0755);
             return std::optional<QString>();
         },
         Kind::notPrivate},
    };
    // The cache folder as the application finds it, from XDG_CACHE_HOME.
    QStandardPaths::setTestModeEnabled(false);
    // In test mode QStandardPaths uses its own folders and ignores XDG_CACHE_HOME. The guard
    // switches the mode back on for later tests, even when an ASSERT leaves this one early.
    const auto testMode = qScopeGuard([] { QStandardPaths::setTestModeEnabled(true); });
    for (const Case &c : cases) {
        QTemporaryDir root;
        // Declared after root, so it is destroyed first: the variables are restored before the
        // folder they name is deleted.
        EnvironmentScope environment;
        environment.set("XDG_CACHE_HOME", root.path() + QStringLiteral("/cache"));
        // prepare() builds the folders as its argument is evaluated, so everything is in place
        // before location() is called.
        environment.set("XDG_RUNTIME_DIR", c.prepare(root.path()));
        const SingleInstance::Location where = SingleInstance::location();
        if (const auto *folder = std::get_if<QString>(&c.expected)) {
            // The description is read only when the check fails, that is, when there is an error
            // to read it from.
            EXPECT_FALSE(where.error) << c.name << ": " << where.error->description().toStdString();
            EXPECT_EQ(where.socketPath, root.path() + u'/' + *folder + u'/' + socketName) << c.name;
            // In the fallback rows nobody made the folder beforehand, so location() must have
            // created it. The mask drops the file type but keeps the setuid, setgid and sticky
            // bits: 040700 becomes 0700, while 041700 would fail.
            EXPECT_EQ(statusOf(root.path() + u'/' + *folder).st_mode & 07777, 0700u) << c.name;
        } else {
            ASSERT_TRUE(where.error) << c.name;
            EXPECT_EQ(where.error->kind(), std::get<Kind>(c.expected)) << c.name;
            EXPECT_TRUE(where.socketPath.isEmpty()) << c.name;
        }
    }
}

TEST(SingleInstance, ALaterLaunchHandsItsAddressToTheRunningOne)
{
    QTemporaryDir runtime; // 0700
    const QProcessEnvironment environment = environmentWith({{QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()}});
    const QStringList handOff = {QStringLiteral("handoff"), callback};
    {
        // The block ends both listening peers before the folder's mode is changed, so the later
        // answers come from fresh starts alone.
        Peer running(peerProgram, {QStringLiteral("listen")}, environment);
        // Reading this line first guarantees that the socket exists before its mode is checked or
        // anyone connects.
        ASSERT_EQ(running.nextLine(), QStringLiteral("listening"));
        const struct stat socket = statusOf(runtime.path() + u'/' + socketName);
        EXPECT_TRUE(S_ISSOCK(socket.st_mode));
        EXPECT_EQ(socket.st_mode & 077, 0u) << "others can't open the socket";

        EXPECT_EQ(answerOf(peerProgram, handOff, environment), QStringLiteral("delivered"));
        EXPECT_EQ(answerOf(peerProgram, {QStringLiteral("listen")}, environment), QStringLiteral("idle"))
            << "a second instance leaves the callbacks to the first";
        // The whole list is compared, so a callback delivered twice would fail here as well.
        EXPECT_EQ(running.received(), QStringList{callback});

        // A crash leaves the socket behind: nobody answers it, and the next start takes it over.
        running.crash();
        // The socket file is still there, so a launch has to tell an existing file from a running
        // instance by whether somebody answers.
        EXPECT_EQ(answerOf(peerProgram, handOff, environment), QStringLiteral("no-instance"));
        Peer next(peerProgram, {QStringLiteral("listen")}, environment);
        EXPECT_EQ(next.nextLine(), QStringLiteral("listening"));
    }

    // A folder that others can open is no place for it: neither end uses it.
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    // The mode was 0700 until just now, and both ends are refused: the check is made at each
    // start, for the listener as well as for the sender.
    EXPECT_EQ(answerOf(peerProgram, {QStringLiteral("listen")}, environment), QStringLiteral("error notPrivate"));
    EXPECT_EQ(answerOf(peerProgram, handOff, environment), QStringLiteral("refused notPrivate"));
}

TEST(SingleInstance, ARequestReachesTheInstanceThatTakesIt)
{
    QTemporaryDir runtime; // 0700
    const QProcessEnvironment environment = environmentWith({{QStringLiteral("XDG_RUNTIME_DIR"), runtime.path()}});
    // Each request is a new short-lived process, and its single line says whether some instance
    // took it.
    const auto ask = [&](const QString &request) {
        return answerOf(peerProgram, {QStringLiteral("ask"), request}, environment);
    };
    EXPECT_EQ(ask(QStringLiteral("beta")), QStringLiteral("not taken")) << "nobody runs";
    Peer alpha(peerProgram, {QStringLiteral("instance"), QStringLiteral("alpha")}, environment);
    Peer beta(peerProgram, {QStringLiteral("instance"), QStringLiteral("beta")}, environment);
    // Both must be listening before the first request; otherwise "not taken" could just mean that
    // beta was not ready.
    ASSERT_EQ(alpha.nextLine(), QStringLiteral("listening"));
    ASSERT_EQ(beta.nextLine(), QStringLiteral("listening"));
    // QDir lists sockets only under the System filter; ordinary files and folders are left out.
    for (const QString &name : QDir(runtime.path()).entryList(QDir::System)) {
        const struct stat socket = statusOf(runtime.filePath(name));
        EXPECT_TRUE(S_ISSOCK(socket.st_mode)) << name.toStdString();
        EXPECT_EQ(socket.st_mode & 077, 0u) << name.toStdString();
    }

    // Whichever started first, the one that takes the request is the one that answers yes.
    EXPECT_EQ(ask(QStringLiteral("beta")), QStringLiteral("taken"));
    EXPECT_EQ(beta.linesAfter(QStringLiteral("asked ")), QStringList{QStringLiteral("beta")});
    EXPECT_EQ(ask(QStringLiteral("gamma")), QStringLiteral("not taken"));
    // Whether alpha was also asked for "beta" depends on which instance was tried first, so only
    // its last entry is certain. Nobody takes "gamma", so that request has to go round both
    // instances.
    EXPECT_TRUE(alpha.linesAfter(QStringLiteral("asked ")).endsWith(QStringLiteral("gamma")));
    // Lists everything beta was asked since its start, so "beta" from the earlier request appears
    // again in front of "gamma".
    EXPECT_EQ(beta.linesAfter(QStringLiteral("asked ")), (QStringList{QStringLiteral("beta"), QStringLiteral("gamma")}));

    // A crashed instance's socket answers nobody and is cleared away; the others still answer.
    const qsizetype before = QDir(runtime.path()).entryList(QDir::System).size();
    beta.crash();
    // This request does the clearing: it finds beta's socket without a listener, removes the file
    // and still reports that nobody took it. Hence the count drops by exactly one afterwards.
    EXPECT_EQ(ask(QStringLiteral("beta")), QStringLiteral("not taken"));
    EXPECT_EQ(QDir(runtime.path()).entryList(QDir::System).size(), before - 1);
    EXPECT_EQ(ask(QStringLiteral("alpha")), QStringLiteral("taken"));
}

TEST(SingleInstance, ASignInWhoseCallbackCantArriveNeverOpensTheBrowser)
{
    DesktopStandIn desktop;
    QList<QUrl> &opened = desktop.opened;
    // The unreachable state is static and outlives the test, so it is cleared on every way out; a
    // later sign-in in this process would otherwise be refused.
    const auto restore = qScopeGuard([] { WebAuthSession::setCallbacksUnreachable(QString()); });
    // The path given here has to turn up in the description, so that the person can see which
    // folder is concerned.
    const SingleInstance::Error held(Kind::heldByAnotherUser, QStringLiteral("/run/user/1000"));
    WebAuthSession::setCallbacksUnreachable(held.description());
    try {
        // The refusal arrives as an exception from awaiting the task; reaching the next line means
        // that the sign-in went ahead.
        awaitTask(WebAuthSession::start(QUrl(QStringLiteral("https://example.com/sign-in")), QStringLiteral("com.kelvoran.tamvel")));
        ADD_FAILURE() << "the sign-in started";
    } catch (const WebAuthError &error) {
        EXPECT_EQ(error.kind(), WebAuthError::Kind::callbacksUnreachable);
        EXPECT_EQ(error.description(), held.description());
        EXPECT_TRUE(error.description().contains(QStringLiteral("/run/user/1000")));
    }
    EXPECT_TRUE(opened.isEmpty());

    WebAuthSession::setCallbacksUnreachable(QString());
    // With the state cleared, the same call opens exactly one page and stays pending. The callback
    // is delivered before the task is awaited, so the result must be kept until then.
    auto waiting = WebAuthSession::start(QUrl(QStringLiteral("https://example.com/sign-in")), QStringLiteral("com.kelvoran.tamvel"));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(WebAuthSession::deliverCallback(QUrl(callback)));
    EXPECT_EQ(awaitTask(std::move(waiting)), QUrl(callback));
}

// ---- Two users ----

namespace {

// Runs peers as two real users. The users are created once for the suite, while the base folder,
// the program copy and the runtime folders are new for each test. Index 0 plays the person whose
// session it is and index 1 the other user.
class SingleInstanceUsers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        users = std::make_unique<ThrowawayUsers>();
        // A reason that is not empty means the users could not be set up, and each test then skips
        // itself in SetUp().
        skipReason = users->addWherePossible(2, {QStringLiteral("/usr/bin/setpriv")}).toStdString();
    }
    // Released here and not at program exit, so the users go as soon as the suite is done.
    static void TearDownTestSuite() { users.reset(); }

    void SetUp() override
    {
        // Skipping in SetUp() also keeps the test body from running, so user() is never called
        // without users.
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        // Everyone may pass through the base; each runtime folder is its user's alone, as a session's is.
        ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        // Both users run this copy, because the build folder may not be open to them. It is made
        // readable and executable for everyone.
        program = base.filePath(QStringLiteral("single_instance_peer"));
        ASSERT_TRUE(QFile::copy(peerProgram, program));
        ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                                       | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
        for (int i = 0; i < 2; ++i) {
            const QString folder = base.filePath(QStringLiteral("run-%1").arg(i));
            ASSERT_NO_FATAL_FAILURE(makeFolder(folder, 0700));
            // The folder is created by the test's own user and then given away. With mode 0700
            // only its new owner, and root, can enter it.
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), user(i).uid, user(i).gid), 0);
            runtime[i] = folder;
        }
    }

    static Identity user(int i) { return (*users)[i].identity; }
    // Both users share the same HOME, so the runtime folder is what tells one session from
    // another.
    QProcessEnvironment session(const QString &runtimeFolder) const
    {
        return environmentWith({{QStringLiteral("HOME"), base.path()}, {QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder}});
    }
    // The user who asks and the session passed in are independent, which lets a test send one user
    // into the other's folder.
    QString ask(int as, const QProcessEnvironment &environment, const QStringList &args) const
    {
        return answerOf(program, args, environment, user(as));
    }

    static inline std::unique_ptr<ThrowawayUsers> users;
    static inline std::string skipReason;
    // QTemporaryDir makes this folder 0700, so without the chmod in SetUp() neither user could
    // reach anything below it.
    QTemporaryDir base;
    QString program;
    QString runtime[2];
    const QStringList listen = {QStringLiteral("listen")};
    const QStringList handOff = {QStringLiteral("handoff"), callback};
};

} // namespace

TEST_F(SingleInstanceUsers, TheOwnersSocketTakesOnlyTheOwnersCallbacks)
{
    const QString socket = runtime[0] + u'/' + socketName;
    Peer owner(program, listen, session(runtime[0]), user(0));
    ASSERT_EQ(owner.nextLine(), QStringLiteral("listening"));
    const struct stat folder = statusOf(runtime[0]);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
    const struct stat file = statusOf(socket);
    EXPECT_TRUE(S_ISSOCK(file.st_mode));
    EXPECT_EQ(file.st_uid, user(0).uid);
    EXPECT_EQ(file.st_mode & 077, 0u);

    // Another user's launch, pointed at the owner's folder, sends nothing.
    EXPECT_EQ(ask(1, session(runtime[0]), handOff), QStringLiteral("refused heldByAnotherUser"));
    // A process of another user that can reach the socket anyway (this one, as root) is closed unread.
    QLocalSocket intruder;
    // The test runs as root, so the folder's mode does not stop it, and only the listener's own
    // check of who connected can.
    intruder.connectToServer(socket);
    ASSERT_TRUE(intruder.waitForConnected(kLastResortWaitMs));
    intruder.write("com.kelvoran.tamvel://callback?code=forged&state=s1\n\n");
    intruder.flush();
    // The listener may have hung up already during connect or flush. waitForDisconnected() reports
    // failure on a closed socket, so the state is looked at first.
    EXPECT_TRUE(intruder.state() == QLocalSocket::UnconnectedState || intruder.waitForDisconnected(kLastResortWaitMs));

    // Its code differs from the forged one, so the final list shows which of the two callbacks
    // arrived.
    const QString own = QStringLiteral("com.kelvoran.tamvel://callback?code=own&state=s2");
    EXPECT_EQ(ask(0, session(runtime[0]), {QStringLiteral("handoff"), own}), QStringLiteral("delivered"));
    // An exact match also proves that the forged callback was not passed on, since received()
    // returns every address since the start.
    EXPECT_EQ(owner.received(), QStringList{own});
}

TEST_F(SingleInstanceUsers, AnInstanceOfAnotherUserIsNeverAsked)
{
    Peer other(program, {QStringLiteral("instance"), QStringLiteral("mine")}, session(runtime[1]), user(1));
    ASSERT_EQ(other.nextLine(), QStringLiteral("listening"));
    const QStringList sockets = QDir(runtime[1]).entryList(QDir::System);
    // Exactly one socket is needed, because constFirst() below must name the instance's own file.
    ASSERT_EQ(sockets.size(), 1);
    const QString theirs = runtime[1] + u'/' + sockets.constFirst();
    const QString moved = runtime[0] + u'/' + sockets.constFirst();
    // Its socket in the person's folder: skipped as another user's file, and
    // refused by its answering process even once the file is made the person's.
    ASSERT_EQ(::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(moved).constData()), 0);
    EXPECT_EQ(ask(0, session(runtime[0]), {QStringLiteral("ask"), QStringLiteral("mine")}), QStringLiteral("not taken"));
    // With the file now owned by the person, a check of the file's owner passes; what remains is
    // the check of the process that answers.
    ASSERT_EQ(::chown(QFile::encodeName(moved).constData(), user(0).uid, user(0).gid), 0);
    EXPECT_EQ(ask(0, session(runtime[0]), {QStringLiteral("ask"), QStringLiteral("mine")}), QStringLiteral("not taken"));
    // Silence is the expected result and always costs the full wait, so two seconds replace the
    // long default.
    EXPECT_EQ(other.nextLine(2000), QString()) << "the request reached another user's process";

    // The person's instance closes a request from another user's process (this one, as root) unread.
    Peer own(program, {QStringLiteral("instance"), QStringLiteral("mine")}, session(runtime[0]), user(0));
    ASSERT_EQ(own.nextLine(), QStringLiteral("listening"));
    QStringList ownSockets = QDir(runtime[0]).entryList(QDir::System);
    // The folder may still hold the moved socket. Taking its name out leaves the one the new
    // instance created.
    ownSockets.removeAll(sockets.constFirst());
    ASSERT_EQ(ownSockets.size(), 1);
    QLocalSocket intruder;
    intruder.connectToServer(runtime[0] + u'/' + ownSockets.constFirst());
    ASSERT_TRUE(intruder.waitForConnected(kLastResortWaitMs));
    intruder.write("mine\n");
    intruder.flush();
    EXPECT_TRUE(intruder.state() == QLocalSocket::UnconnectedState || intruder.waitForDisconnected(kLastResortWaitMs));
    // The connection is closed without a reply, so the sender learns nothing about whether "mine"
    // would have been taken.
    EXPECT_FALSE(intruder.canReadLine());
    EXPECT_EQ(own.nextLine(2000), QString());
}

TEST_F(SingleInstanceUsers, ANameHeldByAnotherUserIsRefusedAndReported)
{
    Peer holder(program, listen, session(runtime[1]), user(1));
    ASSERT_EQ(holder.nextLine(), QStringLiteral("listening"));

    // The person's session names a folder of the other user's.
    EXPECT_EQ(ask(0, session(runtime[1]), listen), QStringLiteral("error heldByAnotherUser"));
    EXPECT_EQ(ask(0, session(runtime[1]), handOff), QStringLiteral("refused heldByAnotherUser"));

    // With no session folder: the other user made the fallback folder first, in a cache folder everyone can write.
    const QString shared = base.filePath(QStringLiteral("shared-cache"));
    // The sticky bit with write access for everyone, as on /tmp: anyone may create an entry, but
    // an ordinary user cannot remove or rename somebody else's.
    ASSERT_NO_FATAL_FAILURE(makeFolder(shared, 01777));
    const QString taken = shared + QStringLiteral("/com.kelvoran.Tamvel.runtime");
    ASSERT_NO_FATAL_FAILURE(makeFolder(taken, 0700));
    ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), user(1).uid, user(1).gid), 0);
    // XDG_RUNTIME_DIR is left out on purpose, which sends both ends to the fallback folder under
    // XDG_CACHE_HOME.
    const QProcessEnvironment noSession = environmentWith(
        {{QStringLiteral("HOME"), base.path()}, {QStringLiteral("XDG_CACHE_HOME"), shared}});
    EXPECT_EQ(ask(0, noSession, listen), QStringLiteral("error heldByAnotherUser"));
    EXPECT_EQ(ask(0, noSession, handOff), QStringLiteral("refused heldByAnotherUser"));

    // The other user's server behind the person's own name, in the person's own folder, the file made theirs.
    const QString moved = runtime[0] + u'/' + socketName;
    ASSERT_EQ(::rename(QFile::encodeName(runtime[1] + u'/' + socketName).constData(), QFile::encodeName(moved).constData()), 0);
    // Folder, name and file owner now all look right for the person, and only the identity of the
    // listening process gives it away.
    ASSERT_EQ(::chown(QFile::encodeName(moved).constData(), user(0).uid, user(0).gid), 0);
    EXPECT_EQ(ask(0, session(runtime[0]), handOff), QStringLiteral("refused heldByAnotherUser")) << "the answering process is checked";
    EXPECT_EQ(ask(0, session(runtime[0]), listen), QStringLiteral("error heldByAnotherUser"));

    // Leaves time for a stray callback to reach the holder. The check below covers all the
    // attempts above, because the same holder ran throughout.
    QTest::qWait(200);
    EXPECT_TRUE(holder.received().isEmpty()) << holder.received().join(u' ').toStdString();
}
