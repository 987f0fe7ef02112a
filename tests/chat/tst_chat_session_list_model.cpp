// The saved-chats list model: each new list of sessions arrives as rows
// removed, moved, inserted and changed, checked by the model checker, and
// the rows always read as the list given.
#include "chat/ChatSessionListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

ChatSession session(const QString &title, int messages = 1)
{
    ChatSession s;
    s.id = QUuid::createUuid();
    s.title = title;
    s.createdAt = s.updatedAt = QDateTime(QDate(2026, 12, 1), QTime(9, 30), Qt::UTC);
    for (int i = 0; i < messages; ++i)
        s.messages.append(TarnChatMessage::make(TarnChatRole::user, title));
    return s;
}

QStringList titles(const ChatSessionListModel &model)
{
    QStringList list;
    for (int row = 0; row < model.rowCount(); ++row)
        list.append(model.index(row).data().toString());
    return list;
}

TEST(ChatSessionListModel, NewListsArriveAsRowChanges)
{
    ChatSessionListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    const ChatSession a = session(QStringLiteral("Bakery home page")), b = session(QStringLiteral("Contact form")),
                      c = session(QStringLiteral("Menu"));
    ChatSession aLater = a;
    aLater.title = QStringLiteral("Bakery home page, again");
    aLater.messages.append(TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("Done.")));

    const QList<QList<ChatSession>> lists{{a}, {b, a}, {c, b, a}, {aLater, c, b}, {b}, {}, {c, a}};
    for (const QList<ChatSession> &list : lists) {
        model.setSessions(list);
        QStringList expected;
        for (const ChatSession &s : list)
            expected.append(s.title);
        EXPECT_EQ(titles(model), expected);
    }
    EXPECT_EQ(resets.count(), 0);

    // A chat that moves to the top keeps its row object: one move, no insert.
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.setSessions({a, c});
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(model.index(0).data(ChatSessionListModel::DetailRole).toString(), ChatSessionListModel::detailText(a));
    EXPECT_TRUE(model.index(0).data(ChatSessionListModel::DetailRole).toString().endsWith(QStringLiteral(" · 1 messages")));
}

} // namespace
