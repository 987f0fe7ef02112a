#pragma once

#include <QColor>

#include <functional>

class QColorDialog;
class QObject;
class QWidget;

// The one non-modal colour panel of the properties panel. It edits the colour
// of the last well that opened it; the previous owner is told it lost it.
namespace PropertiesColorPanel {

// Null until a well first opens it.
QColorDialog *dialog();
QObject *owner();

// Picks go to onPick until another owner opens the panel or it is closed;
// then onRelease runs. Both end with the owner.
void open(QObject *owner, QWidget *window, const QColor &initial, std::function<void(const QColor &)> onPick,
          std::function<void()> onRelease = {});
// Lets go of the panel if `owner` holds it; the panel stays open.
void release(QObject *owner);

} // namespace PropertiesColorPanel
