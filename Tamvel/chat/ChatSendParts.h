#pragma once

#include "chat/ChatSendTypes.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class LocalStrategy;

// The parts of later subsystems a send calls, each the small interface its
// caller needs; implemented above the chat and given to the chat panel at
// construction (the app's: QuickEditSendHost, with the attachments' reader).

// Whether the operations of a request about a picked element stay with it.
// Every send has one: an element's edit is never written unjudged.
class ElementEditReviewer
{
public:
    virtual ~ElementEditReviewer() = default;
    virtual ElementEditReview reviewElementEdit(const PickedElement &element, const AIFileOperations &operations,
                                                const QList<TarnProjectFile> &files,
                                                const ProjectFileContents &contents, const QString &request) = 0;
};

// The block that describes a picked element to the model; empty: none.
class ElementPrompt
{
public:
    virtual ~ElementPrompt() = default;
    virtual QString inspectionPrompt(const PickedElement &inspection, const QList<TarnProjectFile> &files,
                                     const ProjectFileContents &contents) = 0;
};

// What a local request tries before its model writes anything: the literal
// replacement of a quoted old text by a quoted new one, then the on-device
// edit intent and the swap it may allow (none from resolveEditIntent skips both).
class ElementShortcuts
{
public:
    virtual ~ElementShortcuts() = default;
    virtual std::optional<ChatSendResult>
    applyDirectTextReplacement(const QString &prompt, const QList<TarnProjectFile> &files,
                               const ProjectFileContents &contents, const std::optional<PickedElement> &inspection) = 0;
    virtual QString describeSelectedElement(const PickedElement &inspection) = 0;
    virtual QCoro::Task<std::optional<ResolvedEditIntent>> resolveEditIntent(QString request, QString descriptor,
                                                                             QString visibleText) = 0;
    virtual std::optional<ChatSendResult> applyIntentTextSwap(const QString &oldText, const QString &newText,
                                                              const PickedElement &inspection,
                                                              const QList<TarnProjectFile> &files,
                                                              const ProjectFileContents &contents,
                                                              const QString &request) = 0;
};

// The attachments' prompt text and images. Runs on a worker thread.
class AttachmentReader
{
public:
    virtual ~AttachmentReader() = default;
    virtual AttachmentContext buildAttachmentContext(const QList<ChatAttachment> &attachments) = 0;
};

// A cloud provider's key, and the API host it is sent to.
class CloudProviderAccess
{
public:
    virtual ~CloudProviderAccess() = default;
    virtual QCoro::Task<std::optional<QString>> readAPIKey(QString account) = 0;
    virtual QUrl cloudAPIBaseURL(CloudAPIProvider provider) = 0;
};

// The product's own cloud engine.
class ProductEngine
{
public:
    virtual ~ProductEngine() = default;
    virtual QCoro::Task<ChatSendResult> runTamvelAIRequest(ChatRequest request) = 0;
};

// Everything a send is given from above the chat. The review is required;
// each other part left out is the chat's own answer, said beside it. The
// parts outlive every send made with them.
struct ChatSendParts
{
    ElementEditReviewer &review;
    // None: the request says no more of the element than the prompt.
    ElementPrompt *elementPrompt = nullptr;
    // None: every local request goes to its model.
    ElementShortcuts *elementShortcuts = nullptr;
    // What a local request tries in turn once its model is loaded, before
    // the streamed reply (the app's: the element's quick edit, then the
    // structured agent). None: the streamed reply answers.
    QList<LocalStrategy *> localStrategies;
    // None: attachments add nothing to the prompt.
    AttachmentReader *attachments = nullptr;
    // None: keys from the keyring, sent to the providers' own hosts.
    CloudProviderAccess *cloud = nullptr;
    // None: the product's service, signed in with the request's account.
    ProductEngine *product = nullptr;
};
