#pragma once

#include "properties/ui/PropertyColorWell.h"
#include "properties/ui/PropertyValueView.h"
#include "properties/PropertyShadowControlLogic.h"

#include <QMap>
#include <QWidget>

class PropertiesSymbolButton;
class QCheckBox;
class QLineEdit;
class QVBoxLayout;

// One shadow layer's card: colour, inset, remove, and the number fields.
class PropertyShadowLayerEditor : public QWidget
{
    Q_OBJECT
public:
    PropertyShadowLayerEditor(PropertyShadowControlLogic *logic, const PropertyShadowLayer &layer,
                              QWidget *parent = nullptr);

    QUuid layerID() const { return m_id; }
    // Shows the layer; a field with keyboard focus keeps the text being typed.
    void sync(const PropertyShadowLayer &layer);

    PropertyColorWell *colorWell() const { return m_well; }
    QCheckBox *insetToggle() const { return m_inset; }
    PropertiesSymbolButton *removeButton() const { return m_remove; }
    QLineEdit *numberField(PropertyShadowControlLogic::Field field) const { return m_numbers.value(field); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    PropertyShadowControlLogic *m_logic;
    QUuid m_id;
    PropertyColorWell *m_well;
    QCheckBox *m_inset = nullptr;
    PropertiesSymbolButton *m_remove;
    QMap<PropertyShadowControlLogic::Field, QLineEdit *> m_numbers;
};

// The shadow cards and "Add Shadow" over a headless shadow logic. Cards are
// kept per layer identity, so a value handed back after an edit leaves the
// card, its focus and its text where they are.
class PropertyShadowControl : public QWidget, public PropertyValueView
{
    Q_OBJECT
public:
    PropertyShadowControl(const QString &property, bool isText, PropertyValuesReport report, QWidget *parent = nullptr);

    // Loads the value the row hands over; the first call shows the control.
    void setCSSValue(const QString &cssValue) override;
    PropertyShadowControlLogic &logic() { return *m_logic; }
    QAbstractButton *addButton() const { return m_add; }
    const QList<PropertyShadowLayerEditor *> &cards() const { return m_cards; }

private:
    void sync();

    PropertyShadowControlLogic *m_logic;
    QVBoxLayout *m_cardLayout;
    QAbstractButton *m_add;
    QList<PropertyShadowLayerEditor *> m_cards;
    bool m_shown = false;
};
