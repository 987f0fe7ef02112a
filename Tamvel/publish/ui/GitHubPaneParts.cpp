/*
 * Makes the small widgets that the GitHub panes are assembled from, together with a spinner that
 * animates itself. The functions in the namespace keep no state: a call builds and styles a
 * widget, then hands it to the caller, who places it in a layout. Where a caller needs an inner
 * piece later, such as a card's column, a field or a button's spinner, it comes back through a
 * reference parameter whose old value is overwritten. The simple helpers build on one another, so
 * a change to textLabel also reaches captions, field titles and button titles, and one to
 * wrappingText reaches the notes.
 */
#include "publish/ui/GitHubPaneParts.h"

#include "platform/ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// The timer is only configured here. It starts in showEvent and stops in hideEvent, so a hidden
// spinner costs no repaints.
GitHubBusySpinner::GitHubBusySpinner(const QColor &colour, QWidget *parent)
    : QWidget(parent)
    , m_colour(colour)
{
    setFixedSize(14, 14);
    // The spinner sits on top of a button, so clicks on it have to fall through to that button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(80);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // The angle stays between 0 and 330 degrees: 330 + 30 wraps to 0. Twelve ticks of 80 ms
        // make one turn in about 960 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void GitHubBusySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(m_colour, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree and anticlockwise, so the minus sign makes
    // the arc turn clockwise. The span of 270 degrees leaves a quarter open, without which no
    // movement would show. The inset of 2 on each side turns the 14 pixel square into a 10 pixel
    // one, leaving room for the pen's width.
    painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -m_angle * 16, 270 * 16);
}

namespace GitHubPaneParts {


QLabel *textLabel(const QString &text, double pixelSize, int weight, const QColor &colour)
{
    return Theme::label(text, Theme::pixelFont(pixelSize, weight), colour);
}

QLabel *wrappingText(const QString &text, double pixelSize, int weight, const QColor &colour)
{
    QLabel *label = Theme::wrappingLabel(text, pixelSize, weight, colour);
    // Set again after the label is made, so it ends up with the same pixelFont that textLabel
    // uses.
    label->setFont(Theme::pixelFont(pixelSize, weight));
    return label;
}

QFont headerTitleFont()
{
    QFont font = Theme::font(18, QFont::Bold, true);
    // Setting a pixel size replaces whatever size the font carried, so the title is 18 pixels high
    // whatever the screen's DPI.
    font.setPixelSize(18);
    return font;
}


RoundedPanel *card(QVBoxLayout *&content, int spacing)
{
    auto *panel = new RoundedPanel;
    panel->setShape(Theme::white(0.04), Theme::white(0.07), 12);
    // The layout is installed on the panel and belongs to it, so the caller may fill the column
    // but must not delete it.
    content = new QVBoxLayout(panel);
    content->setContentsMargins(16, 16, 16, 16);
    content->setSpacing(spacing);
    return panel;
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
    // The title above is a separate label with no link to the field, so the name has to be given
    // to assistive tools here.
    field->setAccessibleName(title);
    field->setPlaceholderText(placeholder);
    field->setStyleSheet(fieldSheet());
    column->addWidget(field);
    return box;
}

// The button has no text of its own; its title is a label in a layout inside it. To change the
// wording, a caller must ask for titleLabel and set the text there, and the accessible name does
// not follow.
QPushButton *wideButton(const QString &title, bool prominent, GitHubBusySpinner *&spinner, QLabel **titleLabel,
                        QWidget *leading)
{
    auto *button = new QPushButton;
    button->setObjectName(title);
    button->setAccessibleName(title);
    // QPushButton works out its size from its own text and icon, both empty here, and not from the
    // row inside it, so the height has to be set.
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
    // This stretch and the equal one at the end keep the group centred. While the spinner is
    // hidden the layout gives it no space.
    row->addStretch(1);
    spinner = new GitHubBusySpinner(QColor(text));
    spinner->setObjectName(QStringLiteral("busyIndicator"));
    spinner->hide();
    row->addWidget(spinner);
    if (leading)
        row->addWidget(leading);
    auto *label = textLabel(title, 12, QFont::DemiBold);
    // Lets clicks on the title reach the button. The leading widget is not given this attribute
    // here, so the caller sets it.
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

// The size goes to pixelFont and is therefore in pixels, as the header declares it.
QToolButton *plainButton(const QString &text, double pointSize, const QColor &colour)
{
    auto *button = new QToolButton;
    button->setText(text);
    button->setAccessibleName(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFont(Theme::pixelFont(pointSize, QFont::DemiBold));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; color: %1; padding: 0; }")
                              .arg(Theme::css(colour)));
    return button;
}

QFont monospaceFont(double pixelSize, int weight)
{
    QFont font = Theme::pixelFont(pixelSize, weight);
    // Replaces the theme's families but keeps its size and weight. The style hint asks Qt for a
    // fixed-width substitute if neither family is installed.
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

QListView *activityLogView(QAbstractItemModel *model, const QString &name, int maxHeight)
{
    auto *view = new QListView;
    view->setObjectName(name);
    // The view does not take ownership of the model, so the model's lifetime stays with the
    // caller.
    view->setModel(model);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFocusPolicy(Qt::NoFocus);
    // Lets the view measure one row and reuse the result. This holds as long as the rows share one
    // font and do not wrap.
    view->setUniformItemSizes(true);
    view->setWordWrap(false);
    view->setFrameShape(QFrame::NoFrame);
    view->setSpacing(1);
    view->setMaximumHeight(maxHeight);
    view->setFont(monospaceFont(11, QFont::Normal));
    view->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; color: %1; }")
                            .arg(Theme::css(Theme::secondaryText())));
    return view;
}

} // namespace GitHubPaneParts
