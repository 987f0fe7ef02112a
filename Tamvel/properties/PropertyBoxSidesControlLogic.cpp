/*
 * Edits four related longhands through one text field each. A field turns typed text into a value
 * and reports it to the owning control, whose reportSide decides by the link state whether that
 * value goes to one longhand or to them all. show sets the link state from the values; setValues
 * only refreshes the fields.
 */
#include "properties/PropertyBoxSidesControlLogic.h"

#include "properties/CssValueCodecs.h"

#include <algorithm>
#include <utility>

using namespace CssValueCodecs;

PropertySideFieldLogic::PropertySideFieldLogic(QString property, QStringList units, PropertyValuesReport report,
                                               QObject *parent)
    : PropertyTypedFieldLogic(std::move(property), std::move(report), parent)
    , m_units(std::move(units))
{
}

void PropertySideFieldLogic::loadFields()
{
    const CSSLengthParts parts = parseCSSLength(cssValue(), m_units, {});
    // A unit that is not listed gives way to the first listed one, or to px when the list is
    // empty.
    m_unit = m_units.contains(parts.unit) ? parts.unit : (m_units.isEmpty() ? QStringLiteral("px") : m_units.first());
    setTextQuietly(parts.keyword.isEmpty() ? formatCSSNumber(parts.value) : parts.keyword);
}

std::optional<QString> PropertySideFieldLogic::committedValue(const QString &trimmed) const
{
    // A bare number takes the loaded unit, so 12 in a rem field becomes 12rem; other text such as
    // auto passes unchanged.
    return completeNumber(trimmed) ? trimmed + m_unit : trimmed;
}

PropertyBoxSidesControlLogic::PropertyBoxSidesControlLogic(QStringList properties, QStringList units, bool cornerStyle,
                                                           PropertyValuesReport report, QObject *parent)
    : QObject(parent)
    , m_properties(std::move(properties))
    , m_cornerStyle(cornerStyle)
    , m_report(std::move(report))
{
    for (const QString &property : std::as_const(m_properties)) {
        // The control is the parent of its fields, and their callbacks hold a bare this, so a
        // field must not outlive it. The property name is copied into each callback.
        m_fields << new PropertySideFieldLogic(
            property, units,
            [this, property](const QMap<QString, QString> &values, bool commitNow) {
                reportSide(property, values.value(property), commitNow);
            },
            this);
    }
}

QString PropertyBoxSidesControlLogic::sideLabel(qsizetype position, bool cornerStyle)
{
    static const QStringList sides{"T", "R", "B", "L"};
    static const QStringList corners{"TL", "TR", "BR", "BL"};
    const QStringList &labels = cornerStyle ? corners : sides;
    // Out-of-range positions are clamped: -1 gives the first label and 7 the last.
    return labels.at(std::min<qsizetype>(std::max<qsizetype>(position, 0), labels.size() - 1));
}

void PropertyBoxSidesControlLogic::toggleLinked()
{
    m_isLinked = !m_isLinked;
    emit linkedChanged();
}

QString PropertyBoxSidesControlLogic::linkSymbol() const
{
    return m_isLinked ? QStringLiteral("link") : QStringLiteral("link.badge.plus");
}

QString PropertyBoxSidesControlLogic::linkHelp() const
{
    return m_isLinked ? QStringLiteral("Editing all four sides together")
                      : QStringLiteral("Editing each side separately");
}

void PropertyBoxSidesControlLogic::show(const QMap<QString, QString> &values)
{
    // Linked only while the sides agree: typing into one of 8/0/8/0 must not
    // write all four.
    const QString first = values.value(m_properties.value(0));
    // Sides agree only when their texts are identical, so 0 and 0px unlink them. A missing value
    // counts as empty.
    const bool linked = std::all_of(m_properties.cbegin(), m_properties.cend(),
                                    [&](const QString &property) { return values.value(property) == first; });
    for (PropertySideFieldLogic *field : std::as_const(m_fields))
        field->show(values.value(field->property()));
    if (linked != m_isLinked) {
        m_isLinked = linked;
        emit linkedChanged();
    }
}

void PropertyBoxSidesControlLogic::setValues(const QMap<QString, QString> &values)
{
    // The link state stays as it is here, even when the new values differ.
    for (PropertySideFieldLogic *field : std::as_const(m_fields))
        field->setCSSValue(values.value(field->property()));
}

void PropertyBoxSidesControlLogic::reportSide(const QString &property, const QString &value, bool commitNow)
{
    if (!m_report)
        return;
    QMap<QString, QString> values;
    if (m_isLinked) {
        // Linked, 8px typed into one field yields a single map with 8px under every property.
        for (const QString &each : std::as_const(m_properties))
            values.insert(each, value);
    } else {
        values.insert(property, value);
    }
    m_report(values, commitNow);
}
