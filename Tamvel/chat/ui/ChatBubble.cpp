#include "chat/ui/ChatBubble.h"

#include "chat/ui/AttachmentBubbleRow.h"
#include "platform/ui/Theme.h"
#include "chat/ui/MarkdownText.h"
#include "platform/ui/SymbolIcon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

QPushButton *smallButton(const QString &symbol, const QString &help, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(SymbolIcon::icon(symbol, Theme::secondaryPaneText()));
    button->setIconSize(QSize(12, 12));
    button->setToolTip(help);
    button->setAccessibleName(help);
    QFont font = button->font();
    font.setPointSize(10);
    font.setBold(true);
    button->setFont(font);
    return button;
}

} // namespace

ChatBubble::ChatBubble(const TarnChatMessage &message, std::optional<QUrl> projectRoot, bool canRevert,
                       QWidget *parent)
    : QWidget(parent)
    , m_message(message)
    , m_projectRoot(std::move(projectRoot))
    , m_canRevert(canRevert && message.role == TarnChatRole::assistant)
{
    const bool isUser = message.role == TarnChatRole::user;
    // A streamed reply makes its bubble taller line by line: only what the new
    // line uncovers is drawn again (and the bottom corners, see resizeEvent),
    // not the whole message.
    setAttribute(Qt::WA_StaticContents);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget(this);
    m_body->setAttribute(Qt::WA_StaticContents);
    if (isUser)
        outer->addSpacing(28);
    outer->addWidget(m_body, 1);
    if (!isUser)
        outer->addSpacing(28);

    auto *column = new QVBoxLayout(m_body);
    m_column = column;
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(5);
    const QColor headerColor = isUser ? QColor(Qt::white) : Theme::accent();
    auto *icon = new QLabel(m_body);
    icon->setPixmap(SymbolIcon::pixmap(isUser ? QStringLiteral("person.fill") : QStringLiteral("sparkles"), headerColor,
                                       QSize(12, 12), devicePixelRatioF()));
    header->addWidget(icon);
    // A long engine label wraps rather than widening the whole transcript
    // past the panel's edge.
    m_title = Theme::label(titleText(), 11, QFont::Bold, headerColor, m_body);
    m_title->setWordWrap(true);
    // Its height follows its width, or the lines it wraps into are cut at top and bottom.
    QSizePolicy titlePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    titlePolicy.setHeightForWidth(true);
    m_title->setSizePolicy(titlePolicy);
    header->addWidget(m_title, 1);
    column->addLayout(header);

    if (!message.text.isEmpty()) {
        m_text = new MarkdownText(message.text, m_body);
        column->addWidget(m_text);
    }

    if (!message.attachments.isEmpty()) {
        m_attachments = new AttachmentBubbleRow(message.attachments, m_projectRoot, m_body);
        column->addWidget(m_attachments);
    }

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_copy = smallButton(QStringLiteral("doc.on.doc"), QStringLiteral("Copy"), m_body);
    connect(m_copy, &QPushButton::clicked, this, &ChatBubble::copyPressed);
    buttons->addWidget(m_copy);
    if (isUser) {
        m_edit = smallButton(QStringLiteral("pencil"), QStringLiteral("Edit"), m_body);
        connect(m_edit, &QPushButton::clicked, this, &ChatBubble::editRequested);
        buttons->addWidget(m_edit);
    }
    if (!isUser) {
        m_revert = smallButton(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Revert this change"), m_body);
        connect(m_revert, &QPushButton::clicked, this, &ChatBubble::revertPressed);
        buttons->addWidget(m_revert);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);

    m_copyReset.setSingleShot(true);
    m_copyReset.setInterval(1400);
    connect(&m_copyReset, &QTimer::timeout, this, [this] {
        m_didCopy = false;
        refreshButtons();
    });
    m_revertHide.setSingleShot(true);
    m_revertHide.setInterval(1600);
    connect(&m_revertHide, &QTimer::timeout, this, [this] {
        m_isRevertVisible = false;
        refreshButtons();
    });
    refreshButtons();
}

QString ChatBubble::titleText() const
{
    return m_message.role == TarnChatRole::user ? QStringLiteral("You")
                                                 : m_message.engineLabel.value_or(QStringLiteral("Tamvel"));
}

void ChatBubble::setMessage(const TarnChatMessage &message)
{
    const TarnChatMessage old = std::exchange(m_message, message);
    if (message.engineLabel != old.engineLabel)
        m_title->setText(titleText());
    if (message.text != old.text) {
        if (!m_text) {
            m_text = new MarkdownText(message.text, m_body);
            m_column->insertWidget(1, m_text);
        } else {
            m_text->setText(message.text);
            // Its height for a width is asked for at once, before the layouts
            // between it and this bubble would next be redone.
            m_text->updateGeometry();
            m_body->updateGeometry();
        }
        m_text->setVisible(!message.text.isEmpty());
        refreshNames();
    }
    if (message.attachments != old.attachments) {
        delete std::exchange(m_attachments, nullptr);
        if (!message.attachments.isEmpty()) {
            m_attachments = new AttachmentBubbleRow(message.attachments, m_projectRoot, m_body);
            m_column->insertWidget(m_text ? 2 : 1, m_attachments);
        }
    }
}

void ChatBubble::setCanRevert(bool canRevert)
{
    m_canRevert = canRevert && m_message.role == TarnChatRole::assistant;
    // The revert was undone: the change is back, and so is its button.
    if (m_canRevert && m_didRevert) {
        m_didRevert = false;
        m_isRevertVisible = true;
        m_revertHide.stop();
    }
    refreshButtons();
}

void ChatBubble::copyPressed()
{
    emit copyRequested();
    m_didCopy = true;
    m_copyReset.start();
    refreshButtons();
}

void ChatBubble::revertPressed()
{
    if (!m_didRevert)
        emit revertRequested();
}

void ChatBubble::showReverted()
{
    // A revert the user called off never gets here: the button stays as it was.
    if (m_didRevert)
        return;
    m_didRevert = true;
    m_revertHide.start();
    refreshButtons();
}

void ChatBubble::refreshButtons()
{
    const ButtonLook look{m_didCopy, m_didRevert,
                          m_revert && (m_canRevert || m_didRevert) && m_isRevertVisible};
    if (m_shownButtons == look)
        return;
    m_shownButtons = look;
    m_copy->setText(m_didCopy ? QStringLiteral("Copied") : QString());
    m_copy->setIcon(SymbolIcon::icon(m_didCopy ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                                     m_didCopy ? Theme::accent() : Theme::secondaryPaneText()));
    m_copy->setToolTip(m_didCopy ? QStringLiteral("Copied!") : QStringLiteral("Copy"));
    if (m_revert) {
        // Once reverted, the button stays until its fade time even if the answer changes.
        m_revert->setVisible((m_canRevert || m_didRevert) && m_isRevertVisible);
        m_revert->setEnabled(!m_didRevert);
        m_revert->setText(m_didRevert ? QStringLiteral("Reverted") : QString());
        m_revert->setIcon(SymbolIcon::icon(m_didRevert ? QStringLiteral("checkmark") : QStringLiteral("arrow.uturn.backward"),
                                           m_didRevert ? Theme::accent() : Theme::secondaryPaneText()));
        m_revert->setToolTip(m_didRevert ? QStringLiteral("Reverted") : QStringLiteral("Revert this change"));
    }
    refreshNames();
}

void ChatBubble::refreshNames()
{
    // A screen reader hears which message a button acts on: its words, not
    // only "Copy" again and again.
    const QString which = messageSummary();
    m_copy->setAccessibleName((m_didCopy ? QStringLiteral("Copied ") : QStringLiteral("Copy ")) + which);
    if (m_edit)
        m_edit->setAccessibleName(QStringLiteral("Edit ") + which);
    if (m_revert)
        m_revert->setAccessibleName((m_didRevert ? QStringLiteral("Reverted the change of ")
                                                 : QStringLiteral("Revert the change of "))
                                    + which);
}

QString ChatBubble::messageSummary() const
{
    constexpr qsizetype shown = 48;
    QString words = m_message.text.simplified();
    if (words.size() > shown)
        words = words.left(shown - 1).trimmed() + u'…';
    const bool isUser = m_message.role == TarnChatRole::user;
    if (words.isEmpty())
        return isUser ? QStringLiteral("your message") : QStringLiteral("the reply");
    return (isUser ? QStringLiteral("your message “") : QStringLiteral("the reply “")) + words + u'”';
}

void ChatBubble::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The card's rounded bottom was drawn where the old bottom was.
    if (event->oldSize().width() != width())
        update();
    else if (event->oldSize().height() != height())
        update(0, std::min(event->oldSize().height(), height()) - cardRadius - 1, width(), height());
}

void ChatBubble::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Theme::paintCard(painter, QRectF(m_body->geometry()), Theme::accent(m_message.role == TarnChatRole::user ? 61 : 31), QColor(255, 255, 255, 20), cardRadius);
}
