#pragma once

// Real FTP and SSH servers on 127.0.0.1 for the server-transfer tests:
// Debian's pyftpdlib and OpenSSH's sshd with a configuration, host key and
// test user of the test's own. Each listens on a port chosen free and is
// stopped with its object.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <unistd.h>

namespace peers {

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Waits until something on the port greets with a line starting with prefix.
inline bool waitForGreeting(quint16 port, const QByteArray &prefix, int timeoutMs = 15000)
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

inline bool run(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    process.start(program, arguments);
    if (!input.isEmpty()) {
        process.write(input);
        process.closeWriteChannel();
    }
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

class FtpServer
{
public:
    static inline const QString user = QStringLiteral("webmaster");
    static inline const QString password = QStringLiteral("ftp-pass-7");

    bool start()
    {
        port = freePort();
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-m"), QStringLiteral("pyftpdlib"), QStringLiteral("-i"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("-p"), QString::number(port), QStringLiteral("-u"), user, QStringLiteral("-P"),
                       password, QStringLiteral("-d"), root.path(), QStringLiteral("-w")});
        return process.waitForStarted() && waitForGreeting(port, "220");
    }
    ~FtpServer()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
    QString path(const QString &relative) const { return QDir(root.path()).filePath(relative); }

    QTemporaryDir root;
    quint16 port = 0;
    QProcess process;
};

// sshd as root with a user whose password the test sets.
class SshServer
{
public:
    static inline const QString user = QStringLiteral("tamveltest");
    static inline const QString password = QStringLiteral("sftp-pass-9");

    // Why the SFTP tests can't run here, or none.
    static std::optional<QString> unavailableReason()
    {
        if (geteuid() != 0)
            return QStringLiteral("the SFTP tests run sshd and add their user, which needs root");
        if (!QFile::exists(QStringLiteral("/usr/sbin/sshd")))
            return QStringLiteral("/usr/sbin/sshd is missing (Debian's openssh-server)");
        return std::nullopt;
    }

    bool start()
    {
        QDir().mkpath(QStringLiteral("/run/sshd"));
        if (!run(QStringLiteral("/usr/bin/id"), {user})
            && !run(QStringLiteral("/usr/sbin/useradd"), {QStringLiteral("-m"), QStringLiteral("-s"), QStringLiteral("/bin/sh"), user}))
            return false;
        if (!run(QStringLiteral("/usr/sbin/chpasswd"), {}, (user + u':' + password + u'\n').toUtf8()))
            return false;
        home = QStringLiteral("/home/") + user;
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
        QFile config(dir.filePath(QStringLiteral("sshd_config")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3\nPasswordAuthentication yes\n"
                                    "KbdInteractiveAuthentication no\nPubkeyAuthentication no\nUsePAM no\n"
                                    "Subsystem sftp internal-sftp\nStrictModes no\nLogLevel VERBOSE\n")
                         .arg(port)
                         .arg(key, dir.filePath(QStringLiteral("sshd.pid")))
                         .toUtf8());
        config.close();
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/usr/sbin/sshd"), {QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), config.fileName()});
        return process.waitForStarted() && waitForGreeting(port, "SSH-");
    }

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
};

} // namespace peers
