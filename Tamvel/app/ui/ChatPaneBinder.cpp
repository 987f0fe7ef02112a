/*
 * Creates the chat's controller and panel and connects them with the preview. Visual edits saved
 * or deleted in the preview go to the controller, and the controller's resulting list goes back as
 * the order of the preview's markers.
 */
#include "app/ui/ChatPaneBinder.h"

#include "preview/ui/CanvasLivePreview.h"

#include "app/ui/AppServices.h"
#include "app/ui/PreviewPaneBinder.h"
#include "chat/ChatPanelController.h"
#include "chat/ui/DesignReferenceSheet.h"
#include "chat/ui/TamvelChatPanel.h"
#include "figma/ui/FigmaImportSheet.h"

// Makes the Figma import view when the design-reference sheet asks for one, and wires its two
// outcomes to that sheet. It holds the services by reference, so they must outlive it.
class ChatPaneBinder::FigmaImportViews : public FigmaImportViewFactory
{
public:
    explicit FigmaImportViews(const AppServices &services)
        : m_services(services)
    {
    }

    QWidget *makeFigmaImportView(DesignReferenceSheet &sheet, QWidget *parent) override
    {
        auto *view = new FigmaImportSheet(m_services.figma, m_services.clock, parent);
        QObject::connect(view, &FigmaImportSheet::pagesImported, &sheet, &DesignReferenceSheet::acceptFigmaPages);
        QObject::connect(view, &FigmaImportSheet::cancelled, &sheet, &DesignReferenceSheet::leaveFigmaPanel);
        return view;
    }

private:
    const AppServices &m_services;
};

ChatPaneBinder::ChatPaneBinder(WorkspaceChangeSets &changeSets, const AppServices &services, ChatPanelHost &host,
                               const ChatSendParts &sendParts, PreviewPaneBinder &preview, QObject *parent)
    : QObject(parent)
    , m_figmaImportViews(std::make_unique<FigmaImportViews>(services))
{
    // A child of the binder, not of the panel, so its life does not depend on the panel's.
    m_controller = new ChatPanelController(&changeSets, &services.models, &services.account, host, sendParts, this);
    connect(m_controller, &ChatPanelController::visualEditsChanged, this, [this, &preview] {
        // The whole order is sent on each change, so removing one edit also renumbers those after
        // it.
        QList<QUuid> order;
        for (const ChatVisualEdit &edit : m_controller->visualEdits())
            order.append(edit.id);
        preview.setVisualEditOrder(order);
    });
    // The preview's visual edits are the chat's to send, on the page they were made on.
    connect(preview.view(), &CanvasLivePreview::visualEditSaved, m_controller,
            [this, &preview](const QUuid &id, const QString &instruction, const ReportedElement &selection) {
                // The page is read at the moment of saving, which ties the edit to the page then
                // shown.
                m_controller->saveVisualEdit(id, instruction, selection, preview.shownPageFileID());
            });
    connect(preview.view(), &CanvasLivePreview::visualEditDeleted, m_controller, &ChatPanelController::removeVisualEdit);
    auto *panel = new TamvelChatPanel(*m_controller, services.clock);
    // The panel only borrows the factory; the binder owns it.
    panel->setFigmaImportViews(m_figmaImportViews.get());
    connect(panel, &TamvelChatPanel::playSnakeRequested, this, &ChatPaneBinder::snakeGameRequested);
    m_view = panel;
}

// Defined here, where FigmaImportViews is a complete type, as the unique_ptr needs to delete it.
ChatPaneBinder::~ChatPaneBinder() = default;
