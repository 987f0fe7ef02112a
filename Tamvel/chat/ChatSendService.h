#pragma once

#include "chat/ChatSendTypes.h"
#include "models/ResolvedAIModel.h"

#include <QUrl>

// The chat request pipeline's entry: from one prompt to one ChatSendResult,
// with progress published on the request's streaming state.
namespace ChatSendService {

// Never throws. Cancelling the request's token stops the running model
// request; the caller drops the result of a cancelled send.
QCoro::Task<ChatSendResult> sendChatRequest(ChatSendRequest send);

bool isFollowUpComplaint(const QString &prompt);

inline constexpr qsizetype quickEditPromptLimit = 400;

// Whether a local request is the picked element's own edit: the element
// quick edit takes it, and whichever strategy answers it in the end, its
// result passes the element review before anything is written.
bool isElementEditRequest(const ChatRequest &request);

// The text that stands for the person's turn: the prompt, the element's
// context (from the host) and the attachments' text, a blank line apart.
QString composeRequestText(ChatSendHost &host, const QString &prompt, const std::optional<PickedElement> &inspection,
                           const QList<TarnProjectFile> &projectFiles, const ProjectFileContents &fileContents,
                           const QString &promptAddendum);

// Runs the engine path and labels its result.
QCoro::Task<ChatSendResult> routeChatRequest(ResolvedAIModel engine, ChatRequest request);

QString engineProviderName(CloudAPIProvider provider);
QString engineLabel(const ResolvedAIModel &engine);

// What a send without a host of its own uses: the defaults below.
ChatSendHost &defaultHost();

} // namespace ChatSendService

// A host that answers "none" for every step the later subsystems add (no
// local strategies: the streamed reply answers), goes to the product's
// service with the request's account store, reads cloud keys
// from the keyring and sends them to the providers' own hosts. Hosts override what they supply.
class ChatSendDefaults : public ChatSendHost
{
public:
    std::optional<ChatSendResult> applyDirectTextReplacement(const QString &prompt, const QList<TarnProjectFile> &files,
                                                             const ProjectFileContents &contents,
                                                             const std::optional<PickedElement> &inspection) override;
    QString inspectionPrompt(const PickedElement &inspection, const QList<TarnProjectFile> &files,
                             const ProjectFileContents &contents) override;
    QString describeSelectedElement(const PickedElement &inspection) override;
    QCoro::Task<std::optional<ResolvedEditIntent>> resolveEditIntent(QString request, QString descriptor,
                                                                     QString visibleText) override;
    std::optional<ChatSendResult> applyIntentTextSwap(const QString &oldText, const QString &newText,
                                                      const PickedElement &inspection,
                                                      const QList<TarnProjectFile> &files,
                                                      const ProjectFileContents &contents,
                                                      const QString &request) override;
    QCoro::Task<ChatSendResult> runTamvelAIRequest(ChatRequest request) override;
    QList<LocalStrategy *> localStrategies() override;
    AttachmentContext buildAttachmentContext(const QList<ChatAttachment> &attachments) override;
    QCoro::Task<std::optional<QString>> readAPIKey(QString account) override;
    // The provider's own host.
    QUrl cloudAPIBaseURL(CloudAPIProvider provider) override;
    // Finds nothing to refuse: the element edits are the app's.
    ElementEditReview reviewElementEdit(const PickedElement &element, const AIFileOperations &operations,
                                        const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                        const QString &request) override;
};
