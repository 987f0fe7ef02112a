#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QString>
#include <QWidget>

// Colours, fonts and small painted shapes shared by the model views.
namespace ModelViewStyle {

// #afbbf2, the accent of every model view.
QColor accentPeriwinkle();
// The secondary colour at 7 %: unselected tabs and the picker's capsule.
QColor subtleFill();
QColor windowBackground();
QColor primaryText();
QColor secondaryText();
QColor destructive();
QColor white(double opacity);
QColor withOpacity(QColor color, double opacity);

// The system font at a point size and weight; rounded is the rounded design where the platform has one.
QFont font(double pointSize, QFont::Weight weight, bool rounded = false);

QLabel *label(const QString &text, double pointSize, QFont::Weight weight, const QColor &color,
              QWidget *parent = nullptr);
// A wrapping label that grows taller instead of cutting its text.
QLabel *wrappingLabel(const QString &text, double pointSize, QFont::Weight weight, const QColor &color,
                      QWidget *parent = nullptr);
QLabel *symbolLabel(const QString &symbolName, const QColor &color, int pointSize, QWidget *parent = nullptr);

// Applies the dark palette and accent to a window's widgets.
void applyDarkAppearance(QWidget *window);

} // namespace ModelViewStyle

// A rounded rectangle behind its children: fill, 1-point outline, corner radius.
class RoundedPanel : public QWidget
{
    Q_OBJECT
public:
    explicit RoundedPanel(QWidget *parent = nullptr);
    void setShape(const QColor &fill, const QColor &stroke, qreal radius);
    // A capsule: the radius is half the height.
    void setCapsule(bool capsule);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_stroke;
    qreal m_radius = 12;
    bool m_capsule = false;
};
