#pragma once

#include "chat/ChatRecords.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class MarkdownText;

// One message of the transcript: header, Markdown text, attachments and the
// Copy, Edit (user) and Revert (assistant) buttons with their feedback.
class ChatBubble : public QWidget
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> onCopy;
        std::function<void()> onEdit;   // user messages
        std::function<void()> onRevert; // assistant messages
    };

    ChatBubble(const TarnChatMessage &message, std::optional<QUrl> projectRoot, bool canRevert, Actions actions,
               QWidget *parent = nullptr);

    const TarnChatMessage &message() const { return m_message; }
    // The panel's answer, asked again when the transcript changes.
    void setCanRevert(bool canRevert);

    QPushButton *copyButton() const { return m_copy; }
    QPushButton *editButton() const { return m_edit; }
    QPushButton *revertButton() const { return m_revert; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void copyPressed();
    void revertPressed();
    void refreshButtons();

    TarnChatMessage m_message;
    Actions m_actions;
    bool m_canRevert = false;
    bool m_didCopy = false;
    bool m_didRevert = false;
    bool m_isRevertVisible = true;
    QWidget *m_body = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_revert = nullptr;
    QTimer m_copyReset;
    QTimer m_revertHide;
};
