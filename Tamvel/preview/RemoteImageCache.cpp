// Process-wide cache of remote images, filled in the background.
#include "preview/RemoteImageCache.h"

#include "preview/PreviewFileLoading.h"

#include "platform/AppLog.h"
#include "platform/HtmlReferences.h"

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

namespace CanvasPreviewBuilder {

namespace {

constexpr qint64 maximumRemoteImageBytes = 10LL * 1024 * 1024;
constexpr int remoteImageTimeoutMs = 5000;

QMutex remoteImageLock;
QHash<QString, std::optional<QString>> remoteImageCache;
QSet<QString> remoteImagesInFlight;

// Lives on the main thread and has no disk cache; each request sends and keeps no cookies.
QNetworkAccessManager *remoteImageSession()
{
    static QPointer<QNetworkAccessManager> session;
    if (!session)
        session = new QNetworkAccessManager(QCoreApplication::instance());
    return session;
}

QString mimeTypeForAddress(const QUrl &url, const QString &contentType)
{
    const QString name = url.path().section(u'/', -1);
    if (name.contains(u'.')) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
        if (type.isValid() && type.name().startsWith(QLatin1String("image/")))
            return type.name();
    }
    if (!contentType.isEmpty())
        return contentType;
    return QStringLiteral("image/jpeg");
}

void prefetchRemoteImage(const QString &address, const QUrl &url)
{
    qCInfo(logNetwork, "Prefetching remote image: %s", qUtf8Printable(address));
    QNetworkRequest request(url);
    request.setTransferTimeout(remoteImageTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    QNetworkReply *reply = remoteImageSession()->get(request);
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maximumRemoteImageBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, address, url] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString contentType =
            reply->header(QNetworkRequest::ContentTypeHeader).toString().section(u';', 0, 0).trimmed().toLower();
        const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
        // Only a real image is kept: an error page must never show up as one.
        const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status < 300
                        && contentType.startsWith(QLatin1String("image/")) && !body.isEmpty()
                        && body.size() <= maximumRemoteImageBytes;
        if (!ok) {
            qCWarning(logNetwork, "Remote image prefetch failed: %s", qUtf8Printable(address));
            storeRemoteImage(address, std::nullopt);
            return;
        }
        storeRemoteImage(address, QStringLiteral("data:") + mimeTypeForAddress(url, contentType)
                                      + QStringLiteral(";base64,") + QString::fromLatin1(body.toBase64()));
    });
}

} // namespace

QString rewriteRemoteImageSources(QString html)
{
    const auto isAddress = [](QStringView value) {
        for (const char *scheme : {"http://", "https://"}) {
            const QLatin1StringView prefix(scheme);
            if (value.size() > prefix.size() && value.startsWith(prefix, Qt::CaseInsensitive))
                return true;
        }
        return false;
    };
    const QList<HtmlReferences::Reference> matches = HtmlReferences::scan(
        html, {QLatin1StringView("src"), QLatin1StringView("img"), HtmlReferences::Value::untilQuote, isAddress});
    QStringList toFetch;
    QList<std::pair<std::pair<qsizetype, qsizetype>, QString>> edits;
    {
        QMutexLocker lock(&remoteImageLock);
        for (qsizetype i = matches.size() - 1; i >= 0; --i) {
            const auto &match = matches[i];
            const QString address = match.value(html).toString();
            const auto entry = remoteImageCache.constFind(address);
            if (entry == remoteImageCache.cend())
                toFetch.append(address);
            else if (entry->has_value())
                edits.append({{match.valueStart, match.valueLength}, **entry});
        }
    }
    prefetchRemoteImages(toFetch);
    return replaceRanges(html, std::move(edits));
}

void prefetchRemoteImages(const QStringList &addresses)
{
    if (addresses.isEmpty())
        return;
    QStringList kept;
    {
        QMutexLocker lock(&remoteImageLock);
        for (const QString &address : addresses) {
            if (remoteImageCache.contains(address) || remoteImagesInFlight.contains(address))
                continue;
            remoteImagesInFlight.insert(address);
            kept.append(address);
        }
    }
    QCoreApplication *app = QCoreApplication::instance();
    for (const QString &address : kept) {
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() || !app) {
            storeRemoteImage(address, std::nullopt);
            continue;
        }
        // The network session lives on the main thread; builds run elsewhere.
        QMetaObject::invokeMethod(app, [address, url] { prefetchRemoteImage(address, url); }, Qt::QueuedConnection);
    }
}

void storeRemoteImage(const QString &address, const std::optional<QString> &dataURI)
{
    QMutexLocker lock(&remoteImageLock);
    remoteImageCache.insert(address, dataURI);
    remoteImagesInFlight.remove(address);
}

std::optional<std::optional<QString>> remoteImageCacheEntry(const QString &address)
{
    QMutexLocker lock(&remoteImageLock);
    const auto entry = remoteImageCache.constFind(address);
    if (entry == remoteImageCache.cend())
        return std::nullopt;
    return *entry;
}

bool isRemoteImageInFlight(const QString &address)
{
    QMutexLocker lock(&remoteImageLock);
    return remoteImagesInFlight.contains(address);
}

void resetRemoteImageCacheForTesting()
{
    QMutexLocker lock(&remoteImageLock);
    remoteImageCache.clear();
    remoteImagesInFlight.clear();
}

} // namespace CanvasPreviewBuilder
