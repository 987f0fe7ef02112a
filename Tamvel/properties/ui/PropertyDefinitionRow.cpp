/*
 * Builds the row of one catalogue property: picks the control for its kind, sets it in the row
 * chrome or under a title, and keeps it in step with the controller. Values come down through
 * refresh(), which hands them to the box sides control or to the single value view. Edits go up
 * through the report handler that makeControl() gives the control. A refused write comes back as
 * valuesRefused and reloads the value. Without a controller, refreshing, notices and clearing do
 * nothing.
 */
#include "properties/ui/PropertyDefinitionRow.h"

#include "platform/ui/Theme.h"
#include "properties/PropertiesController.h"
#include "properties/PropertiesPanelModel.h"
#include "properties/PropertyValueChecks.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertyBackgroundControl.h"
#include "properties/ui/PropertyBoxSidesControl.h"
#include "properties/ui/PropertyColorControl.h"
#include "properties/ui/PropertyFontControl.h"
#include "properties/ui/PropertyLengthControl.h"
#include "properties/ui/PropertyOptionsControl.h"
#include "properties/ui/PropertyShadowControl.h"
#include "properties/ui/PropertySliderControl.h"
#include "properties/ui/PropertySliderListControl.h"
#include "properties/ui/PropertyTextControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using Kind = PropertyControlKind::Kind;

namespace {

} // namespace

PropertyDefinitionRow::PropertyDefinitionRow(PropertiesController *controller, const PropertyDefinition &definition,
                                             QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_definition(definition)
    , m_properties(PropertiesPanelModel::rowProperties(definition))
{
    setObjectName(QStringLiteral("propertyDefinitionRow:") + definition.cssProperty);
    // Made before either layout, since both branches below place it. It relies on the definition
    // and the property list set in the initializer list.
    m_control = makeControl();
    if (controller)
        connect(&controller->styleEdits(), &PropertiesStyleEdits::valuesRefused, this, [this](const QStringList &refused) {
            // One refused property of the row is enough, and returning at the first match avoids
            // reloading once for each further one.
            for (const QString &property : m_properties)
                if (refused.contains(property)) {
                    reloadValue();
                    return;
                }
        });
    if (isStacked(definition.control.kind)) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto *header = new QHBoxLayout;
        header->setSpacing(4);
        m_stackTitle = Theme::wrappingLabel(definition.title, 11, QFont::Medium, PropertiesStyle::secondary());
        m_stackClear = new PropertiesSymbolButton(QStringLiteral("arrow.uturn.backward"), 8, QSize(14, 14));
        m_stackClear->setToolTip(QStringLiteral("Remove this declaration"));
        connect(m_stackClear, &QAbstractButton::clicked, this, &PropertyDefinitionRow::clear);
        header->addWidget(m_stackTitle);
        header->addWidget(m_stackClear);
        header->addStretch(1);
        layout->addLayout(header);
        layout->addWidget(m_control);
    } else {
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        m_row = new PropertyRow(definition.title, m_control);
        m_row->setClearable(true);
        connect(m_row, &PropertyRow::clearClicked, this, &PropertyDefinitionRow::clear);
        layout->addWidget(m_row);
    }
    // Has to come last: it writes to the row chrome or to the stacked title and button, whichever
    // the branch above created.
    refresh();
}

bool PropertyDefinitionRow::isStacked(Kind kind)
{
    return kind == Kind::shadowStack || kind == Kind::filterStack || kind == Kind::transformBuilder
        || kind == Kind::background;
}

// Exactly one layout is built, so a null m_row means the stacked header holds the button.
PropertiesSymbolButton *PropertyDefinitionRow::clearButton() const
{
    return m_row ? m_row->clearButton() : m_stackClear;
}

QWidget *PropertyDefinitionRow::makeControl()
{
    const PropertyControlKind &kind = m_definition.control;
    const QString &property = m_definition.cssProperty;
    const auto direct = PropertyChangeReports::direct(m_controller);
    // Box sides take a map with one value per property, not a single CSS value, so this case
    // returns before m_valueView is set and refresh() uses m_boxSides instead.
    if (kind.kind == Kind::boxSides || kind.kind == Kind::corners)
        return m_boxSides = new PropertyBoxSidesControl(m_properties, kind.units, kind.kind == Kind::corners, direct);
    // With two or more properties a choice is given to all of them.
    const auto choice = m_properties.size() > 1 ? PropertyChangeReports::spreading(m_controller, m_properties)
                                                : direct;
    // Keeps the control as a PropertyValueView while its concrete type is still known; after the
    // return it is just a QWidget, which does not offer setCSSValue().
    auto shows = [this](auto *control) {
        m_valueView = control;
        return control;
    };
    switch (kind.kind) {
    case Kind::length:
    // Length and number differ in their constructors but share the typed field base, so the
    // emptied notice is connected once for both.
    case Kind::number: {
        PropertyTypedFieldView *control = nullptr;
        if (kind.kind == Kind::length)
            control = new PropertyLengthControl(property, kind.units, kind.keywords, direct);
        else
            control = new PropertyNumberControl(property, kind.minimum, kind.maximum, kind.step, direct);
        connect(control->fieldLogic(), &PropertyTypedFieldLogic::emptied, this, &PropertyDefinitionRow::sayEmptied);
        return shows(control);
    }
    case Kind::slider:
        // A slider needs two ends, so a missing minimum becomes 0 and a missing maximum becomes 1.
        return shows(new PropertySliderControl(property, kind.minimum.value_or(0), kind.maximum.value_or(1), kind.step,
                                               kind.unit, direct));
    case Kind::options: return shows(new PropertyOptionsControl(property, kind.options, choice));
    case Kind::segmented: return shows(new PropertySegmentedControl(property, kind.options, choice));
    case Kind::text: return shows(new PropertyTextControl(property, kind.placeholder, direct));
    case Kind::color: {
        // Receives the whole property list with the direct report, unlike the option controls,
        // which know one property and leave the spreading to their report.
        auto *control = new PropertyColorControl(m_properties, direct);
        connect(&control->logic(), &PropertyColorControlLogic::emptied, this, &PropertyDefinitionRow::sayEmptied);
        return shows(control);
    }
    case Kind::fontFamily: return shows(new PropertyFontControl(property, direct));
    case Kind::background: return shows(new PropertyBackgroundControl(property, direct));
    case Kind::shadowStack: return shows(new PropertyShadowControl(property, kind.isText(), direct));
    case Kind::filterStack: return shows(PropertySliderListControl::filters(property, direct));
    case Kind::transformBuilder: return shows(PropertySliderListControl::transform(property, direct));
    default: break;
    }
    // Each kind must have a case above or be one of the two handled before the switch. A new kind
    // added without one ends here, which is undefined behaviour and not a null control.
    Q_UNREACHABLE();
    return nullptr;
}

void PropertyDefinitionRow::refresh()
{
    if (!m_controller)
        return;
    const PropertiesPanelModel::RowLook look = m_controller->rowLook(m_definition);
    m_overridden = look.overridden;
    if (m_boxSides) {
        QMap<QString, QString> values;
        // Pairs property and value by position and stops at the shorter list: with four properties
        // and three values, the fourth is left out of the map.
        for (qsizetype i = 0; i < m_properties.size() && i < look.values.size(); ++i)
            values.insert(m_properties[i], look.values[i]);
        m_boxSides->setValues(values);
    } else if (m_valueView) {
        // value(0) yields an empty string when the look carries no values, where indexing would be
        // out of bounds.
        m_valueView->setCSSValue(look.values.value(0));
    }
    if (m_row) {
        m_row->setOrigin(look.origin);
        m_row->setOverridden(m_overridden);
    } else {
        // No row chrome here, so the stacked header shows the overridden state itself: an accent
        // title, and a clear button that is hidden when there is nothing to clear.
        QPalette palette = m_stackTitle->palette();
        palette.setColor(QPalette::WindowText, m_overridden ? Theme::accent() : PropertiesStyle::secondary());
        m_stackTitle->setPalette(palette);
        m_stackClear->setVisible(m_overridden);
    }
}

void PropertyDefinitionRow::reloadValue()
{
    // Reads the value from the controller again and passes it through showRefusedValue() instead
    // of setCSSValue(), so that a focused field also gives up the refused text.
    if (m_controller && m_valueView)
        m_valueView->showRefusedValue(
            m_controller->currentPropertyValue(PropertiesPanelModel::rowValueProperty(m_definition)));
}

void PropertyDefinitionRow::sayEmptied()
{
    if (m_controller)
        m_controller->viewState().showStatus(PropertyValueChecks::emptiedFieldNotice());
}

void PropertyDefinitionRow::clear()
{
    // Clears all the row's properties in one call, so a row that stands for several does not keep
    // part of its declarations.
    if (m_controller)
        m_controller->styleEdits().clearValues(m_properties);
}
