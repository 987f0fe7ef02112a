/*
 * Reads CSS shadow, filter and transform text into plain values and writes shadows and transforms
 * back as CSS. A shadow list is split at its top-level commas and each part becomes a layer.
 * Filters and transforms are walked as function calls, except a matrix, which fromMatrix takes
 * apart into translation, rotation and scale. The readers raise no errors: text they can't use
 * leaves default values or is left out. Numbers and colours go through CssValueCodecs in both
 * directions.
 */
#include "properties/CssEffectValues.h"

#include "markup/CssText.h"

#include <charconv>
#include <cmath>
#include <numbers>

using namespace CssValueCodecs;

namespace {

// A piece counts as a length when a digit comes first, after at most one minus: "-4px" and "0" do,
// "red" does not.
bool isLengthPiece(QStringView piece)
{
    const qsizetype digit = piece.startsWith(u'-') ? 1 : 0;
    return piece.size() > digit && piece[digit] >= u'0' && piece[digit] <= u'9';
}

// Browsers write tiny matrix entries with an exponent ("6.12323e-17"), so
// the arguments are read as whole numbers rather than digit runs.
QList<double> matrixArguments(QStringView arguments)
{
    QList<double> numbers;
    for (QStringView piece : arguments.split(u',')) {
        piece = piece.trimmed();
        const QByteArray latin = piece.toLatin1();
        double value = 0;
        const auto [end, error] = std::from_chars(latin.constData(), latin.constData() + latin.size(), value);
        // One unreadable argument empties the whole list, so fromMatrix's size check refuses the
        // matrix instead of working with shifted entries.
        if (error != std::errc() || end == latin.constData())
            return {};
        numbers.append(value);
    }
    return numbers;
}

std::optional<PropertyTransformValue> fromMatrix(const QString &text)
{
    const bool is3D = text.startsWith(QLatin1String("matrix3d("));
    const qsizetype open = text.indexOf(u'(');
    const qsizetype close = text.indexOf(u')', open);
    if (open < 0 || close < 0)
        return std::nullopt;
    const QList<double> n = matrixArguments(QStringView(text).sliced(open + 1, close - open - 1));
    if (n.size() < (is3D ? 16 : 6))
        return std::nullopt;
    // The 2D part of a 4×4 matrix: its first two columns' x and y and the translation.
    const double a = n[0], b = n[1];
    const double c = is3D ? n[4] : n[2], d = is3D ? n[5] : n[3];
    const double e = is3D ? n[12] : n[4], f = is3D ? n[13] : n[5];
    PropertyTransformValue value;
    // The lengths of the two columns are the scales, and the direction of the first is the
    // rotation. For matrix(0, 2, -2, 0, 10, 5) both lengths are 2 and atan2(2, 0) is 90 degrees,
    // with a translation of 10 and 5. The skew fields keep their 0.
    value.scaleX = std::sqrt(a * a + b * b);
    value.scaleY = std::sqrt(c * c + d * d);
    value.rotate = std::atan2(b, a) * 180 / std::numbers::pi;
    value.translateX = e;
    value.translateY = f;
    return value;
}

} // namespace

QString PropertyShadowLayer::cssText(bool includeSpread) const
{
    QStringList pieces;
    if (isInset)
        pieces << QStringLiteral("inset");
    // CSS tells these lengths apart by position alone, so zeros are written as well: without "0px"
    // for the blur, a spread of 2 would be read as the blur.
    pieces << formatCSSNumber(offsetX) + QStringLiteral("px") << formatCSSNumber(offsetY) + QStringLiteral("px")
           << formatCSSNumber(blur) + QStringLiteral("px");
    if (includeSpread)
        pieces << formatCSSNumber(spread) + QStringLiteral("px");
    pieces << cssColorText(color);
    return pieces.join(u' ');
}

QString PropertyTransformValue::cssText() const
{
    // Parts are judged as written, so a decomposed matrix's 1.0000001 is no scale.
    const QString tx = formatCSSNumber(translateX), ty = formatCSSNumber(translateY);
    const QString r = formatCSSNumber(rotate);
    const QString sx = formatCSSNumber(scaleX), sy = formatCSSNumber(scaleY);
    const QString kx = formatCSSNumber(skewX), ky = formatCSSNumber(skewY);
    const QLatin1String zero("0"), one("1");
    QStringList pieces;
    // The order matters, since transform functions multiply from left to right. Translation,
    // rotation, then scale is what rebuilds a matrix taken apart by fromMatrix: its example
    // becomes "translate(10px, 5px) rotate(90deg) scale(2, 2)".
    if (tx != zero || ty != zero)
        pieces << QStringLiteral("translate(%1px, %2px)").arg(tx, ty);
    if (r != zero)
        pieces << QStringLiteral("rotate(%1deg)").arg(r);
    if (sx != one || sy != one)
        pieces << QStringLiteral("scale(%1, %2)").arg(sx, sy);
    if (kx != zero || ky != zero)
        pieces << QStringLiteral("skew(%1deg, %2deg)").arg(kx, ky);
    return pieces.isEmpty() ? QStringLiteral("none") : pieces.join(u' ');
}

namespace CssEffectValues {

std::optional<PropertyShadowLayer> parseShadowLayer(const QString &text)
{
    QString working = text.trimmed();
    if (working.isEmpty())
        return std::nullopt;
    PropertyShadowLayer layer;
    if (working.contains(QLatin1String("inset"), Qt::CaseInsensitive)) {
        layer.isInset = true;
        working.remove(QStringLiteral("inset"), Qt::CaseInsensitive);
    }
    std::optional<QString> colorText;
    // The colour is cut out before the lengths are read. Otherwise the "0," pieces of "rgba(0, 0,
    // 0, 0.5) 0px 4px 12px" would pass as lengths and fill the offsets.
    std::optional<CssText::Range> color = CssText::firstColorFunction(working);
    if (!color)
        color = CssText::firstHexColor(working);
    if (color) {
        colorText = working.mid(color->start, color->length);
        working.remove(color->start, color->length);
    }
    QStringList pieces;
    for (const QStringView piece : QStringView(working).tokenize(u' ', Qt::SkipEmptyParts)) {
        for (const QStringView part : piece.tokenize(u'\t', Qt::SkipEmptyParts)) {
            for (const QStringView word : part.tokenize(u'\n', Qt::SkipEmptyParts))
                pieces.append(word.toString());
        }
    }
    // Lengths fill these fields in the order they are met. "1px 2px 3px" sets both offsets and the
    // blur and leaves the spread at its default; a fifth length is ignored.
    double *fields[] = {&layer.offsetX, &layer.offsetY, &layer.blur, &layer.spread};
    int next = 0;
    for (const QString &piece : pieces) {
        if (next < 4 && isLengthPiece(piece))
            *fields[next++] = cssLeadingNumber(piece);
    }
    // Named colours are looked for only when there was no colour function or hex colour. The first
    // word found in the table wins, in any letter case.
    if (!colorText) {
        for (const QString &piece : working.split(u' ', Qt::SkipEmptyParts)) {
            if (cssNamedColors().contains(piece.toLower())) {
                colorText = piece;
                break;
            }
        }
    }
    // A colour that was found but can't be read becomes fully transparent, while a layer that
    // names no colour keeps the default one.
    if (colorText)
        layer.color = parseCSSColor(*colorText).value_or(CSSColor{0, 0, 0, 0});
    return layer;
}

QList<PropertyShadowLayer> parseShadowList(const QString &text)
{
    const QString trimmed = text.trimmed();
    QList<PropertyShadowLayer> layers;
    if (trimmed.isEmpty() || trimmed == QLatin1String("none"))
        return layers;
    // Only commas outside parentheses separate layers, so those within rgba(0, 0, 0, 0.5) don't.
    // Blank parts are already dropped by the split.
    for (const QString &part : splitTopLevel(trimmed, u',')) {
        if (std::optional<PropertyShadowLayer> layer = parseShadowLayer(part))
            layers.append(*layer);
    }
    return layers;
}

QString shadowListCSS(const QList<PropertyShadowLayer> &layers, bool includeSpread)
{
    if (layers.isEmpty())
        return QStringLiteral("none");
    QStringList texts;
    for (const PropertyShadowLayer &layer : layers)
        texts << layer.cssText(includeSpread);
    return texts.join(QStringLiteral(", "));
}

QMap<QString, double> parseFilterFunctions(const QString &text)
{
    const QString trimmed = text.trimmed();
    QMap<QString, double> values;
    if (trimmed.isEmpty() || trimmed == QLatin1String("none"))
        return values;
    for (const CssText::FunctionCall &call : CssText::functionCalls(trimmed, CssText::FunctionNames::lettersAndDashes)) {
        const QString name = call.name.toString().toLower();
        const QString argument = call.arguments.toString().trimmed();
        double number = cssLeadingNumber(argument);
        // Brings fractions and percentages to one scale: "brightness(0.5)" and "brightness(50%)"
        // both give 50, while "blur(4px)" stays 4.
        if (!argument.contains(u'%') && name != QLatin1String("blur") && name != QLatin1String("hue-rotate"))
            number *= 100;
        // A function that occurs twice keeps its last number. The map sorts by name, so the order
        // in the text is not kept.
        values.insert(name, number);
    }
    return values;
}

PropertyTransformValue parseTransform(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("none"))
        return {};
    // Text that starts with a matrix is read as that matrix alone; if it can't be read, the result
    // is the identity.
    if (trimmed.startsWith(QLatin1String("matrix")))
        return fromMatrix(trimmed).value_or(PropertyTransformValue());
    PropertyTransformValue value;
    // Each call writes straight into its fields, so a repeated function replaces the earlier value
    // and does not add to it.
    for (const CssText::FunctionCall &call : CssText::functionCalls(trimmed, CssText::FunctionNames::letterThenAlphanumerics)) {
        const QString name = call.name.toString().toLower();
        const QList<double> n = cssNumbers(call.arguments);
        // A call without numbers changes nothing, and the branches below can count on n[0].
        if (n.isEmpty())
            continue;
        const bool two = n.size() >= 2;
        // The names are in lower case by now, so translateX arrives as "translatex".
        if (name == QLatin1String("translate")) {
            value.translateX = n[0];
            if (two)
                value.translateY = n[1];
        } else if (name == QLatin1String("translatex")) {
            value.translateX = n[0];
        } else if (name == QLatin1String("translatey")) {
            value.translateY = n[0];
        } else if (name == QLatin1String("rotate") || name == QLatin1String("rotatez")) {
            value.rotate = n[0];
        } else if (name == QLatin1String("scale")) {
            value.scaleX = n[0];
            // A single factor scales both axes: scale(2) gives 2 and 2. A single number in
            // translate or skew leaves the y field as it was.
            value.scaleY = two ? n[1] : n[0];
        } else if (name == QLatin1String("scalex")) {
            value.scaleX = n[0];
        } else if (name == QLatin1String("scaley")) {
            value.scaleY = n[0];
        } else if (name == QLatin1String("skew")) {
            value.skewX = n[0];
            if (two)
                value.skewY = n[1];
        } else if (name == QLatin1String("skewx")) {
            value.skewX = n[0];
        } else if (name == QLatin1String("skewy")) {
            value.skewY = n[0];
        }
    }
    return value;
}

} // namespace CssEffectValues
