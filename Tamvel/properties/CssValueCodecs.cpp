#include "properties/CssValueCodecs.h"

#include "markup/CssText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace CssValueCodecs {
namespace {

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

std::optional<double> toDouble(QStringView digits)
{
    char buffer[64];
    // Runs of 64 characters or more are refused: cssLeadingNumber then gives 0, and cssNumbers
    // leaves the number out.
    if (digits.size() >= qsizetype(sizeof buffer))
        return std::nullopt;
    for (qsizetype i = 0; i < digits.size(); ++i)
        buffer[i] = char(digits[i].unicode());
    double value = 0;
    const auto [end, error] = std::from_chars(buffer, buffer + digits.size(), value);
    // The whole run must be used up; a number followed by anything else is no number here.
    if (error != std::errc() || end != buffer + digits.size())
        return std::nullopt;
    return value;
}

int hexDigit(QChar c)
{
    if (isDigit(c))
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

} // namespace

// Returns how many characters from `from` on form a number, or 0 for none: "-12.5px" gives 5, ".5"
// gives 2 and a lone "-" gives 0. A point belongs to the number only with a digit after it, so
// "12." gives 2. A plus sign or an exponent is not taken in.
qsizetype numberLengthAt(QStringView text, qsizetype from)
{
    const qsizetype n = text.size();
    qsizetype p = from;
    if (p < n && text[p] == u'-')
        ++p;
    const qsizetype integerStart = p;
    while (p < n && isDigit(text[p]))
        ++p;
    const bool hasInteger = p > integerStart;
    if (p + 1 < n && text[p] == u'.' && isDigit(text[p + 1])) {
        p += 2;
        while (p < n && isDigit(text[p]))
            ++p;
        return p - from;
    }
    return hasInteger ? p - from : 0;
}

// Drops whatever follows the number: "12px" gives 12. Text that doesn't begin with a number, such
// as "auto", gives 0.
double cssLeadingNumber(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    const qsizetype length = numberLengthAt(trimmed, 0);
    if (length == 0)
        return 0;
    return toDouble(trimmed.first(length)).value_or(0);
}

QString formatCSSNumber(double value)
{
    // Infinity and NaN would print as words, which are no CSS numbers.
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // The limit keeps the cast well within range, and going through an integer also turns -0.0
    // into "0".
    if (value == std::trunc(value) && std::fabs(value) < 1e6)
        return QString::number(static_cast<qint64>(value));
    // Fixed notation with two decimals needs at most 309 integer digits.
    char buffer[400];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    if (error != std::errc())
        return QStringLiteral("0");
    QString text = QString::fromLatin1(buffer, end - buffer);
    // "12.50" becomes "12.5". The point stops the loop, so the zeros of a whole number stay:
    // "1000000.00" is cut to "1000000." and then loses its point.
    while (text.endsWith(u'0'))
        text.chop(1);
    if (text.endsWith(u'.'))
        text.chop(1);
    // -0.001 rounds to "-0.00": a sign on zero carries nothing.
    if (text == QLatin1String("-0"))
        return QStringLiteral("0");
    return text;
}

CSSLengthParts parseCSSLength(const QString &text, const QStringList &units, const QStringList &keywords)
{
    const QString trimmed = text.trimmed();
    const QString firstUnit = units.isEmpty() ? QStringLiteral("px") : units.first();
    if (trimmed.isEmpty())
        return {0, firstUnit, {}};
    // A keyword, or below it any text that doesn't start with a number such as "calc(100% -
    // 10px)", is handed back whole in the third part, with 0 and "px" in the others.
    if (keywords.contains(trimmed, Qt::CaseInsensitive))
        return {0, QStringLiteral("px"), trimmed};
    const qsizetype length = numberLengthAt(trimmed, 0);
    if (length == 0)
        return {0, QStringLiteral("px"), trimmed};
    const double value = toDouble(QStringView(trimmed).first(length)).value_or(0);
    QStringView rest = QStringView(trimmed).sliced(length);
    while (!rest.isEmpty() && (rest.front() == u' ' || rest.front() == u'\t'))
        rest = rest.sliced(1);
    while (!rest.isEmpty() && (rest.back() == u' ' || rest.back() == u'\t'))
        rest.chop(1);
    // The unit is taken as written and not checked against `units`: "12vw" gives "vw" even when
    // that isn't listed.
    QString unit = rest.toString();
    // A bare number stays without a unit only if `units` lists the empty one, as a value like
    // "1.5" may need. Otherwise it takes the first unit, so "12" with px and em becomes 12 px.
    if (unit.isEmpty())
        unit = units.contains(QString()) ? QString() : firstUnit;
    return {value, unit, {}};
}

QList<double> cssNumbers(QStringView text)
{
    QList<double> numbers;
    qsizetype i = 0;
    // Steps over characters that start no number and jumps past each one that does, so no digit is
    // read twice: "rgba(10, 20, 30, 0.5)" gives 10, 20, 30 and 0.5.
    while (i < text.size()) {
        const qsizetype length = numberLengthAt(text, i);
        if (length == 0) {
            ++i;
            continue;
        }
        if (const std::optional<double> value = toDouble(text.sliced(i, length)))
            numbers.append(*value);
        i += length;
    }
    return numbers;
}

std::optional<CSSColor> colorFromHex(QStringView text)
{
    if (text.startsWith(u'#'))
        text = text.sliced(1);
    QString digits;
    // The short forms double each digit: "#abc" becomes "aabbcc", which is 170, 187 and 204.
    if (text.size() == 3 || text.size() == 4) {
        for (const QChar c : text)
            digits += QString(2, c);
    } else {
        digits = text.toString();
    }
    if (digits.size() != 6 && digits.size() != 8)
        return std::nullopt;
    // Alpha starts at 255, so six digits give an opaque colour and only eight replace it.
    double bytes[4] = {0, 0, 0, 255};
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        const int high = hexDigit(digits[i]);
        const int low = hexDigit(digits[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[i / 2] = high * 16 + low;
    }
    return CSSColor{bytes[0] / 255, bytes[1] / 255, bytes[2] / 255, bytes[3] / 255};
}

// The keys are in lower case, so callers lower their text before looking it up. The table is built
// on the first call and shared from then on.
const QHash<QString, QString> &cssNamedColors()
{
    static const QHash<QString, QString> colors{
        {"black", "#000000"},     {"white", "#ffffff"},      {"red", "#ff0000"},         {"green", "#008000"},
        {"blue", "#0000ff"},      {"yellow", "#ffff00"},     {"cyan", "#00ffff"},        {"magenta", "#ff00ff"},
        {"gray", "#808080"},      {"grey", "#808080"},       {"silver", "#c0c0c0"},      {"maroon", "#800000"},
        {"olive", "#808000"},     {"lime", "#00ff00"},       {"aqua", "#00ffff"},        {"teal", "#008080"},
        {"navy", "#000080"},      {"fuchsia", "#ff00ff"},    {"purple", "#800080"},      {"orange", "#ffa500"},
        {"pink", "#ffc0cb"},      {"brown", "#a52a2a"},      {"gold", "#ffd700"},        {"indigo", "#4b0082"},
        {"violet", "#ee82ee"},    {"beige", "#f5f5dc"},      {"ivory", "#fffff0"},       {"khaki", "#f0e68c"},
        {"coral", "#ff7f50"},     {"salmon", "#fa8072"},     {"crimson", "#dc143c"},     {"tan", "#d2b48c"},
        {"turquoise", "#40e0d0"}, {"lavender", "#e6e6fa"},   {"plum", "#dda0dd"},        {"orchid", "#da70d6"},
        {"slategray", "#708090"}, {"darkgray", "#a9a9a9"},   {"lightgray", "#d3d3d3"},   {"whitesmoke", "#f5f5f5"},
        {"gainsboro", "#dcdcdc"}, {"transparent", "#00000000"},
    };
    return colors;
}

std::optional<CSSColor> parseCSSColor(const QString &text)
{
    const QString value = text.trimmed().toLower();
    if (value.isEmpty())
        return std::nullopt;
    if (value == QLatin1String("transparent"))
        return CSSColor{0, 0, 0, 0};
    if (value.startsWith(u'#'))
        return colorFromHex(value);
    if (value.startsWith(QLatin1String("rgb"))) {
        const QList<double> n = cssNumbers(value);
        if (n.size() < 3)
            return std::nullopt;
        // The channels are divided by 255 and alpha is taken as it is, 1 when there is none:
        // "rgb(255, 0, 51)" gives 1, 0, 0.2 and 1.
        return CSSColor{n[0] / 255, n[1] / 255, n[2] / 255, n.size() > 3 ? n[3] : 1.0};
    }
    if (value.startsWith(QLatin1String("hsl"))) {
        const QList<double> n = cssNumbers(value);
        if (n.size() < 3)
            return std::nullopt;
        // fmod keeps the sign of the hue, so -30 stays -30 and the next step makes it 330.
        double hue = std::fmod(n[0], 360.0);
        if (hue < 0)
            hue += 360;
        const double saturation = n[1] / 100;
        const double lightness = n[2] / 100;
        const double a = saturation * std::min(lightness, 1 - lightness);
        // One formula gives all three channels, each with its own offset around the hue circle.
        // For hsl(120, 100%, 50%), a is 0.5: offset 0 gives k = 4 and red 0, offset 8 gives k = 0
        // and green 1, offset 4 gives k = 8 and blue 0.
        const auto channel = [&](double offset) {
            const double k = std::fmod(offset + hue / 30, 12.0);
            return lightness - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
        };
        return CSSColor{channel(0), channel(8), channel(4), n.size() > 3 ? n[3] : 1.0};
    }
    // constFind and constEnd may come from separate calls because both refer to the same static
    // table.
    const auto named = cssNamedColors().constFind(value);
    if (named == cssNamedColors().constEnd())
        return std::nullopt;
    return colorFromHex(*named);
}

QString cssColorText(const CSSColor &input)
{
    CSSColor color = input;
    // A single NaN replaces the whole colour by the default one. It would pass through the clamp
    // below, and converting it to int is undefined.
    if (std::isnan(color.red) || std::isnan(color.green) || std::isnan(color.blue) || std::isnan(color.alpha))
        color = CSSColor{};
    const double red = std::round(color.red * 255);
    const double green = std::round(color.green * 255);
    const double blue = std::round(color.blue * 255);
    // From 0.999 up, alpha counts as opaque and the hex form is written: components 1, 0.5 and 0
    // round to 255, 128 and 0 and give "#ff8000".
    if (color.alpha >= 0.999) {
        // Two hex digits per component hold only 0 to 255.
        const auto byte = [](double component) { return int(std::clamp(component, 0.0, 255.0)); };
        return QStringLiteral("#%1%2%3")
            .arg(byte(red), 2, 16, QLatin1Char('0'))
            .arg(byte(green), 2, 16, QLatin1Char('0'))
            .arg(byte(blue), 2, 16, QLatin1Char('0'));
    }
    return QStringLiteral("rgba(") + formatCSSNumber(red) + QStringLiteral(", ") + formatCSSNumber(green)
        + QStringLiteral(", ") + formatCSSNumber(blue) + QStringLiteral(", ") + formatCSSNumber(color.alpha)
        + u')';
}

// Splits only where no parenthesis is open: "rgba(0, 0, 0, 1) 1px 2px, red 3px 4px" gives two
// parts at a comma. Parts are trimmed and blank ones dropped, so the count can be lower than the
// separators suggest.
QStringList splitTopLevel(QStringView text, QChar separator)
{
    QStringList parts;
    int depth = 0;
    qsizetype start = 0;
    const auto take = [&](qsizetype end) {
        const QStringView part = text.sliced(start, end - start).trimmed();
        if (!part.isEmpty())
            parts.append(part.toString());
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            // A stray closing parenthesis can't push the depth below 0, which would stop every
            // later separator from splitting.
            depth = std::max(0, depth - 1);
        } else if (c == separator && depth == 0) {
            take(i);
            start = i + 1;
        }
    }
    // The text after the last separator has none to end it, so it is taken here.
    take(text.size());
    return parts;
}

std::optional<QString> cssURLValue(const QString &text)
{
    return CssText::firstUrlAddress(text);
}

} // namespace CssValueCodecs
