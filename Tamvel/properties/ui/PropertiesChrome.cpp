/*
 * Holds the shared look and small widgets of the properties panel: colours, separators, symbol
 * buttons, field boxes and titled rows, with event filters that follow focus or leave undo to the
 * project. It also builds the report callbacks through which a control's values reach the
 * controller's style edits. The widgets keep their state in members and repaint or refresh when a
 * setter really changes something. A row gathers its changes in refreshLook(), which works out the
 * clear button, the title's room and its colour together.
 */
#include "properties/ui/PropertiesChrome.h"

#include "platform/ui/SymbolIcon.h"
#include "platform/ui/Theme.h"
#include "properties/PropertiesController.h"
#include "properties/PropertiesPanelModel.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {

// Reports a widget's focus changes through a callback without subclassing the widget. It is a
// child of the field it watches, so it is deleted with it.
class FocusFollower : public QObject
{
public:
    FocusFollower(QWidget *field, std::function<void(bool)> onFocus)
        : QObject(field)
        , m_onFocus(std::move(onFocus))
    {
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            m_onFocus(true);
        else if (event->type() == QEvent::FocusOut)
            m_onFocus(false);
        // The event is only observed: the base filter returns false, and the field goes on to
        // handle its focus as usual.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(bool)> m_onFocus;
};

// Edit › Undo and Redo (the menu and their keys) step the project's changes
// while such a field has focus, not the field's typing: the field's own undo
// would type the old text back, which writes it as a new edit.
class ProjectUndoField : public QObject
{
public:
    explicit ProjectUndoField(QWidget *field)
        : QObject(field)
    {
        // Marks the field, so code that holds only the widget can tell that undo belongs to the
        // project here.
        field->setProperty(PropertiesStyle::undoStepsProjectProperty, true);
        field->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends ShortcutOverride before it tries shortcuts, and a text field that accepts it
        // keeps the key for itself. KeyPress is held back too, so the field's own undo does not
        // run when no shortcut took the key.
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
                // Not the field's: the application's shortcut takes it.
                event->ignore();
                // True keeps the event from the field, which would otherwise accept it.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

namespace PropertiesStyle {

void leaveUndoToProject(QWidget *field)
{
    // Not stored because the field is its parent and deletes it. The same holds for the filter in
    // followFocus().
    new ProjectUndoField(field);
}

QColor primary() { return Theme::white(0.92); }
QColor secondary() { return Theme::white(0.55); }
QColor tertiary() { return Theme::white(0.3); }
QColor quietFill() { return Theme::subtleFill(); }
QColor separatorTint() { return Theme::white(0.08); }
QColor textBackground() { return QColor(30, 30, 30); }

// The line has no parent yet; whoever adds it to a layout or a parent takes it over.
QWidget *separator(Qt::Orientation orientation)
{
    auto *line = new QWidget;
    // Without this the plain widget would not paint the Window colour set in its palette below.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, separatorTint());
    line->setPalette(palette);
    if (orientation == Qt::Horizontal)
        line->setFixedHeight(1);
    else
        line->setFixedWidth(1);
    return line;
}

QLabel *sectionHeading(const QString &title)
{
    QFont font = Theme::font(9, QFont::Black, true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.7);
    QLabel *label = Theme::label(title.toUpper(), font, secondary());
    label->setContentsMargins(0, 2, 0, 1);
    label->setObjectName(QStringLiteral("propertiesSectionHeading"));
    return label;
}

void followFocus(QWidget *field, std::function<void(bool focused)> onFocus)
{
    new FocusFollower(field, std::move(onFocus));
}

void fillCheckerboard(QPainter &painter, const QRect &area)
{
    // Colours are counted from the area's corner, so the pattern moves with the area. The square
    // at offset (0, 0) gives 0 and is white, (5, 0) gives 1 and is grey, (5, 5) gives 2 and is
    // white again.
    for (int y = area.top(); y <= area.bottom(); y += 5)
        for (int x = area.left(); x <= area.right(); x += 5)
            painter.fillRect(QRect(x, y, 5, 5), ((x - area.left() + y - area.top()) / 5) % 2 ? QColor(200, 200, 200)
                                                                                              : QColor(255, 255, 255));
}

PropertiesSymbolButton *applyButton(const QString &tooltip)
{
    auto *button = new PropertiesSymbolButton(QStringLiteral("checkmark"), 8, QSize(16, 16));
    button->setSymbolColor(Theme::accent());
    button->setToolTip(tooltip);
    return button;
}

} // namespace PropertiesStyle

namespace PropertyChangeReports {

PropertyValuesReport direct(PropertiesController *controller)
{
    // The report may outlive the controller. The QPointer turns null when the controller is
    // deleted, and the report then does nothing.
    QPointer<PropertiesController> weak(controller);
    return [weak](const QMap<QString, QString> &values, bool commitNow) {
        if (weak)
            weak->styleEdits().applyValues(values, commitNow);
    };
}

PropertyValuesReport spreading(PropertiesController *controller, const QStringList &properties)
{
    // The callback keeps its own copy of the property names, so the caller's list need not live
    // on.
    QPointer<PropertiesController> weak(controller);
    return [weak, properties](const QMap<QString, QString> &values, bool commitNow) {
        // The empty map is turned away because first() below needs at least one entry.
        if (!weak || values.isEmpty())
            return;
        // Gives one value to several properties: a report of "4px" with the properties margin-left
        // and margin-right becomes both of them at "4px". The reported key is dropped, and of
        // several entries only the one with the lowest key is used.
        QMap<QString, QString> spread;
        for (const QString &property : properties)
            spread.insert(property, values.first());
        weak->styleEdits().applyValues(spread, commitNow);
    };
}

} // namespace PropertyChangeReports

PropertiesSymbolButton::PropertiesSymbolButton(const QString &symbol, int glyphSize, QSize frame, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_glyphSize(glyphSize)
    , m_frame(frame)
    , m_symbolColor(PropertiesStyle::secondary())
{
    setFixedSize(frame);
    setCursor(Qt::ArrowCursor);
    // A click leaves the keyboard focus where it is, so pressing the button does not by itself end
    // editing in a field.
    setFocusPolicy(Qt::NoFocus);
}

void PropertiesSymbolButton::setSymbol(const QString &symbol)
{
    if (symbol == m_symbol)
        return;
    m_symbol = symbol;
    update();
}

void PropertiesSymbolButton::setSymbolColor(const QColor &color)
{
    if (color == m_symbolColor)
        return;
    m_symbolColor = color;
    update();
}

void PropertiesSymbolButton::setFill(const QColor &fill, qreal radius, const QColor &hoverFill)
{
    m_fill = fill;
    m_radius = radius;
    // An invalid hover colour means no hover effect: paintEvent() then keeps the normal fill.
    m_hoverFill = hoverFill;
    update();
}

void PropertiesSymbolButton::setDrawOpacity(qreal opacity)
{
    m_opacity = opacity;
    update();
}

void PropertiesSymbolButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The disabled look multiplies the set opacity rather than replacing it: 0.8 becomes 0.28.
    painter.setOpacity(m_opacity * (isEnabled() ? 1.0 : 0.35));
    const QColor fill = m_hovering && m_hoverFill.isValid() ? m_hoverFill : m_fill;
    // With no valid fill, only the symbol is drawn.
    if (fill.isValid()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(path, fill);
    }
    // The screen's pixel ratio goes along so the symbol can be made for its density, while the
    // position below stays in widget units: a glyph of 8 in a frame of 16 starts at 4.
    const qreal ratio = devicePixelRatioF();
    const QPixmap glyph = SymbolIcon::pixmap(m_symbol, m_symbolColor, QSize(m_glyphSize, m_glyphSize), ratio);
    const QPointF topLeft((width() - m_glyphSize) / 2.0, (height() - m_glyphSize) / 2.0);
    painter.drawPixmap(topLeft, glyph);
}

bool PropertiesSymbolButton::event(QEvent *event)
{
    // A symbol alone says nothing to assistive technology: unless named
    // otherwise, the button is called what its tool tip says.
    if (event->type() == QEvent::ToolTipChange && (accessibleName().isEmpty() || accessibleName() == m_toolTipName)) {
        // Remembered so that the next tool tip change can tell a name taken from the tool tip,
        // which is replaced, from one set elsewhere, which is kept.
        m_toolTipName = toolTip();
        setAccessibleName(m_toolTipName);
    }
    return QAbstractButton::event(event);
}

void PropertiesSymbolButton::enterEvent(QEnterEvent *event)
{
    m_hovering = true;
    // The hover fill is chosen while painting, so the flag shows only after a repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void PropertiesSymbolButton::leaveEvent(QEvent *event)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

PropertyFieldBackground::PropertyFieldBackground(QWidget *content, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(0);
    // Adding the content to the layout also makes it a child of this box, which then owns it.
    layout->addWidget(content, 0, Qt::AlignVCenter);
    setFixedHeight(22);
}

// Puts the content in a bordered box and makes that box the control's only widget. The control
// must not have a layout yet, since a widget takes just one.
void PropertyFieldBackground::fillControl(QWidget *control, QWidget *content, int maximumWidth)
{
    auto *box = new PropertyFieldBackground(content);
    box->setMaximumWidth(maximumWidth);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The control has to be willing to grow as well, or the box could not widen towards
    // maximumWidth.
    control->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box);
    // Takes up the width beyond maximumWidth, so the box stays at the left.
    layout->addStretch(0);
}

void PropertyFieldBackground::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    Theme::paintCard(painter, QRectF(rect()), Theme::withOpacity(PropertiesStyle::textBackground(), 0.38),
                     Theme::white(0.08), 6);
}

PropertyRow::PropertyRow(const QString &title, QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_titleLabel(Theme::label(title, 11, QFont::Medium, PropertiesStyle::secondary()))
    , m_clear(new PropertiesSymbolButton(QStringLiteral("arrow.uturn.backward"), 8, QSize(14, 14)))
    , m_content(content)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *labels = new QWidget;
    // A fixed title column lines up the contents of rows placed under each other. refreshLook()
    // counts with the same 88, so the two must change together.
    labels->setFixedWidth(88);
    auto *labelLayout = new QHBoxLayout(labels);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    labelLayout->setSpacing(4);
    m_titleLabel->setObjectName(QStringLiteral("propertyRowTitle"));
    labelLayout->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
    labelLayout->addWidget(m_clear, 0, Qt::AlignVCenter);
    labelLayout->addStretch(1);
    m_clear->setToolTip(QStringLiteral("Remove this declaration and fall back to the inherited value."));
    // The flag is checked again because a hidden button can still be clicked from code.
    connect(m_clear, &QAbstractButton::clicked, this, [this] {
        if (m_clearable)
            emit clearClicked();
    });
    layout->addWidget(labels, 0, Qt::AlignVCenter);
    layout->addWidget(content, 1, Qt::AlignVCenter | Qt::AlignLeft);
    // The setters return early when given the value already held, so the starting look has to be
    // applied here.
    refreshLook();
}

void PropertyRow::setOrigin(const PropertyOriginRecord &origin)
{
    if (origin == m_origin)
        return;
    m_origin = origin;
    refreshLook();
}

void PropertyRow::setOverridden(bool overridden)
{
    if (overridden == m_overridden)
        return;
    m_overridden = overridden;
    refreshLook();
}

void PropertyRow::setClearable(bool clearable)
{
    if (clearable == m_clearable)
        return;
    m_clearable = clearable;
    refreshLook();
}

void PropertyRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    refreshLook();
}

void PropertyRow::refreshLook()
{
    setToolTip(PropertiesPanelModel::rowTooltip(m_title, m_origin));
    // The button needs both: a value set here to remove, and a row that allows removing it.
    const bool showsClear = m_overridden && m_clearable;
    m_clear->setVisible(showsClear);
    // The button's width and the layout's spacing of 4 come off the title's room: 88 - (14 + 4) =
    // 70 with the button shown, 88 without.
    const int room = 88 - (showsClear ? m_clear->width() + 4 : 0);
    // Always cut from the full m_title, never from the text on the label, so the whole title
    // returns once the button is hidden.
    m_titleLabel->setText(QFontMetrics(m_titleLabel->font()).elidedText(m_title, Qt::ElideRight, room));
    QPalette palette = m_titleLabel->palette();
    palette.setColor(QPalette::WindowText, m_overridden ? Theme::accent() : PropertiesStyle::secondary());
    m_titleLabel->setPalette(palette);
}
