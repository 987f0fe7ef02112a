#pragma once

// Hosts for the chat whose steps a test sets one by one; a step left unset
// answers as the chat's defaults do (none, zero, false, nothing).
#include "chat/ChatPanelController.h"
#include "chat/ChatSendService.h"
#include "chat/LocalStrategy.h"

#include <QHash>
#include <QUrl>

#include <functional>

class ChatSendHostStub : public ChatSendDefaults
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

    std::optional<ChatSendResult> applyDirectTextReplacement(const QString &prompt, const QList<TarnProjectFile> &files,
                                                             const ProjectFileContents &contents,
                                                             const std::optional<PickedElement> &inspection) override
    {
        return directTextReplacement ? directTextReplacement(prompt, files, contents, inspection)
                                     : ChatSendDefaults::applyDirectTextReplacement(prompt, files, contents, inspection);
    }
    std::optional<ChatSendResult> applyIntentTextSwap(const QString &oldText, const QString &newText,
                                                      const PickedElement &inspection,
                                                      const QList<TarnProjectFile> &files,
                                                      const ProjectFileContents &contents,
                                                      const QString &request) override
    {
        return intentTextSwap ? intentTextSwap(oldText, newText)
                              : ChatSendDefaults::applyIntentTextSwap(oldText, newText, inspection, files, contents, request);
    }
    QString inspectionPrompt(const PickedElement &inspection, const QList<TarnProjectFile> &files,
                             const ProjectFileContents &contents) override
    {
        return elementBlock ? elementBlock(inspection) : ChatSendDefaults::inspectionPrompt(inspection, files, contents);
    }
    QCoro::Task<std::optional<ResolvedEditIntent>> resolveEditIntent(QString request, QString descriptor,
                                                                     QString visibleText) override
    {
        return editIntent ? editIntent(request, descriptor, visibleText)
                          : ChatSendDefaults::resolveEditIntent(request, descriptor, visibleText);
    }
    QCoro::Task<ChatSendResult> runTamvelAIRequest(ChatRequest request) override
    {
        return tamvelAI ? tamvelAI(std::move(request)) : ChatSendDefaults::runTamvelAIRequest(std::move(request));
    }
    QList<LocalStrategy *> localStrategies() override
    {
        return localStrategy ? QList<LocalStrategy *>{&m_scripted} : ChatSendDefaults::localStrategies();
    }
    AttachmentContext buildAttachmentContext(const QList<ChatAttachment> &attachments) override
    {
        return attachmentContext ? attachmentContext(attachments) : ChatSendDefaults::buildAttachmentContext(attachments);
    }
    ElementEditReview reviewElementEdit(const PickedElement &element, const AIFileOperations &operations,
                                        const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                        const QString &request) override
    {
        return elementReview ? elementReview(operations)
                             : ChatSendDefaults::reviewElementEdit(element, operations, files, contents, request);
    }
    QUrl cloudAPIBaseURL(CloudAPIProvider provider) override
    {
        return cloudAPIBases.value(provider, ChatSendDefaults::cloudAPIBaseURL(provider));
    }

private:
    struct Scripted : LocalStrategy
    {
        explicit Scripted(ChatSendHostStub &host)
            : m_host(host)
        {
        }
        QCoro::Task<std::optional<ChatSendResult>> attempt(LocalRun &run) override { return m_host.localStrategy(run); }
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
