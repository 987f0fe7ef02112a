/*
 * Shows a chat window in which the user asks about the application and reads answers. Typed text
 * and clicked suggestions both pass through the composer's draft into sendGuideQuestion(), which
 * adds the user's bubble, marks the view as answering and starts a coroutine that asks the answer
 * engines. When the coroutine resumes, it adds the reply and unlocks sending, provided the view
 * still exists. The m_isAnswering flag allows one question at a time and also drives the typing
 * row and the send button. The small widget classes at the top paint themselves with the shared
 * theme.
 */
#include "extras/ui/GuideWindowView.h"

#include "chat/ui/MarkdownText.h"
#include "chat/ui/TypingIndicatorView.h"
#include "platform/DesktopServices.h"
#include "platform/ui/SymbolIcon.h"
#include "platform/ui/Theme.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The shared palette of the guide: panel, field, hairline and card fills.
QColor panelBackground() { return Theme::withOpacity(Theme::windowBackground().lighter(115), 0.62); }
QColor fieldBackground() { return Theme::withOpacity(QColor(0, 0, 0), 0.38); }
QColor hairlineColor() { return Theme::white(0.08); }
QColor mutedFill() { return Theme::subtleFill(); }
QColor materialFill() { return Theme::white(0.04); }

// A surface painted as a rounded card; its children lie on it.
class CardSurface : public QWidget
{
public:
    // Only paints; size and margins come from the layout that the caller installs on it.
    CardSurface(QColor fill, QColor stroke, qreal radius, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_fill(fill)
        , m_stroke(stroke)
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Theme::paintCard(painter, QRectF(rect()), m_fill, m_stroke, m_radius);
    }

private:
    QColor m_fill;
    QColor m_stroke;
    qreal m_radius;
};

// The circle with the application's mark in the header.
class IconTile : public QWidget
{
public:
    explicit IconTile(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(36, 36);
        setAccessibleName(QStringLiteral("Tamvel"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, Theme::accent());
        gradient.setColorAt(1, Theme::withOpacity(Theme::accent(), 0.55));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(rect());
        const QPixmap mark = SymbolIcon::pixmap(QStringLiteral("sparkles"), Qt::black, QSize(18, 18), devicePixelRatioF());
        // The 18-pixel mark is centred in the 36-pixel tile: (36 - 18) / 2 = 9. Change the three
        // numbers together.
        painter.drawPixmap(QRect(9, 9, 18, 18), mark);
    }
};

// A suggestion: its symbol and question on a card 86 high.
class SuggestionCard : public QAbstractButton
{
public:
    SuggestionCard(const GuideSuggestion &suggestion, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(suggestion.icon)
    {
        // The button's text is never drawn by a style; paintEvent() reads it back through text().
        setText(suggestion.question);
        setAccessibleName(suggestion.question);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(86);
        // A small minimum lets both grid columns shrink with the window instead of being held open
        // by their cards.
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The fill depends on underMouse(), so the card has to be repainted whenever the pointer
        // enters or leaves.
        Theme::paintCard(painter, QRectF(rect()), underMouse() ? mutedFill().lighter(160) : mutedFill(), hairlineColor(), 10);
        const QRect content = rect().adjusted(12, 12, -12, -12);
        const QPixmap symbol = SymbolIcon::pixmap(m_symbol, Theme::accent(), QSize(16, 16), devicePixelRatioF());
        painter.drawPixmap(QRect(content.topLeft(), QSize(16, 16)), symbol);
        painter.setFont(Theme::font(11.5, QFont::Medium));
        painter.setPen(Theme::primaryText());
        // The text starts below the 16-pixel symbol and a gap of 9. In a card 86 high the content
        // is 86 - 24 = 62 high, which leaves 62 - 25 = 37 for the question.
        const QRect textArea(content.left(), content.top() + 16 + 9, content.width(), content.height() - 16 - 9);
        painter.drawText(textArea, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text());
    }
    // Requests the repaint that shows the hover fill; leaveEvent() does the same to take it away.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    QString m_symbol;
};

// The round send button with its arrow.
class SendButton : public QAbstractButton
{
public:
    explicit SendButton(QWidget *parent)
        : QAbstractButton(parent)
    {
        setFixedSize(32, 32);
        setAccessibleName(QStringLiteral("Send"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set before any drawing, so the circle and the arrow fade together while sending is
        // disabled.
        painter.setOpacity(isEnabled() ? 1.0 : 0.4);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::accent());
        painter.drawEllipse(rect());
        const QPixmap arrow = SymbolIcon::pixmap(QStringLiteral("arrow.up"), Qt::black, QSize(14, 14), devicePixelRatioF());
        painter.drawPixmap(QRect(9, 9, 14, 14), arrow);
    }
};

// The composer's field: Return sends, Shift+Return starts a new line.
class ComposerField : public QPlainTextEdit
{
public:
    // submit must hold a callable, because keyPressEvent() calls it without a check.
    ComposerField(std::function<void()> submit, QWidget *parent)
        : QPlainTextEdit(parent)
        , m_submit(std::move(submit))
    {
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Only Shift is tested, so Return with Ctrl or Alt sends as well, and so does Enter on the
        // number pad.
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & Qt::ShiftModifier)) {
            m_submit();
            // The key is consumed even when submit sends nothing, so a plain Return never puts a
            // line break into the draft.
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }

private:
    std::function<void()> m_submit;
};

// The placeholder, drawn by the field itself, takes the field's text colour at a lower opacity.
void styleComposer(QPlainTextEdit *field)
{
    field->setFont(Theme::font(13, QFont::Medium));
    field->setFrameShape(QFrame::NoFrame);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next widget instead of typing a tab character, so the field does not
    // trap keyboard users.
    field->setTabChangesFocus(true);
    field->setPlaceholderText(QStringLiteral("Ask how to do something in Tamvel…"));
    field->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: %1; }").arg(Theme::css(Theme::primaryText())));
    // fitComposerHeight() counts text lines only; a document margin would take room that its
    // height does not include.
    field->document()->setDocumentMargin(0);
}

// Strict parsing turns a malformed link into an invalid URL instead of repairing it. A link that
// isOpenable() refuses is dropped without a message.
void openAnswerLink(const QString &link)
{
    const QUrl url(link, QUrl::StrictMode);
    if (GuideAnswerLinks::isOpenable(url))
        DesktopServices::openUrl(url);
}

} // namespace

const QList<GuideSuggestion> &guideSuggestions()
{
    // Each pair is a symbol name and a question. The order here is the order of the cards, from
    // left to right and two to a row.
    static const QList<GuideSuggestion> suggestions{
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("How do I export my site to a live server?")},
        {QStringLiteral("cpu"), QStringLiteral("Where do I connect a local AI model?")},
        {QStringLiteral("arrow.uturn.backward"), QStringLiteral("How do I undo an AI edit?")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("How do I match my site to a reference design?")},
        {QStringLiteral("photo.on.rectangle"), QStringLiteral("How do I add my own image to the site?")},
        {QStringLiteral("keyboard"), QStringLiteral("What are all the keyboard shortcuts?")},
    };
    return suggestions;
}

// Builds the transcript as one column: suggestions first, then the hidden typing row, then a
// stretch. appendMessage() relies on this order when it inserts rows above the typing row.
TamvelGuideWindowView::TamvelGuideWindowView(GuideAnswerEngines::Engines engines, QWidget *parent)
    : QWidget(parent)
    , m_engines(std::move(engines))
{
    setMinimumSize(520, 620);
    // Links in answers take the tint instead of the platform's blue.
    QPalette tinted = palette();
    tinted.setColor(QPalette::Link, Theme::accent());
    setPalette(tinted);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHeader());

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("guideTranscript"));
    // The content follows the viewport's width, so long messages wrap; with the horizontal bar
    // off, wider content could not be reached.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Created without a parent; the scroll area takes ownership in setWidget() below.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("guideTranscriptContent"));
    // The selector names this one widget, so the transparent background is not passed on to the
    // bubbles inside it.
    content->setStyleSheet(QStringLiteral("#guideTranscriptContent { background: transparent; }"));
    m_rows = new QVBoxLayout(content);
    m_rows->setContentsMargins(16, 16, 16, 16);
    m_rows->setSpacing(14);
    m_suggestions = makeSuggestions();
    m_rows->addWidget(m_suggestions);

    m_typingRow = new QWidget(content);
    m_typingRow->setObjectName(QStringLiteral("tamvel-guide-typing"));
    auto *typing = new QHBoxLayout(m_typingRow);
    typing->setContentsMargins(0, 0, 0, 0);
    typing->addWidget(new TypingIndicatorView(m_typingRow, 3, 7, 5, 1.1));
    typing->addStretch(1);
    m_typingRow->hide();
    m_rows->addWidget(m_typingRow);
    // Takes up the spare height, so a short conversation stays at the top instead of spreading
    // out.
    m_rows->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    column->addWidget(makeComposer());
    // Needs both the field and the button, which makeComposer() has just created.
    updateSendButton();
}

QWidget *TamvelGuideWindowView::makeHeader()
{
    auto *header = new QWidget(this);
    auto *box = new QVBoxLayout(header);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    auto *row = new CardSurface(materialFill(), QColor(), 0, header);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(18, 14, 18, 14);
    h->setSpacing(12);
    h->addWidget(new IconTile(row), 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(Theme::label(QStringLiteral("How to Use Tamvel"), Theme::font(15, QFont::Bold, true), Theme::primaryText(), row));
    texts->addWidget(Theme::label(QStringLiteral("Ask anything about the app, get real steps back"),
                                  Theme::font(11, QFont::Medium), Theme::secondaryText(), row));
    h->addLayout(texts);
    h->addStretch(1);
    box->addWidget(row);
    box->addWidget(Theme::hairline());
    return header;
}

QWidget *TamvelGuideWindowView::makeSuggestions()
{
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QLabel *heading = Theme::label(QStringLiteral("TRY ASKING"), Theme::font(10, QFont::Bold), Theme::secondaryText(), block);
    // font() gives a copy, so the changed spacing has to be set back on the label.
    QFont spaced = heading->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    heading->setFont(spaced);
    column->addWidget(heading);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    int index = 0;
    for (const GuideSuggestion &suggestion : guideSuggestions()) {
        auto *card = new SuggestionCard(suggestion, block);
        const QString question = suggestion.question;
        // A click acts as if the question had been typed and sent, replacing whatever draft was in
        // the field. Sending also removes these cards, while this handler is still running.
        connect(card, &QAbstractButton::clicked, this, [this, question] {
            setDraft(question);
            sendGuideQuestion();
        });
        // Fills two columns row by row: index 3 goes to row 1, column 1.
        grid->addWidget(card, index / 2, index % 2);
        ++index;
    }
    // Equal stretch keeps both columns the same width whatever the length of their questions.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    return block;
}

QWidget *TamvelGuideWindowView::makeComposer()
{
    auto *composer = new CardSurface(materialFill(), QColor(), 0, this);
    auto *column = new QVBoxLayout(composer);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(Theme::hairline());
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(10);

    auto *fieldBox = new CardSurface(fieldBackground(), hairlineColor(), 10, composer);
    auto *fieldLayout = new QHBoxLayout(fieldBox);
    fieldLayout->setContentsMargins(12, 9, 12, 9);
    // The field is a child of this view, so the captured pointer stays valid for as long as the
    // field can call it.
    m_composer = new ComposerField([this] { sendGuideQuestion(); }, fieldBox);
    m_composer->setObjectName(QStringLiteral("guideComposer"));
    styleComposer(m_composer);
    fieldLayout->addWidget(m_composer);
    // Each change of the text, typed or set by setDraft(), ends up here. The handler uses m_send,
    // which is created further down, so the text must not be changed before then.
    connect(m_composer, &QPlainTextEdit::textChanged, this, [this] {
        updateSendButton();
        fitComposerHeight();
    });
    row->addWidget(fieldBox, 1, Qt::AlignBottom);

    m_send = new SendButton(composer);
    m_send->setObjectName(QStringLiteral("guideSendButton"));
    connect(m_send, &QAbstractButton::clicked, this, &TamvelGuideWindowView::sendGuideQuestion);
    // Aligned to the bottom, so the button stays beside the last line when the field grows.
    row->addWidget(m_send, 0, Qt::AlignBottom);
    column->addLayout(row);
    // Gives the empty field its one-line height; otherwise it would keep its default size until
    // the first edit.
    fitComposerHeight();
    return composer;
}

void TamvelGuideWindowView::fitComposerHeight()
{
    // One to four lines, then the field scrolls.
    const int lineHeight = m_composer->fontMetrics().lineSpacing();
    int lines = 0;
    // Counts wrapped lines and not just paragraphs. A block that has not been laid out yet reports
    // no lines and is counted as one.
    for (QTextBlock block = m_composer->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    // With a line spacing of 16, an empty field is 1 * 16 + 2 = 18 high, and six lines are held at
    // 4 * 16 + 2 = 66.
    m_composer->setFixedHeight(std::clamp(lines, 1, 4) * lineHeight + 2);
}

QString TamvelGuideWindowView::draft() const
{
    return m_composer->toPlainText();
}

// Replacing the text fires textChanged, which updates the send button and the field's height, so
// callers need not do so. The cursor is moved because setPlainText() leaves it at the start.
void TamvelGuideWindowView::setDraft(const QString &draft)
{
    m_composer->setPlainText(draft);
    m_composer->moveCursor(QTextCursor::End);
}

bool TamvelGuideWindowView::isSendDisabled() const
{
    // A draft of nothing but spaces or line breaks counts as empty.
    return draft().trimmed().isEmpty() || m_isAnswering;
}

void TamvelGuideWindowView::updateSendButton()
{
    m_send->setEnabled(!isSendDisabled());
    m_send->update();
}

QList<QAbstractButton *> TamvelGuideWindowView::suggestionCards() const
{
    // The cards are the only buttons inside the block, so a search by type finds just them. Once
    // the first message has removed the block, the list is empty.
    return m_suggestions ? m_suggestions->findChildren<QAbstractButton *>() : QList<QAbstractButton *>();
}

void TamvelGuideWindowView::sendGuideQuestion()
{
    const QString question = draft().trimmed();
    // Checked again here because Return in the field arrives without passing through the disabled
    // button.
    if (question.isEmpty() || m_isAnswering)
        return;
    // The question was copied above, so the field can be cleared now and the user can draft the
    // next one while waiting.
    setDraft(QString());
    TamvelGuideMessage asked;
    asked.role = TamvelGuideMessage::Role::user;
    asked.text = question;
    appendMessage(asked);
    // Must come before the coroutine starts. A QCoro task runs at once up to its first suspension,
    // and if the answer were ready without one, setting the flag afterwards would leave the view
    // locked.
    setAnswering(true);

    // The answer runs to its end even when the window closes first.
    auto answering = [](QPointer<TamvelGuideWindowView> self, QString question,
                        GuideAnswerEngines::Engines engines) -> QCoro::Task<void> {
        // The view, question and engines come in as parameters because those are kept in the
        // coroutine's frame. Captures would live in the lambda object, which is destroyed at the
        // end of this statement, while the answer may still be pending.
        auto asking = GuideAnswerEngines::answerGuideQuestion(std::move(question), std::move(engines));
        const GuideAnswer answer = co_await asking;
        // The window may have been destroyed during the wait. The guarded pointer is then null and
        // the answer is dropped, so nothing of the view may be used above this check.
        if (!self)
            co_return;
        TamvelGuideMessage reply;
        reply.role = TamvelGuideMessage::Role::assistant;
        reply.text = answer.text;
        reply.engineLabel = answer.engineLabel;
        self->appendMessage(reply);
        self->setAnswering(false);
        // Emitted last, so a listener finds the reply in place and sending unlocked.
        emit self->answerAppended();
    }(QPointer<TamvelGuideWindowView>(this), question, m_engines);
    // Letting go of the task object does not cancel the work; the coroutine carries on and frees
    // itself when it finishes.
    Q_UNUSED(answering);
}

void TamvelGuideWindowView::appendMessage(const TamvelGuideMessage &message)
{
    m_messages.append(message);
    if (m_suggestions) {
        // This can run inside the click handler of a card in this block, so the block must not be
        // deleted on the spot. It is hidden because the deletion waits for the event loop, and the
        // pointer is cleared so that later messages skip this step.
        m_suggestions->deleteLater();
        m_suggestions->hide();
        m_suggestions = nullptr;
    }
    // Rows go above the typing row and the closing stretch.
    m_rows->insertWidget(m_rows->indexOf(m_typingRow), makeMessageRow(message));
    scrollGuideToBottom();
}

// Keeps the flag, the typing row and the send button in step, so change the flag through this
// method. It scrolls because showing or hiding the typing row changes the transcript's height.
void TamvelGuideWindowView::setAnswering(bool answering)
{
    m_isAnswering = answering;
    m_typingRow->setVisible(answering);
    updateSendButton();
    scrollGuideToBottom();
}

QWidget *TamvelGuideWindowView::makeMessageRow(const TamvelGuideMessage &message)
{
    const bool isUser = message.role == TamvelGuideMessage::Role::user;
    auto *row = new QWidget;
    // The message's id becomes the row's object name, so that the row for a given message can be
    // found.
    row->setObjectName(message.id.toString(QUuid::WithoutBraces));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    // The spacer keeps at least 40 pixels free on the left of a question; an answer gets the same
    // on its right, which tells the two sides apart.
    if (isUser)
        h->addSpacerItem(new QSpacerItem(40, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));

    // The tint is given on a scale of 0 to 255: 255 * 0.22 = 56.1, rounded to 56. The chip below
    // uses 0.16, which gives 41.
    auto *bubble = new CardSurface(isUser ? Theme::accent(qRound(255 * 0.22)) : Theme::white(0.05), hairlineColor(), 14, row);
    bubble->setObjectName(isUser ? QStringLiteral("guideUserBubble") : QStringLiteral("guideAnswerBubble"));
    auto *column = new QVBoxLayout(bubble);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(7);
    if (isUser) {
        column->addWidget(Theme::label(QStringLiteral("You"), Theme::font(10.5, QFont::Bold, true), Theme::white(0.65), bubble));
    } else {
        auto *header = new QHBoxLayout;
        header->setSpacing(6);
        auto *mark = new QLabel(bubble);
        mark->setPixmap(SymbolIcon::pixmap(QStringLiteral("sparkles"), Theme::accent(), QSize(12, 12), devicePixelRatioF()));
        header->addWidget(mark, 0, Qt::AlignVCenter);
        // A message without an engine label still gets a chip, with the application's name on it.
        QLabel *chip = Theme::label(message.engineLabel.value_or(QStringLiteral("Tamvel")), Theme::font(10.5, QFont::Bold, true),
                                    Theme::accent(), bubble);
        chip->setObjectName(QStringLiteral("guideEngineLabel"));
        chip->setContentsMargins(7, 2, 7, 2);
        chip->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 8px; }")
                                .arg(Theme::css(Theme::accent(qRound(255 * 0.16)))));
        header->addWidget(chip, 0, Qt::AlignVCenter);
        header->addStretch(1);
        column->addLayout(header);
    }
    auto *text = new MarkdownText(message.text, bubble);
    text->setObjectName(QStringLiteral("guideMessageText"));
    // Clicked links go through openAnswerLink(), so that the address check applies to the text of
    // both roles.
    connect(text, &MarkdownText::linkActivated, this, &openAnswerLink);
    column->addWidget(text);
    h->addWidget(bubble, 1);
    if (!isUser)
        h->addSpacerItem(new QSpacerItem(40, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    return row;
}

void TamvelGuideWindowView::scrollGuideToBottom()
{
    // After the new rows are laid out, glide to the end over 0.2 s.
    QPointer<QScrollArea> scroll(m_scroll);
    QTimer::singleShot(0, this, [scroll] {
        if (!scroll)
            return;
        QScrollBar *bar = scroll->verticalScrollBar();
        // No start value is set, so the glide begins wherever the bar stands. The bar owns the
        // animation, which therefore cannot outlive it.
        auto *glide = new QPropertyAnimation(bar, "value", bar);
        glide->setDuration(200);
        glide->setEasingCurve(QEasingCurve::InOutQuad);
        // Read inside the delayed call on purpose: before the layout has run, the maximum would
        // still be the one without the new row.
        glide->setEndValue(bar->maximum());
        glide->start(QAbstractAnimation::DeleteWhenStopped);
    });
}

void TamvelGuideWindowView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The panel colour is translucent, so the window background has to be laid down first for it
    // to blend with.
    painter.fillRect(rect(), Theme::windowBackground());
    painter.fillRect(rect(), panelBackground());
}
