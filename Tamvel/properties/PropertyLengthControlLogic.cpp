/*
 * Runs the typed fields for CSS numbers and lengths. Text changes by loading, typing, a menu
 * choice or a step, and all but loading go on to commitText(), which asks the subclass for the CSS
 * text and sends it as a preview or a commit. The text of the last load or commit is remembered,
 * in the length field together with its unit, so that a focus loss can tell whether anything is
 * still uncommitted.
 */
#include "properties/PropertyLengthControlLogic.h"

#include "properties/CssValueCodecs.h"

#include <charconv>
#include <utility>

using namespace CssValueCodecs;

PropertyTypedFieldLogic::PropertyTypedFieldLogic(QString property, PropertyValuesReport report, QObject *parent)
    : PropertyControlLogic({std::move(property)}, std::move(report), parent)
{
}

std::optional<double> PropertyTypedFieldLogic::completeNumber(const QString &text)
{
    // The empty test comes first because front() and back() need at least one character.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    QByteArray latin;
    latin.reserve(text.size());
    for (const QChar c : text) {
        // Keeps the narrowing to char below from turning another character into a digit or sign.
        if (c.unicode() >= 0x80)
            return std::nullopt;
        latin.append(char(c.unicode()));
    }
    // The C reader accepts one leading "+"; from_chars does not.
    const char *begin = latin.constData();
    const char *end = begin + latin.size();
    // Skips one plus only when something other than a sign follows: "+5" reads as 5, while "+-5"
    // and a lone "+" still fail.
    if (*begin == '+' && end - begin > 1 && begin[1] != '-' && begin[1] != '+')
        ++begin;
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // A number too large for a double, such as 1e999, still counts as complete, since
    // committedValue() sends the typed text and not the parsed value.
    if (stop != end || (error != std::errc() && error != std::errc::result_out_of_range))
        return std::nullopt;
    return value;
}

void PropertyTypedFieldLogic::show(const QString &cssValue)
{
    holdShownValue(cssValue);
    load();
}

void PropertyTypedFieldLogic::setCSSValue(const QString &cssValue)
{
    if (!holdValue(cssValue))
        return;
    // A focused field still follows the element (an undo, say) while it
    // holds nothing the user has not committed.
    if (!isFocused() || (m_text == m_committedText && !unitChangedSinceCommit()))
        load();
}

void PropertyTypedFieldLogic::editText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit stateChanged();
    commitText(false);
}

void PropertyTypedFieldLogic::setFocused(bool focused)
{
    if (!holdFocus(focused))
        return;
    if (!focused && (m_text != m_committedText || unitChangedSinceCommit()))
        commitText(true);
}

void PropertyTypedFieldLogic::load()
{
    // Loading starts before the fields change, so a commitText() set off by their signals returns
    // early. markCommitted() has to follow loadFields(), or the loaded text would look like an
    // edit.
    beginLoading();
    loadFields();
    markCommitted();
    emit stateChanged();
}

void PropertyTypedFieldLogic::setTextQuietly(const QString &text)
{
    m_text = text;
    emit stateChanged();
}

void PropertyTypedFieldLogic::markCommitted() { m_committedText = m_text; }

void PropertyTypedFieldLogic::commitText(bool commitNow)
{
    if (isLoading())
        return;
    const QString trimmed = m_text.trimmed();
    if (trimmed.isEmpty()) {
        // While typing, an empty field is left alone so that a new value can follow. On a commit,
        // load() puts the held value back before emptied() is emitted.
        if (commitNow) {
            load();
            emit emptied();
        }
        return;
    }
    const std::optional<QString> value = committedValue(trimmed);
    if (!value)
        return;
    // A preview leaves the remembered text as it was, so the later focus loss still sees a
    // difference and commits.
    if (commitNow)
        markCommitted();
    sendValue(*value, commitNow);
}

PropertyLengthControlLogic::PropertyLengthControlLogic(QString property, QStringList units, QStringList keywords,
                                                       PropertyValuesReport report, QObject *parent)
    : PropertyTypedFieldLogic(std::move(property), std::move(report), parent)
    , m_units(std::move(units))
    , m_keywords(std::move(keywords))
{
}

QString PropertyLengthControlLogic::firstUnit() const
{
    return m_units.isEmpty() ? QStringLiteral("px") : m_units.first();
}

QString PropertyLengthControlLogic::unitMenuLabel() const
{
    return m_unit.isEmpty() ? QStringLiteral("–") : m_unit;
}

QString PropertyLengthControlLogic::unitItemTitle(const QString &unit)
{
    return unit.isEmpty() ? QStringLiteral("none") : unit;
}

void PropertyLengthControlLogic::chooseUnit(const QString &unit)
{
    // Set before the commit because committedValue() appends m_unit. If the text is empty, the
    // commit reloads instead and the unit goes back to that of the held value.
    m_unit = unit;
    emit stateChanged();
    commitText(true);
}

void PropertyLengthControlLogic::chooseKeyword(const QString &keyword)
{
    setTextQuietly(keyword);
    commitText(true);
}

void PropertyLengthControlLogic::loadFields()
{
    const CSSLengthParts parts = parseCSSLength(cssValue(), m_units, m_keywords);
    if (!parts.keyword.isEmpty()) {
        setTextQuietly(parts.keyword);
        // A keyword carries no unit, so the menu falls back to the first one, ready for a number
        // typed next.
        m_unit = firstUnit();
    } else {
        setTextQuietly(formatCSSNumber(parts.value));
        m_unit = m_units.contains(parts.unit) ? parts.unit : firstUnit();
    }
}

void PropertyLengthControlLogic::markCommitted()
{
    PropertyTypedFieldLogic::markCommitted();
    m_committedUnit = m_unit;
}

std::optional<QString> PropertyLengthControlLogic::committedValue(const QString &trimmed) const
{
    // Only a bare number gets the unit: with px chosen, 12 goes out as 12px, while auto or
    // calc(100% - 4px) goes out as typed.
    return completeNumber(trimmed) ? trimmed + m_unit : trimmed;
}

void PropertyLengthControlLogic::stepBy(int direction)
{
    // Steps by 1 whatever the unit, so 12.5 becomes 13.5 or 11.5. Text that is not a complete
    // number starts from what cssLeadingNumber() finds in it.
    const double current = completeNumber(text()).value_or(cssLeadingNumber(text()));
    setTextQuietly(formatCSSNumber(current + direction));
    commitText(true);
}

PropertyNumberControlLogic::PropertyNumberControlLogic(QString property, std::optional<double> minimum,
                                                       std::optional<double> maximum, double step,
                                                       PropertyValuesReport report, QObject *parent)
    : PropertyTypedFieldLogic(std::move(property), std::move(report), parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_step(step)
{
}

void PropertyNumberControlLogic::loadFields()
{
    const QString trimmed = cssValue().trimmed();
    // Shown as they are, since passing them through the number formatting would lose the word.
    if (trimmed.isEmpty() || trimmed == QLatin1String("normal") || trimmed == QLatin1String("auto"))
        setTextQuietly(trimmed);
    else
        setTextQuietly(formatCSSNumber(cssLeadingNumber(trimmed)));
}

std::optional<QString> PropertyNumberControlLogic::committedValue(const QString &trimmed) const { return trimmed; }

void PropertyNumberControlLogic::stepBy(int direction)
{
    // Text that is no number, such as normal, counts as 0. With a step of 0.1 and a minimum of 0,
    // a decrement from there gives -0.1, which is raised to 0.
    double value = completeNumber(text()).value_or(0) + direction * m_step;
    if (m_minimum && *m_minimum > value)
        value = *m_minimum;
    if (m_maximum && value >= *m_maximum)
        value = *m_maximum;
    setTextQuietly(formatCSSNumber(value));
    commitText(true);
}
