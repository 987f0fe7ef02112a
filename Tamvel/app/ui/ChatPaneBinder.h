#pragma once

#include <QObject>

#include <memory>

struct AppServices;
class ChatPanelController;
class ChatPanelHost;
struct ChatSendParts;
class PreviewPaneBinder;
class QWidget;
class WorkspaceChangeSets;

// The chat pane's wiring: the chat's controller, which outlives the panel's
// visibility so a running send lands its reply; its panel, with the Figma
// import of the design-reference sheet signed in with the app's session;
// and the page's markers, numbered by the chat's list.
class ChatPaneBinder : public QObject
{
    Q_OBJECT
public:
    // The chat's sends are given sendParts, its element review among them
    // (kept alive by the caller).
    ChatPaneBinder(WorkspaceChangeSets &changeSets, const AppServices &services, ChatPanelHost &host,
                   const ChatSendParts &sendParts, PreviewPaneBinder &preview, QObject *parent = nullptr);
    ~ChatPaneBinder() override;

    ChatPanelController &controller() const { return *m_controller; }
    QWidget *view() const { return m_view; }

signals:
    void snakeGameRequested();

private:
    class FigmaImportViews;
    std::unique_ptr<FigmaImportViews> m_figmaImportViews;
    ChatPanelController *m_controller = nullptr;
    QWidget *m_view = nullptr;
};
