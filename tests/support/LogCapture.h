#pragma once

// Collects log lines for the duration of a test.
#include <QMutex>
#include <QStringList>
#include <QtGlobal>

class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    QStringList linesContaining(const QString &needle) const;

private:
    QtMessageHandler m_previous;
};

class QLoggingCategory;

// The messages of one log channel while it lives, its debug level on.
class ChannelLog
{
public:
    explicit ChannelLog(const QLoggingCategory &category);
    ~ChannelLog();
    // The bare messages, of one level only when asked.
    QStringList messages() const;
    QStringList messages(QtMsgType level) const;
    void clear() { m_skipped = m_capture.lines().size(); }

private:
    QStringList messagesAfter(const QString &levelMark) const;

    LogCapture m_capture;
    QString m_prefix;
    qsizetype m_skipped = 0;
};
