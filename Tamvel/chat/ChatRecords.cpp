#include "chat/ChatRecords.h"

#include "platform/JsonUtil.h"

#include <QJsonArray>

QString rawValue(TarnChatRole role)
{
    return role == TarnChatRole::assistant ? QStringLiteral("assistant") : QStringLiteral("user");
}

std::optional<TarnChatRole> chatRoleFromRawValue(const QString &text)
{
    if (text == QLatin1String("user"))
        return TarnChatRole::user;
    if (text == QLatin1String("assistant"))
        return TarnChatRole::assistant;
    return std::nullopt;
}

TarnChatMessage TarnChatMessage::make(TarnChatRole role, QString text, QList<ChatAttachment> attachments,
                                      std::optional<QString> engineLabel)
{
    TarnChatMessage message;
    message.role = role;
    message.text = std::move(text);
    message.attachments = std::move(attachments);
    message.engineLabel = std::move(engineLabel);
    return message;
}

QJsonObject TarnChatMessage::toJson() const
{
    QJsonArray attachmentArray;
    for (const ChatAttachment &attachment : attachments)
        attachmentArray.append(attachment.toJson());
    QJsonObject object{
        {QStringLiteral("id"), JsonUtil::uuidText(id)},
        {QStringLiteral("role"), rawValue(role)},
        {QStringLiteral("text"), text},
        {QStringLiteral("date"), JsonUtil::isoDate(date)},
        {QStringLiteral("attachments"), attachmentArray},
    };
    if (engineLabel)
        object.insert(QStringLiteral("engineLabel"), *engineLabel);
    return object;
}

std::optional<TarnChatMessage> TarnChatMessage::fromJson(const QJsonObject &object)
{
    const QJsonValue idValue = object.value(QLatin1String("id"));
    const QJsonValue roleValue = object.value(QLatin1String("role"));
    const QJsonValue textValue = object.value(QLatin1String("text"));
    const QJsonValue dateValue = object.value(QLatin1String("date"));
    if (!idValue.isString() || !roleValue.isString() || !textValue.isString() || !dateValue.isString())
        return std::nullopt;
    const auto id = JsonUtil::parseUuid(idValue.toString());
    const auto role = chatRoleFromRawValue(roleValue.toString());
    const auto date = JsonUtil::parseIsoDate(dateValue.toString());
    if (!id || !role || !date)
        return std::nullopt;

    TarnChatMessage message;
    message.id = *id;
    message.role = *role;
    message.text = textValue.toString();
    message.date = *date;
    const QJsonValue attachmentsValue = object.value(QLatin1String("attachments"));
    if (!attachmentsValue.isUndefined() && !attachmentsValue.isNull()) {
        if (!attachmentsValue.isArray())
            return std::nullopt;
        for (const QJsonValue &entry : attachmentsValue.toArray()) {
            const auto attachment = ChatAttachment::fromJson(entry.toObject());
            if (!entry.isObject() || !attachment)
                return std::nullopt;
            message.attachments.append(*attachment);
        }
    }
    if (const QJsonValue label = object.value(QLatin1String("engineLabel")); label.isString())
        message.engineLabel = label.toString();
    return message;
}
