/*
 * Builds the shared parts of the publish panes and keeps a pane steady while its content changes.
 * The functions in PublishPaneParts style and assemble widgets, some handing inner parts back
 * through reference parameters; the classes add behaviour. ActivityCard shows and hides itself as
 * its activity changes, which shifts the layout. PaneScrollAnchor answers such shifts: it
 * remembers where the anchor stood in the view, raises a floor under the cards if the content is
 * too short, and scrolls by the difference. It relies on box layout and scroll bar signals, so the
 * column must be complete before it is made.
 */
#include "publish/ui/PublishPaneParts.h"

#include "platform/ui/Theme.h"
#include "publish/PublishActivity.h"
#include "publish/ui/HostingProviderMark.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QMoveEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

BusySpinner::BusySpinner(const QColor &colour, QWidget *parent)
    : QWidget(parent)
    , m_colour(colour)
{
    setFixedSize(14, 14);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A step of 30 degrees every 80 ms makes a full turn in 12 steps, 960 ms. The timer isn't
    // started here; showing the widget does that.
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_colour, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negative start turns the
    // arc clockwise. At angle 30 it starts at -480 and spans 4320, leaving a gap of 90 degrees.
    // The inset of 2 keeps the 2-pixel pen inside the widget.
    painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
}

// The anchor is the parent, so this object goes when the anchor does. The scroll area must already
// have its widget with a box layout, since both are read here.
PaneScrollAnchor::PaneScrollAnchor(QScrollArea *scroll, QWidget *anchor)
    : QObject(anchor)
    , m_scroll(scroll)
    , m_anchor(anchor)
    , m_layout(qobject_cast<QBoxLayout *>(scroll->widget()->layout()))
{
    Q_ASSERT(m_layout);
    // The content takes its new height the moment a card appears, before
    // its cards are placed: never squeezed into the old height on the way.
    m_layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_floor = new QWidget;
    m_floor->setObjectName(QStringLiteral("paneFloor"));
    m_floor->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A hidden widget takes neither height nor spacing in a box layout, so the floor costs nothing
    // until it is needed.
    m_floor->hide();
    m_layout->addWidget(m_floor);

    anchor->installEventFilter(this);
    m_release.setSingleShot(true);
    // Long enough for the layouts that the run's last changes start.
    m_release.setInterval(300);
    connect(&m_release, &QTimer::timeout, this, [this] {
        // The hold ends first: lowering the floor changes the scroll range, and settle() would
        // otherwise answer that by moving the view.
        m_holding = false;
        lowerFloor();
        // The widget may have been hidden or deleted during the delay; the QPointer is null in the
        // second case.
        if (m_reveal && m_reveal->isVisible())
            m_scroll->ensureWidgetVisible(m_reveal, 0, m_layout->spacing());
        m_reveal = nullptr;
    });
    QScrollBar *bar = scroll->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, &PaneScrollAnchor::scheduleSettle);
    // The person scrolling moves the place to keep (the value changes after this signal).
    connect(bar, &QScrollBar::actionTriggered, this, [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The setValue() in settle() doesn't emit actionTriggered, so the view's own
                // corrections aren't taken for the person's scrolling. During a hold the floor is
                // left alone; after it, scrolling up gives back what is no longer needed.
                remember();
                if (!m_holding)
                    lowerFloor();
            },
            Qt::QueuedConnection);
    });
}

// Can be called repeatedly with the same value. A second call with false replaces reveal, even
// with null, but doesn't restart the delay: ends at 0 and 200 ms still release at 300 ms.
void PaneScrollAnchor::setHolding(bool holding, QWidget *reveal)
{
    m_reveal = holding ? nullptr : reveal;
    if (holding) {
        m_release.stop();
        // A run that starts within the delay finds the hold still on and keeps the place
        // remembered before, rather than taking a new one.
        if (!m_holding) {
            m_holding = true;
            remember();
            settle();
        }
    } else if (m_holding && !m_release.isActive()) {
        m_release.start();
    }
}

bool PaneScrollAnchor::eventFilter(QObject *watched, QEvent *event)
{
    // Just watches: the base class returns false, so the anchor still receives its event.
    if (watched == m_anchor && event->type() == QEvent::Move)
        scheduleSettle();
    return QObject::eventFilter(watched, event);
}

void PaneScrollAnchor::remember()
{
    // With the anchor at 500 and the bar at 300 this is 200; it is negative when the anchor's top
    // is above the view. y() counts from the parent, so the anchor must sit directly in the
    // scrolled content.
    m_viewY = m_anchor->y() - m_scroll->verticalScrollBar()->value();
}

void PaneScrollAnchor::setFloorHeight(int height)
{
    if (height == m_floorHeight)
        return;
    m_floorHeight = height;
    m_floor->setFixedHeight(std::max(height, 0));
    // Hidden at zero so that its spacing goes too; floorFor() counts on that.
    m_floor->setVisible(height > 0);
    // Now, not at the next layout: the view must not be drawn in between.
    m_layout->activate();
}

int PaneScrollAnchor::floorFor(int contentHeight) const
{
    // The current floor and its spacing are taken out first, so the answer doesn't depend on the
    // floor already there. With a minimum height of 900, a floor of 100 and spacing 12, the cards
    // need 788; a content height of 1000 then asks for a floor of 200.
    const int floorPart = m_floorHeight > 0 ? m_floorHeight + m_layout->spacing() : 0;
    const int withoutFloor = m_layout->minimumSize().height() - floorPart;
    const int needed = contentHeight - withoutFloor - m_layout->spacing();
    return needed > 0 ? needed : 0;
}

void PaneScrollAnchor::lowerFloor()
{
    // After the run only as much as keeps the view where it is; the rest goes
    // as the person scrolls up.
    const int inView = m_scroll->verticalScrollBar()->value() + m_scroll->viewport()->height();
    // The minimum means this can't raise the floor. With cards of 788, spacing 12 and the view's
    // bottom at 900, a floor of 200 drops to 100; scrolled up by 50, it drops to 50.
    setFloorHeight(std::min(m_floorHeight, floorFor(inView)));
}

void PaneScrollAnchor::settle()
{
    if (!m_holding)
        return;
    // Growing the content lays it out again, which moves the anchor again:
    // that move is taken up by the next round here, not by a nested one.
    if (m_inSettle) {
        m_settleAgain = true;
        return;
    }
    m_inSettle = true;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // Usually ends by the break below; the limit stops layouts that keep moving the anchor from
    // looping forever.
    for (int round = 0; round < 4; ++round) {
        m_settleAgain = false;
        // If rows of 80 appear above an anchor remembered at 200, its y goes from 500 to 580 and
        // the bar from 300 to 380.
        const int wanted = m_anchor->y() - m_viewY;
        // The content reaches at least to the bottom of the view it is kept
        // at: what the run clears below (the last log, an error) would
        // otherwise pull the view up, and rows added above would find no
        // room to scroll into.
        setFloorHeight(std::max(m_floorHeight, floorFor(wanted + m_scroll->viewport()->height())));
        // Comes after the floor, because the bar's maximum has to grow before the value can reach
        // it. If the value is clamped, m_viewY keeps the true place for a later round.
        bar->setValue(std::clamp(wanted, bar->minimum(), bar->maximum()));
        if (!m_settleAgain)
            break;
    }
    m_inSettle = false;
}

void PaneScrollAnchor::scheduleSettle()
{
    settle();
    // One queued round serves all the changes of a turn.
    if (!m_holding || m_settling)
        return;
    // Once more when this turn's layouts are done, for a scroll range that
    // grows only after the anchor has moved.
    m_settling = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before settling, so a change caused by this round can queue another.
            m_settling = false;
            settle();
        },
        Qt::QueuedConnection);
}

// The activity is kept by reference and must outlive the card. Row signals are connected besides
// changed() because the log's visibility depends on whether it has lines.
ActivityCard::ActivityCard(PublishActivity &activity, const QString &errorName, const QString &logName, int logHeight,
                           QWidget *parent)
    : QWidget(parent)
    , m_activity(activity)
{
    setObjectName(QStringLiteral("activityCard"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *column = nullptr;
    outer->addWidget(PublishPaneParts::card(column, 8));
    column->addWidget(PublishPaneParts::caption(QStringLiteral("ACTIVITY")));
    m_error = PublishPaneParts::wrappingText(QString(), 12, QFont::DemiBold, Theme::systemRed());
    m_error->setObjectName(errorName);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_error);
    m_log = PublishPaneParts::activityLogView(activity.log(), logName, logHeight);
    column->addWidget(m_log);
    connect(&activity, &PublishActivity::changed, this, &ActivityCard::refresh);
    connect(activity.log(), &QAbstractItemModel::rowsInserted, this, &ActivityCard::refresh);
    connect(activity.log(), &QAbstractItemModel::rowsRemoved, this, &ActivityCard::refresh);
    refresh();
}

void ActivityCard::refresh()
{
    const std::optional<QString> error = m_activity.errorMessage();
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    m_log->setVisible(!m_activity.logLines().isEmpty());
    // The presence of an error counts, not its text: an empty message still shows the card.
    setVisible(error || !m_activity.logLines().isEmpty());
}

namespace {

// Keeps the whole text in m_text while the label itself holds the shortened one, so widening the
// row brings the cut part back.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(QString text, const QFont &font, const QColor &colour)
        : m_text(std::move(text))
    {
        setFont(font);
        // An invalid colour, the default, leaves the inherited palette in place.
        if (colour.isValid()) {
            QPalette palette = this->palette();
            palette.setColor(QPalette::WindowText, colour);
            setPalette(palette);
        }
        setTextFormat(Qt::PlainText);
        setToolTip(m_text);
        setText(m_text);
    }

    // Measured on the whole text. Measured on the shown text, a label once cut would ask for the
    // smaller width and stay cut.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_text), QLabel::sizeHint().height()}; }
    // Zero width lets the row shrink the label below its text, which is what makes the cutting
    // possible.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_text, Qt::ElideMiddle, width()));
    }

private:
    QString m_text;
};

} // namespace

namespace PublishPaneParts {


QLabel *elidedText(const QString &text, const QFont &font, const QColor &colour)
{
    return new ElidedLabel(text, font, colour);
}

QLabel *textLabel(const QString &text, double pixelSize, int weight, const QColor &colour)
{
    return Theme::label(text, Theme::pixelFont(pixelSize, weight), colour);
}

QLabel *wrappingText(const QString &text, double pixelSize, int weight, const QColor &colour)
{
    QLabel *label = Theme::wrappingLabel(text, pixelSize, weight, colour);
    label->setFont(Theme::pixelFont(pixelSize, weight));
    return label;
}

QFont headerTitleFont()
{
    QFont font = Theme::font(18, QFont::Bold, true);
    font.setPixelSize(18);
    return font;
}


RoundedPanel *savedEntriesCard(QLabel *title, const QString &name, QVBoxLayout *&rows)
{
    QVBoxLayout *column = nullptr;
    RoundedPanel *panel = card(column, 8);
    panel->setObjectName(name);
    column->addWidget(title);
    // Handed back to the caller, empty. A nested layout lets entries be added and removed without
    // disturbing the title above them.
    rows = new QVBoxLayout;
    rows->setSpacing(8);
    column->addLayout(rows);
    return panel;
}

PaneScrollAnchor *endColumn(const CardPane::Frame &pane, QWidget *actions, ActivityCard *activity)
{
    pane.column->addWidget(activity);
    // The order counts: the anchor's constructor appends its floor after this stretch, at the very
    // end of the column.
    pane.column->addStretch(1);
    return new PaneScrollAnchor(pane.scroll, actions);
}

QLabel *caption(const QString &text)
{
    return textLabel(text, 10, QFont::Bold, Theme::secondaryText());
}

QLabel *note(const QString &text)
{
    return note(text, Theme::secondaryText());
}

QLabel *note(const QString &text, const QColor &colour)
{
    return wrappingText(text, 10, QFont::Normal, colour);
}

QString fieldSheet()
{
    return QStringLiteral("QLineEdit { background: rgba(255,255,255,0.06); border: 1px solid rgba(255,255,255,0.14);"
                          " border-radius: 5px; padding: 4px 6px; color: #e6e6ea; }"
                          "QLineEdit:focus { border-color: %1; }")
        .arg(Theme::accentName());
}

QWidget *labeledTextField(const QString &title, const QString &placeholder, QLineEdit *&field, const QString &name)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(textLabel(title, 11, QFont::DemiBold, Theme::secondaryText()));
    field = new QLineEdit;
    field->setObjectName(name);
    // The title is a separate label with no link to the field, so a screen reader needs the name
    // set here.
    field->setAccessibleName(title);
    field->setPlaceholderText(placeholder);
    field->setStyleSheet(fieldSheet());
    column->addWidget(field);
    return box;
}

QPushButton *wideButton(const QString &title, bool prominent, BusySpinner *&spinner, QLabel **titleLabel,
                        QWidget *leading)
{
    // The button's own text stays empty, since the title is a label laid out inside it. Hence the
    // accessible name.
    auto *button = new QPushButton;
    button->setObjectName(title);
    button->setAccessibleName(title);
    button->setMinimumHeight(30);
    button->setCursor(Qt::PointingHandCursor);
    const QString text = prominent ? QStringLiteral("#141418") : QStringLiteral("#e6e6ea");
    button->setStyleSheet(prominent ? Theme::sheet(QStringLiteral("QPushButton { background: $accent; border: none; border-radius: 6px; }"
                                                                  "QPushButton:disabled { background: $accent(0.35); }"))
                                    : QStringLiteral("QPushButton { background: rgba(255,255,255,0.06); border: 1px solid "
                                                     "rgba(255,255,255,0.16); border-radius: 6px; }"
                                                     "QPushButton:disabled { background: rgba(255,255,255,0.02); }"));
    auto *row = new QHBoxLayout(button);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    row->addStretch(1);
    spinner = new BusySpinner(QColor(text));
    spinner->setObjectName(QStringLiteral("busyIndicator"));
    spinner->hide();
    row->addWidget(spinner);
    // The leading widget stands between the hidden spinner and the title. It has to let mouse
    // events through itself, as the label below does, for clicks to reach the button.
    if (leading)
        row->addWidget(leading);
    auto *label = textLabel(title, 12, QFont::DemiBold);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Its own sheet: the button's sheet and the window's state must not change the label's colour.
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: transparent; } QLabel:disabled { color: %2; }")
                             .arg(text, Theme::css(Theme::withOpacity(QColor(text), 0.45))));
    row->addWidget(label);
    row->addStretch(1);
    if (titleLabel)
        *titleLabel = label;
    return button;
}

QWidget *signedInRow(QLabel *title, QLabel *detail, QToolButton *signOut)
{
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(Theme::symbolLabel(QStringLiteral("checkmark.circle.fill"), Theme::accent(), 13));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(title);
    // The detail may be null; the title and the sign-out button are used unchecked.
    if (detail)
        texts->addWidget(detail);
    row->addLayout(texts, 1);
    row->addWidget(signOut);
    return line;
}

QToolButton *plainButton(const QString &text, double pointSize, const QColor &colour)
{
    auto *button = new QToolButton;
    button->setText(text);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    // The size is passed on as pixels, whatever the parameter is called.
    button->setFont(Theme::pixelFont(pointSize, QFont::DemiBold));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 0; }")
                              .arg(Theme::css(colour)));
    return button;
}

QFont monospaceFont(double pixelSize, int weight)
{
    QFont font = Theme::pixelFont(pixelSize, weight);
    // Tried in order; the style hint guides Qt's choice if neither family is found.
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

QListView *activityLogView(QAbstractItemModel *model, const QString &name, int maxHeight)
{
    auto *view = new QListView;
    view->setObjectName(name);
    view->setModel(model);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFocusPolicy(Qt::NoFocus);
    // Lets the view measure one row for all of them, which suits a log whose lines don't wrap.
    view->setUniformItemSizes(true);
    view->setWordWrap(false);
    view->setFrameShape(QFrame::NoFrame);
    view->setSpacing(1);
    view->setMaximumHeight(maxHeight);
    view->setFont(monospaceFont(11, QFont::Normal));
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; color: %1; }")
                            .arg(Theme::css(Theme::secondaryText())));
    // Following the end: a log the person scrolled up in stays where they put it.
    auto following = std::make_shared<bool>(true);
    // Shared pointers, because the handlers below run long after this function has returned.
    auto scheduled = std::make_shared<bool>(false);
    // Sampled before the rows go in: afterwards the maximum may have grown, and a view that stood
    // at the end would seem scrolled up.
    QObject::connect(model, &QAbstractItemModel::rowsAboutToBeInserted, view, [view, following, scheduled] {
        const QScrollBar *bar = view->verticalScrollBar();
        // While a scroll is pending the view lags behind the end, so a new sample would wrongly
        // stop the following. The earlier answer stands until the scroll has run.
        if (!*scheduled)
            *following = bar->value() >= bar->maximum();
    });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, view, [view, following, scheduled] {
        if (!*following || *scheduled)
            return;
        // Once for a burst of lines.
        *scheduled = true;
        QMetaObject::invokeMethod(
            view,
            [view, scheduled] {
                *scheduled = false;
                view->scrollToBottom();
            },
            Qt::QueuedConnection);
    });
    return view;
}

void setEnabledInPlace(QWidget *button, bool enabled, QWidget *holder)
{
    // Has to come before disabling, which takes the focus away from the button by itself.
    if (!enabled && button->hasFocus())
        holder->setFocus(Qt::OtherFocusReason);
    button->setEnabled(enabled);
}

} // namespace PublishPaneParts

SignInButton::SignInButton(HostingProvider provider, const QString &title, const QString &waitingTitle,
                           qreal devicePixelRatio)
    : m_title(title)
    , m_waitingTitle(waitingTitle)
    , m_mark(new QLabel)
{
    // Drawn once, at the ratio given here, in the dark colour that wideButton() uses for a
    // prominent title.
    m_mark->setPixmap(HostingProviderMark::templateImage(HostingProviderMark::assetResource(provider), 13,
                                                         QColor("#141418"), devicePixelRatio));
    m_mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Fills in m_spinner and m_titleLabel, which setWaiting() uses unchecked.
    m_button = PublishPaneParts::wideButton(title, true, m_spinner, &m_titleLabel, m_mark);
}

void SignInButton::setWaiting(bool waiting)
{
    // Disabled while waiting, so another click can't start a second sign-in. Showing the spinner
    // also starts its timer, and hiding it stops it.
    m_button->setEnabled(!waiting);
    m_spinner->setVisible(waiting);
    m_mark->setVisible(!waiting);
    m_titleLabel->setText(waiting ? m_waitingTitle : m_title);
}
