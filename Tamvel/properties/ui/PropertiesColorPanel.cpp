/*
 * Shares one colour dialog among many wells: open() hands it to an owner, each colour change goes
 * out tagged with that owner, and letGo() ends the hold. The dialog is built on first use, and
 * again if its window took it away, since the weak pointer then reads null. All state sits in the
 * single instance.
 */
#include "properties/ui/PropertiesColorPanel.h"

#include <QColorDialog>
#include <QSignalBlocker>

PropertiesColorPanel *PropertiesColorPanel::instance()
{
    static PropertiesColorPanel *shared = new PropertiesColorPanel;
    return shared;
}

QColorDialog *PropertiesColorPanel::dialog() { return instance()->m_dialog; }

QObject *PropertiesColorPanel::owner() { return instance()->m_owner; }

void PropertiesColorPanel::letGo()
{
    // Cleared before the signal, so a slot that asks owner() or calls release() finds the panel
    // free. A destroyed owner reads as null and is told nothing.
    QObject *previous = m_owner;
    m_owner = nullptr;
    if (previous)
        emit released(previous);
}

void PropertiesColorPanel::open(QObject *owner, QWidget *window, const QColor &initial)
{
    PropertiesColorPanel *p = instance();
    if (!p->m_dialog) {
        // Parented to the window so it stays above it and goes with it.
        p->m_dialog = new QColorDialog(window);
        p->m_dialog->setObjectName(QStringLiteral("propertiesColorPanel"));
        p->m_dialog->setWindowTitle(QStringLiteral("Colors"));
        p->m_dialog->setOptions(QColorDialog::ShowAlphaChannel | QColorDialog::NoButtons
                                | QColorDialog::DontUseNativeDialog);
        p->m_dialog->setModal(false);
        connect(p->m_dialog, &QColorDialog::currentColorChanged, p, [p](const QColor &color) {
            if (p->m_owner)
                emit p->colorPicked(p->m_owner, color);
        });
        connect(p->m_dialog, &QDialog::finished, p, &PropertiesColorPanel::letGo);
    }
    if (p->m_owner && p->m_owner != owner)
        p->letGo();
    p->m_owner = owner;
    {
        // Without this, showing the new owner's starting colour would be reported as its pick.
        const QSignalBlocker quiet(p->m_dialog);
        p->m_dialog->setCurrentColor(initial);
    }
    p->m_dialog->show();
    p->m_dialog->raise();
    p->m_dialog->activateWindow();
}

void PropertiesColorPanel::release(QObject *owner)
{
    PropertiesColorPanel *p = instance();
    if (owner && p->m_owner == owner)
        p->letGo();
}
