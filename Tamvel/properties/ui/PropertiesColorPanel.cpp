#include "properties/ui/PropertiesColorPanel.h"

#include <QColorDialog>
#include <QPointer>
#include <QSignalBlocker>

#include <utility>

namespace {

struct Panel
{
    QPointer<QColorDialog> dialog;
    QPointer<QObject> owner;
    std::function<void()> onRelease;
    QMetaObject::Connection picks;
    QMetaObject::Connection closing;
};

Panel &panel()
{
    static Panel shared;
    return shared;
}

void letGo()
{
    Panel &p = panel();
    QObject::disconnect(p.picks);
    QObject::disconnect(p.closing);
    p.owner = nullptr;
    if (auto onRelease = std::exchange(p.onRelease, {}))
        onRelease();
}

} // namespace

namespace PropertiesColorPanel {

QColorDialog *dialog() { return panel().dialog; }

QObject *owner() { return panel().owner; }

void open(QObject *owner, QWidget *window, const QColor &initial, std::function<void(const QColor &)> onPick,
          std::function<void()> onRelease)
{
    Panel &p = panel();
    if (!p.dialog) {
        // Parented to the window so it stays above it and goes with it.
        p.dialog = new QColorDialog(window);
        p.dialog->setObjectName(QStringLiteral("propertiesColorPanel"));
        p.dialog->setWindowTitle(QStringLiteral("Colors"));
        p.dialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
        p.dialog->setModal(false);
    }
    if (p.owner && p.owner != owner) {
        letGo();
    } else {
        QObject::disconnect(p.picks);
        QObject::disconnect(p.closing);
    }
    p.owner = owner;
    p.onRelease = std::move(onRelease);
    {
        const QSignalBlocker quiet(p.dialog);
        p.dialog->setCurrentColor(initial);
    }
    p.picks = QObject::connect(p.dialog, &QColorDialog::currentColorChanged, owner, std::move(onPick));
    p.closing = QObject::connect(p.dialog, &QDialog::finished, owner, [] { letGo(); });
    p.dialog->show();
    p.dialog->raise();
    p.dialog->activateWindow();
}

void release(QObject *owner)
{
    if (owner && panel().owner == owner)
        letGo();
}

} // namespace PropertiesColorPanel
