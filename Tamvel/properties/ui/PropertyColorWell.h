#pragma once

#include <QAbstractButton>
#include <QColor>

class PropertyColorWell;

// Opens a colour picker for a well from the colour it starts with; each
// picked colour goes to the well's takeColor(). The panel's shared colour
// panel is the default.
class PropertyColourPicker
{
public:
    virtual ~PropertyColourPicker() = default;
    virtual void pickColour(PropertyColorWell *well, const QColor &initial) = 0;
};

// A swatch of a colour over a checkerboard, the one well of every colour
// control of the panel. A click opens the shared non-modal colour panel on
// its colour (or its picker, when it was given one); it is marked while the
// panel edits it, shows each colour picked for it and reports it.
class PropertyColorWell : public QAbstractButton
{
    Q_OBJECT
public:
    explicit PropertyColorWell(PropertyColourPicker *picker = nullptr, QWidget *parent = nullptr);
    ~PropertyColorWell() override;

    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    // A colour the picker chose for this well.
    void takeColor(const QColor &color);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    QSize sizeHint() const override { return QSize(30, 20); }

signals:
    void colorPicked(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openPicker();

    PropertyColourPicker *m_picker;
    QColor m_color = Qt::transparent;
    bool m_active = false;
};
