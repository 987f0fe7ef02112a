#pragma once

// A hostile web server in a child process (hostile_http_peer), whose answer
// never ends; with PeakMemory, a test shows that a reader stays within its
// bound whatever comes.
#include "support/PeakMemory.h"

#include <QByteArray>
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
