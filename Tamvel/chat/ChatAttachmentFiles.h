#pragma once

#include "chat/ChatAttachment.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>

// One file picked in the composer for the next prompt; never saved.
struct PendingAttachment
{
    QUuid id = QUuid::createUuid();
    QUrl sourceURL;
    AttachmentIntent intent = AttachmentIntent::chatOnly;
    bool pickedByHand = true; // false: the application chose it (a Figma page's picture)

    bool operator==(const PendingAttachment &) const = default;
};

// Attachments: records made at send time, their copy into the project and
// what they add to a request. Stateless; none of these throws.
namespace ChatAttachmentFiles {

inline constexpr qint64 inlineTextLimit = 50'000;
inline constexpr qint64 imageByteLimit = 3'500'000;

QList<ChatAttachment> makeChatAttachments(const QList<PendingAttachment> &pending);
ChatAttachmentKind kindForFileName(const QString &fileName);

// The imported copy when its path stays inside the project folder, else the source.
QUrl resolvedFileURL(const ChatAttachment &attachment, const std::optional<QUrl> &projectRoot);
// A saved chat may come from anyone: only an existing local file that is
// neither executable nor a launcher may be opened.
bool isSafeToOpen(const QUrl &fileURL);

QString uniqueAttachmentFileName(const QString &fileName, const QString &folderPath);
// Copies the source under assets/attachments inside the project, never
// through a link that leads out and never over an existing file.
ChatAttachment copyAttachmentIntoProject(const ChatAttachment &attachment, const QString &projectRoot);
QList<ChatAttachment> importAttachmentIntoProject(const QList<ChatAttachment> &attachments, const QUrl &projectRoot);

AttachmentContext buildAttachmentContext(const QList<ChatAttachment> &attachments);
void appendAttachmentEntry(const ChatAttachment &attachment, bool includePath, QStringList &lines,
                           QList<ResolvedImageAttachment> &images, WaysOut::KeptOutList *keptOut = nullptr);
// The first pages of a PDF as JPEG images within the image limit; empty when unreadable.
QList<QByteArray> renderPdfPages(const QString &path, int maxPages = 5);
// JPEG at quality 0.75 within maxBytes, longest side 2400 then ×0.7, 7 tries.
std::optional<QByteArray> downscaleImageToJPEG(const QByteArray &data, qint64 maxBytes);

} // namespace ChatAttachmentFiles
