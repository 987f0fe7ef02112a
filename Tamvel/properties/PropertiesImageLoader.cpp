/*
 * Answers requests for scaled pictures from a cache and loads what is missing. A miss marks its
 * key pending; start() then sends files and data addresses straight to the pool, while web
 * addresses pass through download() before the pool decodes them. The result comes back through
 * deliver(), which turns the pending key into a cached or failed one and emits finished(), after
 * which the same request finds its answer. Pool jobs touch neither the key sets nor the cache;
 * they decode and post the result to the loader's thread.
 */
#include "properties/PropertiesImageLoader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

#include "platform/AppLog.h"
#include "platform/HttpClient.h"

namespace {

// The bytes of a data address; none when it is not one.
std::optional<QByteArray> dataURLBytes(const QUrl &url)
{
    const QString text = url.toString(QUrl::FullyEncoded);
    if (!text.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype comma = text.indexOf(u',');
    if (comma < 0)
        return std::nullopt;
    // The 5 skips "data:". In "data:image/png;base64,AAAA" the comma is at 21, so the header is
    // the 16 characters "image/png;base64".
    const QString header = text.mid(5, comma - 5);
    const QByteArray payload = QByteArray::fromPercentEncoding(text.mid(comma + 1).toLatin1());
    if (header.endsWith(QLatin1String(";base64"), Qt::CaseInsensitive)) {
        auto decoded = QByteArray::fromBase64Encoding(payload);
        if (!decoded)
            return std::nullopt;
        return *decoded;
    }
    return payload;
}

} // namespace

PropertiesImageLoader::PropertiesImageLoader(QObject *parent)
    : QObject(parent)
    , m_cache(cacheBytes)
{
    m_pool.setMaxThreadCount(2);
}

PropertiesImageLoader::~PropertiesImageLoader()
{
    // No decode may post to a destroyed loader.
    m_pool.clear();
    // The queue is empty by now, so this waits for at most two running decodes, which hold a plain
    // pointer to the loader.
    m_pool.waitForDone();
}

PropertiesImageLoader &PropertiesImageLoader::shared()
{
    // The application owns the loader and deletes it; the QPointer then turns null instead of
    // dangling.
    static QPointer<PropertiesImageLoader> loader;
    if (!loader)
        loader = new PropertiesImageLoader(QCoreApplication::instance());
    return *loader;
}

QString PropertiesImageLoader::keyFor(const QUrl &url, const QSize &maxSize) const
{
    QString address = url.toString(QUrl::FullyEncoded);
    if (address.size() > 512) // data addresses: the whole picture
        address = QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
    QString key = address + QStringLiteral("@%1x%2").arg(maxSize.width()).arg(maxSize.height());
    if (url.isLocalFile()) {
        // A file rewritten on disk is read again.
        const QFileInfo info(url.toLocalFile());
        // The stamp also frees a failed file: once rewritten it has a new key, found in neither
        // m_failed nor the cache.
        key += QStringLiteral("#%1-%2").arg(info.lastModified().toMSecsSinceEpoch()).arg(info.size());
    }
    return key;
}

PropertiesImageLoader::Result PropertiesImageLoader::image(const QUrl &url, const QSize &maxSize)
{
    if (!url.isValid() || maxSize.isEmpty())
        return {State::failed, {}};
    const QString key = keyFor(url, maxSize);
    if (const QImage *cached = m_cache.object(key))
        return {State::loaded, *cached};
    if (m_failed.contains(key))
        return {State::failed, {}};
    if (!m_pending.contains(key)) {
        // Marked before start(), as deliver() takes the mark away; until then, repeated requests
        // for the key start no second load.
        m_pending.insert(key);
        start(key, url, maxSize);
    }
    return {State::loading, {}};
}

QImage PropertiesImageLoader::decode(QIODevice *device, const QSize &maxSize)
{
    QImageReader reader(device);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // A 10000x10 picture fitted into 100x100 comes out as 100x0, so each side is raised to at
    // least 1.
    if (size.isValid() && (size.width() > maxSize.width() || size.height() > maxSize.height()))
        reader.setScaledSize(size.scaled(maxSize, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // size() is the size before the auto transform. A 4000x2000 picture stored sideways is read at
    // 400x200 for a limit of 400x200, turned to 200x400, and brought down to 100x200 here.
    if (image.width() > maxSize.width() || image.height() > maxSize.height())
        image = image.scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

void PropertiesImageLoader::start(const QString &key, const QUrl &url, const QSize &maxSize)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        download(key, url, maxSize);
        return;
    }
    std::optional<QByteArray> data;
    QString path;
    if (url.isLocalFile()) {
        path = url.toLocalFile();
    } else {
        data = dataURLBytes(url);
        // Queued, so that image() has returned loading before finished() is emitted.
        if (!data) {
            // Neither a file, a data address nor the web: nothing to load.
            QMetaObject::invokeMethod(this, [this, key, url] { deliver(key, url, {}); }, Qt::QueuedConnection);
            return;
        }
    }
    m_pool.start([this, key, url, maxSize, path, data] {
        QImage image;
        if (data) {
            QByteArray bytes = *data;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            image = decode(&buffer, maxSize);
        } else {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                image = decode(&file, maxSize);
        }
        QMetaObject::invokeMethod(this, [this, key, url, image] { deliver(key, url, image); }, Qt::QueuedConnection);
    });
}

namespace {

// The picture's bytes; none when the server said no or an error, or sent
// more or for longer than a picture takes (which the log says).
QCoro::Task<std::optional<QByteArray>> downloadPicture(QUrl url)
{
    HttpRequest request(url, PropertiesImageLoader::maximumDownloadBytes);
    request.inactivityTimeout = std::chrono::milliseconds(PropertiesImageLoader::downloadTimeoutMs);
    // A server sending a few bytes each 10 seconds stays under the 15 second idle limit; this one
    // ends it after 30.
    request.totalTimeout = std::chrono::milliseconds(PropertiesImageLoader::wholeDownloadMs);
    request.purpose = QStringLiteral("properties-images");
    request.stateless = true;
    try {
        auto opening = Http::openStream(std::move(request));
        HttpStream stream = co_await opening;
        if (stream.status() < 200 || stream.status() >= 300)
            co_return std::nullopt;
        auto reading = stream.readAll();
        co_return co_await reading;
    } catch (const HttpError &error) {
        qCInfo(logNetwork).noquote() << error.describedFor(QStringLiteral("The picture's server"));
        co_return std::nullopt;
    }
}

} // namespace

void PropertiesImageLoader::download(const QString &key, const QUrl &url, const QSize &maxSize)
{
    QPointer<PropertiesImageLoader> self(this);
    // The lambda captures nothing: parameters are copied into the coroutine's frame, while
    // captures would live in the lambda object, which is gone once download() returns with the
    // transfer still running.
    const auto run = [](QPointer<PropertiesImageLoader> self, QString key, QUrl url, QSize maxSize) -> QCoro::Task<void> {
        const std::optional<QByteArray> bytes = co_await downloadPicture(url);
        // The destructor waits for the pool, not for downloads, so the loader may be gone here.
        if (!self)
            co_return;
        if (!bytes) {
            self->deliver(key, url, {});
            co_return;
        }
        PropertiesImageLoader *loader = self.data();
        loader->m_pool.start([loader, key, url, maxSize, bytes = *bytes] {
            QByteArray copy = bytes;
            QBuffer buffer(&copy);
            buffer.open(QIODevice::ReadOnly);
            const QImage image = decode(&buffer, maxSize);
            QMetaObject::invokeMethod(loader, [loader, key, url, image] { loader->deliver(key, url, image); },
                                      Qt::QueuedConnection);
        });
    };
    run(self, key, url, maxSize);
}

void PropertiesImageLoader::deliver(const QString &key, const QUrl &url, const QImage &image)
{
    m_pending.remove(key);
    // A picture larger than the whole cache could never be kept: failed, not loaded again and again.
    if (image.isNull() || !m_cache.insert(key, new QImage(image), qMax<qsizetype>(1, image.sizeInBytes())))
        m_failed.insert(key);
    // Last, so that a slot asking again at once finds the key settled.
    emit finished(url);
}
