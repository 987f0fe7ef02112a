#include "platform/ui/LayoutUtil.h"

#include <QApplication>
#include <QLayout>
#include <QWidget>

#include <algorithm>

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

QList<QWidget *> LayoutUtil::tabStops(const QList<QWidget *> &parts)
{
    QList<QWidget *> stops;
    for (QWidget *part : parts) {
        if (!part || !part->isVisible())
            continue;
        QList<QWidget *> controls;
        for (QWidget *widget : part->findChildren<QWidget *>()) {
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisible()
                && !widget->focusProxy())
                controls.append(widget);
        }
        const QWidget *window = part->window();
        std::stable_sort(controls.begin(), controls.end(), [window](const QWidget *a, const QWidget *b) {
            const QPoint pa = a->mapTo(window, QPoint(0, 0)), pb = b->mapTo(window, QPoint(0, 0));
            return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
        });
        stops += controls;
    }
    return stops;
}

bool LayoutUtil::moveFocusAlong(const QList<QWidget *> &stops, bool forward)
{
    if (stops.isEmpty())
        return false;
    const qsizetype at = stops.indexOf(QApplication::focusWidget());
    const qsizetype count = stops.size();
    const qsizetype next = at < 0 ? (forward ? 0 : count - 1) : (at + (forward ? 1 : count - 1)) % count;
    stops.at(next)->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}
