#pragma once

#include "chat/ChatAttachment.h"
#include "chat/ChatRecords.h"
#include "chat/PreviewSelection.h"
#include "workspace/ProjectFileSnapshot.h"
#include "workspace/TarnProjectFile.h"
#include "models/LocalAIModel.h"
#include "platform/HttpCancelToken.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class ModelDiscoveryController;

// An element inspected in the preview, as the pipeline needs it. The preview
// resolves the element; the chat panel fills this in from its record.
struct ChatInspection
{
    QUuid fileID;
    QString filePath;
    QString visibleText;
    // The block that describes the element to the model.
    std::function<QString(const QList<TarnProjectFile> &, const ProjectFileContents &)> inspectionPrompt;
    // The preview's own record, handed on to the element edits unchanged.
    PreviewSelection source;
};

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
    QList<ChatAttachment> attachments;
    QList<TarnChatMessage> history;
    QList<TarnProjectFile> projectFiles;
    ProjectFileContents fileContents;
    std::optional<ChatInspection> activeInspection;
    // Used when there is no active one and the prompt complains that an earlier edit did not work.
    std::optional<ChatInspection> recentInspection;
    bool hasProjectFolder = true;
    std::optional<QString> currentPageFilePath;
    std::optional<QUrl> projectRootURL;
    ModelDiscoveryController *modelController = nullptr;
    CancelToken cancel;
};

// Everything one request carries from the send entry to the engine paths.
struct ChatRequest
{
    QString prompt;
    QString requestText;
    QString systemPrompt;
    QList<TarnChatMessage> history;
    QList<TarnProjectFile> projectFiles;
    ProjectFileContents fileContents;
    std::optional<ChatInspection> inspection;
    std::optional<ResolvedEditIntent> editIntent;
    QList<ResolvedImageAttachment> images;
    bool hasProjectFolder = true;
    ModelDiscoveryController *modelController = nullptr;
    CancelToken cancel;
};

// The parts of later subsystems that the pipeline calls. Every seam that is
// not installed answers "none" (the product's own service then goes through
// the shared account store), so the request goes on as if that step found
// nothing.
struct ChatSendExtensions
{
    // Literal replacement of a quoted old text by a quoted new one, without a model.
    std::function<std::optional<ChatSendResult>(const QString &prompt, const QList<TarnProjectFile> &,
                                                const ProjectFileContents &,
                                                const std::optional<ChatInspection> &)>
        applyDirectTextReplacement;
    // The on-device edit intent and the swap it may allow.
    std::function<QString(const ChatInspection &)> describeSelectedElement;
    std::function<QCoro::Task<std::optional<ResolvedEditIntent>>(QString request, QString descriptor, QString visibleText)>
        resolveEditIntent;
    std::function<std::optional<ChatSendResult>(const QString &oldText, const QString &newText, const ChatInspection &,
                                                const QList<TarnProjectFile> &, const ProjectFileContents &,
                                                const QString &request)>
        applyIntentTextSwap;
    // The product's own cloud engine; tests replace it.
    std::function<QCoro::Task<ChatSendResult>(ChatRequest request)> runTamvelAIRequest;
    // The local engine's targeted edits and structured agent, tried after
    // warm-up; none lets the streamed generation answer.
    std::function<QCoro::Task<std::optional<ChatSendResult>>(ChatRequest request, LocalAIModel model)>
        runLocalTargetedEdits;
    // The attachments' prompt text and images (the chat panel's).
    std::function<AttachmentContext(const QList<ChatAttachment> &)> buildAttachmentContext;
    // The cloud provider's key; by default read from the keyring.
    std::function<QCoro::Task<std::optional<QString>>(QString account)> readAPIKey;
};
