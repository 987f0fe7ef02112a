#pragma once

#include "properties/ui/PropertyColorWell.h"
#include "properties/ui/PropertyValueView.h"
#include "properties/PropertyColorControlLogic.h"

#include <QColor>
#include <QWidget>

class PropertiesSymbolButton;
class QColorDialog;
class QLineEdit;

// The colour well, the colour field and the transparent button over the
// colour logic. Every well of the process shares one non-modal colour panel,
// which edits the well that opened it last.
class PropertyColorControl : public QWidget, public PropertyValueView
{
    Q_OBJECT
public:
    PropertyColorControl(const QStringList &properties, PropertyValuesReport report, QWidget *parent = nullptr);

    void setCSSValue(const QString &cssValue) override { m_logic->setCSSValue(cssValue); }
    PropertyColorControlLogic &logic() { return *m_logic; }
    void showRefusedValue(const QString &cssValue) override { m_logic->show(cssValue); }
    PropertyColorWell *well() const { return m_well; }
    QLineEdit *field() const { return m_field; }
    PropertiesSymbolButton *transparentButton() const { return m_transparent; }

    // The shared panel, when one has been opened and still exists.
    static QColorDialog *colorPanel();
    // The control whose well the shared panel edits, if any.
    static PropertyColorControl *colorPanelOwner();

    static QColor toQColor(const CSSColor &color);
    static CSSColor fromQColor(const QColor &color);

private:
    void syncFromLogic();

    PropertyColorControlLogic *m_logic;
    PropertyColorWell *m_well;
    QLineEdit *m_field;
    PropertiesSymbolButton *m_transparent;
};
