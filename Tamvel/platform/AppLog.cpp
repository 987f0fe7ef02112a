#include "platform/AppLog.h"

#include <QDateTime>
#include <cstdio>

Q_LOGGING_CATEGORY(logPreview, "com.kelvoran.Tamvel.Preview", QtInfoMsg)
Q_LOGGING_CATEGORY(logProjectIO, "com.kelvoran.Tamvel.ProjectIO", QtInfoMsg)
Q_LOGGING_CATEGORY(logChat, "com.kelvoran.Tamvel.Chat", QtInfoMsg)
Q_LOGGING_CATEGORY(logNetwork, "com.kelvoran.Tamvel.Network", QtInfoMsg)
Q_LOGGING_CATEGORY(logHangWatchdog, "com.kelvoran.Tamvel.HangWatchdog", QtInfoMsg)

namespace AppLog {

namespace {
const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return "debug";
    case QtInfoMsg: return "info";
    case QtWarningMsg: return "error";
    case QtCriticalMsg: return "fault";
    case QtFatalMsg: return "fatal";
    }
    return "info";
}

QString bounded(const QString &message)
{
    if (message.size() <= maxMessageCharacters)
        return message;
    qsizetype kept = maxMessageCharacters;
    if (message.at(kept - 1).isHighSurrogate())
        --kept;
    return message.first(kept)
        + QStringLiteral("… (cut short: %1 more characters not logged)").arg(message.size() - kept);
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray line = QStringLiteral("%1 [%2] %3: %4\n")
                                .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs),
                                     QString::fromLatin1(levelName(type)),
                                     QString::fromLatin1(context.category ? context.category : "default"),
                                     bounded(message))
                                .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}
} // namespace

void installMessageHandler()
{
    qInstallMessageHandler(handler);
}

QString seconds(double value, int precision)
{
    return QString::number(value, 'f', precision);
}

} // namespace AppLog
