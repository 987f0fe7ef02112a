#pragma once

#include "properties/ui/PropertyValueView.h"
#include "properties/PropertyLengthControlLogic.h"

#include <QStringList>
#include <QWidget>

class PropertyMenuButton;
class QMenu;

// A menu of common font stacks and of the fonts installed here; a choice
// writes at once.
class PropertyFontControl : public QWidget, public PropertyValueView
{
    Q_OBJECT
public:
    PropertyFontControl(const QString &property, PropertyValuesReport report, QWidget *parent = nullptr);
    void setCSSValue(const QString &cssValue) override;
    PropertyMenuButton *menuButton() const { return m_button; }
    QMenu *installedFontsMenu() const { return m_installed; }

    // The families the platform lists, cut to the first 160; read once per process.
    static const QStringList &installedFontFamilies();

private:
    PropertyMenuButton *m_button;
    QMenu *m_installed;
};
