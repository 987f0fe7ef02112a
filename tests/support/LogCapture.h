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
