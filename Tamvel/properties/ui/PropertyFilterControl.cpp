/*
 * Shows one slider row per known filter function and leaves the values to a filter logic. A moved
 * slider sends its function's name and value to the logic, and valuesChanged makes sync() place
 * all the rows again. Rows and functions are matched by index, so m_rows must keep the order of
 * propertyFilterFunctions().
 */
#include "properties/ui/PropertyFilterControl.h"

#include "properties/ui/PropertyEffectSliderRow.h"

#include <QVBoxLayout>

PropertyFilterControl::PropertyFilterControl(const QString &property, PropertyValuesReport report, QWidget *parent)
    : QWidget(parent)
    , m_logic(new PropertyFilterControlLogic(property, std::move(report), this))
{
    setObjectName(QStringLiteral("propertyFilterControl"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    for (const PropertyFilterFunction &function : propertyFilterFunctions()) {
        auto *row = new PropertyEffectSliderRow(function.title, 78, function.minimum, function.maximum, function.step);
        row->setObjectName(QStringLiteral("filter:") + function.name);
        // Copied into the handler, which runs long after this loop has ended.
        const QString name = function.name;
        connect(row, &PropertyEffectSliderRow::moved, m_logic,
                [this, name](double value) { m_logic->setValue(name, value); });
        connect(row, &PropertyEffectSliderRow::dragStarted, m_logic, &PropertyFilterControlLogic::beginDrag);
        connect(row, &PropertyEffectSliderRow::dragEnded, m_logic, &PropertyFilterControlLogic::endDrag);
        layout->addWidget(row);
        m_rows << row;
    }
    connect(m_logic, &PropertyFilterControlLogic::valuesChanged, this, &PropertyFilterControl::sync);
    sync();
}

void PropertyFilterControl::setCSSValue(const QString &cssValue)
{
    // The first value goes to show() and later ones to setCSSValue(), so the flag is set once and
    // stays set.
    if (!m_shown) {
        m_shown = true;
        m_logic->show(cssValue);
    } else {
        m_logic->setCSSValue(cssValue);
    }
}

PropertyEffectSliderRow *PropertyFilterControl::row(const QString &name) const
{
    const QList<PropertyFilterFunction> &functions = propertyFilterFunctions();
    for (qsizetype i = 0; i < functions.size(); ++i)
        if (functions[i].name == name)
            return m_rows[i];
    // An unknown name gives null, so callers have to check.
    return nullptr;
}

void PropertyFilterControl::sync()
{
    const QList<PropertyFilterFunction> &functions = propertyFilterFunctions();
    for (qsizetype i = 0; i < functions.size(); ++i)
        m_rows[i]->setValue(m_logic->shownValue(functions[i]), m_logic->valueLabel(functions[i]));
}
