#pragma once

#include <QColor>

class QApplication;
class QLabel;
class QString;

// The shared colours and the dark appearance of every window.
namespace AppTheme {

// #afbbf2, the tint of every window's content.
QColor accentPeriwinkle();
// The secondary foreground at 7 % opacity.
QColor subtleFill();

void applyDarkAppearance(QApplication &application);

// A label in the system font at a pixel size and weight, optionally coloured (CSS colour text).
QLabel *label(const QString &text, int pixelSize, int weight, const QString &color = {});

} // namespace AppTheme
