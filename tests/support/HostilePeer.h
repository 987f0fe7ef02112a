#pragma once

// A hostile web server in a child process (hostile_http_peer), whose answer
// never ends, and the process's peak memory, to show that a reader stays
// within its bound whatever comes.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QUrl>

class HostilePeer
{
public:
    enum class Reply { endless, announced, tinyChunks, trickle };

    explicit HostilePeer(Reply reply)
    {
        static const char *const modes[] = {"endless", "announced", "tiny", "trickle"};
        m_process.start(QStringLiteral(HOSTILE_HTTP_PEER), {QString::fromLatin1(modes[int(reply)])});
        if (m_process.waitForStarted(10000) && m_process.waitForReadyRead(10000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~HostilePeer()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    HostilePeer(const HostilePeer &) = delete;
    HostilePeer &operator=(const HostilePeer &) = delete;

    bool isListening() const { return m_port > 0; }
    QUrl url(const QString &path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
    }

    static const char *name(Reply reply)
    {
        static const char *const names[] = {"a body without end", "a huge announced body", "a trickle of one-byte chunks",
                                            "a slow trickle"};
        return names[int(reply)];
    }

private:
    QProcess m_process;
    int m_port = 0;
};

// The process's peak resident memory, in KiB, since the last reset.
namespace PeakMemory {

inline bool reset()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

inline long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// How much the process's peak grew while run ran, in KiB.
template<typename Run>
long growthKiB(Run &&run)
{
    if (!reset())
        return -1;
    const long before = peakKiB();
    run();
    return peakKiB() - before;
}

} // namespace PeakMemory
