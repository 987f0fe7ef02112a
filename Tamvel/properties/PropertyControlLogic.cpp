/*
 * Keeps a control's shared state: the hold functions store a value or focus, two of them telling
 * callers whether it changed, and beginLoading() raises a flag that a queued call lowers.
 */
#include "properties/PropertyControlLogic.h"

#include <QMetaObject>
#include <QPointer>

#include <utility>

PropertyControlLogic::PropertyControlLogic(QStringList properties, PropertyValuesReport report, QObject *parent)
    : QObject(parent)
    , m_properties(std::move(properties))
    , m_report(std::move(report))
{
    // The first occurrence of a name stays, so property() still returns the first one given.
    m_properties.removeDuplicates();
}

void PropertyControlLogic::holdShownValue(const QString &cssValue)
{
    m_state.shown = true;
    m_state.cssValue = cssValue;
}

bool PropertyControlLogic::holdValue(const QString &cssValue)
{
    if (cssValue == m_state.cssValue)
        return false;
    m_state.cssValue = cssValue;
    return true;
}

bool PropertyControlLogic::holdFocus(bool focused)
{
    if (focused == m_state.focused)
        return false;
    m_state.focused = focused;
    return true;
}

void PropertyControlLogic::beginLoading()
{
    m_state.loading = true;
    // Two loads in one turn queue calls 1 and 2; call 1 finds generation 2 and returns, so only
    // call 2 lowers the flag.
    const int generation = ++m_loadGeneration;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation != m_loadGeneration)
                return;
            m_state.loading = false;
            loadingEnded();
        },
        Qt::QueuedConnection);
}

void PropertyControlLogic::sendValues(const QMap<QString, QString> &values, bool commitNow) const
{
    if (m_report)
        m_report(values, commitNow);
}
