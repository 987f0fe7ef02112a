#pragma once

#include "properties/PropertyCatalogue.h"

#include <QPointer>
#include <QWidget>


class PropertiesController;
class PropertiesSymbolButton;
class PropertyBoxSidesControl;
class PropertyRow;
class PropertyValueView;
class QLabel;

// One catalogue property of the selected element: its control, given the
// current value and a handler into the controller, in the row chrome or, for
// the composite editors, under a title. refresh() re-reads the controller and
// keeps the control (and what the user is typing) in place.
class PropertyDefinitionRow : public QWidget
{
    Q_OBJECT
public:
    PropertyDefinitionRow(PropertiesController *controller, const PropertyDefinition &definition,
                          QWidget *parent = nullptr);

    void refresh();
    // The composite editors stand under a title instead of in the row chrome;
    // their height follows their value.
    static bool isStacked(PropertyControlKind::Kind kind);

    const PropertyDefinition &definition() const { return m_definition; }
    QStringList properties() const { return m_properties; }
    bool isOverridden() const { return m_overridden; }
    // The row chrome; none for the stacked composite editors.
    PropertyRow *row() const { return m_row; }
    QWidget *control() const { return m_control; }
    // The clear button of either layout.
    PropertiesSymbolButton *clearButton() const;

private:
    QWidget *makeControl();
    void clear();
    // Shows the element's value again, also in a focused field (after a refusal).
    void reloadValue();
    void sayEmptied();

    QPointer<PropertiesController> m_controller;
    PropertyDefinition m_definition;
    QStringList m_properties;
    bool m_overridden = false;
    PropertyRow *m_row = nullptr;
    QWidget *m_control = nullptr;
    // The control that shows one value; none for the box sides, which show one per side.
    PropertyValueView *m_valueView = nullptr;
    PropertyBoxSidesControl *m_boxSides = nullptr;
    QLabel *m_stackTitle = nullptr;
    PropertiesSymbolButton *m_stackClear = nullptr;
};
