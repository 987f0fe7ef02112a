/*
 * Paints a colour swatch and links it to whatever picks its colour. A click goes to the custom
 * picker if there is one, and otherwise marks the well active and opens the shared panel with the
 * well as owner. Picks reach takeColor(), which shows and reports them, while setColor() just
 * shows a colour.
 */
#include "properties/ui/PropertyColorWell.h"

#include "platform/ui/Theme.h"
#include "properties/ui/PropertiesColorPanel.h"

#include <QPainter>
#include <QPainterPath>

PropertyColorWell::PropertyColorWell(PropertyColourPicker *picker, QWidget *parent)
    : QAbstractButton(parent)
    , m_picker(picker)
{
    setFixedSize(30, 20);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, &PropertyColorWell::openPicker);
    // Each well listens to the one shared panel, so the owner sent with the signal decides which
    // well takes the colour.
    connect(PropertiesColorPanel::instance(), &PropertiesColorPanel::colorPicked, this,
            [this](QObject *owner, const QColor &color) {
                if (owner == this)
                    takeColor(color);
            });
    connect(PropertiesColorPanel::instance(), &PropertiesColorPanel::released, this, [this](QObject *owner) {
        if (owner == this)
            setActive(false);
    });
}

// Lets go of the panel so that it does not keep a destroyed well as its owner.
PropertyColorWell::~PropertyColorWell() { PropertiesColorPanel::release(this); }

void PropertyColorWell::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void PropertyColorWell::takeColor(const QColor &color)
{
    // The colour is stored before the signal, so a listener that reads color() already gets the
    // new one.
    setColor(color);
    emit colorPicked(color);
}

void PropertyColorWell::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void PropertyColorWell::openPicker()
{
    if (m_picker) {
        m_picker->pickColour(this, m_color);
        return;
    }
    setActive(true);
    PropertiesColorPanel::open(this, window(), m_color);
}

void PropertyColorWell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards puts a one pixel outline on whole pixels instead of smearing it over
    // two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 5, 5);
    painter.save();
    painter.setClipPath(shape);
    // A checkerboard shows through a colour that is not opaque.
    painter.fillRect(rect(), QColor(235, 235, 235));
    const int cell = 5;
    // Odd rows start one cell in: row y = 0 fills x = 0, 10, 20 and row y = 5 fills x = 5, 15, 25.
    for (int y = 0; y < height(); y += cell)
        for (int x = (y / cell) % 2 * cell; x < width(); x += 2 * cell)
            painter.fillRect(QRect(x, y, cell, cell), QColor(190, 190, 190));
    painter.fillRect(rect(), m_color);
    painter.restore();
    painter.setPen(QPen(m_active ? Theme::accent() : Theme::white(0.22), m_active ? 2 : 1));
    painter.drawPath(shape);
}
