#pragma once

#include "agent/StructuredAgentStrategy.h"
#include "chat/ChatSendParts.h"
#include "platform/OnDeviceModel.h"
#include "quickedit/ElementQuickEditStrategy.h"

// The element edits in the chat send path: the inspected element's block in
// the request, the literal text replacement, the on-device intent with its
// swap, the local strategies in their order (the element quick edit, then
// the structured agent), and the review of an element's edit.
class QuickEditSendHost : public ElementEditReviewer, public ElementPrompt, public ElementShortcuts
{
public:
    // The model that reads the intent; it outlives the host.
    explicit QuickEditSendHost(OnDeviceModel &onDevice)
        : m_onDevice(onDevice)
    {
    }

    // A send's parts: all of the above, with the attachments' reader given
    // (none: attachments add nothing); the rest the chat's own. The host
    // outlives them.
    ChatSendParts sendParts(AttachmentReader *attachments = nullptr)
    {
        return {*this, this, this, {&m_quickEdit, &m_agent}, attachments};
    }

    ElementEditReview reviewElementEdit(const PickedElement &element, const AIFileOperations &operations,
                                        const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                        const QString &request) override;
    QString inspectionPrompt(const PickedElement &inspection, const QList<TarnProjectFile> &files,
                             const ProjectFileContents &contents) override;
    std::optional<ChatSendResult> applyDirectTextReplacement(const QString &prompt, const QList<TarnProjectFile> &files,
                                                             const ProjectFileContents &contents,
                                                             const std::optional<PickedElement> &inspection) override;
    QString describeSelectedElement(const PickedElement &inspection) override;
    QCoro::Task<std::optional<ResolvedEditIntent>> resolveEditIntent(QString request, QString descriptor,
                                                                     QString visibleText) override;
    std::optional<ChatSendResult> applyIntentTextSwap(const QString &oldText, const QString &newText,
                                                      const PickedElement &inspection,
                                                      const QList<TarnProjectFile> &files,
                                                      const ProjectFileContents &contents,
                                                      const QString &request) override;

private:
    OnDeviceModel &m_onDevice;
    ElementQuickEditStrategy m_quickEdit;
    StructuredAgentStrategy m_agent;
};
