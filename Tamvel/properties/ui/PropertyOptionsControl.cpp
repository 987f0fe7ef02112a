/*
 * Offers a fixed list of values in two forms: a pop-up menu behind a titled button, and a row of
 * segment buttons. A pick does not change the title or the highlight by itself. It goes out
 * through the report callback as a property and value pair, and the display follows when
 * setCSSValue is called with a value. Both forms shorten a title that does not fit its button.
 */
#include "properties/ui/PropertyOptionsControl.h"

#include "platform/ui/SymbolIcon.h"
#include "platform/ui/Theme.h"
#include "properties/PropertyOptionsControlLogic.h"
#include "properties/ui/PropertiesChrome.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

using namespace PropertyOptionsLogic;

PropertyMenuButton::PropertyMenuButton(int preferredWidth, QWidget *parent)
    : QToolButton(parent)
    , m_preferredWidth(preferredWidth)
    , m_titleLabel(Theme::label(QString(), 11, QFont::Medium, PropertiesStyle::primary()))
    , m_chevron(Theme::symbolLabel(QStringLiteral("chevron.up.chevron.down"), PropertiesStyle::secondary(), 7))
{
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; }"
                                 "QToolButton::menu-indicator { image: none; width: 0; }"));
    // Mouse events pass to the button beneath the labels, so a press on the text or the chevron
    // opens the menu like a press anywhere else on it.
    for (QLabel *label : {m_titleLabel, m_chevron})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_titleLabel->setObjectName(QStringLiteral("propertyMenuTitle"));
    // With no minimum and an ignored size hint, the layout sizes this label by the room left over
    // and not by its text, so a long title cannot push the chevron out.
    m_titleLabel->setMinimumWidth(0);
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_titleLabel, 1, Qt::AlignVCenter);
    layout->addWidget(m_chevron, 0, Qt::AlignVCenter);
}

void PropertyMenuButton::setTitle(const QString &title)
{
    // The comparison uses m_title, which holds the full text. The label may hold a shortened one,
    // so it cannot tell whether the title changed.
    if (title == m_title)
        return;
    m_title = title;
    setToolTip(title);
    elide();
}

QSize PropertyMenuButton::sizeHint() const { return QSize(m_preferredWidth, 20); }

// Keeps the chevron whole and adds 24 pixels: the 4 of layout spacing and 20 for a stub of the
// title.
QSize PropertyMenuButton::minimumSizeHint() const { return QSize(m_chevron->width() + 24, 20); }

void PropertyMenuButton::resizeEvent(QResizeEvent *event)
{
    QToolButton::resizeEvent(event);
    // The cut starts again from the full title on each resize, so letters lost in a narrow row
    // come back when it widens.
    elide();
}

void PropertyMenuButton::elide()
{
    // The 4 is the layout spacing set in the constructor and has to change with it. At a width of
    // 156 with a chevron 10 wide, 142 pixels remain for the title. The lower limit of 0 covers a
    // button narrower than its chevron.
    const int room = std::max(0, width() - 4 - m_chevron->width());
    m_titleLabel->setText(QFontMetrics(m_titleLabel->font()).elidedText(m_title, Qt::ElideRight, room));
}

PropertyOptionsControl::PropertyOptionsControl(const QString &property, const QList<PropertyOption> &options,
                                               PropertyValuesReport report, QWidget *parent)
    : QWidget(parent)
    , m_options(options)
    , m_button(new PropertyMenuButton(168 - 12))
{
    m_button->setObjectName(QStringLiteral("propertyOptionsMenu"));
    auto *menu = new QMenu(m_button);
    for (const PropertyOption &option : options) {
        QAction *action = menu->addAction(option.title);
        action->setData(option.value);
        // The report, property and value are captured as copies, because the constructor's
        // arguments may be gone by the time an item is picked.
        connect(action, &QAction::triggered, this, [report, property, value = option.value] {
            if (report)
                report({{property, value}}, true);
        });
    }
    m_button->setMenu(menu);
    // The button's preferred width in the initialiser list is worked out from this same 168, so
    // change the two together.
    PropertyFieldBackground::fillControl(this, m_button, 168);
    setCSSValue(QString());
}

void PropertyOptionsControl::setCSSValue(const QString &cssValue) { m_button->setTitle(menuTitle(m_options, cssValue)); }

PropertySegmentButton::PropertySegmentButton(const PropertyOption &option, QWidget *parent)
    : QAbstractButton(parent)
    , m_option(option)
{
    setToolTip(option.title);
    setAccessibleName(option.title);
    setFocusPolicy(Qt::NoFocus);
    setFont(Theme::font(10, option.systemImage ? QFont::Bold : QFont::DemiBold));
    setFixedHeight(20);
    // Shrinks below its title in a narrow row rather than widening the panel.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void PropertySegmentButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize PropertySegmentButton::sizeHint() const
{
    // 13 is the side of the glyph that paintEvent draws, and 14 is its 7-pixel inset on both
    // sides. A title 30 pixels wide asks for 44, a symbol for 27.
    const int label = m_option.systemImage ? 13 : QFontMetrics(font()).horizontalAdvance(m_option.title);
    return QSize(label + 14, 20);
}

// A symbol's minimum equals its preferred width, so it is not squeezed. A title may shrink to 24,
// which leaves 10 pixels inside the insets for the elided text.
QSize PropertySegmentButton::minimumSizeHint() const { return QSize(m_option.systemImage ? 27 : 24, 20); }

void PropertySegmentButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(shape, m_selected ? Theme::accent() : PropertiesStyle::quietFill());
    const QColor ink = m_selected ? QColor(Qt::black) : PropertiesStyle::secondary();
    const QRect inside = rect().adjusted(7, 0, -7, 0);
    if (m_option.systemImage) {
        const int side = 13;
        const QPixmap glyph = SymbolIcon::pixmap(*m_option.systemImage, ink, QSize(side, side), devicePixelRatioF());
        // Dividing by 2.0 keeps half pixels: a chip of 27 by 20 places the glyph at x 7 and y 3.5.
        painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), glyph);
        return;
    }
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(inside, Qt::AlignCenter,
                     QFontMetrics(font()).elidedText(m_option.title, Qt::ElideRight, inside.width()));
}

PropertySegmentedControl::PropertySegmentedControl(const QString &property, const QList<PropertyOption> &options,
                                                   PropertyValuesReport report, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    for (const PropertyOption &option : options) {
        auto *segment = new PropertySegmentButton(option);
        connect(segment, &QAbstractButton::clicked, this, [report, property, value = option.value] {
            if (report)
                report({{property, value}}, true);
        });
        layout->addWidget(segment, 0, Qt::AlignVCenter);
        // The layout has made this widget the segment's parent, so the list only refers to the
        // buttons and does not own them.
        m_segments.append(segment);
    }
}

void PropertySegmentedControl::setCSSValue(const QString &cssValue)
{
    // Each segment is compared separately, so a value that matches no option clears the whole
    // highlight.
    for (PropertySegmentButton *segment : std::as_const(m_segments))
        segment->setSelected(optionMatches(segment->option(), cssValue));
}
