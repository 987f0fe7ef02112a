#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

class QLabel;

// The colours and small drawing helpers of the export windows.
namespace PublishTheme {

QColor periwinkle();      // opaque sRGB (175, 187, 242)
QColor softFill();        // the secondary text colour at 7 %
QColor windowBackdrop();  // the control background at 62 % over the window
QColor secondaryText();
QString css(const QColor &color); // "rgba(r, g, b, a)"

// A label in the system font at a pixel size and weight; wrap for long texts.
QLabel *label(const QString &text, qreal pixelSize, int weight, const QColor &color, bool wrap = false);

// A one-colour image: only the shape of the resource counts, filled with
// tint, scaled to fit (proportions kept) and centred in a side by side square.
QPixmap templateImage(const QString &resource, int side, const QColor &tint, qreal devicePixelRatio = 1.0);
// A symbol drawn glyphHeight high, centred in a side by side square.
QPixmap symbolImage(const QString &symbol, int glyphHeight, int side, const QColor &tint,
                    qreal devicePixelRatio = 1.0);

} // namespace PublishTheme

class QWidget;
namespace PublishTheme {
// The stand-in for a destination's pane that this version does not have yet.
QWidget *unavailablePane(const QString &destinationName);
// A 1-high rule in white at 8 %.
QWidget *hairline();
} // namespace PublishTheme
