#include "chat/ui/TypingIndicator.h"

#include "platform/PlainNames.h"

#include "platform/ui/Theme.h"
#include "chat/ui/TypingIndicatorView.h"
#include "platform/ui/SymbolIcon.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>

namespace {


QPushButton *textButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(Theme::sheet(QStringLiteral("QPushButton { border: none; color: $accent; font-size: 11pt; "
                                                      "font-weight: bold; padding: 0; }")));
    return button;
}

} // namespace

TypingIndicator::TypingIndicator(ChatStreamingState *streaming, const Clock &clock, QWidget *parent)
    : QWidget(parent)
    , m_streaming(streaming)
    , m_time(clock)
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_body = new QWidget(this);
    outer->addWidget(m_body, 1);
    outer->addSpacing(28);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(m_body);
    icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("sparkles"), Theme::accent(), QSize(12, 12), devicePixelRatioF()));
    header->addWidget(icon);
    m_engine = Theme::label(QString(), 11, QFont::Bold, Theme::accent(), m_body);
    header->addWidget(m_engine);
    header->addStretch(1);
    column->addLayout(header);

    // Pieces are appended at the end, so a long reply costs only its new text.
    m_text = new QPlainTextEdit(m_body);
    m_text->setReadOnly(true);
    m_text->setUndoRedoEnabled(false);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: rgba(255,255,255,230); font-size: 13pt; }"));
    m_text->setMaximumHeight(220);
    m_text->hide();
    column->addWidget(m_text);
    // Lines keep their shaped glyphs, set before they are first laid out: the
    // lines in view are drawn again with every piece, and a line shaped
    // again each time cost more than drawing it.
    QTextDocument *document = m_text->document();
    connect(document, &QTextDocument::contentsChange, this, [document](int from, int, int added) {
        for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() <= from + added;
             block = block.next())
            block.layout()->setCacheEnabled(true);
    });

    m_files = new QWidget(m_body);
    m_filesLayout = new QVBoxLayout(m_files);
    m_filesLayout->setContentsMargins(0, 0, 0, 0);
    m_filesLayout->setSpacing(4);
    m_files->hide();
    column->addWidget(m_files);

    m_dots = new TypingIndicatorView(m_body);
    m_dots->setContentsMargins(0, 2, 0, 2);
    column->addWidget(m_dots, 0, Qt::AlignLeft);

    m_status = Theme::label(QString(), 11, QFont::Medium, Theme::secondaryPaneText(), m_body);
    m_status->setWordWrap(true);
    m_status->setMaximumWidth(220);
    column->addWidget(m_status);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_cancel = textButton(QStringLiteral("Cancel"), m_body);
    connect(m_cancel, &QPushButton::clicked, this, &TypingIndicator::cancelRequested);
    m_snake = new QPushButton(m_body);
    m_snake->setFlat(true);
    m_snake->setIcon(SymbolIcon::icon(QStringLiteral("gamecontroller.fill"), Theme::accent()));
    m_snake->setToolTip(QStringLiteral("Play Snake while you wait"));
    m_snake->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
    connect(m_snake, &QPushButton::clicked, this, &TypingIndicator::playSnakeRequested);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_snake);
    auto *buttonRow = new QWidget(m_body);
    buttonRow->setLayout(buttons);
    buttonRow->setMaximumWidth(220);
    column->addWidget(buttonRow);

    connect(m_streaming, &ChatStreamingState::streamingDisplayTextChanged, this, &TypingIndicator::streamedTextChanged);
    connect(m_streaming, &ChatStreamingState::streamingFileEventsChanged, this, &TypingIndicator::fileEventsChanged);
    connect(m_streaming, &ChatStreamingState::activeRequestStatusChanged, this, &TypingIndicator::tick);
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &TypingIndicator::tick);
}

void TypingIndicator::start(const QDateTime &startedAt, const QString &engineLabel)
{
    m_startedAt = startedAt;
    setEngineLabel(engineLabel);
    m_shownText.clear();
    showWholeText();
    streamedTextChanged();
    fileEventsChanged();
    tick();
    m_clock.start();
}

void TypingIndicator::setEngineLabel(const QString &engineLabel)
{
    m_engine->setText(engineLabel);
}

QString TypingIndicator::elapsedText(qint64 s)
{
    if (s < 60)
        return QStringLiteral("%1s").arg(s);
    return QStringLiteral("%1m %2s").arg(s / 60).arg(s % 60);
}

QString TypingIndicator::statusText(const std::optional<QString> &phaseStatus, qint64 s)
{
    if (phaseStatus)
        return *phaseStatus;
    if (s < 8)
        return {};
    if (s < 30)
        return QStringLiteral("Thinking…");
    if (s < 75)
        return QStringLiteral("Still working, this is taking longer than usual.");
    return QStringLiteral("Still working. Large local models can take a few minutes the first time, Tamvel hasn't frozen.");
}

void TypingIndicator::tick()
{
    const QDateTime now = m_time.now();
    const qint64 elapsed = std::max<qint64>(0, m_startedAt.isValid() ? m_startedAt.secsTo(now) : 0);
    const QString status = statusText(m_streaming->activeRequestStatus(), elapsed);
    m_status->setText(status + QStringLiteral(" (") + elapsedText(elapsed) + u')');
    // An empty status keeps its place but shows nothing.
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, status.isEmpty() ? Qt::transparent : Theme::secondaryPaneText());
    m_status->setPalette(palette);
    m_cancel->setEnabled(elapsed >= 5);
    const QString cancelSheet = elapsed >= 5 ? Theme::sheet(QStringLiteral("QPushButton { border: none; color: $accent; font-size: 11pt; font-weight: bold; }"))
                                             : QStringLiteral("QPushButton { border: none; color: transparent; font-size: 11pt; font-weight: bold; }");
    // A style sheet set is parsed and the button polished again, changed or not.
    if (m_cancel->styleSheet() != cancelSheet)
        m_cancel->setStyleSheet(cancelSheet);
    m_snake->setEnabled(elapsed >= 180);
    if (m_snake->icon().isNull() == (elapsed >= 180))
        m_snake->setIcon(elapsed >= 180 ? SymbolIcon::icon(QStringLiteral("gamecontroller.fill"), Theme::accent()) : QIcon());
}

QString TypingIndicator::statusLine() const
{
    return m_status->palette().color(QPalette::WindowText) == Qt::transparent ? QString() : m_status->text();
}

QString TypingIndicator::streamedText() const
{
    return m_shownText;
}

void TypingIndicator::streamedTextChanged()
{
    const QString &text = m_streaming->streamingDisplayText();
    const bool showsText = !text.isEmpty();
    const bool rowsChange = m_text->isHidden() == showsText || m_dots->isHidden() == isWaiting();
    const int textHeight = m_text->height();
    // A row shown or hidden would first be fitted into the old height (showing
    // a row lays out every layout above it at once), then moved into the new
    // one, and the transcript could not scroll by moving what it drew: the
    // column is not laid out and nothing of it drawn until its new height is
    // placed, then it is laid out once and drawn whole.
    QLayout *column = m_body->layout();
    if (rowsChange) {
        setUpdatesEnabled(false);
        column->setEnabled(false);
    }
    // Shown before its text goes in, at the width the column gives it (not
    // laid out yet), the text is laid out once, at that width.
    if (showsText && m_text->isHidden()) {
        const QMargins margins = column->contentsMargins();
        m_text->resize(m_body->width() - margins.left() - margins.right(), m_text->height());
        m_text->setVisible(true);
    }
    // The pipeline only appends: comparing the last stretch of what is shown
    // keeps each piece's cost independent of the reply's length.
    const qsizetype shown = m_shownText.size();
    const qsizetype window = std::min<qsizetype>(shown, 64);
    const bool appended = text.size() >= shown
                          && QStringView(text).mid(shown - window, window) == QStringView(m_shownText).mid(shown - window, window);
    if (appended) {
        appendShownText(QStringView(text).mid(shown));
    } else {
        m_shownText = QString(text.constData(), text.size());
        showWholeText();
    }
    if (!showsText)
        m_text->setVisible(false);
    fitTextHeight();
    updateDots();
    const bool placed = rowsChange || m_text->height() != textHeight;
    if (placed) {
        m_body->updateGeometry();
        // Whoever places it (the transcript watches for this) does so now.
        QEvent request(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(this, &request);
    }
    if (rowsChange) {
        column->setEnabled(true);
        column->activate();
        setUpdatesEnabled(true);
    }
    // Laid out and placed already: the requests its layouts posted meanwhile
    // would only measure it all again. A layout waiting for its request asks
    // for no other, so they are activated here: a later change that shows or
    // hides nothing (a status wrapping to more lines) still reaches the
    // transcript.
    if (placed) {
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
        QCoreApplication::removePostedEvents(m_body, QEvent::LayoutRequest);
        column->activate();
        layout()->activate();
    }
}

// The document holds the shown text and, after it, an empty block kept out
// of sight: a new line goes into that block and a new one is kept after it,
// so the lines before are neither laid out nor shaped again (a line changed
// at its end, even by a break after it, is laid out whole again).
void TypingIndicator::showWholeText()
{
    m_text->setPlainText(m_shownText + u'\n');
    hideLastBlock();
}

void TypingIndicator::appendShownText(QStringView added)
{
    QTextDocument *document = m_text->document();
    QTextBlock last = document->lastBlock();
    const qsizetype lineEnd = added.indexOf(u'\n');
    const QStringView sameLine = added.left(lineEnd < 0 ? added.size() : lineEnd);
    QTextCursor cursor(document);
    // In one edit, the cursor doesn't measure where it ends: that is laid out when drawn.
    cursor.beginEditBlock();
    if (!sameLine.isEmpty()) {
        cursor.setPosition(last.position() - 1);
        cursor.insertText(sameLine.toString());
    }
    if (lineEnd >= 0) {
        last.setVisible(true);
        cursor.setPosition(document->lastBlock().position());
        cursor.insertText(added.mid(lineEnd + 1).toString() + u'\n');
    }
    cursor.endEditBlock();
    if (lineEnd >= 0)
        hideLastBlock();
    // Its own copy, grown as the reply's is: shared, the reply's text would be copied whole at its next piece.
    m_shownText.append(added);
}

void TypingIndicator::hideLastBlock()
{
    QTextDocument *document = m_text->document();
    QTextBlock last = document->lastBlock();
    last.setVisible(false);
    document->markContentsDirty(last.position(), last.length());
}

void TypingIndicator::fitTextHeight()
{
    // As tall as the streamed lines up to a cap, then it scrolls with the end in view.
    const qreal lines = m_text->document()->documentLayout()->documentSize().height();
    const int wanted = int(lines * m_text->fontMetrics().lineSpacing()) + 2 * int(m_text->document()->documentMargin()) + 4;
    m_text->setFixedHeight(std::clamp(wanted, m_text->fontMetrics().lineSpacing() + 12, 220));
    m_text->verticalScrollBar()->setValue(m_text->verticalScrollBar()->maximum());
}

void TypingIndicator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!m_shownText.isEmpty())
        QTimer::singleShot(0, this, &TypingIndicator::fitTextHeight);
}

void TypingIndicator::fileEventsChanged()
{
    while (QLayoutItem *item = m_filesLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The latest few files, and how many came before them: a reply of
    // thousands of files redraws a handful of rows per file.
    constexpr qsizetype shownFiles = 6;
    const QList<StreamingFileEvent> &events = m_streaming->streamingFileEvents();
    const qsizetype first = std::max<qsizetype>(0, events.size() - shownFiles);
    if (first > 0)
        m_filesLayout->addWidget(Theme::label(first == 1 ? QStringLiteral("1 file prepared before these")
                                                         : QStringLiteral("%L1 files prepared before these").arg(first),
                                              11, QFont::Medium, Theme::secondaryPaneText(), m_files));
    for (const StreamingFileEvent &event : events.mid(first)) {
        auto *row = new QWidget(m_files);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        auto *icon = new QLabel(row);
        icon->setPixmap(SymbolIcon::pixmap(event.isComplete ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle.dotted"),
                                           event.isComplete ? Theme::accent() : Theme::secondaryPaneText(),
                                           QSize(11, 11), devicePixelRatioF()));
        h->addWidget(icon);
        // A finished file block is only prepared: the reply's files reach the disk together when it ends.
        const QString name = PlainNames::plain(event.path);
        h->addWidget(Theme::label(event.isComplete ? QStringLiteral("Prepared ") + name
                                                                : QStringLiteral("Writing ") + name + QChar(0x2026),
                                               11, QFont::Medium, Theme::secondaryPaneText(), row));
        h->addStretch(1);
        m_filesLayout->addWidget(row);
    }
    m_files->setVisible(!m_streaming->streamingFileEvents().isEmpty());
    updateDots();
}

QStringList TypingIndicator::fileRowTexts() const
{
    QStringList texts;
    for (const QLabel *label : m_files->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

bool TypingIndicator::isWaiting() const
{
    return m_streaming->streamingDisplayText().isEmpty() && m_streaming->streamingFileEvents().isEmpty();
}

void TypingIndicator::updateDots()
{
    m_dots->setVisible(isWaiting());
}

void TypingIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    Theme::paintCard(painter, QRectF(m_body->geometry()), Theme::accent(31), QColor(255, 255, 255, 20), 16);
}

TaskQueueList::TaskQueueList(ChatStreamingState *streaming, QWidget *parent)
    : QWidget(parent)
    , m_streaming(streaming)
{
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(4);
    connect(m_streaming, &ChatStreamingState::taskQueueChanged, this, &TaskQueueList::rebuild);
    rebuild();
}

void TaskQueueList::rebuild()
{
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QList<AITaskQueueItem> &queue = m_streaming->taskQueue();
    setVisible(!queue.isEmpty());
    if (queue.isEmpty())
        return;
    auto *caption = Theme::label(QStringLiteral("TASK QUEUE"), 10, QFont::Bold, Theme::secondaryPaneText(), this);
    caption->setObjectName(QStringLiteral("caption"));
    m_rows->addWidget(caption);
    for (const AITaskQueueItem &item : queue) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("taskRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(8, 4, 8, 4);
        h->setSpacing(8);
        const bool done = item.status == AITaskQueueStatus::completed;
        const bool active = item.status == AITaskQueueStatus::inProgress;
        auto *icon = new QLabel(row);
        icon->setPixmap(SymbolIcon::pixmap(done ? QStringLiteral("checkmark") : active ? QStringLiteral("arrow.clockwise") : QStringLiteral("circle.dotted"),
                                           done || active ? Theme::accent() : Theme::secondaryPaneText(),
                                           QSize(11, 11), devicePixelRatioF()));
        h->addWidget(icon);
        QLabel *title = Theme::label(item.title, 11, active ? QFont::DemiBold : QFont::Medium,
                                                  done ? Theme::secondaryPaneText() : Theme::paneText(), row);
        title->setObjectName(QStringLiteral("taskTitle"));
        title->setWordWrap(true);
        h->addWidget(title, 1);
        auto *dismiss = new QPushButton(row);
        dismiss->setFlat(true);
        dismiss->setIcon(SymbolIcon::icon(QStringLiteral("xmark"), Theme::secondaryPaneText()));
        dismiss->setIconSize(QSize(9, 9));
        dismiss->setToolTip(QStringLiteral("Dismiss this task from the queue"));
        dismiss->setStyleSheet(QStringLiteral("QPushButton { border: none; }"));
        const QUuid id = item.id;
        connect(dismiss, &QPushButton::clicked, this, [this, id] { emit dismissRequested(id); });
        h->addWidget(dismiss);
        row->setStyleSheet(QStringLiteral("#taskRow { background: rgba(255,255,255,10); border-radius: 8px; }"));
        m_rows->addWidget(row);
    }
}

QStringList TaskQueueList::rowTitles() const
{
    QStringList titles;
    for (const QLabel *label : findChildren<QLabel *>(QStringLiteral("taskTitle")))
        titles << label->text();
    return titles;
}
