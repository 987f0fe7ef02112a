/*
 * Stacks one slider row for each entry of propertyTransformSliders() and binds them all to one
 * PropertyTransformControlLogic. A row's movement and the start and end of its drag go to the
 * logic; on transformChanged, sync() writes the logic's values and readouts back to the rows.
 * m_rows keeps the order of the slider list, since row() and sync() pair the two by index.
 */
#include "properties/ui/PropertyTransformControl.h"

#include "properties/ui/PropertyEffectSliderRow.h"

#include <QVBoxLayout>

PropertyTransformControl::PropertyTransformControl(const QString &property, PropertyValuesReport report,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_logic(new PropertyTransformControlLogic(property, std::move(report), this))
{
    setObjectName(QStringLiteral("propertyTransformControl"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    for (const PropertyTransformSlider &slider : propertyTransformSliders()) {
        auto *row = new PropertyEffectSliderRow(slider.label, 52, slider.minimum, slider.maximum, slider.step);
        row->setObjectName(QStringLiteral("transform:") + slider.label);
        // The lambda keeps a reference to the list's own entry, so the list has to outlive this
        // connection and keep its entries in place.
        connect(row, &PropertyEffectSliderRow::moved, m_logic,
                [this, &slider](double value) { m_logic->setValue(slider, value); });
        connect(row, &PropertyEffectSliderRow::dragStarted, m_logic, &PropertyTransformControlLogic::beginDrag);
        connect(row, &PropertyEffectSliderRow::dragEnded, m_logic, &PropertyTransformControlLogic::endDrag);
        layout->addWidget(row);
        m_rows << row;
    }
    connect(m_logic, &PropertyTransformControlLogic::transformChanged, this, &PropertyTransformControl::sync);
    // The connection above brings only later changes, so the starting values are fetched here.
    sync();
}

void PropertyTransformControl::setCSSValue(const QString &cssValue)
{
    if (!m_shown) {
        m_shown = true;
        m_logic->show(cssValue);
    } else {
        m_logic->setCSSValue(cssValue);
    }
}

PropertyEffectSliderRow *PropertyTransformControl::row(const QString &label) const
{
    const QList<PropertyTransformSlider> &sliders = propertyTransformSliders();
    for (qsizetype i = 0; i < sliders.size(); ++i)
        if (sliders[i].label == label)
            return m_rows[i];
    return nullptr;
}

void PropertyTransformControl::sync()
{
    const QList<PropertyTransformSlider> &sliders = propertyTransformSliders();
    for (qsizetype i = 0; i < sliders.size(); ++i)
        m_rows[i]->setValue(m_logic->value(sliders[i]), m_logic->readout(sliders[i]));
}
