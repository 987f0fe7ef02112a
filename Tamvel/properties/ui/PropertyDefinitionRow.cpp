#include "properties/ui/PropertyDefinitionRow.h"

#include "platform/ui/Theme.h"
#include "properties/PropertiesController.h"
#include "properties/PropertiesPanelModel.h"
#include "properties/ui/PropertiesChrome.h"
#include "properties/ui/PropertyBackgroundControl.h"
#include "properties/ui/PropertyLengthControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using Kind = PropertyControlKind::Kind;

namespace {

bool isStacked(Kind kind)
{
    return kind == Kind::shadowStack || kind == Kind::filterStack || kind == Kind::transformBuilder
        || kind == Kind::background;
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
        m_row->setOnClear([this] { clear(); });
        layout->addWidget(m_row);
    }
    refresh();
}

PropertiesSymbolButton *PropertyDefinitionRow::clearButton() const
{
    return m_row ? m_row->clearButton() : m_stackClear;
}

QWidget *PropertyDefinitionRow::makeControl()
{
    const PropertyControlKind &kind = m_definition.control;
    const QString &property = m_definition.cssProperty;
    if (kind.kind == Kind::length) {
        auto *control = new PropertyLengthControl(property, kind.units, kind.keywords,
                                                  PropertyChangeHandler::direct(m_controller).apply);
        m_typedField = control;
        return control;
    }
    if (kind.kind == Kind::number) {
        auto *control = new PropertyNumberControl(property, kind.minimum, kind.maximum, kind.step,
                                                  PropertyChangeHandler::direct(m_controller).apply);
        m_typedField = control;
        return control;
    }
    if (kind.kind == Kind::background) {
        m_background = new PropertyBackgroundControl(property, PropertyChangeHandler::direct(m_controller).apply);
        return m_background;
    }
    // The remaining kinds get their own editors later; until then the row
    // shows the value it would edit.
    QFont font = Theme::font(10, QFont::Medium);
    font.setFamily(QStringLiteral("monospace"));
    m_valueText = Theme::label(QString(), font, PropertiesStyle::secondary());
    m_valueText->setObjectName(QStringLiteral("propertyValueText"));
    m_valueText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *box = new PropertyFieldBackground(m_valueText);
    box->setMaximumWidth(160);
    return box;
}

void PropertyDefinitionRow::refresh()
{
    if (!m_controller)
        return;
    const PropertiesController &controller = *m_controller;
    m_overridden = PropertiesPanelModel::isRowOverridden(m_properties, controller.pendingValues(), controller.selection());
    const Kind kind = m_definition.control.kind;
    const QString valueProperty = (kind == Kind::color || kind == Kind::boxSides || kind == Kind::corners)
        ? m_properties.first()
        : m_definition.cssProperty;
    const QString value = controller.currentPropertyValue(valueProperty);
    if (m_typedField)
        m_typedField->setCSSValue(value);
    if (m_background)
        m_background->setCSSValue(value);
    if (m_valueText) {
        QString shown = value.isEmpty() ? QStringLiteral("\u2013") : value;
        if (m_properties.size() > 1 && (kind == Kind::boxSides || kind == Kind::corners)) {
            QStringList sides;
            for (const QString &side : controller.currentPropertyValues(m_properties))
                sides << (side.isEmpty() ? QStringLiteral("\u2013") : side);
            shown = sides.join(u' ');
        }
        const QString elided = QFontMetrics(m_valueText->font()).elidedText(shown, Qt::ElideRight, 146);
        if (elided != m_valueText->text())
            m_valueText->setText(elided);
        m_valueText->setToolTip(value);
    }
    if (m_row) {
        const QString originProperty = (kind == Kind::boxSides || kind == Kind::corners) ? m_properties.first()
                                                                                          : m_definition.cssProperty;
        m_row->setOrigin(controller.propertyOrigin(originProperty));
        m_row->setOverridden(m_overridden);
    } else {
        QPalette palette = m_stackTitle->palette();
        palette.setColor(QPalette::WindowText, m_overridden ? Theme::accent() : PropertiesStyle::secondary());
        m_stackTitle->setPalette(palette);
        m_stackClear->setVisible(m_overridden);
    }
}

void PropertyDefinitionRow::clear()
{
    if (m_controller)
        m_controller->clearPropertyValues(m_properties);
}
