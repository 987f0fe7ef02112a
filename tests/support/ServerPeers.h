#pragma once

// Real FTP and SSH servers on 127.0.0.1 for the server-transfer tests:
// Debian's pyftpdlib and OpenSSH's sshd, each with a configuration of the
// test's own and a user name and password made up for the run. Neither adds
// an account to the machine: pyftpdlib's user exists only in the server, and
// sshd runs in a mount namespace of its own where its user is written into
// a passwd and shadow file of the test's own. Both are stopped with their
// object, and by the system when the test process dies, however it ends.

#include "support/LastResort.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <crypt.h>
#include <csignal>
#include <optional>
#include <sys/prctl.h>
#include <unistd.h>

namespace peers {

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Letters and digits from the system's random source.
inline QString randomText(int length)
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    QString text;
    for (int i = 0; i < length; ++i)
        text += alphabet.at(int(QRandomGenerator::system()->bounded(quint32(alphabet.size()))));
    return text;
}

// The child is killed when the test process ends, also when it is killed.
inline void endWithTheTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Waits until something on the port greets with a line starting with prefix.
inline bool waitForGreeting(quint16 port, const QByteArray &prefix, int timeoutMs = kLastResortWaitMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(500) && socket.waitForReadyRead(2000) && socket.readLine().startsWith(prefix))
            return true;
        QTest::qWait(100);
    }
    return false;
}

inline bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(kLastResortWaitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline bool writeFile(const QString &path, const QByteArray &bytes, QFile::Permissions permissions)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.setPermissions(permissions) && file.write(bytes) == bytes.size();
}

class FtpServer
{
public:
    const QString user = QStringLiteral("web-") + randomText(6);
    const QString password = randomText(24);

    // The user and password go in on standard input, never on a command line.
    bool start()
    {
        static const QString script = QStringLiteral(
            "import sys\n"
            "from pyftpdlib.authorizers import DummyAuthorizer\n"
            "from pyftpdlib.handlers import FTPHandler\n"
            "from pyftpdlib.servers import FTPServer\n"
            "user = sys.stdin.readline().rstrip('\\n')\n"
            "password = sys.stdin.readline().rstrip('\\n')\n"
            "authorizer = DummyAuthorizer()\n"
            "authorizer.add_user(user, password, sys.argv[1], perm=sys.argv[3])\n"
            "FTPHandler.authorizer = authorizer\n"
            // A server that won't rename over a file, as some don't.
            "if sys.argv[4] == 'keep':\n"
            "    import os\n"
            "    rename_to = FTPHandler.ftp_RNTO\n"
            "    def refuse_existing(self, path):\n"
            "        if os.path.lexists(path):\n"
            "            self.respond('550 A file of that name exists.')\n"
            "            return\n"
            "        return rename_to(self, path)\n"
            "    FTPHandler.ftp_RNTO = refuse_existing\n"
            // Names as their bytes, as a server on a Unix file system sends
            // them; by default a byte that isn't UTF-8 would go out as "?".
            "FTPHandler.unicode_errors = 'surrogateescape'\n"
            // A server that only lists in the LIST form when asked to.
            "if sys.argv[2] == 'list-only':\n"
            "    FTPHandler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ('MLSD', 'MLST')}\n"
            // A server whose names are at most so many bytes long.
            "limit = int(sys.argv[6])\n"
            "if limit > 0:\n"
            "    import os\n"
            "    def limited(command):\n"
            "        handler = getattr(FTPHandler, 'ftp_' + command)\n"
            "        def refuse_long(self, path, *rest):\n"
            "            if len(os.fsencode(os.path.basename(path))) > limit:\n"
            "                self.respond('553 File name too long.')\n"
            "                return\n"
            "            return handler(self, path, *rest)\n"
            "        setattr(FTPHandler, 'ftp_' + command, refuse_long)\n"
            "    for command in ('STOR', 'RNTO', 'MKD'):\n"
            "        limited(command)\n"
            // The connection cut at the n-th of a command, before it is done,
            // or once it is done but before its reply goes out.
            "if sys.argv[5]:\n"
            "    command, nth, when = sys.argv[5].split(':')\n"
            "    seen = {'count': 0}\n"
            "    handler = getattr(FTPHandler, 'ftp_' + command)\n"
            "    def cut(self, *args):\n"
            "        seen['count'] += 1\n"
            "        if seen['count'] != int(nth):\n"
            "            return handler(self, *args)\n"
            "        if when == 'after':\n"
            "            self.respond = lambda *a, **k: None\n"
            "            handler(self, *args)\n"
            "        self.close()\n"
            "    setattr(FTPHandler, 'ftp_' + command, cut)\n"
            "server = FTPServer(('127.0.0.1', 0), FTPHandler)\n"
            "print(server.address[1], flush=True)\n"
            "server.serve_forever()\n");
        process.setStandardErrorFile(QProcess::nullDevice());
        endWithTheTest(process);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), script, root.path(), machineListing ? QStringLiteral("mlsd") : QStringLiteral("list-only"),
                       permissions, renamesOverFiles ? QStringLiteral("replace") : QStringLiteral("keep"), cutAt,
                       QString::number(nameLimit)});
        if (!process.waitForStarted())
            return false;
        process.write((user + u'\n' + password + u'\n').toUtf8());
        process.closeWriteChannel();
        const QDeadlineTimer deadline(kLastResortWaitMs);
        while (!process.canReadLine() && process.state() == QProcess::Running && !deadline.hasExpired())
            process.waitForReadyRead(int(deadline.remainingTime()));
        port = quint16(process.readLine().trimmed().toUInt());
        return port != 0 && waitForGreeting(port, "220");
    }
    ~FtpServer()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    QString path(const QString &relative) const { return QDir(root.path()).filePath(relative); }

    bool machineListing = true; // false: neither MLSD nor MLST, as many servers
    bool renamesOverFiles = true; // false: RNTO onto an existing name is refused
    QString permissions = QStringLiteral("elradfmwMT"); // pyftpdlib's letters; without M, no SITE CHMOD
    // "RNTO:2:after": the connection is cut at the second RNTO, once it is
    // done and before its reply; "…:before" cuts it instead of doing it.
    QString cutAt;
    int nameLimit = 0; // bytes a name may have (0: the file system's)
    QTemporaryDir root;
    quint16 port = 0;
    QProcess process;
};

// sshd on loopback under a configuration of the test's own, started in a
// private mount namespace whose /etc/passwd and /etc/shadow are files of the
// test's: its user, with a password made up for the run, exists there only.
// The user's home is a temporary folder.
class SshServer
{
public:
    const QString user = QStringLiteral("tamvel-") + randomText(8).toLower();
    const QString password = randomText(24);
    // Settings that go before the usual ones: sshd keeps the first value of a keyword.
    QByteArray leadingConfig;
    // Options of the SFTP service ("-P posix-rename" refuses that request).
    QString sftpOptions;

    // Why the SFTP tests can't run here, or none.
    static std::optional<QString> unavailableReason()
    {
        if (geteuid() != 0)
            return QStringLiteral("the SFTP tests run sshd in a mount namespace of their own, which needs root");
        for (const char *program : {"/usr/sbin/sshd", "/usr/bin/unshare", "/usr/bin/ssh-keygen"}) {
            if (!QFile::exists(QString::fromLatin1(program)))
                return QString::fromLatin1(program) + QStringLiteral(" is missing (./scripts/test installs it)");
        }
        return std::nullopt;
    }

    bool start()
    {
        home = dir.filePath(QStringLiteral("home"));
        if (!QDir().mkpath(home))
            return false;
        QFile systemUsers(QStringLiteral("/etc/passwd"));
        if (!systemUsers.open(QIODevice::ReadOnly))
            return false;
        // The system's users stay, for sshd's own; ours signs in as the test's
        // own user id, so whatever the server writes belongs to the test.
        QByteArray users = systemUsers.readAll();
        if (!users.endsWith('\n'))
            users += '\n';
        users += QStringLiteral("%1:x:%2:%3::%4:/bin/sh\n").arg(user).arg(getuid()).arg(getgid()).arg(home).toUtf8();
        const QByteArray salt = "$6$" + randomText(16).toLatin1() + '$';
        crypt_data data{};
        const char *hash = crypt_r(password.toUtf8().constData(), salt.constData(), &data);
        if (!hash || hash[0] == '*')
            return false;
        m_users = users;
        m_shadow = user.toUtf8() + ':' + hash + ":::::::\n";
        return startWithNewKey();
    }

    // A fresh host key: the same server now shows another fingerprint.
    bool startWithNewKey()
    {
        stop();
        const QString key = dir.filePath(QStringLiteral("host_key_%1").arg(++keys));
        if (!run(QStringLiteral("/usr/bin/ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                          QStringLiteral("-N"), QString(), QStringLiteral("-f"), key}))
            return false;
        if (port == 0)
            port = freePort();
        // A port found free may be taken by another test's server before
        // ours binds it, and that server would answer in our place: ours
        // must say it listens, else it tries another port.
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt > 0)
                port = freePort();
            if (const std::optional<bool> started = startOn(key))
                return *started;
        }
        return false;
    }

private:
    // True once our sshd listens on the port, false when it couldn't be
    // set up, none when the port was taken.
    std::optional<bool> startOn(const QString &key)
    {
        const QByteArray config = leadingConfig + QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3\n"
                                                 "PasswordAuthentication yes\nPermitRootLogin yes\nPermitEmptyPasswords no\n"
                                                 "KbdInteractiveAuthentication no\nPubkeyAuthentication no\nAuthorizedKeysFile none\n"
                                                 "UsePAM no\nAllowUsers %4\nSubsystem sftp internal-sftp %5\nStrictModes no\n"
                                                 "LogLevel VERBOSE\n")
                                      .arg(port)
                                      .arg(key, dir.filePath(QStringLiteral("sshd.pid")), user, sftpOptions)
                                      .toUtf8();
        if (!writeFile(dir.filePath(QStringLiteral("sshd_config")), config, QFile::ReadOwner | QFile::WriteOwner)
            || !writeFile(dir.filePath(QStringLiteral("passwd")), m_users, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther)
            || !writeFile(dir.filePath(QStringLiteral("shadow")), m_shadow, QFile::ReadOwner | QFile::WriteOwner))
            return false;
        // The mounts live as long as sshd: nobody else sees them, and they go
        // with it. Our passwd and shadow lie over /etc rather than on its two
        // names: a useradd elsewhere renames new files over those names, which
        // takes a mount on them away and leaves sshd with the system's users.
        static const QString inNamespace = QStringLiteral(
            "mkdir -p -m 0700 \"$1/etc\" && mount -t tmpfs -o mode=0700,size=1m tamvel-test-etc \"$1/etc\""
            " && mkdir \"$1/etc/upper\" \"$1/etc/work\" && cp \"$1/passwd\" \"$1/shadow\" \"$1/etc/upper/\""
            " && mount -t overlay -o lowerdir=/etc,upperdir=\"$1/etc/upper\",workdir=\"$1/etc/work\" tamvel-test-etc /etc"
            " && mount -t tmpfs -o mode=0755,size=1m tamvel-test-run /run && mkdir -m 0755 /run/sshd"
            " && exec /usr/sbin/sshd -D -e -f \"$1/sshd_config\"");
        process.setProcessChannelMode(QProcess::MergedChannels);
        endWithTheTest(process);
        process.start(QStringLiteral("/usr/bin/unshare"),
                      {QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("--"),
                       QStringLiteral("/bin/sh"), QStringLiteral("-c"), inNamespace, QStringLiteral("sh"), dir.path()});
        const qsizetype from = output.size();
        const QByteArray listening = QStringLiteral("Server listening on 127.0.0.1 port %1.").arg(port).toUtf8();
        bool started = process.waitForStarted();
        const QDeadlineTimer deadline(kLastResortWaitMs);
        while (started && output.indexOf(listening, from) < 0 && process.state() == QProcess::Running && !deadline.hasExpired()) {
            process.waitForReadyRead(100);
            output += process.readAll();
        }
        output += process.readAll();
        const bool taken = output.indexOf("Address already in use", from) >= 0;
        // It says so once it listens: no probe connection is needed.
        started = started && output.indexOf(listening, from) >= 0;
        // sshd reads its copies, which go with its namespace; a killed test leaves no password hash behind.
        QFile::remove(dir.filePath(QStringLiteral("passwd")));
        QFile::remove(dir.filePath(QStringLiteral("shadow")));
        if (!started && taken) {
            stop();
            return std::nullopt;
        }
        return started;
    }

public:
    // What sshd wrote so far.
    QString log()
    {
        output += process.readAll();
        return QString::fromUtf8(output);
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        output += process.readAll();
        process.terminate();
        process.waitForFinished(5000);
    }
    ~SshServer() { stop(); }

    QTemporaryDir dir;
    QString home;
    quint16 port = 0;
    int keys = 0;
    QProcess process;
    QByteArray output;

private:
    QByteArray m_users;
    QByteArray m_shadow;
};

} // namespace peers
