#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The symbol names used by the views ("chevron.left", "curlybraces", …) drawn
// as tinted SVG icons. One table (resources/SymbolIcons.txt) maps each name to
// an icon; a name not in it draws a neutral glyph and is logged once.
namespace SymbolIcon {

// Renders at any size the icon is asked for; disabled icons are drawn faded.
// Icons and pixmaps are drawn once per name, colour and size, then shared (main thread).
QIcon icon(const QString &symbolName, const QColor &color);

QPixmap pixmap(const QString &symbolName, const QColor &color, const QSize &size, qreal devicePixelRatio = 1.0);
// The symbol glyphSize high, centred on a transparent side by side square.
QPixmap centredPixmap(const QString &symbolName, const QColor &color, int glyphSize, int side,
                      qreal devicePixelRatio = 1.0);

// One of the app's own image assets ("Tamvel_Icon", the product mark) drawn
// as a template: its shape alone, in the colour given, fitted into size.
QPixmap imageAsset(const QString &assetName, const QColor &color, const QSize &size, qreal devicePixelRatio = 1.0);

bool isKnown(const QString &symbolName);

// The names in the table, sorted.
QStringList knownNames();

} // namespace SymbolIcon
