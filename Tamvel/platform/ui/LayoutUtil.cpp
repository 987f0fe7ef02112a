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

struct Control
{
    QWidget *widget;
    QRect place; // in the window
};

// The controls in reading order: lines from the top, each control joining
// the first line it shares, each line from the left. A control inside
// another (a list's rows in its scroll area) is read right after the one
// around it, among its own kind: it never shares a line with what lies
// outside, nor with the control around it, whose middle may be its own.
void appendInReadingOrder(QList<Control> controls, QList<QWidget *> &stops)
{
    std::stable_sort(controls.begin(), controls.end(), [](const Control &a, const Control &b) {
        return a.place.top() != b.place.top() ? a.place.top() < b.place.top() : a.place.left() < b.place.left();
    });
    const auto inside = [&](const Control &control, const Control &around) {
        return around.widget != control.widget && around.widget->isAncestorOf(control.widget);
    };
    QList<Control> outermost;
    for (const Control &control : controls) {
        if (std::none_of(controls.cbegin(), controls.cend(), [&](const Control &c) { return inside(control, c); }))
            outermost.append(control);
    }
    QList<QList<Control>> lines;
    for (const Control &control : outermost) {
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
        for (const Control &control : line) {
            stops.append(control.widget);
            QList<Control> within;
            for (const Control &other : controls) {
                if (inside(other, control))
                    within.append(other);
            }
            if (!within.isEmpty())
                appendInReadingOrder(std::move(within), stops);
        }
    }
}

} // namespace

QList<QWidget *> LayoutUtil::tabStops(const QList<QWidget *> &parts)
{
    QList<QWidget *> stops;
    for (QWidget *part : parts) {
        if (!part || !part->isVisible())
            continue;
        const QWidget *window = part->window();
        QList<Control> controls;
        // A part may be a control itself (the file tree is its pane).
        for (QWidget *widget : QWidgetList{part} + part->findChildren<QWidget *>()) {
            if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && widget->isVisible()
                && !widget->focusProxy())
                controls.append({widget, QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())});
        }
        appendInReadingOrder(std::move(controls), stops);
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
