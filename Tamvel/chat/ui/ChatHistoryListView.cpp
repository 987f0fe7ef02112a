#include "chat/ui/ChatHistoryListView.h"

#include "chat/ChatSessionListModel.h"
#include "platform/ui/Theme.h"
#include "platform/ui/SymbolIcon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
constexpr int titleWidth = 236;
constexpr int cardSpacing = 4;
constexpr int listMaximumHeight = 360;

// A saved chat's row: its title (wrapped) over the date and message count,
// on a rounded card that lights up under the pointer.
class ChatRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static int titleHeight(const QString &title)
    {
        return QFontMetrics(Theme::font(12, QFont::DemiBold))
            .boundingRect(QRect(0, 0, titleWidth, 100000), Qt::TextWordWrap, title)
            .height();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return QSize(titleWidth + 20, titleHeight(index.data().toString()) + 34 + cardSpacing);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect card = option.rect.adjusted(0, 0, 0, -cardSpacing);
        QPainterPath path;
        path.addRoundedRect(QRectF(card), 8, 8);
        const bool hovered = option.state & QStyle::State_MouseOver;
        painter->fillPath(path, hovered ? Theme::accent(40) : QColor(255, 255, 255, 10));
        const QString title = index.data().toString();
        const int height = titleHeight(title);
        painter->setFont(Theme::font(12, QFont::DemiBold));
        painter->setPen(Theme::paneText());
        painter->drawText(QRect(card.x() + 10, card.y() + 6, titleWidth, height), Qt::TextWordWrap | Qt::AlignLeft, title);
        const QFont detailFont = Theme::font(10, QFont::Medium);
        painter->setFont(detailFont);
        painter->setPen(Theme::secondaryPaneText());
        painter->drawText(QRect(card.x() + 10, card.y() + 6 + height + 2, card.width() - 20, QFontMetrics(detailFont).height()),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data(ChatSessionListModel::DetailRole).toString());
        painter->restore();
    }
};
} // namespace

ChatHistoryListView::ChatHistoryListView(QWidget *parent)
    : QFrame(parent)
    , m_model(new ChatSessionListModel(this))
{
    setObjectName(QStringLiteral("chatHistory"));
    setStyleSheet(QStringLiteral("#chatHistory { background: rgb(38,40,48); border: 1px solid rgba(255,255,255,30); border-radius: 10px; }"));
    setFixedWidth(280);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 10, 12, 10);
    outer->setSpacing(8);
    outer->addWidget(Theme::label(QStringLiteral("SAVED CHATS"), 9, QFont::Bold, Theme::secondaryPaneText(), this));

    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("chatRows"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ChatRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"
                                         "QScrollBar:vertical { background: transparent; width: 6px; }"
                                         "QScrollBar::handle:vertical { background: rgba(255,255,255,50); border-radius: 3px; }"
                                         "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        // A copy: opening the chat may reload the model under the row.
        if (const ChatSession *session = m_model->session(index)) {
            const ChatSession chosen = *session;
            emit sessionChosen(chosen);
        }
    });
    outer->addWidget(m_list);

    m_empty = new QWidget(this);
    auto *h = new QHBoxLayout(m_empty);
    h->setContentsMargins(0, 4, 0, 4);
    auto *icon = new QLabel(m_empty);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("clock.arrow.circlepath"), Theme::accent(), QSize(14, 14),
                                                 devicePixelRatioF()));
    h->addWidget(icon);
    QLabel *empty = Theme::label(QStringLiteral("No saved chats in this project yet."), 11, QFont::Normal,
                                              Theme::secondaryPaneText(), m_empty);
    empty->setObjectName(QStringLiteral("emptyState"));
    // Wraps rather than being cut at the list's fixed width.
    empty->setWordWrap(true);
    h->addWidget(empty, 1);
    outer->addWidget(m_empty);

    m_unreadable = Theme::label(QString(), 11, QFont::Normal, Theme::secondaryPaneText(), this);
    m_unreadable->setObjectName(QStringLiteral("unreadableNotice"));
    m_unreadable->setWordWrap(true);
    m_unreadable->hide();
    outer->addWidget(m_unreadable);

    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ChatHistoryListView::updateHeight);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &ChatHistoryListView::updateHeight);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &ChatHistoryListView::updateHeight);
    updateHeight();
}

void ChatHistoryListView::setSessions(const QList<ChatSession> &sessions, const QStringList &unreadableFiles)
{
    m_model->setSessions(sessions);
    m_unreadable->setText(unreadableNoticeText(unreadableFiles));
    m_unreadable->setVisible(!unreadableFiles.isEmpty());
    updateHeight();
}

QString ChatHistoryListView::unreadableNotice() const
{
    return m_unreadable->text();
}

QString ChatHistoryListView::unreadableNoticeText(const QStringList &files)
{
    if (files.isEmpty())
        return {};
    if (files.size() == 1)
        return QStringLiteral("Tamvel couldn't read the saved chat %1. The file is kept as it is.").arg(files.front());
    return QStringLiteral("Tamvel couldn't read %1 saved chats: %2. The files are kept as they are.")
        .arg(files.size())
        .arg(files.join(QStringLiteral(", ")));
}

void ChatHistoryListView::updateHeight()
{
    const bool none = m_model->rowCount() == 0;
    m_list->setVisible(!none);
    // Unreadable chats are chats all the same: not "no saved chats".
    m_empty->setVisible(none && m_unreadable->isHidden());
    const int rowWidth = width() - contentsMargins().left() - contentsMargins().right()
        - layout()->contentsMargins().left() - layout()->contentsMargins().right();
    // Wrapped sentences get every line they need at the list's fixed width.
    if (!m_unreadable->isHidden())
        m_unreadable->setFixedHeight(m_unreadable->heightForWidth(rowWidth));
    if (none) {
        m_empty->setFixedHeight(qMax(m_empty->sizeHint().height(), m_empty->layout()->heightForWidth(rowWidth)) + 8);
    } else {
        int total = 0;
        for (const ChatSession &session : m_model->sessions())
            total += ChatRowDelegate::titleHeight(ChatSessionListModel::titleText(session)) + 34 + cardSpacing;
        m_list->setFixedHeight(std::min(listMaximumHeight, total));
    }
    adjustSize();
}

QStringList ChatHistoryListView::rowTitles() const
{
    QStringList titles;
    for (const ChatSession &session : m_model->sessions())
        titles << session.title;
    return titles;
}

void ChatHistoryListView::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit hidden();
}
