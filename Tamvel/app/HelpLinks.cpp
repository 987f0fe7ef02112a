#include "app/HelpLinks.h"

#include "platform/Settings.h"
#include "platform/SystemInfo.h"

#include <QCoreApplication>
#include <QUrlQuery>

namespace HelpLinks {

namespace {
QUrl pageUnder(const QString &key, const QString &fallback, const QString &path)
{
    QString root = Settings::value(key, fallback).toString();
    if (!root.endsWith(u'/'))
        root += u'/';
    const QUrl url(root + path);
    return url.isValid() && url.scheme() == u"https" ? url : QUrl();
}

QString gigabytes(double bytes, double unit)
{
    return QString::number(bytes / unit, 'f', 0) + QStringLiteral(" GB");
}
} // namespace

QUrl productPage(const QString &path)
{
    return pageUnder(productSiteKey, QStringLiteral("https://tamvel.app/"), path);
}

QUrl makerPage(const QString &path)
{
    return pageUnder(makerSiteKey, QStringLiteral("https://kelvoran.com/"), path);
}

QString buildFeedbackDiagnostics(const Diagnostics &d)
{
    QString storage = QStringLiteral("Unknown");
    if (d.storageTotalBytes || d.storageAvailableBytes)
        storage = QStringLiteral("%1 total, %2 available")
                      .arg(gigabytes(d.storageTotalBytes.value_or(0), 1e9), gigabytes(d.storageAvailableBytes.value_or(0), 1e9));
    return QStringList{
        QStringLiteral("App Version: ") + d.appVersion,
        QStringLiteral("Account: ") + d.accountLine,
        QStringLiteral("Linux: ") + d.systemVersion,
        QStringLiteral("Device: ") + d.deviceModel,
        QStringLiteral("CPU Cores: ") + QString::number(d.processorCount),
        QStringLiteral("Memory: ") + gigabytes(d.physicalMemoryBytes, 1073741824.0),
        QStringLiteral("Storage: ") + storage,
    }
        .join(u'\n');
}

QUrl feedbackMailURL(const Diagnostics &diagnostics)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(Settings::value(supportEmailKey, QStringLiteral("support@kelvoran.com")).toString());
    QUrlQuery query;
    const QString body = QStringLiteral("\n\n") + QString(40, u'-') + QStringLiteral("\nPlease write your feedback above "
                                                                                     "this line.\n\n")
        + buildFeedbackDiagnostics(diagnostics);
    query.addQueryItem(QStringLiteral("subject"), QString::fromUtf8(QUrl::toPercentEncoding(QStringLiteral("Tamvel Feedback"))));
    query.addQueryItem(QStringLiteral("body"), QString::fromUtf8(QUrl::toPercentEncoding(body)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

Diagnostics currentDiagnostics(const QString &accountLine)
{
    Diagnostics d;
    const QString version = QCoreApplication::applicationVersion();
    d.appVersion = (version.isEmpty() ? QStringLiteral("Unknown") : version) + QStringLiteral(" (")
        + (version.isEmpty() ? QStringLiteral("Unknown") : version) + u')';
    d.accountLine = accountLine;
    d.systemVersion = SystemInfo::systemVersionText();
    const auto model = SystemInfo::deviceModel();
    d.deviceModel = model && !model->isEmpty() ? *model : QStringLiteral("Unknown computer");
    d.processorCount = SystemInfo::processorCount();
    d.physicalMemoryBytes = double(SystemInfo::physicalMemoryBytes());
    if (const auto storage = SystemInfo::documentsStorage()) {
        d.storageTotalBytes = double(storage->totalBytes);
        d.storageAvailableBytes = double(storage->availableBytes);
    }
    return d;
}

} // namespace HelpLinks
