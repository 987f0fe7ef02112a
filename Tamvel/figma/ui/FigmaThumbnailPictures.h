#pragma once

#include <QCache>
#include <QObject>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QThreadPool>

#include <memory>
#include <optional>

// The pictures of the import sheet's tiles, fetched only for the tiles a view
// shows (want), a few at a time, and made into tile-sized pictures on worker
// threads: a picture as large as a 20,000-pixel frame is read and scaled
// there, never on the window's thread. The tile-sized pictures are kept
// within a bound; one scrolled far out of view is fetched again if it comes
// back. Main thread.
class FigmaThumbnailPictures : public QObject
{
    Q_OBJECT
public:
    static constexpr int fetchesAtOnce = 4;

    // size: the picture's area in a tile, in device pixels; the picture
    // fills it, what overflows cut off evenly.
    explicit FigmaThumbnailPictures(QSize size, QObject *parent = nullptr);
    ~FigmaThumbnailPictures() override;

    // The addresses wanted now, the first first: they replace those wanted
    // before. Those not yet held are fetched.
    void want(const QStringList &addresses);
    std::optional<QPixmap> picture(const QString &address) const;
    bool hasFailed(const QString &address) const { return m_failed.contains(address); }
    int fetchesRunning() const { return int(m_running.size()); }

signals:
    // A picture came, or won't.
    void pictureChanged(const QString &address);

private:
    void startFetches();
    void fetch(const QString &address);

    QSize m_size;
    QStringList m_wanted;
    QSet<QString> m_running;
    QSet<QString> m_failed;
    QCache<QString, QPixmap> m_pictures; // cost: KiB
    // Shared with the pictures being scaled, so that the sheet's going never waits for them.
    std::shared_ptr<QThreadPool> m_scaling;
};
