#pragma once

// A hostile web server in a child process (hostile_http_peer), whose answer
// never ends; with PeakMemory, a test shows that a reader stays within its
// bound whatever comes.
#include "support/PeakMemory.h"
#include "support/LastResort.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include <algorithm>
#include <chrono>
#include <utility>
#include <thread>

class HostilePeer
{
public:
    enum class Reply { endless, announced, tinyChunks, trickle };

    explicit HostilePeer(Reply reply)
    {
        static const char *const modes[] = {"endless", "announced", "tiny", "trickle"};
        m_process.start(QStringLiteral(HOSTILE_HTTP_PEER), {QString::fromLatin1(modes[int(reply)])});
        if (m_process.waitForStarted(kLastResortWaitMs) && m_process.waitForReadyRead(kLastResortWaitMs))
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
    // The number of the last answer the peer started.
    int lastAnswer()
    {
        hearAll();
        return m_lastAnswer;
    }
    // Whether that answer's client hung up.
    bool lastAnswerGone()
    {
        hearAll();
        return m_lastGone == m_lastAnswer;
    }
    // Blocks until the peer says the answer is held now, its client taking
    // none of it (true), or that client hung up (false), or until a long
    // while went by (false).
    bool waitUntilHeld(int answer)
    {
        hearAll(); // what it said before now is past
        if (m_lastGone == answer)
            return false;
        for (;;) {
            while (!m_process.canReadLine())
                if (!m_process.waitForReadyRead(kLastResortWaitMs))
                    return false;
            if (const auto [word, number] = hear(); number == answer && (word == "held" || word == "gone"))
                return word == "held";
        }
    }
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
    std::pair<QByteArray, int> hear()
    {
        const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
        const int number = words.value(1).toInt();
        if (words.value(0) == "answering")
            m_lastAnswer = std::max(m_lastAnswer, number);
        else if (words.value(0) == "gone")
            m_lastGone = std::max(m_lastGone, number);
        return {words.value(0), number};
    }
    void hearAll()
    {
        while (m_process.waitForReadyRead(0)) {
        }
        while (m_process.canReadLine())
            hear();
    }

    QProcess m_process;
    int m_port = 0;
    int m_lastAnswer = 0;
    int m_lastGone = 0;
};

// While it lives, the thread that made it (the window's, in a test) is busy
// at each turn of its event loop until Qt's network thread has taken all it
// takes of the peer's answer, as a window is that lays out a large page
// meanwhile: the peer's bytes wait and that thread sleeps, so whatever it
// handed over waits unread, the most there is to hold. Between answers, and
// before the peer answers, the thread is free.
class BusyWindowThread
{
public:
    explicit BusyWindowThread(HostilePeer &peer)
    {
        QObject::connect(&m_turn, &QTimer::timeout, [&peer, before = peer.lastAnswer()] {
            // Free while no answer of its runs: a request's body goes out through this thread.
            const int answer = peer.lastAnswer();
            if (answer <= before || peer.lastAnswerGone())
                return;
            // Asleep at two looks a moment apart: not between two reads.
            int looks = 0;
            while (peer.waitUntilHeld(answer)) {
                ++looks;
                if (networkThreadsAsleep() && (std::this_thread::sleep_for(std::chrono::milliseconds(5)), networkThreadsAsleep())) {
                    std::fprintf(stderr, "turn after %d looks: %ld KiB\n", looks, PeakMemory::peakKiB());
                    return;
                }
            }
            std::fprintf(stderr, "turn ended by gone after %d looks: %ld KiB\n", looks, PeakMemory::peakKiB());
        });
        m_turn.start(0);
    }

private:
    // Whether every thread of Qt's network managers in this process sleeps.
    static bool networkThreadsAsleep()
    {
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile name(tasks.filePath(task + QStringLiteral("/comm")));
            if (!name.open(QIODevice::ReadOnly) || !name.readAll().startsWith("QNetworkAccess"))
                continue;
            QFile stat(tasks.filePath(task + QStringLiteral("/stat")));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "pid (name) state …": the state follows the name's last parenthesis.
            const QByteArray line = stat.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (close >= 0 && line.mid(close + 2, 1) != "S")
                return false;
        }
        return true;
    }

    QTimer m_turn;
};
