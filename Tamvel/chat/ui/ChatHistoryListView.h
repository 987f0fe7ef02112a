#pragma once

#include "chat/ChatSession.h"

#include <QFrame>

#include <functional>

class QScrollArea;
class QVBoxLayout;

// The saved chats of the project, newest first; a row opens its chat.
class ChatHistoryListView : public QFrame
{
    Q_OBJECT
public:
    explicit ChatHistoryListView(QWidget *parent = nullptr);
    void setSessions(const QList<ChatSession> &sessions);
    std::function<void(const ChatSession &)> onSelect;
    std::function<void()> onHidden;
    QStringList rowTitles() const;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rows = nullptr;
};
