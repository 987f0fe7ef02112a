/*
 * Builds a column of titled slider rows from the list a logic object supplies. The filter and
 * transform versions differ only in their logic, object names and title width. Row and slider
 * share one index, which carries moves to the logic and brings values and readouts back when
 * valuesChanged triggers sync.
 */
#include "properties/ui/PropertySliderListControl.h"

#include "properties/PropertyFilterControlLogic.h"
#include "properties/PropertyTransformControlLogic.h"
#include "properties/ui/PropertyEffectSliderRow.h"

#include <QVBoxLayout>

// The control is returned without a parent, so the caller has to give it one or delete it.
PropertySliderListControl *PropertySliderListControl::filters(const QString &property, PropertyValuesReport report)
{
    return new PropertySliderListControl(new PropertyFilterControlLogic(property, std::move(report)),
                                         QStringLiteral("propertyFilterControl"), QStringLiteral("filter:"), 78);
}

PropertySliderListControl *PropertySliderListControl::transform(const QString &property, PropertyValuesReport report)
{
    return new PropertySliderListControl(new PropertyTransformControlLogic(property, std::move(report)),
                                         QStringLiteral("propertyTransformControl"), QStringLiteral("transform:"), 52);
}

PropertySliderListControl::PropertySliderListControl(PropertySliderListLogic *logic, const QString &objectName,
                                                     const QString &rowPrefix, int titleWidth)
    : m_logic(logic)
{
    // The factories create the logic without a parent. Adopting it here ties its lifetime to the
    // control.
    m_logic->setParent(this);
    setObjectName(objectName);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    // Rows are built once from this list, so the logic has to keep the number and order of its
    // sliders for the indexes to stay right.
    const QList<PropertySliderListLogic::Slider> sliders = m_logic->sliders();
    for (qsizetype index = 0; index < sliders.size(); ++index) {
        const PropertySliderListLogic::Slider &slider = sliders[index];
        auto *row = new PropertyEffectSliderRow(slider.title, titleWidth, slider.minimum, slider.maximum, slider.step);
        row->setObjectName(rowPrefix + slider.name);
        connect(row, &PropertyEffectSliderRow::moved, m_logic,
                [this, index](double value) { m_logic->moveSlider(index, value); });
        // Drag start and end carry no index. Only the moves in between tell the logic which slider
        // is meant.
        connect(row, &PropertyEffectSliderRow::dragStarted, m_logic, &PropertySliderListLogic::beginDrag);
        connect(row, &PropertyEffectSliderRow::dragEnded, m_logic, &PropertySliderListLogic::endDrag);
        layout->addWidget(row);
        m_rows << row;
    }
    connect(m_logic, &PropertySliderListLogic::valuesChanged, this, &PropertySliderListControl::sync);
    // Gives the rows the logic's starting values, before a first CSS value has arrived.
    sync();
}

void PropertySliderListControl::setCSSValue(const QString &cssValue)
{
    if (!m_shown) {
        // Set before the call, so that a value arriving during show is treated as a later one.
        m_shown = true;
        m_logic->show(cssValue);
    } else {
        m_logic->setCSSValue(cssValue);
    }
}

// Looks up by the slider's own name, without the prefix used in the row's object name. The result
// is null when no slider has that name, so callers must check it.
PropertyEffectSliderRow *PropertySliderListControl::row(const QString &name) const
{
    const QList<PropertySliderListLogic::Slider> sliders = m_logic->sliders();
    for (qsizetype index = 0; index < sliders.size(); ++index)
        if (sliders[index].name == name)
            return m_rows[index];
    return nullptr;
}

void PropertySliderListControl::sync()
{
    for (qsizetype index = 0; index < m_rows.size(); ++index)
        m_rows[index]->setValue(m_logic->sliderValue(index), m_logic->sliderReadout(index));
}
