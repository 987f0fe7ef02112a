#include "properties/ui/PropertyDefinitionRow.h"

#include "platform/ui/Theme.h"
#include "properties/PropertiesController.h"
#include "properties/PropertiesPanelModel.h"
#include "properties/PropertyValueChecks.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertyBackgroundControl.h"
#include "properties/ui/PropertyBoxSidesControl.h"
#include "properties/ui/PropertyColorControl.h"
#include "properties/ui/PropertyFilterControl.h"
#include "properties/ui/PropertyFontControl.h"
#include "properties/ui/PropertyLengthControl.h"
#include "properties/ui/PropertyOptionsControl.h"
#include "properties/ui/PropertyShadowControl.h"
#include "properties/ui/PropertySliderControl.h"
#include "properties/ui/PropertyTextControl.h"
#include "properties/ui/PropertyTransformControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using Kind = PropertyControlKind::Kind;

namespace {

// Keeps the control's loader for refresh() and hands the control back.
template<typename Control>
QWidget *loaded(Control *control, std::function<void(const QString &)> &load)
{
    load = [control](const QString &value) { control->setCSSValue(value); };
    return control;
}

} // namespace

PropertyDefinitionRow::PropertyDefinitionRow(PropertiesController *controller, const PropertyDefinition &definition,
                                             QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_definition(definition)
    , m_properties(PropertiesPanelModel::rowProperties(definition))
{
    setObjectName(QStringLiteral("propertyDefinitionRow:") + definition.cssProperty);
    m_control = makeControl();
    if (controller)
        connect(controller, &PropertiesController::valuesRefused, this, [this](const QStringList &refused) {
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
    refresh();
}

bool PropertyDefinitionRow::isStacked(Kind kind)
{
    return kind == Kind::shadowStack || kind == Kind::filterStack || kind == Kind::transformBuilder
        || kind == Kind::background;
}

PropertiesSymbolButton *PropertyDefinitionRow::clearButton() const
{
    return m_row ? m_row->clearButton() : m_stackClear;
}

QWidget *PropertyDefinitionRow::makeControl()
{
    const PropertyControlKind &kind = m_definition.control;
    const QString &property = m_definition.cssProperty;
    if (kind.kind == Kind::length || kind.kind == Kind::number) {
        PropertyTypedFieldView *control = nullptr;
        if (kind.kind == Kind::length)
            control = new PropertyLengthControl(property, kind.units, kind.keywords,
                                                PropertyChangeReports::direct(m_controller));
        else
            control = new PropertyNumberControl(property, kind.minimum, kind.maximum, kind.step,
                                                PropertyChangeReports::direct(m_controller));
        m_typedField = control;
        m_reloadValue = [logic = control->fieldLogic()](const QString &value) { logic->show(value); };
        connect(control->fieldLogic(), &PropertyTypedFieldLogic::emptied, this, &PropertyDefinitionRow::sayEmptied);
        return control;
    }
    const auto direct = PropertyChangeReports::direct(m_controller);
    // With two or more properties a choice is given to all of them.
    const auto choice = m_properties.size() > 1 ? PropertyChangeReports::spreading(m_controller, m_properties)
                                                : direct;
    if (kind.kind == Kind::slider)
        return loaded(new PropertySliderControl(property, kind.minimum.value_or(0), kind.maximum.value_or(1), kind.step,
                                                kind.unit, direct),
                      m_loadValue);
    if (kind.kind == Kind::options)
        return loaded(new PropertyOptionsControl(property, kind.options, choice), m_loadValue);
    if (kind.kind == Kind::segmented)
        return loaded(new PropertySegmentedControl(property, kind.options, choice), m_loadValue);
    if (kind.kind == Kind::text) {
        auto *control = new PropertyTextControl(property, kind.placeholder, direct);
        m_reloadValue = [control](const QString &value) { control->logic().show(value); };
        return loaded(control, m_loadValue);
    }
    if (kind.kind == Kind::color) {
        auto *control = new PropertyColorControl(m_properties, direct);
        m_reloadValue = [control](const QString &value) { control->logic().show(value); };
        connect(&control->logic(), &PropertyColorControlLogic::emptied, this, &PropertyDefinitionRow::sayEmptied);
        return loaded(control, m_loadValue);
    }
    if (kind.kind == Kind::fontFamily)
        return loaded(new PropertyFontControl(property, direct), m_loadValue);
    if (kind.kind == Kind::background)
        return loaded(new PropertyBackgroundControl(property, direct), m_loadValue);
    if (kind.kind == Kind::shadowStack)
        return loaded(new PropertyShadowControl(property, kind.isText(), direct), m_loadValue);
    if (kind.kind == Kind::filterStack)
        return loaded(new PropertyFilterControl(property, direct), m_loadValue);
    if (kind.kind == Kind::transformBuilder)
        return loaded(new PropertyTransformControl(property, direct), m_loadValue);
    Q_ASSERT(kind.kind == Kind::boxSides || kind.kind == Kind::corners);
    return m_boxSides = new PropertyBoxSidesControl(m_properties, kind.units, kind.kind == Kind::corners, direct);
}

void PropertyDefinitionRow::refresh()
{
    if (!m_controller)
        return;
    const PropertiesPanelModel::RowLook look = m_controller->rowLook(m_definition);
    m_overridden = look.overridden;
    if (m_boxSides) {
        QMap<QString, QString> values;
        for (qsizetype i = 0; i < m_properties.size() && i < look.values.size(); ++i)
            values.insert(m_properties[i], look.values[i]);
        m_boxSides->setValues(values);
    } else {
        const QString value = look.values.value(0);
        if (m_typedField)
            m_typedField->setCSSValue(value);
        if (m_loadValue)
            m_loadValue(value);
    }
    if (m_row) {
        m_row->setOrigin(look.origin);
        m_row->setOverridden(m_overridden);
    } else {
        QPalette palette = m_stackTitle->palette();
        palette.setColor(QPalette::WindowText, m_overridden ? Theme::accent() : PropertiesStyle::secondary());
        m_stackTitle->setPalette(palette);
        m_stackClear->setVisible(m_overridden);
    }
}

void PropertyDefinitionRow::reloadValue()
{
    if (!m_controller || !m_reloadValue)
        return;
    m_reloadValue(m_controller->currentPropertyValue(PropertiesPanelModel::rowValueProperty(m_definition)));
}

void PropertyDefinitionRow::sayEmptied()
{
    if (m_controller)
        m_controller->showPropertiesStatus(PropertyValueChecks::emptiedFieldNotice());
}

void PropertyDefinitionRow::clear()
{
    if (m_controller)
        m_controller->clearPropertyValues(m_properties);
}
