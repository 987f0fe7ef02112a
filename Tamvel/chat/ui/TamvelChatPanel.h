#pragma once

#include "chat/ChatPanelController.h"

#include <QPointer>
#include <QWidget>

class ChatBubble;
class ChatHeaderIconButton;
class ChatHistoryListView;
class ChatTranscriptView;
class FigmaImportViewFactory;
class ModelPickerMenu;
class PromptField;
class QLabel;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;
class TaskQueueList;
class TypingIndicator;
class Clock;

// The chat pane: header, transcript, banners and composer, thin over a
// ChatPanelController. Hiding or deleting the panel never stops a send: the
// controller keeps running and lands the reply.
class TamvelChatPanel : public QWidget
{
    Q_OBJECT
public:
    // Views over a controller the main window owns (keeps chats and sends
    // alive across the panel's lifetime); the typing indicator counts on the
    // clock, which outlives the panel.
    TamvelChatPanel(ChatPanelController &controller, Clock &clock, QWidget *parent = nullptr);

    ~TamvelChatPanel() override;

    ChatPanelController &controller() { return *m_controller; }

    // For tests and the main window's shortcuts.
    PromptField *promptField() const { return m_prompt; }
    QPushButton *sendButton() const { return m_send; }
    TypingIndicator *typingIndicator() const { return m_typing; }
    TaskQueueList *taskQueueList() const { return m_taskQueue; }
    QWidget *visualEditsSection() const { return m_visualEdits; }
    QWidget *attachmentChips() const { return m_chips; }
    QWidget *copyAllRow() const { return m_copyAllRow; }
    QPushButton *copyAllButton() const { return m_copyAll; }
    bool didCopyAll() const { return m_didCopyAll; }
    static constexpr int copyAllConfirmationMilliseconds = 1600;
    ChatHistoryListView *historyList() const { return m_history; }
    ChatTranscriptView *transcript() const { return m_transcript; }
    // Every message's bubble, made now where the transcript has not yet needed it.
    QList<ChatBubble *> bubbles();
    bool isHistoryShown() const;
    bool isLongChatBannerShown() const;
    // The notice above the composer (history not saved, a reply stopped); empty while hidden.
    QString shownNotice() const;
    bool isScrollToBottomShown() const;
    void jumpToLatest();
    // What makes the design-reference sheet's Figma view (outlives the panel); none: that panel stays empty.
    void setFigmaImportViews(FigmaImportViewFactory *factory) { m_figmaViews = factory; }

signals:
    // The game button of the typing indicator: the window of the snake game.
    void playSnakeRequested();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshTranscriptBackdrop();
    void build();
    QWidget *buildHeader();
    QWidget *buildComposer();
    void rebuildTranscript();
    void wireBubble(ChatBubble *bubble);
    void refreshRevertAnswers();
    void refreshSending();
    void refreshChips();
    void setDidCopyAll(bool copied);
    void refreshVisualEdits();
    void refreshBanners();
    void refreshSendEnabled();
    void showHistoryPopup(bool shown);
    void showAttachmentMenu();
    void pickFiles(AttachmentIntent intent);
    void showDesignReferenceSheet();
    void presentSheets();
    void presentSheetsOnceShown();
    void scrollToBottomSoon();
    void placeJumpButton();

    QPointer<ChatPanelController> m_controller;
    Clock &m_clock;

    ChatHeaderIconButton *m_historyButton = nullptr;
    ChatHistoryListView *m_history = nullptr;
    ChatTranscriptView *m_transcript = nullptr;
    TypingIndicator *m_typing = nullptr;
    QPushButton *m_jumpButton = nullptr;
    QWidget *m_scanSpinner = nullptr;
    QWidget *m_longChatBanner = nullptr;
    QWidget *m_usageBanner = nullptr;
    QWidget *m_noticeBanner = nullptr;
    QLabel *m_noticeText = nullptr;
    QWidget *m_discoveryOffBanner = nullptr;
    QWidget *m_visualEdits = nullptr;
    QVBoxLayout *m_visualEditRows = nullptr;
    QWidget *m_chips = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    bool m_didCopyAll = false;
    QWidget *m_copyAllRow = nullptr;
    QPushButton *m_copyAll = nullptr;
    TaskQueueList *m_taskQueue = nullptr;
    PromptField *m_prompt = nullptr;
    ChatHeaderIconButton *m_attach = nullptr;
    ModelPickerMenu *m_modelPicker = nullptr;
    QPushButton *m_send = nullptr;
    bool m_syncingPrompt = false;
    bool m_sheetOpen = false;
    FigmaImportViewFactory *m_figmaViews = nullptr;
};
