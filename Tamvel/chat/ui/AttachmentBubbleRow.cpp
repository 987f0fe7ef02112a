#include "chat/ui/AttachmentBubbleRow.h"

#include "chat/ChatAttachmentFiles.h"
#include "platform/ui/Theme.h"
#include "platform/ui/SymbolIcon.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace {

QHash<QUrl, QImage> &attachmentThumbnailCache()
{
    static QHash<QUrl, QImage> cache;
    return cache;
}

void openIfSafe(const QUrl &file)
{
    // Saved chats may come from anyone: only existing, non-executable local files open.
    if (ChatAttachmentFiles::isSafeToOpen(file))
        QDesktopServices::openUrl(file);
}

// A 110 × 82 thumbnail button, filled and clipped to a rounded rectangle.
class ThumbnailButton : public QPushButton
{
public:
    ThumbnailButton(const QUrl &file, const QString &name, QWidget *parent)
        : QPushButton(parent)
    {
        setFixedSize(110, 82);
        setToolTip(name);
        setCursor(Qt::PointingHandCursor);
        connect(this, &QPushButton::clicked, this, [file] { openIfSafe(file); });
        load(file);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setClipPath(path);
        painter.fillRect(rect(), QColor(255, 255, 255, 12));
        if (!m_image.isNull()) {
            const QSizeF scaled = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
            painter.drawImage(QRectF(QPointF((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), m_image);
        }
        painter.setClipping(false);
        painter.setPen(QPen(QColor(255, 255, 255, 26), 1));
        painter.drawPath(path);
    }

private:
    QCoro::Task<> load(QUrl file)
    {
        QPointer<ThumbnailButton> self(this);
        QCoro::Task<std::optional<QImage>> loading = AttachmentBubbleRow::loadAttachmentThumbnail(file);
        const std::optional<QImage> image = co_await std::move(loading);
        if (self && image) {
            self->m_image = *image;
            self->update();
        }
    }

    QImage m_image;
};

} // namespace

std::optional<QImage> AttachmentBubbleRow::makeAttachmentThumbnail(const QUrl &file)
{
    QImageReader reader(file.toLocalFile());
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > 320) {
        size.scale(320, 320, Qt::KeepAspectRatio);
        reader.setScaledSize(size);
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    if (std::max(image.width(), image.height()) > 320)
        image = image.scaled(320, 320, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QCoro::Task<std::optional<QImage>> AttachmentBubbleRow::loadAttachmentThumbnail(QUrl file)
{
    if (const auto it = attachmentThumbnailCache().constFind(file); it != attachmentThumbnailCache().cend())
        co_return *it;
    QFuture<std::optional<QImage>> making = QtConcurrent::run([file] { return makeAttachmentThumbnail(file); });
    const std::optional<QImage> image = co_await making;
    if (image)
        attachmentThumbnailCache().insert(file, *image);
    co_return image;
}

AttachmentBubbleRow::AttachmentBubbleRow(const QList<ChatAttachment> &attachments, const std::optional<QUrl> &projectRoot,
                                         QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    QHBoxLayout *strip = nullptr;
    for (const ChatAttachment &attachment : attachments) {
        const QUrl file = ChatAttachmentFiles::resolvedFileURL(attachment, projectRoot);
        if (attachment.kind == ChatAttachmentKind::image) {
            if (!strip) {
                strip = new QHBoxLayout;
                strip->setSpacing(6);
                column->addLayout(strip);
            }
            strip->addWidget(new ThumbnailButton(file, attachment.fileName, this));
            continue;
        }
        auto *chip = new QPushButton(this);
        chip->setObjectName(QStringLiteral("attachmentChip"));
        chip->setCursor(Qt::PointingHandCursor);
        chip->setIcon(SymbolIcon::icon(QStringLiteral("doc"),
                                                 Theme::accent()));
        chip->setText(attachment.fileName);
        chip->setToolTip(file.toLocalFile());
        connect(chip, &QPushButton::clicked, this, [file] { openIfSafe(file); });
        column->addWidget(chip, 0, Qt::AlignLeft);
    }
    if (strip)
        strip->addStretch(1);
    setStyleSheet(QStringLiteral("#attachmentChip { text-align: left; border: 1px solid rgba(255,255,255,20); border-radius: 8px; "
                                 "padding: 6px 8px; color: rgba(255,255,255,200); background: rgba(255,255,255,10); }"));
}
