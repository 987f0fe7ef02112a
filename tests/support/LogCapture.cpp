/*
 * Stores log messages that reach Qt's handler as lines like "[info] net: text" in one
 * mutex-guarded list, since any thread may log. A channel's log picks its own lines back out of
 * that list by parsing this format, so the two must change together.
 */
#include "support/LogCapture.h"

#include <QLoggingCategory>
#include <QMutexLocker>

#include <cstdio>

namespace {
// Indexed by QtMsgType, so the order is fixed: QtWarningMsg (1) reads "error", QtInfoMsg (4)
// "info".
const char *const levels[] = {"debug", "error", "fault", "fatal", "info"};
QMutex captureMutex;
QStringList captured;

void captureHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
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
    // The list outlives each capture, so a new one starts by emptying it.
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

ChannelLog::ChannelLog(const QLoggingCategory &category)
    : m_prefix(QString::fromLatin1(category.categoryName()))
{
    // Replaces whatever rules an earlier call set.
    QLoggingCategory::setFilterRules(m_prefix + QStringLiteral(".debug=true"));
}

ChannelLog::~ChannelLog()
{
    QLoggingCategory::setFilterRules(QString());
}

QStringList ChannelLog::messages() const
{
    return messagesAfter(QStringLiteral("["));
}

QStringList ChannelLog::messages(QtMsgType level) const
{
    return messagesAfter(u'[' + QString::fromLatin1(levels[level]) + u']');
}

QStringList ChannelLog::messagesAfter(const QString &levelMark) const
{
    QStringList kept;
    const QStringList all = m_capture.lines();
    const QString marker = u' ' + m_prefix + QStringLiteral(": ");
    for (qsizetype i = m_skipped; i < all.size(); ++i) {
        const qsizetype at = all[i].indexOf(marker);
        // In "[debug] net: hi" the marker " net: " sits at 7, after "[debug]"; a space before it
        // means another channel's text merely quotes it.
        if (at > 0 && all[i].startsWith(levelMark) && !all[i].left(at).contains(u' '))
            kept.append(all[i].mid(at + marker.size()));
    }
    return kept;
}
