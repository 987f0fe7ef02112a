#pragma once

#include "chat/ChatSession.h"

#include <QAbstractListModel>

// The saved chats of the project as a list model, newest first as given.
// A new list is applied as rows removed, moved, inserted and changed by the
// chats' identifiers, never as a reset.
class ChatSessionListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // QUuid
        DetailRole,                // "<date> · <n> messages"
    };

    using QAbstractListModel::QAbstractListModel;

    void setSessions(const QList<ChatSession> &sessions);
    const QList<ChatSession> &sessions() const { return m_sessions; }
    const ChatSession *session(const QModelIndex &index) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    static QString detailText(const ChatSession &session);
    // The chat's title; one read from a damaged file says it was partly read.
    static QString titleText(const ChatSession &session);

private:
    QList<ChatSession> m_sessions;
};
