#include "chat/ChatAttachment.h"

#include "platform/JsonUtil.h"

namespace {

QString kindText(ChatAttachmentKind kind)
{
    switch (kind) {
    case ChatAttachmentKind::image: return QStringLiteral("image");
    case ChatAttachmentKind::text: return QStringLiteral("text");
    case ChatAttachmentKind::other: break;
    }
    return QStringLiteral("other");
}

std::optional<ChatAttachmentKind> kindFromText(const QString &text)
{
    if (text == QLatin1String("image"))
        return ChatAttachmentKind::image;
    if (text == QLatin1String("text"))
        return ChatAttachmentKind::text;
    if (text == QLatin1String("other"))
        return ChatAttachmentKind::other;
    return std::nullopt;
}

} // namespace

QJsonObject ChatAttachment::toJson() const
{
    QJsonObject object{
        {QStringLiteral("fileName"), fileName},
        {QStringLiteral("id"), JsonUtil::uuidText(id)},
        {QStringLiteral("intent"), intent == AttachmentIntent::addToProject ? QStringLiteral("addToProject")
                                                                             : QStringLiteral("chatOnly")},
        {QStringLiteral("kind"), kindText(kind)},
        {QStringLiteral("sourceURL"), sourceURL.toString(QUrl::FullyEncoded)},
        {QStringLiteral("suggestedProjectPath"), suggestedProjectPath},
    };
    if (importedRelativePath)
        object.insert(QStringLiteral("importedRelativePath"), *importedRelativePath);
    return object;
}

std::optional<ChatAttachment> ChatAttachment::fromJson(const QJsonObject &object)
{
    const auto text = [&](const char *key) -> std::optional<QString> {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            return std::nullopt;
        return value.toString();
    };
    const auto fileName = text("fileName");
    const auto idText = text("id");
    const auto kindValue = text("kind");
    const auto source = text("sourceURL");
    const auto suggested = text("suggestedProjectPath");
    if (!fileName || !idText || !kindValue || !source || !suggested)
        return std::nullopt;
    const auto id = JsonUtil::parseUuid(*idText);
    const auto kind = kindFromText(*kindValue);
    const QUrl url(*source, QUrl::StrictMode);
    if (!id || !kind || !url.isValid())
        return std::nullopt;

    ChatAttachment attachment;
    attachment.id = *id;
    attachment.fileName = *fileName;
    attachment.sourceURL = url;
    attachment.suggestedProjectPath = *suggested;
    attachment.kind = *kind;
    if (const QJsonValue imported = object.value(QLatin1String("importedRelativePath")); imported.isString())
        attachment.importedRelativePath = imported.toString();
    if (const auto intent = text("intent")) {
        if (*intent == QLatin1String("addToProject"))
            attachment.intent = AttachmentIntent::addToProject;
        else if (*intent == QLatin1String("chatOnly"))
            attachment.intent = AttachmentIntent::chatOnly;
        else
            return std::nullopt;
    } else {
        attachment.intent = attachment.importedRelativePath ? AttachmentIntent::addToProject : AttachmentIntent::chatOnly;
    }
    return attachment;
}
