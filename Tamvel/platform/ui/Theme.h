#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QApplication;
class QImage;
class QLabel;
class QPainter;

// The look every view shares: colours, fonts, the label factory and the card
// shape. Views take their colours from here instead of writing them out.
namespace Theme {

// ---- Colours ----

// #afbbf2, the tint of every window's content.
QColor accent(int alpha = 255);
// The accent as style-sheet text ("#afbbf2").
QString accentName();
// The accent for our scripts in a web page: installed before them in their
// world, it sets window.__tamvelAccent to {hex: "#rrggbb", rgb: "r, g, b"}.
QString accentPageScript();

// The platform's named colours in their dark-appearance values.
QColor systemRed();
QColor systemOrange();
QColor systemYellow();
QColor systemGreen();
QColor systemBlue();
QColor systemPurple();

QColor windowBackground();
// The backdrop of the export window, a shade darker than the window.
QColor windowBackdrop();

// The text of an error or a destructive choice in the app's sheets.
QColor errorText();
// The opaque text of the app palette and the quieter text beside it (#9a9aa4).
QColor primaryText();
QColor secondaryText();
// The grey of the file tree's details and of files of no known kind.
QColor mutedText();
// The label colours of the model views: white at 92 % and grey at 60 %.
QColor labelText();
QColor secondaryLabelText();
// The text of the chat pane over its own dark fill: white at 90 % and 55 %.
QColor paneText();
QColor secondaryPaneText();
// The secondary label colour at 7 %: unselected tabs and capsules.
QColor subtleFill();

QColor white(double opacity);
QColor withOpacity(QColor color, double opacity);
// What a translucent fill looks like over an opaque colour, blended as the
// painter blends it on screen: the one colour that can stand in for both.
QColor seenOver(const QColor &translucent, const QColor &opaque);
// "rgba(r, g, b, a)" for style sheets.
QString css(const QColor &color);
// A style sheet with "$accent" and "$accent(opacity)" written out.
QString sheet(QString styleSheet);

// ---- Fonts and labels ----

// The system font at a point size and weight; rounded is the rounded design where the platform has one.
QFont font(double pointSize, int weight, bool rounded = false);
// The system font at a pixel size (rounded to whole pixels) and weight.
QFont pixelFont(double pixelSize, int weight);

// A plain-text label in a font and colour (an invalid colour keeps the palette's).
QLabel *label(const QString &text, const QFont &font, const QColor &color = QColor(), QWidget *parent = nullptr);
QLabel *label(const QString &text, double pointSize, int weight, const QColor &color = QColor(),
              QWidget *parent = nullptr);
// A word-wrapping label that grows taller instead of cutting its text.
QLabel *wrappingLabel(const QString &text, double pointSize, int weight, const QColor &color,
                      QWidget *parent = nullptr);
// A symbol icon as a label, pointSize high.
QLabel *symbolLabel(const QString &symbolName, const QColor &color, int pointSize, QWidget *parent = nullptr);

// A 1-high rule in white at 8 %.
QWidget *hairline();

// ---- Surfaces ----

// The card shape: a rounded rectangle inset half a pixel, filled and outlined
// 1 wide; an invalid colour leaves that part out.
void paintCard(QPainter &painter, const QRectF &rect, const QColor &fill, const QColor &stroke, qreal radius);

// The soft shadow a card of that corner radius casts: its shape moved by
// `offset`, in `color`, blurred to reach `blur` pixels past its edges. Put
// together from a small blurred pattern, as cards are; under the card itself
// it may leave out what the card covers, so paint the card over it.
void paintCardShadow(QPainter &painter, const QRect &card, qreal radius, int blur, QPoint offset, const QColor &color);
// The image blurred to reach about `blur` pixels, close to a Gaussian.
QImage blurred(const QImage &image, int blur);

// The dark palette and Fusion style of the whole application, and the ring
// that marks the control with the keyboard focus (FocusRing).
void applyDarkAppearance(QApplication &application);
// The dark palette of one window (the model windows' own shades), filled behind it.
void applyDarkAppearance(QWidget *window);

} // namespace Theme

// A card behind its children: fill, 1-wide outline, corner radius.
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
