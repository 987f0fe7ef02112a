#pragma once

#include "chat/ChatRecords.h"

#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <optional>

class AttachmentBubbleRow;
class QLabel;
class QPushButton;
class QVBoxLayout;
class MarkdownText;

// One message of the transcript: header, Markdown text, attachments and the
// Copy, Edit (user) and Revert (assistant) buttons with their feedback.
class ChatBubble : public QWidget
{
    Q_OBJECT
public:
    ChatBubble(const TarnChatMessage &message, std::optional<QUrl> projectRoot, bool canRevert,
               QWidget *parent = nullptr);

    const TarnChatMessage &message() const { return m_message; }
    // The same message (same id and role) changed: its parts update in place.
    void setMessage(const TarnChatMessage &message);
    // The panel's answer, asked again when the transcript changes.
    void setCanRevert(bool canRevert);
    // The revert asked for took: the button says so, then fades.
    void showReverted();

    QPushButton *copyButton() const { return m_copy; }
    QPushButton *editButton() const { return m_edit; }
    QPushButton *revertButton() const { return m_revert; }

signals:
    void copyRequested();
    void editRequested();   // user messages
    void revertRequested(); // assistant messages

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void copyPressed();
    void revertPressed();
    void refreshButtons();
    // The buttons' names for a screen reader, which say which message.
    void refreshNames();
    // "your message “…”" or "the reply “…”": the message's first words.
    QString messageSummary() const;
    QString titleText() const;

    static constexpr int cardRadius = 16;
    TarnChatMessage m_message;
    std::optional<QUrl> m_projectRoot;
    bool m_canRevert = false;
    bool m_didCopy = false;
    bool m_didRevert = false;
    bool m_isRevertVisible = true;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_column = nullptr;
    QLabel *m_title = nullptr;
    MarkdownText *m_text = nullptr;
    AttachmentBubbleRow *m_attachments = nullptr;
    QPushButton *m_copy = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_revert = nullptr;
    // What the buttons last showed: setting an icon again would re-lay out the bubble.
    struct ButtonLook
    {
        bool didCopy = false;
        bool didRevert = false;
        bool revertShown = false;
        bool operator==(const ButtonLook &) const = default;
    };
    std::optional<ButtonLook> m_shownButtons;
    QTimer m_copyReset;
    QTimer m_revertHide;
};
