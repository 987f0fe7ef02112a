/*
 * Replaces the http and https sources of a document's img tags with data: URIs that are already
 * held, and leaves the rest to be downloaded for a later build. A rewrite looks up its addresses
 * in a shared table and passes the unknown ones to the prefetch, which claims them and queues a
 * coroutine on the application's thread. The coroutine ends by storing a data: URI or a failure,
 * and the next rewrite finds that entry. The table sits behind one mutex in a shared state object,
 * to which a running download holds just a weak pointer.
 */
#include "preview/RemoteImageCache.h"

#include "preview/PreviewFileLoading.h"

#include "platform/AppLog.h"
#include "markup/HtmlReferences.h"
#include "platform/HttpClient.h"

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QMutex>
#include <QPointer>
#include <QThread>

namespace CanvasPreviewBuilder {

// An address is in neither container (unknown), in inFlight (claimed by a fetch) or in images
// (settled).
struct RemoteImageCache::State
{
    // Guards both containers. It is not recursive, so code holding it must not call store,
    // prefetchRemoteImages or entry.
    mutable QMutex lock;
    // Keyed by the address as text, without normalizing. An empty value is a failed fetch and
    // counts as settled, so the prefetch doesn't try that address again.
    QHash<QString, std::optional<QString>> images;
    QSet<QString> inFlight;

    // Both changes happen under one lock. Otherwise another thread could find the address in
    // neither container and start a second fetch.
    void store(const QString &address, const std::optional<QString> &dataURI)
    {
        QMutexLocker locker(&lock);
        images.insert(address, dataURI);
        inFlight.remove(address);
    }
};

namespace {

constexpr qint64 maximumRemoteImageBytes = 10LL * 1024 * 1024;
constexpr int remoteImageTimeoutMs = 5000;

// An image extension in the path wins over the server's type: "/a/logo.png?v=2" gives "logo.png"
// and so image/png. A name without a dot, or with an extension such as .php, falls back to
// contentType.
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

// Runs on the main thread, where the shared network managers live.
QCoro::Task<void> prefetchRemoteImage(std::weak_ptr<RemoteImageCache::State> cache, QString address, QUrl url)
{
    // The parameters are taken by value because the coroutine goes on after the call that started
    // it has returned.
    qCInfo(logNetwork, "Prefetching remote image: %s", qUtf8Printable(address));
    HttpRequest request(url, maximumRemoteImageBytes);
    request.inactivityTimeout = std::chrono::milliseconds(remoteImageTimeoutMs);
    // A picture the page shows while it builds: a server that trickles it
    // leaves the page's own address in place, not a fetch for ever.
    request.totalTimeout = std::chrono::seconds(30);
    request.purpose = QStringLiteral("remote-images");
    request.stateless = true;
    int status = 0;
    QString contentType;
    QByteArray body;
    try {
        auto opened = Http::openStream(std::move(request));
        HttpStream stream = co_await opened;
        status = stream.status();
        // "Image/PNG; charset=x" becomes "image/png", the form the prefix test below expects.
        contentType = QString::fromLatin1(stream.header("Content-Type")).section(u';', 0, 0).trimmed().toLower();
        // One past the limit fails the reading: no image of it is kept.
        auto read = stream.readAll();
        body = co_await read;
    } catch (const HttpError &error) {
        qCWarning(logNetwork).noquote() << error.describedFor(QStringLiteral("The server of a page's picture"));
        // The status may already be 200 when the body breaks off; zero sends this case down the
        // failure path too.
        status = 0;
    }
    // Only a real image is kept: an error page must never show up as one.
    const bool ok = status >= 200 && status < 300 && contentType.startsWith(QLatin1String("image/")) && !body.isEmpty()
                    && body.size() <= maximumRemoteImageBytes;
    if (!ok) {
        qCWarning(logNetwork, "Remote image prefetch failed: %s", qUtf8Printable(address));
        // Storing the failure also ends the claim in inFlight.
        if (const auto state = cache.lock())
            state->store(address, std::nullopt);
        co_return;
    }
    if (const auto state = cache.lock())
        state->store(address, QStringLiteral("data:") + mimeTypeForAddress(url, contentType) + QStringLiteral(";base64,")
                                  + QString::fromLatin1(body.toBase64()));
}

} // namespace

RemoteImageCache::RemoteImageCache() : m_state(std::make_shared<State>()) {}

RemoteImageCache::~RemoteImageCache() = default;

QString RemoteImageCache::rewriteRemoteImageSources(QString html)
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
        // The lock covers the lookups alone. It must be released before prefetchRemoteImages,
        // which takes it again.
        QMutexLocker lock(&m_state->lock);
        for (qsizetype i = matches.size() - 1; i >= 0; --i) {
            const auto &match = matches[i];
            const QString address = match.value(html).toString();
            const auto entry = m_state->images.constFind(address);
            // A failed entry matches neither branch: the source stays as written and isn't
            // requested again.
            if (entry == m_state->images.cend())
                toFetch.append(address);
            else if (entry->has_value())
                edits.append({{match.valueStart, match.valueLength}, **entry});
        }
    }
    prefetchRemoteImages(toFetch);
    return replaceRanges(std::move(html), std::move(edits));
}

void RemoteImageCache::prefetchRemoteImages(const QStringList &addresses)
{
    if (addresses.isEmpty())
        return;
    QStringList kept;
    {
        QMutexLocker lock(&m_state->lock);
        for (const QString &address : addresses) {
            // Claiming inside the loop also removes duplicates: the second of two equal addresses
            // finds the first in inFlight.
            if (m_state->images.contains(address) || m_state->inFlight.contains(address))
                continue;
            m_state->inFlight.insert(address);
            kept.append(address);
        }
    }
    QCoreApplication *app = QCoreApplication::instance();
    // Runs without the lock, since storeRemoteImage takes it.
    for (const QString &address : kept) {
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() || !app) {
            // Settles an address that can't be fetched; otherwise its claim would stay in inFlight
            // for good.
            storeRemoteImage(address, std::nullopt);
            continue;
        }
        // The network session lives on the main thread; builds run elsewhere.
        std::weak_ptr<State> cache = m_state;
        // Queued even when the caller is on the application's thread, so the download never starts
        // inside a build.
        QMetaObject::invokeMethod(
            app, [cache, address, url] { prefetchRemoteImage(cache, address, url); }, Qt::QueuedConnection);
    }
}

void RemoteImageCache::storeRemoteImage(const QString &address, const std::optional<QString> &dataURI)
{
    m_state->store(address, dataURI);
}

// An address still being fetched gives the same answer as one never asked for.
std::optional<std::optional<QString>> RemoteImageCache::entry(const QString &address) const
{
    QMutexLocker lock(&m_state->lock);
    const auto found = m_state->images.constFind(address);
    if (found == m_state->images.cend())
        return std::nullopt;
    return *found;
}

} // namespace CanvasPreviewBuilder
