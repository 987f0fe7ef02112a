#pragma once

#include "platform/WaysOut.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

enum class ChatAttachmentKind { image, text, other };
enum class AttachmentIntent { chatOnly, addToProject };

// One file attached to a chat message.
struct ChatAttachment
{
    QUuid id;
    QString fileName;
    QUrl sourceURL;
    QString suggestedProjectPath;
    std::optional<QString> importedRelativePath;
    ChatAttachmentKind kind = ChatAttachmentKind::other;
    AttachmentIntent intent = AttachmentIntent::chatOnly;
    // The person chose this very file (in a file dialog): it goes to the
    // model whatever it holds. Any other's text goes only when no way out
    // would keep it (WaysOut). Not saved with the chat.
    bool pickedByHand = false;

    bool operator==(const ChatAttachment &) const = default;

    QJsonObject toJson() const;
    // None when a required key is missing or a value is outside its raw values.
    static std::optional<ChatAttachment> fromJson(const QJsonObject &object);
};

// One image attached to a request, sent inline.
struct ResolvedImageAttachment
{
    QString base64Data;
    QString mimeType;

    bool operator==(const ResolvedImageAttachment &) const = default;
};

// What the attachments add to a request.
struct AttachmentContext
{
    QString promptAddendum;
    QList<ResolvedImageAttachment> images;
    // The private files among attachments the person didn't pick by hand: named, their text left out.
    WaysOut::KeptOutList keptOut;

    bool operator==(const AttachmentContext &) const = default;
};
