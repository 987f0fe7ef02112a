#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QThreadPool>
#include <QUrl>

// Pictures for the image picker: files, data addresses and http(s) pictures,
// decoded off the main thread, scaled down to the size asked for and cached.
// A picture that cannot be read or decoded stays failed until its file
// changes. The object lives on the main thread; ask it from there.
class PropertiesImageLoader : public QObject
{
    Q_OBJECT

public:
    enum class State { loading, loaded, failed };
    struct Result
    {
        State state = State::loading;
        QImage image;
    };

    // Bytes of decoded pictures kept; the least recently used go first.
    static constexpr qsizetype cacheBytes = 48 * 1024 * 1024;
    // A download larger than this is dropped as failed.
    static constexpr qint64 maximumDownloadBytes = 16 * 1024 * 1024;
    static constexpr int downloadTimeoutMs = 15000;
    // The whole download, however slowly the server sends it.
    static constexpr int wholeDownloadMs = 30000;

    explicit PropertiesImageLoader(QObject *parent = nullptr);
    ~PropertiesImageLoader() override;

    // The one loader the views share; made on first use on the main thread.
    static PropertiesImageLoader &shared();

    // The picture at url, no larger than maxSize (device pixels, aspect kept,
    // never enlarged). Starts loading when it is neither cached nor on its
    // way; finished() tells when to ask again.
    Result image(const QUrl &url, const QSize &maxSize);

    // Decodes a picture, scaled to fit maxSize; null when it cannot. Any thread.
    static QImage decode(QIODevice *device, const QSize &maxSize);

signals:
    // A load of url ended, loaded or failed.
    void finished(const QUrl &url);

private:
    QString keyFor(const QUrl &url, const QSize &maxSize) const;
    void start(const QString &key, const QUrl &url, const QSize &maxSize);
    void download(const QString &key, const QUrl &url, const QSize &maxSize);
    void deliver(const QString &key, const QUrl &url, const QImage &image);

    QThreadPool m_pool;
    QCache<QString, QImage> m_cache;
    QSet<QString> m_failed;
    QSet<QString> m_pending;
};
