#include "support/LogCapture.h"

#include <QMutexLocker>

#include <cstdio>

namespace {
QMutex captureMutex;
QStringList captured;

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    static const char *levels[] = {"debug", "error", "fault", "fatal", "info"};
    // Qt aborts right after a fatal message: it would be lost with the capture.
    if (type == QtFatalMsg)
        std::fprintf(stderr, "[fatal] %s: %s\n", context.category, qPrintable(message));
    QMutexLocker lock(&captureMutex);
    captured.append(QStringLiteral("[%1] %2: %3")
                        .arg(QString::fromLatin1(levels[type]), QString::fromLatin1(context.category), message));
}
} // namespace

LogCapture::LogCapture()
{
    QMutexLocker lock(&captureMutex);
    captured.clear();
    m_previous = qInstallMessageHandler(captureHandler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&captureMutex);
    return captured;
}

QStringList LogCapture::linesContaining(const QString &needle) const
{
    return lines().filter(needle);
}
