/*
 * Applies a new list of saved chats as single row changes to the rows already held, matching chats
 * by id. setSessions first drops the rows whose chats are gone, then walks the target in order,
 * moving, inserting or updating. data and flags reach a row through session, which vets the index
 * for both.
 */
#include "chat/ChatSessionListModel.h"

#include <QLocale>
#include <QSet>

namespace {
// What a row shows: the title and the detail line.
bool showsSame(const ChatSession &a, const ChatSession &b)
{
    // These are the fields titleText and detailText read. A field added to either text must be
    // compared here too, or its rows would go on showing the old text.
    return a.title == b.title && a.updatedAt == b.updatedAt && a.messages.size() == b.messages.size()
        && a.recoveredFromFile == b.recoveredFromFile;
}
} // namespace

QString ChatSessionListModel::detailText(const ChatSession &session)
{
    return QStringLiteral("%1 · %2 messages")
        .arg(QLocale().toString(session.updatedAt.toLocalTime(), QLocale::ShortFormat))
        .arg(session.messages.size());
}

QString ChatSessionListModel::titleText(const ChatSession &session)
{
    return session.recoveredFromFile ? session.title + QStringLiteral(" (partly read)") : session.title;
}

void ChatSessionListModel::setSessions(const QList<ChatSession> &target)
{
    QSet<QUuid> targetIDs;
    for (const ChatSession &session : target)
        targetIDs.insert(session.id);
    // Going from the last row to the first keeps the row numbers still to be visited valid.
    for (int i = int(m_sessions.size()) - 1; i >= 0; --i) {
        if (targetIDs.contains(m_sessions.at(i).id))
            continue;
        beginRemoveRows({}, i, i);
        m_sessions.removeAt(i);
        endRemoveRows();
    }
    // After step i, rows 0 to i match the target. With rows A, B, C and target C, A, D, B is
    // already gone, C moves from 1 to 0, A stays at 1 and D is inserted at 2.
    for (int i = 0; i < int(target.size()); ++i) {
        const ChatSession &wanted = target.at(i);
        int at = -1;
        for (int j = i; j < int(m_sessions.size()); ++j) {
            if (m_sessions.at(j).id == wanted.id) {
                at = j;
                break;
            }
        }
        if (at < 0) {
            beginInsertRows({}, i, i);
            m_sessions.insert(i, wanted);
            endInsertRows();
            continue;
        }
        // The search began at i, so a row can only move up, and i is its final row number.
        if (at != i) {
            beginMoveRows({}, at, at, {}, i);
            m_sessions.move(at, i);
            endMoveRows();
        }
        const bool same = showsSame(m_sessions.at(i), wanted);
        // Stored even when the row looks the same, since messages can differ while their count
        // does not.
        m_sessions[i] = wanted;
        if (!same)
            emit dataChanged(index(i), index(i));
    }
    // Only repeated identifiers could leave rows over.
    if (m_sessions.size() > target.size()) {
        beginRemoveRows({}, int(target.size()), int(m_sessions.size()) - 1);
        m_sessions.resize(target.size());
        endRemoveRows();
    }
}

const ChatSession *ChatSessionListModel::session(const QModelIndex &index) const
{
    // This also refuses an index of another model or past the last row. The pointer returned leads
    // into the list, so it must not be kept across setSessions.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return nullptr;
    return &m_sessions.at(index.row());
}

int ChatSessionListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_sessions.size());
}

QVariant ChatSessionListModel::data(const QModelIndex &index, int role) const
{
    const ChatSession *s = session(index);
    if (!s)
        return {};
    switch (role) {
    case Qt::DisplayRole: return titleText(*s);
    case IdRole: return s->id;
    case DetailRole: return detailText(*s);
    default: return {};
    }
}

Qt::ItemFlags ChatSessionListModel::flags(const QModelIndex &index) const
{
    return session(index) ? Qt::ItemIsEnabled | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}
