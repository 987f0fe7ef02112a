#include "properties/ui/PropertyColorControl.h"

#include "platform/ui/Theme.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertiesColorPanel.h"
#include "properties/ui/PropertyTextControl.h"

#include <QColorDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QSignalBlocker>

#include <algorithm>

namespace {

double unit(double component) { return std::clamp(component, 0.0, 1.0); }

} // namespace

PropertyColorWell::PropertyColorWell(QWidget *parent)
    : QAbstractButton(parent)
{
    setFixedSize(30, 20);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("Pick a color"));
}

void PropertyColorWell::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void PropertyColorWell::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void PropertyColorWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 5, 5);
    painter.save();
    painter.setClipPath(shape);
    // A checkerboard shows through a colour that is not opaque.
    painter.fillRect(rect(), QColor(235, 235, 235));
    const int cell = 5;
    for (int y = 0; y < height(); y += cell)
        for (int x = (y / cell) % 2 * cell; x < width(); x += 2 * cell)
            painter.fillRect(QRect(x, y, cell, cell), QColor(190, 190, 190));
    painter.fillRect(rect(), m_color);
    painter.restore();
    painter.setPen(QPen(m_active ? Theme::accent() : Theme::white(0.22), m_active ? 2 : 1));
    painter.drawPath(shape);
}

PropertyColorControl::PropertyColorControl(const QStringList &properties, PropertyValuesReport report, QWidget *parent)
    : QWidget(parent)
    , m_logic(new PropertyColorControlLogic(properties, std::move(report), this))
    , m_well(new PropertyColorWell)
    , m_field(PropertyTextControl::makeField(10))
    , m_transparent(new PropertiesSymbolButton(QStringLiteral("circle.slash"), 11, QSize(18, 18)))
{
    m_well->setObjectName(QStringLiteral("propertyColorWell"));
    m_field->setObjectName(QStringLiteral("propertyColorField"));
    m_transparent->setObjectName(QStringLiteral("propertyColorTransparent"));
    m_transparent->setToolTip(QStringLiteral("Make transparent"));
    auto *box = new PropertyFieldBackground(m_field);
    box->setFixedWidth(116);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(m_well, 0, Qt::AlignVCenter);
    layout->addWidget(box, 0, Qt::AlignVCenter);
    layout->addWidget(m_transparent, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    PropertiesStyle::leaveUndoToProject(m_field);
    PropertiesStyle::followFocus(m_field, [logic = QPointer(m_logic)](bool focused) {
        if (logic)
            logic->setFocused(focused);
    });
    connect(m_field, &QLineEdit::textEdited, m_logic, &PropertyColorControlLogic::editText);
    connect(m_field, &QLineEdit::returnPressed, m_logic, &PropertyColorControlLogic::pressReturn);
    connect(m_transparent, &QAbstractButton::clicked, m_logic, &PropertyColorControlLogic::makeTransparent);
    connect(m_well, &QAbstractButton::clicked, this, &PropertyColorControl::openColorPanel);
    connect(PropertiesColorPanel::instance(), &PropertiesColorPanel::colorPicked, this,
            [this](QObject *owner, const QColor &color) {
                if (owner == this)
                    m_logic->pickColor(fromQColor(color));
            });
    connect(PropertiesColorPanel::instance(), &PropertiesColorPanel::released, this, [this](QObject *owner) {
        if (owner == this)
            m_well->setActive(false);
    });
    connect(m_logic, &PropertyColorControlLogic::stateChanged, this, &PropertyColorControl::syncFromLogic);
    syncFromLogic();
}

PropertyColorControl::~PropertyColorControl() { releaseColorPanel(); }

QColor PropertyColorControl::toQColor(const CSSColor &color)
{
    return QColor::fromRgbF(float(unit(color.red)), float(unit(color.green)), float(unit(color.blue)),
                            float(unit(color.alpha)));
}

CSSColor PropertyColorControl::fromQColor(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return CSSColor{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

QColorDialog *PropertyColorControl::colorPanel() { return PropertiesColorPanel::dialog(); }

PropertyColorControl *PropertyColorControl::colorPanelOwner()
{
    return qobject_cast<PropertyColorControl *>(PropertiesColorPanel::owner());
}

void PropertyColorControl::openColorPanel()
{
    m_well->setActive(true);
    PropertiesColorPanel::open(this, window(), toQColor(m_logic->color()));
}

void PropertyColorControl::releaseColorPanel() { PropertiesColorPanel::release(this); }

void PropertyColorControl::syncFromLogic()
{
    const QColor color = toQColor(m_logic->color());
    m_well->setColor(color);
    if (m_field->text() != m_logic->hexText()) {
        m_field->setText(m_logic->hexText());
        if (!m_field->hasFocus())
            m_field->setCursorPosition(0); // shows a long value from its start
    }
    // The open panel follows a value loaded from elsewhere.
    QColorDialog *panel = PropertiesColorPanel::dialog();
    if (PropertiesColorPanel::owner() == this && panel && panel->currentColor().rgba64() != color.rgba64()) {
        const QSignalBlocker quiet(panel);
        panel->setCurrentColor(color);
    }
}
