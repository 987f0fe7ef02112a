#include "chat/ui/TamvelChatPanel.h"

#include "chat/ui/ChatBubble.h"
#include "chat/ui/ChatHistoryListView.h"
#include "chat/ui/ChatHeaderIconButton.h"
#include "chat/ui/ChatTranscriptView.h"
#include "chat/ui/ComposerBarLayout.h"
#include "platform/ui/Theme.h"
#include "chat/ui/DesignReferenceSheet.h"
#include "chat/ui/ProjectFolderPromptSheet.h"
#include "chat/ui/PromptField.h"
#include "chat/ui/TypingIndicator.h"
#include "platform/Clock.h"
#include "models/ui/ModelPickerMenu.h"
#include "models/ui/ModelPromptSheets.h"
#include "platform/ui/SymbolIcon.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>

namespace {

QPushButton *plainButton(const QString &text, const QString &symbol, QWidget *parent, int pointSize = 11)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    if (!symbol.isEmpty())
        button->setIcon(SymbolIcon::icon(symbol, text.isEmpty() ? Theme::secondaryPaneText() : Theme::accent()));
    button->setStyleSheet(Theme::sheet(QStringLiteral("QPushButton { border: none; color: $accent; font-weight: bold; font-size: %1pt; }"))
                              .arg(pointSize));
    return button;
}

QWidget *banner(const QString &text, const QColor &fill, const QColor &textColor, QWidget *parent, QPushButton **action,
                const QString &actionText, QPushButton **close, QLabel **textLabel = nullptr)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("banner"));
    box->setStyleSheet(QStringLiteral("#banner { background: rgba(%1,%2,%3,%4); border-radius: 10px; }")
                           .arg(fill.red())
                           .arg(fill.green())
                           .arg(fill.blue())
                           .arg(fill.alpha()));
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(12, 8, 10, 8);
    h->setSpacing(8);
    QLabel *label = Theme::label(text, 11, QFont::Medium, textColor, box);
    label->setWordWrap(true);
    h->addWidget(label, 1);
    if (textLabel)
        *textLabel = label;
    if (action) {
        *action = plainButton(actionText, QString(), box);
        h->addWidget(*action);
    }
    *close = plainButton(QString(), QStringLiteral("xmark"), box, 9);
    h->addWidget(*close);
    return box;
}

// Drawn over the whole panel, the window showing through.
constexpr QColor panelTint(30, 31, 38, 158);

} // namespace

TamvelChatPanel::TamvelChatPanel(ChatPanelController &controller, Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_controller(&controller)
    , m_clock(clock)
{
    build();
}

TamvelChatPanel::~TamvelChatPanel()
{
    // The popup goes first, and quietly: its hide handler reaches into this panel.
    m_history->disconnect(this);
    delete m_history;
}

void TamvelChatPanel::build()
{
    setAutoFillBackground(false);
    setMinimumWidth(300);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());

    m_transcript = new ChatTranscriptView(this);
    m_transcript->setStyleSheet(QStringLiteral(
        "ChatTranscriptView { background: transparent; }"
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
        "QScrollBar::handle:vertical { background: rgba(255,255,255,50); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    m_typing = new TypingIndicator(m_controller->streaming(), m_clock, m_transcript->viewport());
    connect(m_typing, &TypingIndicator::cancelRequested, this, [this] { m_controller->cancelChatSend(); });
    connect(m_typing, &TypingIndicator::playSnakeRequested, this, &TamvelChatPanel::playSnakeRequested);
    m_typing->hide();
    m_transcript->setFooter(m_typing);
    connect(m_transcript, &ChatTranscriptView::bubbleMade, this, &TamvelChatPanel::wireBubble);
    column->addWidget(m_transcript, 1);

    m_jumpButton = new QPushButton(m_transcript);
    m_jumpButton->setFixedSize(30, 30);
    m_jumpButton->setCursor(Qt::PointingHandCursor);
    m_jumpButton->setIcon(SymbolIcon::icon(QStringLiteral("arrow.down"), Theme::paneText()));
    m_jumpButton->setStyleSheet(QStringLiteral("QPushButton { background: rgba(60,62,72,230); border: 1px solid rgba(255,255,255,31); border-radius: 15px; }"));
    m_jumpButton->hide();
    connect(m_jumpButton, &QPushButton::clicked, this, &TamvelChatPanel::jumpToLatest);
    // Scrolling away stops following; coming back near the end resumes it.
    connect(m_transcript, &ChatTranscriptView::followsEndChanged, this, [this](bool follows) {
        m_jumpButton->setVisible(!follows);
        placeJumpButton();
    });

    auto *lower = new QWidget(this);
    auto *lowerColumn = new QVBoxLayout(lower);
    lowerColumn->setContentsMargins(12, 6, 12, 12);
    lowerColumn->setSpacing(8);
    QPushButton *newChat = nullptr;
    QPushButton *closeLong = nullptr;
    m_longChatBanner = banner(QStringLiteral("This chat is getting long. Starting a new one can help Tamvel stay focused."),
                              Theme::accent(30), Theme::secondaryPaneText(), lower, &newChat,
                              QStringLiteral("New Chat"), &closeLong);
    connect(newChat, &QPushButton::clicked, this, [this] { m_controller->startNewChat(); });
    closeLong->setAccessibleName(QStringLiteral("Close the note about this long chat"));
    connect(closeLong, &QPushButton::clicked, this, [this] { m_controller->dismissLongChatBanner(); });
    lowerColumn->addWidget(m_longChatBanner);
    QPushButton *closeUsage = nullptr;
    m_usageBanner = banner(QStringLiteral("You've used 90% of your available Tamvel AI credits."), Theme::accent(),
                           Qt::black, lower, nullptr, QString(), &closeUsage);
    closeUsage->setAccessibleName(QStringLiteral("Close the note about credits"));
    connect(closeUsage, &QPushButton::clicked, this, [this] { m_controller->dismissUsageBanner(); });
    lowerColumn->addWidget(m_usageBanner);
    QPushButton *closeNotice = nullptr;
    QColor noticeFill = Theme::systemOrange();
    noticeFill.setAlpha(45);
    m_noticeBanner = banner(QString(), noticeFill, Theme::paneText(), lower, nullptr, QString(), &closeNotice, &m_noticeText);
    closeNotice->setAccessibleName(QStringLiteral("Close the notice"));
    connect(closeNotice, &QPushButton::clicked, this, [this] { m_controller->dismissNotice(); });
    lowerColumn->addWidget(m_noticeBanner);
    QPushButton *allowDiscovery = nullptr;
    QPushButton *closeDiscovery = nullptr;
    m_discoveryOffBanner = banner(QStringLiteral("Looking for local AI models is off."), Theme::accent(30),
                                  Theme::secondaryPaneText(), lower, &allowDiscovery, QStringLiteral("Allow"),
                                  &closeDiscovery);
    m_discoveryOffBanner->setAccessibleName(QStringLiteral("Local model discovery is off"));
    connect(allowDiscovery, &QPushButton::clicked, this, [this] {
        if (ModelDiscoveryController *models = m_controller->models())
            models->grantModelDiscoveryPermission();
    });
    closeDiscovery->setAccessibleName(QStringLiteral("Close the note about model discovery"));
    connect(closeDiscovery, &QPushButton::clicked, this, [this] { m_controller->dismissDiscoveryOffBanner(); });
    lowerColumn->addWidget(m_discoveryOffBanner);
    lowerColumn->addWidget(buildComposer());
    column->addWidget(lower);

    ChatPanelController *c = m_controller;
    connect(c, &ChatPanelController::chatMessagesChanged, this, &TamvelChatPanel::rebuildTranscript);
    connect(c, &ChatPanelController::isSendingChanged, this, &TamvelChatPanel::refreshSending);
    connect(c, &ChatPanelController::revertAnswersChanged, this, &TamvelChatPanel::refreshRevertAnswers);
    connect(c, &ChatPanelController::pendingAttachmentsChanged, this, &TamvelChatPanel::refreshChips);
    connect(c, &ChatPanelController::visualEditsChanged, this, &TamvelChatPanel::refreshVisualEdits);
    connect(c, &ChatPanelController::bannersChanged, this, &TamvelChatPanel::refreshBanners);
    connect(c, &ChatPanelController::noticeChanged, this, &TamvelChatPanel::refreshBanners);
    connect(c, &ChatPanelController::sheetsChanged, this, &TamvelChatPanel::presentSheetsOnceShown);
    connect(c, &ChatPanelController::promptTextChanged, this, [this] {
        if (m_prompt->toPlainText() != m_controller->promptText()) {
            m_syncingPrompt = true;
            m_prompt->setPlainText(m_controller->promptText());
            m_prompt->moveCursor(QTextCursor::End);
            m_syncingPrompt = false;
        }
        refreshSendEnabled();
    });
    // The confirmation belongs to the chat that was copied.
    connect(c->sessions(), &ChatSessionController::currentChatIDChanged, this, [this] { setDidCopyAll(false); });
    connect(c->sessions(), &ChatSessionController::showHistoryChanged, this,
            [this] { showHistoryPopup(m_controller->sessions()->showHistory()); });
    connect(c->sessions(), &ChatSessionController::availableSessionsChanged, this, [this] {
        m_history->setSessions(m_controller->sessions()->availableSessions(),
                               m_controller->sessions()->unreadableChatFiles());
    });
    connect(c->models(), &ModelDiscoveryController::changed, this, &TamvelChatPanel::presentSheetsOnceShown);
    connect(c->models(), &ModelDiscoveryController::changed, this, &TamvelChatPanel::refreshBanners);
    connect(c->models(), &ModelDiscoveryController::changed, this,
            [this] { m_scanSpinner->setVisible(m_controller->models()->isScanning()); });
    m_scanSpinner->setVisible(c->models()->isScanning());
    // The transcript keeps its end in view as the typing indicator grows.

    m_prompt->setPlainText(c->promptText());
    rebuildTranscript();
    refreshSending();
    refreshChips();
    refreshVisualEdits();
    refreshBanners();
}

QWidget *TamvelChatPanel::buildHeader()
{
    auto *header = new QWidget(this);
    header->setFixedHeight(45);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(12, 0, 12, 0);
    h->setSpacing(8);
    auto *mark = new QLabel(header);
    mark->setPixmap(SymbolIcon::pixmap(QStringLiteral("sparkles"), Theme::accent(), QSize(22, 22), devicePixelRatioF()));
    mark->setAccessibleName(QStringLiteral("Tamvel AI"));
    h->addWidget(mark);
    h->addStretch(1);
    // Shown while local models are being looked for.
    auto *scanning = Theme::label(QStringLiteral("…"), 13, QFont::Bold, Theme::secondaryPaneText(), header);
    scanning->setToolTip(QStringLiteral("Looking for local models"));
    m_scanSpinner = scanning;
    h->addWidget(scanning);
    m_historyButton = new ChatHeaderIconButton(QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Saved Chats"), header);
    connect(m_historyButton, &QAbstractButton::clicked, this, [this] { m_controller->showSavedChats(); });
    h->addWidget(m_historyButton);
    auto *newChat = new ChatHeaderIconButton(QStringLiteral("square.and.pencil"), QStringLiteral("New Chat"), header);
    connect(newChat, &QAbstractButton::clicked, this, [this] { m_controller->startNewChat(); });
    h->addWidget(newChat);

    m_history = new ChatHistoryListView(this);
    m_history->setWindowFlags(Qt::Popup);
    m_history->setAttribute(Qt::WA_DeleteOnClose, false);
    connect(m_history, &ChatHistoryListView::sessionChosen, this,
            [this](const ChatSession &session) { m_controller->openSavedChat(session); });
    // The popup closes itself on an outside click; the flag follows.
    connect(m_history, &ChatHistoryListView::hidden, this, [this] { m_controller->sessions()->setShowHistory(false); });
    return header;
}

QWidget *TamvelChatPanel::buildComposer()
{
    auto *composer = new QWidget(this);
    auto *v = new QVBoxLayout(composer);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);

    m_taskQueue = new TaskQueueList(m_controller->streaming(), composer);
    connect(m_taskQueue, &TaskQueueList::dismissRequested, this,
            [this](const QUuid &id) { m_controller->dismissTaskQueueItem(id); });
    v->addWidget(m_taskQueue);

    m_visualEdits = new QWidget(composer);
    m_visualEditRows = new QVBoxLayout(m_visualEdits);
    m_visualEditRows->setContentsMargins(0, 0, 0, 0);
    m_visualEditRows->setSpacing(6);
    v->addWidget(m_visualEdits);

    // One row of chips that scrolls sideways, without scroll bars.
    auto *chipScroll = new QScrollArea(composer);
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *chipRow = new QWidget(chipScroll);
    m_chipRow = new QHBoxLayout(chipRow);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipRow->setSpacing(6);
    chipScroll->setWidget(chipRow);
    m_chips = chipScroll;
    v->addWidget(m_chips);

    m_copyAllRow = new QWidget(composer);
    auto *copyRow = new QHBoxLayout(m_copyAllRow);
    copyRow->setContentsMargins(0, 0, 0, 0);
    copyRow->addStretch(1);
    m_copyAll = plainButton(QStringLiteral("Copy All"), QStringLiteral("doc.on.doc"), m_copyAllRow, 10);
    m_copyAll->setToolTip(QStringLiteral("Copy the entire chat transcript"));
    connect(m_copyAll, &QPushButton::clicked, this, [this] {
        QApplication::clipboard()->setText(ChatConversation::transcriptText(m_controller->chatMessages()));
        setDidCopyAll(true);
        // Each press ends its own confirmation; a later press does not extend it.
        m_clock.after(std::chrono::milliseconds(copyAllConfirmationMilliseconds), this, [this] { setDidCopyAll(false); });
    });
    copyRow->addWidget(m_copyAll);
    v->addWidget(m_copyAllRow);

    auto *box = new QWidget(composer);
    box->setObjectName(QStringLiteral("promptBox"));
    box->setStyleSheet(QStringLiteral("#promptBox { background: rgba(30,30,36,150); border: 1px solid rgba(255,255,255,20); border-radius: 12px; }"));
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(10, 8, 10, 8);
    boxColumn->setSpacing(6);
    m_prompt = new PromptField(box);
    connect(m_prompt, &PromptField::submitted, this, [this] { m_controller->sendChatPrompt(); });
    connect(m_prompt, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_syncingPrompt)
            m_controller->setPromptText(m_prompt->toPlainText());
    });
    boxColumn->addWidget(m_prompt);

    m_attach = new ChatHeaderIconButton(QStringLiteral("plus"),
                                        QStringLiteral("Attach or Add Files — Attach a reference for this chat, add files to "
                                                       "the project, or start Dovovi Zevovido."),
                                        box);
    connect(m_attach, &QAbstractButton::clicked, this, &TamvelChatPanel::showAttachmentMenu);
    m_modelPicker = new ModelPickerMenu(box);
    m_modelPicker->bindToController(m_controller->models());
    m_send = new QPushButton(QStringLiteral("Send"), box);
    m_send->setIcon(SymbolIcon::icon(QStringLiteral("arrow.up.circle.fill"), Qt::black));
    m_send->setCursor(Qt::PointingHandCursor);
    m_send->setFixedHeight(26);
    m_send->setToolTip(QStringLiteral("Send (Return) — Send this prompt to the AI. Use Shift-Return for a new line."));
    m_send->setStyleSheet(Theme::sheet(QStringLiteral("QPushButton { background: $accent; color: black; font-weight: bold; "
                                                      "font-size: 13pt; border: none; border-radius: 8px; padding: 0 14px; }"
                                                      "QPushButton:disabled { background: $accent(0.45); color: rgba(0,0,0,115); }")));
    connect(m_send, &QPushButton::clicked, this, [this] { m_controller->sendChatPrompt(); });
    boxColumn->addLayout(new ComposerBarLayout(m_attach, m_modelPicker, m_send));
    v->addWidget(box);
    return composer;
}

void TamvelChatPanel::rebuildTranscript()
{
    const QList<TarnChatMessage> &messages = m_controller->chatMessages();
    m_transcript->setMessages(messages, m_controller->projectRootURL());
    refreshRevertAnswers();
    m_copyAllRow->setVisible(std::any_of(messages.begin(), messages.end(),
                                         [](const TarnChatMessage &m) { return m.role == TarnChatRole::user; }));
    refreshBanners();
    scrollToBottomSoon();
}

void TamvelChatPanel::wireBubble(ChatBubble *bubble)
{
    const QUuid id = bubble->message().id;
    bubble->setCanRevert(m_controller->canRevertMessage(id));
    connect(bubble, &ChatBubble::copyRequested, this, [this, id] {
        for (const TarnChatMessage &m : m_controller->chatMessages())
            if (m.id == id)
                QApplication::clipboard()->setText(m.text);
    });
    // Deferred: editing removes this very bubble while its button is still handling the click.
    connect(bubble, &ChatBubble::editRequested, this,
            [this, id] { QTimer::singleShot(0, this, [this, id] { m_controller->editUserMessage(id); }); });
    connect(bubble, &ChatBubble::revertRequested, this, [this, id, guarded = QPointer<ChatBubble>(bubble)] {
        // The revert may ask first; a question answered No leaves the change in place.
        m_controller->revertMessage(id);
        if (guarded && !m_controller->canRevertMessage(id))
            guarded->showReverted();
    });
}

QList<ChatBubble *> TamvelChatPanel::bubbles()
{
    return m_transcript->allBubbles();
}

void TamvelChatPanel::refreshRevertAnswers()
{
    // Only answers can be reverted; a bubble whose answer is unchanged stays
    // untouched. A bubble made later asks when it is made.
    for (ChatBubble *bubble : m_transcript->madeBubbles())
        if (bubble->message().role == TarnChatRole::assistant)
            bubble->setCanRevert(m_controller->canRevertMessage(bubble->message().id));
}

void TamvelChatPanel::refreshSending()
{
    const bool sending = m_controller->isSending();
    if (sending && m_typing->isHidden())
        m_typing->start(m_controller->sendingStartedAt(), m_controller->engineCaption());
    m_typing->setVisible(sending);
    refreshSendEnabled();
    refreshRevertAnswers();
    scrollToBottomSoon();
}

void TamvelChatPanel::refreshSendEnabled()
{
    const bool nothing = m_controller->promptText().trimmed().isEmpty() && m_controller->pendingAttachments().isEmpty()
                         && m_controller->visualEdits().isEmpty();
    m_send->setEnabled(!m_controller->isSending() && !nothing);
}

void TamvelChatPanel::setDidCopyAll(bool copied)
{
    m_didCopyAll = copied;
    m_copyAll->setText(copied ? QStringLiteral("Copied") : QStringLiteral("Copy All"));
    m_copyAll->setIcon(SymbolIcon::icon(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                                                  Theme::accent()));
}

void TamvelChatPanel::refreshChips()
{
    QLayout *layout = m_chipRow;
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const PendingAttachment &pending : m_controller->pendingAttachments()) {
        auto *chip = new QWidget(m_chipRow->parentWidget());
        chip->setObjectName(QStringLiteral("chip"));
        chip->setStyleSheet(QStringLiteral("#chip { background: rgba(255,255,255,12); border-radius: 8px; }"));
        auto *h = new QHBoxLayout(chip);
        h->setContentsMargins(8, 4, 6, 4);
        h->setSpacing(6);
        const bool toProject = pending.intent == AttachmentIntent::addToProject;
        auto *icon = new QLabel(chip);
        icon->setPixmap(SymbolIcon::pixmap(toProject ? QStringLiteral("folder.badge.plus") : QStringLiteral("paperclip"),
                                           Theme::accent(), QSize(12, 12), devicePixelRatioF()));
        h->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        // A long name is cut short, so the chips after it and its own remove
        // button stay in view on a narrow panel.
        const QString name = QFileInfo(pending.sourceURL.path()).fileName();
        QLabel *nameLabel = Theme::label(name, 11, QFont::DemiBold, Theme::paneText(), chip);
        nameLabel->setText(nameLabel->fontMetrics().elidedText(name, Qt::ElideMiddle, 120));
        if (nameLabel->text() != name)
            chip->setToolTip(name);
        texts->addWidget(nameLabel);
        texts->addWidget(Theme::label(toProject ? QStringLiteral("Will be added to your project")
                                                             : QStringLiteral("Attached for this chat only"),
                                                   9, QFont::Medium, Theme::secondaryPaneText(), chip));
        h->addLayout(texts, 1);
        auto *remove = plainButton(QString(), QStringLiteral("xmark"), chip, 9);
        const QUuid id = pending.id;
        connect(remove, &QPushButton::clicked, this, [this, id] { m_controller->removePendingAttachment(id); });
        h->addWidget(remove);
        layout->addWidget(chip);
    }
    m_chipRow->addStretch(1);
    m_chips->setFixedHeight(m_chipRow->parentWidget()->sizeHint().height());
    m_chips->setVisible(!m_controller->pendingAttachments().isEmpty());
    refreshSendEnabled();
}

void TamvelChatPanel::refreshVisualEdits()
{
    while (QLayoutItem *item = m_visualEditRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<ChatVisualEdit> &edits = m_controller->visualEdits();
    m_visualEdits->setVisible(!edits.isEmpty());
    if (!edits.isEmpty()) {
        auto *header = new QWidget(m_visualEdits);
        auto *h = new QHBoxLayout(header);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto *wand = new QLabel(header);
        wand->setPixmap(SymbolIcon::pixmap(QStringLiteral("wand.and.stars"), Theme::accent(), QSize(11, 11), devicePixelRatioF()));
        h->addWidget(wand);
        h->addWidget(Theme::label(QStringLiteral("VISUAL EDITS"), 10, QFont::Bold, Theme::secondaryPaneText(), header));
        h->addStretch(1);
        m_visualEditRows->addWidget(header);
    }
    for (const ChatVisualEdit &edit : edits) {
        auto *row = new QWidget(m_visualEdits);
        row->setObjectName(QStringLiteral("editRow"));
        row->setStyleSheet(Theme::sheet(QStringLiteral("#editRow { background: rgba(255,255,255,10); border: 1px solid $accent(0.2); border-radius: 8px; }")));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(8, 6, 8, 6);
        h->setSpacing(8);
        QLabel *badge = Theme::label(QString::number(edit.number), 11, QFont::Bold, Qt::black, row);
        badge->setFixedSize(18, 18);
        badge->setAlignment(Qt::AlignCenter);
        badge->setStyleSheet(Theme::sheet(QStringLiteral("background: $accent; border-radius: 9px; color: black;")));
        h->addWidget(badge);
        QLabel *text = Theme::label(edit.instruction, 12, QFont::Medium, Theme::paneText(), row);
        text->setWordWrap(true);
        h->addWidget(text, 1);
        auto *remove = plainButton(QString(), QStringLiteral("xmark"), row, 9);
        remove->setToolTip(QStringLiteral("Remove this edit and its marker"));
        const QUuid id = edit.id;
        connect(remove, &QPushButton::clicked, this, [this, id] { m_controller->removeVisualEdit(id); });
        h->addWidget(remove);
        m_visualEditRows->addWidget(row);
    }
    refreshSendEnabled();
}

void TamvelChatPanel::refreshBanners()
{
    m_longChatBanner->setVisible(m_controller->showsLongChatBanner());
    m_usageBanner->setVisible(m_controller->showsUsageBanner());
    m_discoveryOffBanner->setVisible(m_controller->showsDiscoveryOffBanner());
    const QString notice = m_controller->notice();
    m_noticeText->setText(notice);
    m_noticeBanner->setVisible(!notice.isEmpty());
}

QString TamvelChatPanel::shownNotice() const
{
    return m_noticeBanner->isHidden() ? QString() : m_noticeText->text();
}

bool TamvelChatPanel::isLongChatBannerShown() const
{
    return !m_longChatBanner->isHidden();
}

bool TamvelChatPanel::isHistoryShown() const
{
    return m_history->isVisible();
}

void TamvelChatPanel::showHistoryPopup(bool shown)
{
    if (!shown) {
        m_history->hide();
        return;
    }
    m_history->setSessions(m_controller->sessions()->availableSessions(), m_controller->sessions()->unreadableChatFiles());
    m_history->adjustSize();
    const QPoint anchor = m_historyButton->mapToGlobal(QPoint(m_historyButton->width(), m_historyButton->height() + 4));
    m_history->move(anchor.x() - m_history->width(), anchor.y());
    m_history->show();
}

void TamvelChatPanel::showAttachmentMenu()
{
    QMenu menu(this);
    QAction *dz = menu.addAction(SymbolIcon::icon(QStringLiteral("sparkles"), Theme::accent()),
                                 QStringLiteral("Dovovi Zevovido — Match a draft, screenshot, or URL's look and feel."));
    QAction *attach = menu.addAction(SymbolIcon::icon(QStringLiteral("paperclip"), Theme::accent()),
                                     QStringLiteral("Attach Files — Used for this chat only, never saved into your project."));
    QAction *add = menu.addAction(SymbolIcon::icon(QStringLiteral("folder.badge.plus"), Theme::accent()),
                                  QStringLiteral("Add Files — Copied into your project right away, ready for the AI to use."));
    QAction *chosen = menu.exec(m_attach->mapToGlobal(QPoint(0, -menu.sizeHint().height() - 4)));
    // Each choice acts on the next turn, after the menu has gone.
    if (chosen == dz)
        QTimer::singleShot(0, this, &TamvelChatPanel::showDesignReferenceSheet);
    else if (chosen == attach)
        QTimer::singleShot(0, this, [this] { pickFiles(AttachmentIntent::chatOnly); });
    else if (chosen == add)
        QTimer::singleShot(0, this, [this] { pickFiles(AttachmentIntent::addToProject); });
}

void TamvelChatPanel::showDesignReferenceSheet()
{
    // Cancelling leaves the chips and the prompt as they were; importing sends nothing.
    DesignReferenceSheet sheet(m_figmaViews, this);
    connect(&sheet, &DesignReferenceSheet::referenceImported, m_controller,
            &ChatPanelController::attachDovoviZevovidoReference);
    connect(&sheet, &DesignReferenceSheet::figmaPagesImported, m_controller, &ChatPanelController::attachFigmaPages);
    sheet.exec();
}

void TamvelChatPanel::pickFiles(AttachmentIntent intent)
{
    const bool toProject = intent == AttachmentIntent::addToProject;
    QFileDialog dialog(this, toProject ? QStringLiteral("Add Files to Project") : QStringLiteral("Attach Files"));
    dialog.setLabelText(QFileDialog::Accept, toProject ? QStringLiteral("Add") : QStringLiteral("Attach"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setToolTip(toProject ? QStringLiteral("Choose files to copy into your project so Tamvel can use them in the site.")
                                : QStringLiteral("Choose files for Tamvel to reference in this chat. They won't be saved into your project."));
    if (dialog.exec() != QDialog::Accepted)
        return;
    m_controller->addPendingAttachments(dialog.selectedUrls(), intent);
}

void TamvelChatPanel::presentSheets()
{
    if (m_sheetOpen || !isVisible())
        return;
    m_sheetOpen = true;
    ModelDiscoveryController *models = m_controller->models();
    if (m_controller->showProjectFolderPrompt()) {
        enum { cancel, chooseExisting, createNew } answer = cancel;
        ProjectFolderPromptSheet sheet(this);
        connect(&sheet, &ProjectFolderPromptSheet::chooseExistingFolderChosen, this, [&] { answer = chooseExisting; });
        connect(&sheet, &ProjectFolderPromptSheet::createNewFolderChosen, this, [&] { answer = createNew; });
        sheet.exec();
        if (answer == cancel)
            m_controller->cancelProjectFolderPrompt();
        else
            m_controller->answerProjectFolderPrompt(answer == chooseExisting);
    } else if (m_controller->showLargeModelWarning()) {
        enum { none, useAuto, anyway } answer = none;
        LargeModelWarningSheet sheet(m_controller->largeModelWarningMessage(), this);
        connect(&sheet, &LargeModelWarningSheet::useAutoChosen, this, [&] { answer = useAuto; });
        connect(&sheet, &LargeModelWarningSheet::continueAnywayChosen, this, [&] { answer = anyway; });
        sheet.exec();
        m_controller->answerLargeModelWarning(answer == useAuto, answer != none);
    } else if (models->showManualLocationPrompt()) {
        bool choose = false;
        ModelLocationPromptSheet sheet(this);
        connect(&sheet, &ModelLocationPromptSheet::chooseFolderChosen, this, [&] { choose = true; });
        sheet.exec();
        models->setShowManualLocationPrompt(false);
        if (choose) {
            QFileDialog dialog(this, QStringLiteral("Select AI Models Folder"));
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
            dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Choose the folder where your local AI models are stored."));
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                models->scanCustomModelFolder(dialog.selectedFiles().first());
        }
    } else if (models->showPermissionSheet()) {
        bool allow = false;
        ModelDiscoveryPermissionSheet sheet(this);
        connect(&sheet, &ModelDiscoveryPermissionSheet::allowed, this, [&] { allow = true; });
        sheet.exec();
        if (allow)
            models->grantModelDiscoveryPermission();
        else
            models->declineModelDiscoveryPermission();
    }
    m_sheetOpen = false;
}

void TamvelChatPanel::scrollToBottomSoon()
{
    if (!m_transcript->followsEnd())
        return;
    QTimer::singleShot(0, this, [this] {
        if (m_transcript->followsEnd())
            m_transcript->scrollToEnd();
    });
}

bool TamvelChatPanel::isScrollToBottomShown() const
{
    return !m_jumpButton->isHidden();
}

void TamvelChatPanel::jumpToLatest()
{
    m_transcript->scrollToEnd();
    m_jumpButton->hide();
}

void TamvelChatPanel::placeJumpButton()
{
    m_jumpButton->move((m_transcript->width() - m_jumpButton->width()) / 2,
                       m_transcript->height() - m_jumpButton->height() - 10);
    m_jumpButton->raise();
}

void TamvelChatPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeJumpButton();
}

void TamvelChatPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refreshTranscriptBackdrop();
    m_controller->models()->scanLocalModels();
    refreshRevertAnswers();
    presentSheetsOnceShown();
}

void TamvelChatPanel::presentSheetsOnceShown()
{
    // A sheet shown before its window is on screen would block the window's first frame.
    QTimer::singleShot(50, this, [this] {
        const QWindow *handle = window()->windowHandle();
        if (handle && !handle->isExposed() && isVisible())
            presentSheetsOnceShown();
        else
            presentSheets();
    });
}

void TamvelChatPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), panelTint);
}

void TamvelChatPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (m_transcript && (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
        refreshTranscriptBackdrop();
}

void TamvelChatPanel::refreshTranscriptBackdrop()
{
    // The window fills itself with its colour and the panel tints it: one
    // colour, blended here as it is on screen, which the transcript paints
    // itself so that it can scroll by moving its pixels.
    m_transcript->setBackdrop(Theme::seenOver(panelTint, window()->palette().color(QPalette::Window)));
}
