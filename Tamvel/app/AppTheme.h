#pragma once

#include <QColor>

class QApplication;

// The shared colours and the dark appearance of every window.
namespace AppTheme {

// #afbbf2, the tint of every window's content.
QColor accentPeriwinkle();
// The secondary foreground at 7 % opacity.
QColor subtleFill();

void applyDarkAppearance(QApplication &application);

} // namespace AppTheme
