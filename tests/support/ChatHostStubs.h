#pragma once

// Hosts for the chat whose steps a test sets one by one; a step left unset
// answers as the chat does without it (none, zero, false, nothing).
#include "chat/ChatPanelController.h"
#include "chat/ChatSendService.h"
#include "chat/LocalStrategy.h"
#include "models/CloudAIClient.h"
#include "platform/KeychainStore.h"
#include "workspace/ElementEditScope.h"

#include <QHash>
#include <QUrl>

#include <functional>

// Every part of a send, each step set by the test or left as the chat would
// have it without that part; an unset element review is the real one.
class ChatSendHostStub : public ElementEditReviewer,
                         public ElementPrompt,
                         public ElementShortcuts,
                         public AttachmentReader,
                         public CloudProviderAccess,
                         public ProductEngine
{
public:
    std::function<QString(const PickedElement &)> elementBlock;
    std::function<std::optional<ChatSendResult>(const QString &, const QList<TarnProjectFile> &,
                                                const ProjectFileContents &, const std::optional<PickedElement> &)>
        directTextReplacement;
    std::function<QCoro::Task<std::optional<ResolvedEditIntent>>(QString, QString, QString)> editIntent;
    std::function<std::optional<ChatSendResult>(const QString &, const QString &)> intentTextSwap;
    std::function<QCoro::Task<ChatSendResult>(ChatRequest)> tamvelAI;
    // The one local strategy, when set; none: the streamed reply answers.
    std::function<QCoro::Task<std::optional<ChatSendResult>>(LocalRun &)> localStrategy;
    std::function<AttachmentContext(const QList<ChatAttachment> &)> attachmentContext;
    std::function<ElementEditReview(const AIFileOperations &)> elementReview;
    // A provider listed here is reached at its address (a local server).
    QHash<CloudAPIProvider, QUrl> cloudAPIBases;

    // What a send is given: every part this stub's.
    const ChatSendParts parts{*this, this, this, {&m_scripted}, this, this, this};

    std::optional<ChatSendResult> applyDirectTextReplacement(const QString &prompt, const QList<TarnProjectFile> &files,
                                                             const ProjectFileContents &contents,
                                                             const std::optional<PickedElement> &inspection) override
    {
        return directTextReplacement ? directTextReplacement(prompt, files, contents, inspection) : std::nullopt;
    }
    std::optional<ChatSendResult> applyIntentTextSwap(const QString &oldText, const QString &newText,
                                                      const PickedElement &, const QList<TarnProjectFile> &,
                                                      const ProjectFileContents &, const QString &) override
    {
        return intentTextSwap ? intentTextSwap(oldText, newText) : std::nullopt;
    }
    QString inspectionPrompt(const PickedElement &inspection, const QList<TarnProjectFile> &,
                             const ProjectFileContents &) override
    {
        return elementBlock ? elementBlock(inspection) : QString();
    }
    QString describeSelectedElement(const PickedElement &) override { return {}; }
    QCoro::Task<std::optional<ResolvedEditIntent>> resolveEditIntent(QString request, QString descriptor,
                                                                     QString visibleText) override
    {
        if (editIntent)
            return editIntent(request, descriptor, visibleText);
        return noIntent();
    }
    QCoro::Task<ChatSendResult> runTamvelAIRequest(ChatRequest request) override
    {
        return tamvelAI ? tamvelAI(std::move(request)) : ChatSendService::runProductServiceRequest(std::move(request));
    }
    AttachmentContext buildAttachmentContext(const QList<ChatAttachment> &attachments) override
    {
        return attachmentContext ? attachmentContext(attachments) : AttachmentContext{};
    }
    ElementEditReview reviewElementEdit(const PickedElement &element, const AIFileOperations &operations,
                                        const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                        const QString &request) override
    {
        return elementReview ? elementReview(operations)
                             : ElementEditScope::review(element, operations, files, contents,
                                                        ElementEditScope::asksForEveryElementOfKind(request), request);
    }
    QCoro::Task<std::optional<QString>> readAPIKey(QString account) override
    {
        return readKeychainSecretAsync(std::move(account));
    }
    QUrl cloudAPIBaseURL(CloudAPIProvider provider) override
    {
        return cloudAPIBases.value(provider, CloudAIClient::apiBaseURL(provider));
    }

private:
    static QCoro::Task<std::optional<ResolvedEditIntent>> noIntent() { co_return std::nullopt; }

    // Declines when the test set no strategy.
    struct Scripted : LocalStrategy
    {
        explicit Scripted(ChatSendHostStub &host)
            : m_host(host)
        {
        }
        QCoro::Task<std::optional<ChatSendResult>> attempt(LocalRun &run) override
        {
            if (!m_host.localStrategy)
                co_return std::nullopt;
            co_return co_await m_host.localStrategy(run);
        }
        ChatSendHostStub &m_host;
    };
    Scripted m_scripted{*this};
};

class ChatPanelHostStub : public ChatPanelHost
{
public:
    std::function<void()> onCreateNewProjectFolder;
    std::function<void()> onChooseExistingProjectFolder;
    std::function<double()> usedFraction;
    std::function<bool()> usageHigh;
    // The element a marker stands on; unset: none is found.
    std::function<std::optional<PickedElement>(const ChatVisualEdit &)> visualEditElement;
    bool inspectedElementUnfound = false;
    std::optional<QString> shownPage; // the page the preview shows

    void createNewProjectFolder() override
    {
        if (onCreateNewProjectFolder)
            onCreateNewProjectFolder();
    }
    void chooseExistingProjectFolder() override
    {
        if (onChooseExistingProjectFolder)
            onChooseExistingProjectFolder();
    }
    std::optional<PickedElement> activeInspection() override { return std::nullopt; }
    bool isInspectedElementUnfound() override { return inspectedElementUnfound; }
    std::optional<PickedElement> recentInspection() override { return std::nullopt; }
    std::optional<QString> currentPageFilePath() override { return shownPage; }
    std::optional<PickedElement> resolveVisualEdit(const ChatVisualEdit &edit, const QList<TarnProjectFile> &,
                                                   const ProjectFileContents &) override
    {
        return visualEditElement ? visualEditElement(edit) : std::nullopt;
    }
    void endVisualEditing() override {}
    double creditsUsedFraction() override { return usedFraction ? usedFraction() : 0; }
    bool isCreditUsageHigh() override { return usageHigh ? usageHigh() : false; }
};
