#pragma once

#include <QList>

class QLayout;
class QWidget;

namespace LayoutUtil {

// Empties a layout for a rebuild: its widgets leave the tree at once and are
// deleted later (one of them may be the sender of the signal being handled);
// nested layouts are emptied and deleted.
void clearLayout(QLayout *layout);

// The controls that Tab stops at (shown, enabled, taking Tab) in each of
// parts, the part itself included, part after part, each part's lines top to bottom and each line left
// to right (controls of different heights centred on a row share its line):
// the reading order of a window made of side-by-side panes.
QList<QWidget *> tabStops(const QList<QWidget *> &parts);

// Gives the focus to the stop after (or before) the focused one, round the
// ends; the first (or last) when the focus is on none of them. False when
// there is no stop.
bool moveFocusAlong(const QList<QWidget *> &stops, bool forward);

} // namespace LayoutUtil
