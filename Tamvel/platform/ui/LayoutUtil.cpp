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

namespace {

// Two controls stand in one line when each one's middle lies within the
// other's height: a row's buttons of different heights, centred on it, do;
// a button inside a tall list and the list don't.
bool shareALine(const QRect &a, const QRect &b)
{
    const auto within = [](int y, const QRect &r) { return y >= r.top() && y <= r.bottom(); };
    return within(a.center().y(), b) && within(b.center().y(), a);
}

} // namespace

QList<QWidget *> LayoutUtil::tabStops(const QList<QWidget *> &parts)
{
    QList<QWidget *> stops;
    for (QWidget *part : parts) {
        if (!part || !part->isVisible())
            continue;
        const QWidget *window = part->window();
        struct Control
        {
            QWidget *widget;
            QRect place; // in the window
        };
        QList<Control> controls;
        // A part may be a control itself (the file tree is its pane).
        for (QWidget *widget : QWidgetList{part} + part->findChildren<QWidget *>()) {
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisible()
                && !widget->focusProxy())
                controls.append({widget, QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())});
        }
        std::stable_sort(controls.begin(), controls.end(), [](const Control &a, const Control &b) {
            return a.place.top() != b.place.top() ? a.place.top() < b.place.top() : a.place.left() < b.place.left();
        });
        // Lines from the top, each control joining the first line it shares;
        // then each line from the left.
        QList<QList<Control>> lines;
        for (const Control &control : controls) {
            const auto line = std::find_if(lines.begin(), lines.end(), [&](const QList<Control> &candidate) {
                return shareALine(candidate.constFirst().place, control.place);
            });
            if (line == lines.end())
                lines.append({control});
            else
                line->append(control);
        }
        for (QList<Control> &line : lines) {
            std::stable_sort(line.begin(), line.end(),
                             [](const Control &a, const Control &b) { return a.place.left() < b.place.left(); });
            for (const Control &control : line)
                stops.append(control.widget);
        }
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
