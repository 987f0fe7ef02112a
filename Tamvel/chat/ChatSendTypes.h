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

class ChatSendHost;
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
    // The later subsystems' parts; none: ChatSendService::defaultHost().
    ChatSendHost *host = nullptr;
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
    ChatSendHost *host = nullptr;
};

// The parts of later subsystems that the pipeline calls, implemented above
// the chat and handed to it with each send (the panel's, given to it at
// construction).
class ChatSendHost
{
public:
    virtual ~ChatSendHost() = default;

    // Literal replacement of a quoted old text by a quoted new one, without a model.
    virtual std::optional<ChatSendResult>
    applyDirectTextReplacement(const QString &prompt, const QList<TarnProjectFile> &files,
                               const ProjectFileContents &contents, const std::optional<PickedElement> &inspection) = 0;
    // The block that describes an inspected element to the model; empty: none.
    virtual QString inspectionPrompt(const PickedElement &inspection, const QList<TarnProjectFile> &files,
                                     const ProjectFileContents &contents) = 0;
    // The on-device edit intent and the swap it may allow; none from resolveEditIntent skips both.
    virtual QString describeSelectedElement(const PickedElement &inspection) = 0;
    virtual QCoro::Task<std::optional<ResolvedEditIntent>> resolveEditIntent(QString request, QString descriptor,
                                                                             QString visibleText) = 0;
    virtual std::optional<ChatSendResult> applyIntentTextSwap(const QString &oldText, const QString &newText,
                                                              const PickedElement &inspection,
                                                              const QList<TarnProjectFile> &files,
                                                              const ProjectFileContents &contents,
                                                              const QString &request) = 0;
    // The product's own cloud engine.
    virtual QCoro::Task<ChatSendResult> runTamvelAIRequest(ChatRequest request) = 0;
    // What a local request tries in turn once its model is loaded, before
    // the streamed reply (the app's: the element's quick edit, then the
    // structured agent); the host owns them.
    virtual QList<LocalStrategy *> localStrategies() = 0;
    // The attachments' prompt text and images. Runs on a worker thread.
    virtual AttachmentContext buildAttachmentContext(const QList<ChatAttachment> &attachments) = 0;
    // The cloud provider's key, and the API host it is sent to.
    virtual QCoro::Task<std::optional<QString>> readAPIKey(QString account) = 0;
    virtual QUrl cloudAPIBaseURL(CloudAPIProvider provider) = 0;
    // Whether the operations of a request about this element stay with it.
    virtual ElementEditReview reviewElementEdit(const PickedElement &element, const AIFileOperations &operations,
                                                const QList<TarnProjectFile> &files,
                                                const ProjectFileContents &contents, const QString &request) = 0;
};
