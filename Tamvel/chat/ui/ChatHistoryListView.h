#pragma once

#include "chat/ChatSession.h"

#include <QFrame>

class ChatSessionListModel;
class QLabel;
class QListView;
class QWidget;

// The saved chats of the project, newest first; a row opens its chat. A
// list view over the sessions' model, with the empty state in its place
// while there are none.
class ChatHistoryListView : public QFrame
{
    Q_OBJECT
public:
    explicit ChatHistoryListView(QWidget *parent = nullptr);
    // The chats, and the names of the chat files that could not be read.
    void setSessions(const QList<ChatSession> &sessions, const QStringList &unreadableFiles = {});
    QStringList rowTitles() const;
    // The sentence naming the unreadable files; empty when there are none.
    QString unreadableNotice() const;
    static QString unreadableNoticeText(const QStringList &files);
    QListView *listView() const { return m_list; }
    ChatSessionListModel *sessionModel() const { return m_model; }

signals:
    void sessionChosen(const ChatSession &session);
    void hidden();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void updateHeight();

    ChatSessionListModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QWidget *m_empty = nullptr;
    QLabel *m_unreadable = nullptr;
};
