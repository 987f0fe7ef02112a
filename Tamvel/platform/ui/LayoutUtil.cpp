#include "platform/ui/LayoutUtil.h"

#include <QLayout>
#include <QWidget>

void LayoutUtil::clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        } else if (QLayout *child = item->layout()) {
            clearLayout(child);
        }
        delete item; // a nested layout is its own item
    }
}
