#pragma once

class QLayout;

namespace LayoutUtil {

// Empties a layout for a rebuild: its widgets leave the tree at once and are
// deleted later (one of them may be the sender of the signal being handled);
// nested layouts are emptied and deleted.
void clearLayout(QLayout *layout);

} // namespace LayoutUtil
