#include "chat/ui/ChatHistoryListView.h"

#include "platform/Theme.h"
#include "platform/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

ChatHistoryListView::ChatHistoryListView(QWidget *parent)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("chatHistory"));
    setStyleSheet(QStringLiteral("#chatHistory { background: rgb(38,40,48); border: 1px solid rgba(255,255,255,30); border-radius: 10px; }"));
    setFixedWidth(280);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 10);
    outer->setSpacing(8);
    outer->addWidget(Theme::label(QStringLiteral("SAVED CHATS"), 9, QFont::Bold, Theme::secondaryPaneText(), this));
    auto *scroll = m_scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                                         "QScrollBar:vertical { background: transparent; width: 6px; }"
                                         "QScrollBar::handle:vertical { background: rgba(255,255,255,50); border-radius: 3px; }"
                                         "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"));
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    scroll->setWidget(content);
    scroll->setMaximumHeight(360);
    outer->addWidget(scroll);
    setSessions({});
}

void ChatHistoryListView::setSessions(const QList<ChatSession> &sessions)
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (sessions.isEmpty()) {
        auto *row = new QWidget(this);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        auto *icon = new QLabel(row);
        icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("clock.arrow.circlepath"), Theme::accent(), QSize(14, 14),
                                           devicePixelRatioF()));
        h->addWidget(icon);
        QLabel *empty = Theme::label(QStringLiteral("No saved chats in this project yet."), 11,
                                                  QFont::Normal, Theme::secondaryPaneText(), row);
        empty->setObjectName(QStringLiteral("emptyState"));
        // Wraps rather than being cut at the list's fixed width.
        empty->setWordWrap(true);
        h->addWidget(empty, 1);
        m_rows->addWidget(row);
        m_rows->addStretch(1);
        const int rowWidth = width() - contentsMargins().left() - contentsMargins().right()
            - layout()->contentsMargins().left() - layout()->contentsMargins().right();
        m_scroll->setFixedHeight(qMax(row->sizeHint().height(), row->layout()->heightForWidth(rowWidth)) + 8);
        adjustSize();
        return;
    }
    int total = 0;
    for (const ChatSession &session : sessions) {
        auto *button = new QPushButton(this);
        button->setObjectName(QStringLiteral("chatRow"));
        button->setCursor(Qt::PointingHandCursor);
        auto *v = new QVBoxLayout(button);
        v->setContentsMargins(10, 6, 10, 6);
        v->setSpacing(2);
        QLabel *title = Theme::label(session.title, 12, QFont::DemiBold, Theme::paneText(), button);
        title->setObjectName(QStringLiteral("chatTitle"));
        title->setWordWrap(true);
        v->addWidget(title);
        const QString detail = QStringLiteral("%1 · %2 messages")
                                   .arg(QLocale().toString(session.updatedAt.toLocalTime(), QLocale::ShortFormat))
                                   .arg(session.messages.size());
        v->addWidget(Theme::label(detail, 10, QFont::Medium, Theme::secondaryPaneText(), button));
        title->setFixedWidth(236);
        button->setFixedHeight(title->heightForWidth(236) + 34);
        total += button->height() + m_rows->spacing();
        button->setStyleSheet(QStringLiteral("#chatRow { text-align: left; background: rgba(255,255,255,10); border: none; border-radius: 8px; }"
                                             "#chatRow:hover { background: rgba(175,187,242,40); }"));
        connect(button, &QPushButton::clicked, this, [this, session] {
            if (onSelect)
                onSelect(session);
        });
        m_rows->addWidget(button);
    }
    m_rows->addStretch(1);
    m_scroll->setFixedHeight(std::min(360, total));
    adjustSize();
}

QStringList ChatHistoryListView::rowTitles() const
{
    QStringList titles;
    for (const QLabel *label : findChildren<QLabel *>(QStringLiteral("chatTitle")))
        titles << label->text();
    return titles;
}

void ChatHistoryListView::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    if (onHidden)
        onHidden();
}
