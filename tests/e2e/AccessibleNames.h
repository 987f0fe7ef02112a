#pragma once

// What a screen reader hears for each control a person can reach: through
// Qt's accessibility interface (the one AT-SPI reads), the name of every
// focusable control of a window, the object that takes the focus for a view
// that hands it on (a web view's page) included.
#include <QAccessible>
#include <QHash>
#include <QStringList>
#include <QWidget>

namespace e2e {

struct ReachedControl
{
    QString describe; // class and object name, for a failure's message
    QString name;     // what the screen reader says
};

// Visible, enabled controls that take Tab, each followed to the object its
// focus goes to.
inline QList<ReachedControl> reachableControls(QWidget *window)
{
    QList<ReachedControl> controls;
    QSet<QWidget *> seen;
    for (QWidget *widget : window->findChildren<QWidget *>()) {
        if (!widget->isVisible() || !widget->isEnabled() || !(widget->focusPolicy() & Qt::TabFocus))
            continue;
        QWidget *target = widget;
        while (target->focusProxy())
            target = target->focusProxy();
        if (seen.contains(target))
            continue;
        seen.insert(target);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(target);
        QString describe = QString::fromLatin1(target->metaObject()->className());
        if (!target->objectName().isEmpty())
            describe += u' ' + target->objectName();
        if (target != widget)
            describe += QStringLiteral(" (for %1)").arg(QString::fromLatin1(widget->metaObject()->className()));
        controls.append({describe, read ? read->text(QAccessible::Name).trimmed() : QString()});
    }
    return controls;
}

// The controls with no name, and those whose name another control has too.
inline QStringList unnamedOrAlike(QWidget *window)
{
    const QList<ReachedControl> controls = reachableControls(window);
    QHash<QString, int> uses;
    for (const ReachedControl &control : controls)
        ++uses[control.name];
    QStringList faults;
    for (const ReachedControl &control : controls) {
        if (control.name.isEmpty())
            faults << control.describe + QStringLiteral(": no name");
        else if (uses.value(control.name) > 1)
            faults << control.describe + QStringLiteral(": \"") + control.name + QStringLiteral("\" as another");
    }
    return faults;
}

} // namespace e2e
