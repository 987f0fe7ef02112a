#include "figma/ui/FigmaThumbnailPictures.h"

#include "figma/FigmaImageExport.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace {

// The tile's picture from the fetched bytes; a null image when they aren't
// one. Runs on a worker thread.
QImage tilePicture(const QByteArray &bytes, QSize size)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A reader that can decode at a smaller size (JPEG) is asked to.
    if (const QSize whole = reader.size(); whole.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        const QSize covering = whole.scaled(size, Qt::KeepAspectRatioByExpanding);
        if (covering.width() < whole.width())
            reader.setScaledSize(covering);
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // A smooth scale works in full colour: a frame of 20,000 pixels a side
    // is first cut down in its own format to a few times the tile.
    if (image.width() > 4 * size.width() && image.height() > 4 * size.height())
        image = image.scaled(size * 4, Qt::KeepAspectRatioByExpanding, Qt::FastTransformation);
    const QImage covering = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return covering.copy((covering.width() - size.width()) / 2, (covering.height() - size.height()) / 2, size.width(),
                         size.height());
}

} // namespace

FigmaThumbnailPictures::FigmaThumbnailPictures(QSize size, QObject *parent)
    : QObject(parent)
    , m_size(size)
    , m_pictures(48 * 1024)
    , m_scaling(std::make_shared<QThreadPool>())
{
    // Two at a time: a large frame's picture takes its memory while it is read.
    m_scaling->setMaxThreadCount(2);
}

// The few pictures still being scaled finish on their own and are dropped.
FigmaThumbnailPictures::~FigmaThumbnailPictures() = default;

void FigmaThumbnailPictures::want(const QStringList &addresses)
{
    m_wanted.clear();
    for (const QString &address : addresses)
        if (!m_pictures.contains(address) && !m_failed.contains(address) && !m_running.contains(address)
            && !m_wanted.contains(address))
            m_wanted << address;
    startFetches();
}

std::optional<QPixmap> FigmaThumbnailPictures::picture(const QString &address) const
{
    if (const QPixmap *found = m_pictures.object(address))
        return *found;
    return std::nullopt;
}

void FigmaThumbnailPictures::startFetches()
{
    while (m_running.size() < fetchesAtOnce && !m_wanted.isEmpty()) {
        const QString address = m_wanted.takeFirst();
        if (m_pictures.contains(address) || m_failed.contains(address) || m_running.contains(address))
            continue;
        fetch(address);
    }
}

void FigmaThumbnailPictures::fetch(const QString &address)
{
    m_running.insert(address);
    [](QPointer<FigmaThumbnailPictures> self, QString address, QSize size,
       std::shared_ptr<QThreadPool> pool) -> QCoro::Task<void> {
        QImage image;
        try {
            auto fetching = fetchFigmaPicture(QUrl(address));
            const QByteArray bytes = co_await fetching;
            if (!self)
                co_return;
            QFuture<QImage> scaling = QtConcurrent::run(pool.get(), tilePicture, bytes, size);
            image = co_await scaling;
        } catch (const std::exception &) {
        }
        if (!self)
            co_return;
        self->m_running.remove(address);
        if (image.isNull()) {
            self->m_failed.insert(address);
        } else {
            auto *pixmap = new QPixmap(QPixmap::fromImage(image));
            self->m_pictures.insert(address, pixmap, std::max<qsizetype>(1, pixmap->width() * pixmap->height() * 4 / 1024));
        }
        emit self->pictureChanged(address);
        self->startFetches();
    }(this, address, m_size, m_scaling);
}
