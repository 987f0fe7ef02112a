#include "chat/ChatAttachmentFiles.h"

#include "platform/AppLog.h"
#include "platform/ProjectPathSafety.h"
#include "platform/SecretFiles.h"
#include "workspace/OpenDirectory.h"
#include "workspace/TarnProjectFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QMimeDatabase>
#include <QPdfDocument>

namespace ChatAttachmentFiles {

namespace {

const QString kAttachmentsFolder = QStringLiteral("assets/attachments");

std::optional<QString> knownMimeType(const QString &fileName)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return std::nullopt;
    return type.name();
}

} // namespace

ChatAttachmentKind kindForFileName(const QString &fileName)
{
    // The kind comes from the extension alone, not from whole-name patterns.
    if (fileName.lastIndexOf(u'.') <= 0)
        return ChatAttachmentKind::other;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return ChatAttachmentKind::other;
    if (type.name().startsWith(QStringLiteral("image/")))
        return ChatAttachmentKind::image;
    static const QStringList textLike{QStringLiteral("application/json"), QStringLiteral("application/xml"),
                                      QStringLiteral("application/javascript"), QStringLiteral("application/x-yaml"),
                                      QStringLiteral("application/toml"), QStringLiteral("application/x-php"),
                                      QStringLiteral("application/sql"), QStringLiteral("application/x-shellscript")};
    if (type.inherits(QStringLiteral("text/plain")) || type.name().startsWith(QStringLiteral("text/"))
        || textLike.contains(type.name()))
        return ChatAttachmentKind::text;
    return ChatAttachmentKind::other;
}

QList<ChatAttachment> makeChatAttachments(const QList<PendingAttachment> &pending)
{
    QList<ChatAttachment> made;
    for (const PendingAttachment &item : pending) {
        ChatAttachment attachment;
        attachment.id = QUuid::createUuid();
        attachment.fileName = QFileInfo(item.sourceURL.path()).fileName();
        attachment.sourceURL = item.sourceURL;
        attachment.suggestedProjectPath = kAttachmentsFolder + u'/' + attachment.fileName;
        attachment.kind = kindForFileName(attachment.fileName);
        attachment.intent = item.intent;
        attachment.pickedByHand = item.pickedByHand;
        made.append(attachment);
    }
    return made;
}

QUrl resolvedFileURL(const ChatAttachment &attachment, const std::optional<QUrl> &projectRoot)
{
    if (!attachment.importedRelativePath || !projectRoot || projectRoot->isEmpty())
        return attachment.sourceURL;
    const std::optional<QString> path
        = ProjectPathSafety::confinedPath(QDir::cleanPath(projectRoot->toLocalFile()), *attachment.importedRelativePath);
    return path ? QUrl::fromLocalFile(*path) : attachment.sourceURL;
}

bool isSafeToOpen(const QUrl &fileURL)
{
    if (!fileURL.isLocalFile())
        return false;
    const QFileInfo info(fileURL.toLocalFile());
    if (!info.exists() || !info.isFile() || info.isExecutable())
        return false;
    static const QStringList launchers{QStringLiteral("desktop"), QStringLiteral("sh"), QStringLiteral("bash"),
                                       QStringLiteral("command"), QStringLiteral("app"), QStringLiteral("appimage"),
                                       QStringLiteral("exe"), QStringLiteral("bat"), QStringLiteral("cmd"),
                                       QStringLiteral("jar"), QStringLiteral("run"), QStringLiteral("bin")};
    return !launchers.contains(info.suffix().toLower());
}

QString uniqueAttachmentFileName(const QString &fileName, const QString &folderPath)
{
    const QDir folder(folderPath);
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const bool hasExtension = dot > 0;
    const QString stem = hasExtension ? fileName.left(dot) : fileName;
    const QString ext = hasExtension ? fileName.mid(dot + 1) : QString();
    QString candidate = fileName;
    for (int n = 2; QFileInfo::exists(folder.filePath(candidate)); ++n)
        candidate = stem + u'-' + QString::number(n) + (ext.isEmpty() ? QString() : u'.' + ext);
    return candidate;
}

ChatAttachment copyAttachmentIntoProject(const ChatAttachment &attachment, const QString &projectRoot)
{
    const auto fail = [&](const QString &reason) {
        qCCritical(logProjectIO).noquote() << QStringLiteral("Tamvel couldn't import %1: %2").arg(attachment.fileName, reason);
        return attachment;
    };
    // A name taken from a saved chat must not lead out of the folder.
    const QString safeName = QFileInfo(attachment.fileName).fileName();
    if (!ProjectPathSafety::isConfinedForm(safeName))
        return fail(QStringLiteral("the file name is not usable"));
    const std::optional<QString> folderPath = ProjectPathSafety::confinedPath(projectRoot, kAttachmentsFolder);
    if (!folderPath)
        return fail(ProjectPathSafety::outsideProjectDescription());
    const QString name = uniqueAttachmentFileName(safeName, *folderPath);
    const QString relative = kAttachmentsFolder + u'/' + name;
    if (const auto copied = ProjectPathSafety::copyIntoConfinedFile(
            projectRoot, relative, attachment.sourceURL.toLocalFile(), ProjectPathSafety::Replace::never);
        !copied)
        return fail(copied.error().reason);
    ChatAttachment imported = attachment;
    imported.importedRelativePath = relative;
    return imported;
}

QList<ChatAttachment> importAttachmentIntoProject(const QList<ChatAttachment> &attachments, const QUrl &projectRoot)
{
    const auto needsImport = [](const ChatAttachment &a) {
        return a.intent == AttachmentIntent::addToProject && !a.importedRelativePath;
    };
    if (std::none_of(attachments.begin(), attachments.end(), needsImport))
        return attachments;
    const QString root = projectRoot.toLocalFile();
    QList<ChatAttachment> result;
    for (const ChatAttachment &attachment : attachments)
        result.append(needsImport(attachment) ? copyAttachmentIntoProject(attachment, root) : attachment);
    return result;
}

std::optional<QByteArray> downscaleImageToJPEG(const QByteArray &data, qint64 maxBytes)
{
    {
        QBuffer probe;
        probe.setData(data);
        probe.open(QIODevice::ReadOnly);
        if (!QImageReader(&probe).canRead())
            return std::nullopt;
    }
    double maxPixel = 2400.0;
    for (int attempt = 0; attempt < 7; ++attempt, maxPixel *= 0.7) {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        QSize size = reader.size();
        if (size.isValid() && std::max(size.width(), size.height()) > maxPixel) {
            size.scale(QSize(int(maxPixel), int(maxPixel)), Qt::KeepAspectRatio);
            reader.setScaledSize(size);
        }
        QImage image = reader.read();
        if (image.isNull())
            return std::nullopt;
        if (std::max(image.width(), image.height()) > maxPixel)
            image = image.scaled(int(maxPixel), int(maxPixel), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray jpeg;
        QBuffer out(&jpeg);
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, "jpeg");
        writer.setQuality(75);
        if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
            return std::nullopt;
        if (jpeg.size() <= maxBytes)
            return jpeg;
    }
    return std::nullopt;
}

QList<QByteArray> renderPdfPages(const QString &path, int maxPages)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return {};
    QList<QByteArray> pages;
    for (int i = 0; i < std::min(maxPages, document.pageCount()); ++i) {
        const QSizeF points = document.pagePointSize(i);
        if (points.isEmpty())
            continue;
        // 2× the page's point size, bounded like any other image.
        QSize pixels = (points * 2).toSize();
        pixels.scale(QSize(2400, 2400).boundedTo(pixels.expandedTo(QSize(1, 1))), Qt::KeepAspectRatio);
        const QImage image = document.render(i, pixels);
        if (image.isNull())
            continue;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage flattened(image.size(), QImage::Format_RGB32);
        flattened.fill(Qt::white);
        QPainter(&flattened).drawImage(0, 0, image);
        flattened.save(&buffer, "PNG");
        if (const auto jpeg = downscaleImageToJPEG(png, imageByteLimit))
            pages.append(*jpeg);
    }
    return pages;
}

void appendAttachmentEntry(const ChatAttachment &attachment, bool includePath, QStringList &lines,
                           QList<ResolvedImageAttachment> &images, WaysOut::KeptOutList *keptOut)
{
    QString head = QStringLiteral("- ") + attachment.fileName;
    if (includePath)
        head += QStringLiteral(", at ") + attachment.importedRelativePath.value_or(attachment.suggestedProjectPath);

    switch (attachment.kind) {
    case ChatAttachmentKind::other: {
        // A PDF reference is worth nothing to the model as a name: its first pages go as images.
        const QList<QByteArray> pages = attachment.fileName.toLower().endsWith(QStringLiteral(".pdf"))
                                            ? renderPdfPages(attachment.sourceURL.toLocalFile())
                                            : QList<QByteArray>();
        if (pages.isEmpty()) {
            lines.append(head);
            return;
        }
        lines.append(head + QStringLiteral(" (PDF, %1 page%2 included below as images)")
                                .arg(pages.size())
                                .arg(pages.size() == 1 ? QString() : QStringLiteral("s")));
        for (const QByteArray &page : pages)
            images.append({QString::fromLatin1(page.toBase64()), QStringLiteral("image/jpeg")});
        return;
    }
    case ChatAttachmentKind::text: {
        QFile file(attachment.sourceURL.toLocalFile());
        if (file.open(QIODevice::ReadOnly) && file.size() <= inlineTextLimit) {
            const QByteArray data = file.read(inlineTextLimit + 1);
            // A file nobody chose by hand goes only where any way out would send it.
            std::optional<WaysOut::Why> why;
            if (!attachment.pickedByHand) {
                why = WaysOut::byName(attachment.fileName, false, WaysOut::Way::model);
                if (!why)
                    if (const std::optional<SecretFiles::Kind> kind = SecretFiles::contentKind(data))
                        why = WaysOut::fromSecret(*kind);
            }
            if (why) {
                lines.append(head + QStringLiteral(" (private: its contents stay on this computer)"));
                if (keptOut)
                    keptOut->add(attachment.fileName, *why);
                return;
            }
            // Text as the project judges it: UTF-8, with no NUL byte.
            std::optional<QString> text = data.size() <= inlineTextLimit ? decodeProjectText(data) : std::nullopt;
            if (text) {
                if (text->startsWith(QChar(0xFEFF)))
                    text->remove(0, 1); // a byte-order mark is no part of what the model reads
                lines.append(head + QStringLiteral(":\n```\n") + *text + QStringLiteral("\n```"));
                return;
            }
        }
        lines.append(head + QStringLiteral(" (text file, too large to include inline)"));
        return;
    }
    case ChatAttachmentKind::image: {
        QFile file(attachment.sourceURL.toLocalFile());
        if (!file.open(QIODevice::ReadOnly)) {
            lines.append(head + QStringLiteral(" (image could not be read, not included)"));
            return;
        }
        const QByteArray data = file.readAll();
        const auto mime = knownMimeType(attachment.fileName);
        if (data.size() <= imageByteLimit && mime) {
            lines.append(head + QStringLiteral(" (image included below)"));
            images.append({QString::fromLatin1(data.toBase64()), *mime});
            return;
        }
        if (const auto jpeg = downscaleImageToJPEG(data, imageByteLimit)) {
            lines.append(head + QStringLiteral(" (image included below, resized to fit)"));
            images.append({QString::fromLatin1(jpeg->toBase64()), QStringLiteral("image/jpeg")});
            return;
        }
        lines.append(head + QStringLiteral(" (image was too large to attach and is NOT included below, rely on any "
                                           "text description of it elsewhere in this prompt instead)"));
        return;
    }
    }
}

AttachmentContext buildAttachmentContext(const QList<ChatAttachment> &attachments)
{
    if (attachments.isEmpty())
        return {};
    static const QString addedHeading = QStringLiteral(
        "Files the person just added to the project (already saved on disk at the paths below, reference that "
        "exact path directly in your HTML/CSS if it fits, you do not need a file: block to create them, they "
        "already exist):");
    static const QString chatOnlyHeading = QStringLiteral(
        "Files attached for this chat only, NOT part of the project (do not write a file: block for these and do "
        "not reference their filename or path as if it exists in the project, use them only as reference, "
        "inspiration, or content to read):");
    QStringList lines;
    QList<ResolvedImageAttachment> images;
    WaysOut::KeptOutList keptOut;
    for (const bool inProject : {true, false}) {
        QList<ChatAttachment> section;
        for (const ChatAttachment &a : attachments)
            if ((a.intent == AttachmentIntent::addToProject) == inProject)
                section.append(a);
        if (section.isEmpty())
            continue;
        if (!lines.isEmpty())
            lines.append(QString());
        lines.append(inProject ? addedHeading : chatOnlyHeading);
        for (const ChatAttachment &a : section)
            appendAttachmentEntry(a, inProject, lines, images, &keptOut);
    }
    return {lines.join(u'\n'), images, keptOut};
}

} // namespace ChatAttachmentFiles
