#pragma once

#include "chat/ChatAttachment.h"
#include "chat/ChatRecords.h"
#include "models/CloudAPIProvider.h"
#include "models/LocalAIModel.h"
#include "platform/HttpCancelToken.h"
#include "workspace/ElementEditScope.h"
#include "workspace/PickedElement.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"

#include <QCoro/QCoroTask>

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

struct ChatSendParts;
class LocalStrategy;
class ChatStreamingState;
class ModelDiscoveryController;
class TamvelAccountStore;

// The on-device model's reading of a request about a selected element.
struct ResolvedEditIntent
{
    enum class Scope { selectedElementOnly, broaderThanSelectedElement };
    enum class ChangeKind { text, color, spacingOrSize, layoutOrStructure, behaviorOrScript, other };
    Scope scope = Scope::selectedElementOnly;
    ChangeKind changeKind = ChangeKind::other;
    bool isLiteralTextSwap = false;
    std::optional<QString> literalOldText;
    std::optional<QString> literalNewText;
    QString cleanedInstruction;

    bool operator==(const ResolvedEditIntent &) const = default;
};

// What the chat panel hands the pipeline for one send.
struct ChatSendRequest
{
    QString prompt;
    // The person's own words in the prompt, when the app framed them (a
    // Visual Edit's instruction); empty: the whole prompt is theirs.
    QString ownWords;
    QList<ChatAttachment> attachments;
    QList<TarnChatMessage> history;
    QList<TarnProjectFile> projectFiles;
    ProjectFileContents fileContents;
    // The element picked in the preview (Inspect's, or a Visual Edit marker's).
    std::optional<PickedElement> activeInspection;
    // Used when there is no active one and the prompt complains that an earlier edit did not work.
    std::optional<PickedElement> recentInspection;
    bool hasProjectFolder = true;
    std::optional<QString> currentPageFilePath;
    std::optional<QUrl> projectRootURL;
    // Another window edits the folder: the send writes nothing into it.
    bool readOnlyProject = false;
    // The date its prompts and the site it writes carry (ReferenceDate's, when the send began).
    QDateTime referenceDate;
    ModelDiscoveryController *modelController = nullptr;
    // The product account the product's engine signs in with; none: nobody is signed in.
    TamvelAccountStore *account = nullptr;
    // Where the send shows its progress; the chat panel's own, never null.
    ChatStreamingState *streaming = nullptr;
    CancelToken cancel;
    // What the send calls of the subsystems above the chat; never null.
    const ChatSendParts *parts = nullptr;
};

// Everything one request carries from the send entry to the engine paths.
struct ChatRequest
{
    QString prompt;
    // The person's own words: what the rules choosing the work read, never
    // the element description or framing the app added to the request.
    QString ownWords;
    QString requestText;
    QString systemPrompt;
    QList<TarnChatMessage> history;
    QList<TarnProjectFile> projectFiles;
    ProjectFileContents fileContents;
    std::optional<PickedElement> inspection;
    std::optional<ResolvedEditIntent> editIntent;
    QList<ResolvedImageAttachment> images;
    bool hasProjectFolder = true;
    QDateTime referenceDate;
    ModelDiscoveryController *modelController = nullptr;
    // The product account the product's engine signs in with; none: nobody is signed in.
    TamvelAccountStore *account = nullptr;
    ChatStreamingState *streaming = nullptr;
    CancelToken cancel;
    const ChatSendParts *parts = nullptr; // never null
};
