/*
 * Holds the background control's draft gradient and address, and turns them into CSS text when one
 * of the apply calls or clear is made. The setters change only the draft and emit stateChanged;
 * report passes every finished value to the base class. imageValue and urlAddress are opposites:
 * one escapes an address into url(), the other reads it back.
 */
#include "properties/PropertyBackgroundControlLogic.h"

#include <utility>

using namespace CssValueCodecs;

PropertyBackgroundControlLogic::PropertyBackgroundControlLogic(QString property, PropertyValuesReport report,
                                                               QObject *parent)
    : PropertyControlLogic({std::move(property)}, std::move(report), parent)
{
}

void PropertyBackgroundControlLogic::show(const QString &cssValue)
{
    holdShownValue(cssValue);
    setUrlText(urlAddress(cssValue));
}

void PropertyBackgroundControlLogic::setCSSValue(const QString &cssValue)
{
    // Only the first value goes through show and fills the address field, so a value arriving
    // later cannot replace an address that is being typed.
    if (!isShown())
        show(cssValue);
    else
        holdValue(cssValue);
}

void PropertyBackgroundControlLogic::setStartColor(const CSSColor &color)
{
    if (color == m_startColor)
        return;
    m_startColor = color;
    emit stateChanged();
}

void PropertyBackgroundControlLogic::setEndColor(const CSSColor &color)
{
    if (color == m_endColor)
        return;
    m_endColor = color;
    emit stateChanged();
}

void PropertyBackgroundControlLogic::setAngle(double degrees)
{
    if (degrees == m_angle)
        return;
    m_angle = degrees;
    emit stateChanged();
}

void PropertyBackgroundControlLogic::setUrlText(const QString &text)
{
    if (text == m_urlText)
        return;
    m_urlText = text;
    emit stateChanged();
}

void PropertyBackgroundControlLogic::applyGradient()
{
    report(gradientValue(m_angle, m_startColor, m_endColor));
}

void PropertyBackgroundControlLogic::applyImage()
{
    const QString address = m_urlText.trimmed();
    report(address.isEmpty() ? QStringLiteral("none") : imageValue(address));
}

void PropertyBackgroundControlLogic::clear()
{
    report(QStringLiteral("none"));
}

void PropertyBackgroundControlLogic::report(const QString &value)
{
    sendValue(value, true);
}

QString PropertyBackgroundControlLogic::gradientValue(double angle, const CSSColor &start, const CSSColor &end)
{
    return QStringLiteral("linear-gradient(") + formatCSSNumber(angle) + QStringLiteral("deg, ") + cssColorText(start)
        + QStringLiteral(", ") + cssColorText(end) + u')';
}

QString PropertyBackgroundControlLogic::imageValue(const QString &address)
{
    return QStringLiteral("url(") + cssStringLiteral(address) + u')';
}

// Escapes a quote or backslash with a backslash and a control character by its hex code, so a"b
// becomes "a\"b".
QString PropertyBackgroundControlLogic::cssStringLiteral(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            // A code point escape; the space ends it.
            out += u'\\' + QString::number(c.unicode(), 16) + u' ';
        } else {
            out += c;
        }
    }
    out += u'"';
    return out;
}

QString PropertyBackgroundControlLogic::urlAddress(const QString &cssValue)
{
    // Read like the url() codec, but a quoted address is read as a CSS string,
    // so an escaped quote or parenthesis does not end it.
    const qsizetype open = cssValue.indexOf(QLatin1String("url("));
    // The codec must also accept the value; otherwise the result is empty and the scan below is
    // skipped.
    if (open < 0 || !cssURLValue(cssValue))
        return {};
    const QStringView rest = QStringView(cssValue).sliced(open + 4);
    qsizetype i = 0;
    while (i < rest.size() && rest[i].isSpace())
        ++i;
    const auto isHex = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
    };
    const bool quoted = i < rest.size() && (rest[i] == u'"' || rest[i] == u'\'');
    const QChar quote = quoted ? rest[i++] : QChar();
    QString out;
    while (i < rest.size()) {
        const QChar c = rest[i];
        if (quoted ? c == quote : c == u')')
            break;
        // A backslash that is the last character has nothing to escape and is kept as it is.
        if (c != u'\\' || i + 1 == rest.size()) {
            out += c;
            ++i;
            continue;
        }
        ++i;
        // At most six hex digits belong to one escape, the CSS limit; a seventh is ordinary text.
        qsizetype digits = 0;
        while (digits < 6 && i + digits < rest.size() && isHex(rest[i + digits]))
            ++digits;
        // Without hex digits the next character stands for itself, so url(a\)b.png) gives a)b.png.
        if (digits == 0) {
            out += rest[i++];
            continue;
        }
        const char32_t scalar = rest.sliced(i, digits).toUInt(nullptr, 16);
        // Zero, surrogates and numbers above 0x10FFFF are not usable characters and become U+FFFD.
        const bool valid = scalar != 0 && scalar <= 0x10FFFF && (scalar < 0xD800 || scalar > 0xDFFF);
        out += valid ? QString::fromUcs4(&scalar, 1) : QString(QChar(0xFFFD));
        i += digits;
        if (i < rest.size() && rest[i].isSpace()) // the one blank that ends the escape
            ++i;
    }
    const auto trimmable = [](QChar c) { return c == u'\'' || c == u'"' || c.isSpace(); };
    qsizetype from = 0;
    qsizetype to = out.size();
    // Quotes at the ends are stripped only from an unquoted address; in a quoted one they came
    // from escapes and belong to the address.
    if (!quoted) {
        while (from < to && trimmable(out[from]))
            ++from;
        while (to > from && trimmable(out[to - 1]))
            --to;
    }
    return out.sliced(from, to - from).trimmed();
}
