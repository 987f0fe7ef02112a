#pragma once

#include "chat/ChatAttachment.h"

#include <QImage>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

// The attachments under a message: image thumbnails side by side, other
// files as one-line chips; each opens its file when it is a plain local file.
class AttachmentBubbleRow : public QWidget
{
    Q_OBJECT
public:
    AttachmentBubbleRow(const QList<ChatAttachment> &attachments, const std::optional<QUrl> &projectRoot,
                        QWidget *parent = nullptr);

    // Longer side at most 320 pixels; any thread, no caching.
    static std::optional<QImage> makeAttachmentThumbnail(const QUrl &file);
    // Made once per file in the background and kept for the process (main thread).
    static QCoro::Task<std::optional<QImage>> loadAttachmentThumbnail(QUrl file);
};
