#pragma once

#include "platform/WaysOut.h"

#include "chat/ChatAttachment.h"
#include "workspace/AIFileOperation.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

enum class TarnChatRole { user, assistant };

QString rawValue(TarnChatRole role);
std::optional<TarnChatRole> chatRoleFromRawValue(const QString &text);

// One message of a chat, as the panel shows and saves it.
struct TarnChatMessage
{
    QUuid id = QUuid::createUuid();
    TarnChatRole role = TarnChatRole::user;
    QString text;
    QDateTime date = QDateTime::currentDateTimeUtc();
    QList<ChatAttachment> attachments;
    std::optional<QString> engineLabel;

    static TarnChatMessage make(TarnChatRole role, QString text, QList<ChatAttachment> attachments = {},
                                std::optional<QString> engineLabel = std::nullopt);

    bool operator==(const TarnChatMessage &) const = default;

    // Dates as ISO-8601 text in UTC; "engineLabel" only when there is one.
    QJsonObject toJson() const;
    static std::optional<TarnChatMessage> fromJson(const QJsonObject &object);
};

// The result of one chat send.
// Why a send got no reply from a model; the sentence is also the reply's text.
struct ChatSendError
{
    enum class Kind {
        discoveryNotAllowed, // no permission yet to look for local models
        noModelFound,        // no local model and no cloud key
        serviceUnreachable,  // the product's own service did not answer
    };
    Kind kind;
    QString message;

    bool operator==(const ChatSendError &) const = default;
};

struct ChatSendResult
{
    QString displayText;
    AIFileOperations fileOperations;
    std::optional<QString> engineLabel;
    QStringList taskPlan;
    std::optional<ChatSendError> error;
    // Written for one picked element, its own source and rules only: no
    // site-wide upkeep is added to it.
    bool isElementEdit = false;
    // The project's private files the request left out of what the model
    // saw (ProjectContextManifest::withoutPrivateFiles, the attachments'):
    // said once under the reply.
    WaysOut::KeptOutList keptFromModel;

    bool operator==(const ChatSendResult &) const = default;
};
